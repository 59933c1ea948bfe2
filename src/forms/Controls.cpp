/*
 * Connects controls to Win32 windows: every window made here uses a class whose procedure is
 * FormsWndProc, which finds the owning TWinControl in a handle map and hands it each message
 * through WndProc. Windows are created lazily by Handle(), parent before child. CreateWnd
 * registers either a plain class or a superclass of a system class, and that class's original
 * procedure becomes the default handler. WndProc reflects WM_COMMAND, WM_NOTIFY and colour
 * messages to the child that sent them, turns mouse and key messages into events, and Realign lays
 * out aligned children whenever the client area changes.
 */
#include "forms/Controls.h"

#include <windowsx.h>

#include <algorithm>
#include <map>

#include "rtl/Exceptions.h"
#include "forms/Forms.h"
#include "forms/FormsInstance.h"
#include "forms/FormsMessages.h"
#include "forms/Guard.h"
#include "forms/Menus.h"
#include "forms/Screen.h"

namespace {
// Windows belong to the user-interface thread; the map is used there only.
std::map<HWND, TWinControl*>& ControlMap() {
    // Allocated once and never deleted, so it outlives any static destructor that may still look
    // up a window.
    static auto* map = new std::map<HWND, TWinControl*>;
    return *map;
}
std::map<std::string, WNDPROC>& SuperProcs() {
    // Maps each superclass name to the procedure of the class it extends; RegisterSuperclass fills
    // it and FormsWndProc consults it.
    static auto* map = new std::map<std::string, WNDPROC>;
    return *map;
}
TWinControl* gCreating = nullptr;  // the control whose CreateWindowEx runs
int gNextControlId = 0x1000;
TShiftState MouseShiftState(WPARAM keys);
}  // namespace

WNDPROC RegisterSuperclass(const std::string& name, const char* baseName) {
    // Each superclass is registered once; later calls return the cached base procedure.
    auto it = SuperProcs().find(name);
    if (it != SuperProcs().end()) return it->second;
    WNDCLASSA wc{};
    // A null instance looks up classes registered by the system, such as BUTTON.
    if (!GetClassInfoA(nullptr, baseName, &wc)) throw EOSError(std::string("Unknown window class ") + baseName);
    WNDPROC base = wc.lpfnWndProc;
    // The new class keeps the base class's data under a new name, but its messages go to
    // FormsWndProc; the base procedure is kept so it can be called as the default.
    wc.lpfnWndProc = FormsWndProc;
    wc.hInstance = FormsInstance();
    wc.lpszClassName = name.c_str();
    // Registered for this module only.
    wc.style &= ~CS_GLOBALCLASS;
    // A class already registered under this name is accepted, so the base procedure is still
    // recorded.
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw EOSError("Cannot register window class " + name);
    SuperProcs()[name] = base;
    return base;
}

LRESULT CALLBACK FormsWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    TWinControl* c = TWinControl::FindControl(wnd);
    if (!c) {
        // Messages sent during CreateWindowEx, before it has returned a handle, arrive here; the
        // first one binds the window to the control being created.
        if (gCreating) {
            c = gCreating;
            gCreating = nullptr;
            c->Bind(wnd);
        } else {
            // A window of a registered class that no control owns gets its base class's procedure,
            // or the default one.
            char cls[128] = "";
            GetClassNameA(wnd, cls, sizeof cls);
            auto it = SuperProcs().find(cls);
            if (it != SuperProcs().end()) return CallWindowProcA(it->second, wnd, msg, wp, lp);
            return DefWindowProcA(wnd, msg, wp, lp);
        }
    }
    TMessage m{msg, wp, lp, 0};
    // GuardCallback runs the handler, with LRESULT(0) as its fallback result.
    LRESULT r = GuardCallback(
        [&] {
            c->WndProc(m);
            return m.Result;
        },
        LRESULT(0));
    // After the last message the handle leaves the map, but only when it still maps to this
    // control.
    if (msg == WM_NCDESTROY && TWinControl::FindControl(wnd) == c) c->Unbind();
    return r;
}

// ---- TControl ----

TControl::TControl(TComponent* owner) : TComponent(owner) {
    // Setting the font directly turns ParentFont off. TakeParentFont raises the flag while it
    // copies the parent's font, so an inherited font keeps ParentFont on; FontChanged runs in both
    // cases.
    Font.OnChange = [this] {
        if (!takingParentFont_) ParentFont = false;
        FontChanged();
    };
}

void TControl::TakeParentFont() {
    if (!ParentFont || !parent_) return;
    takingParentFont_ = true;
    Font.Assign(parent_->Font);
    takingParentFont_ = false;
}

TControl::~TControl() {
    Destroying();
    // Leaves the parent's list, so the parent never holds a deleted control.
    if (parent_) parent_->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent == this) throw EInvalidOperation("A control cannot have itself as its parent");
    if (parent_) parent_->RemoveControl(this);
    parent_ = nullptr;
    if (parent) {
        parent->InsertControl(this);
        parent_ = parent;
        // The font is inherited only after parent_ is set, because TakeParentFont reads parent_.
        TakeParentFont();
    }
}

void TControl::SetBounds(int left, int top, int width, int height) {
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    BoundsChanged();
}

void TControl::SetAlign(TAlign align) {
    if (align != align_) {
        align_ = align;
        RequestParentAlign();
    }
}

void TControl::SetVisible(bool visible) {
    if (visible != visible_) {
        visible_ = visible;
        VisibleChanged();
    }
}

void TControl::SetEnabled(bool enabled) {
    if (enabled != enabled_) {
        enabled_ = enabled;
        EnabledChanged();
    }
}

void TControl::SetText(const std::string& text) {
    text_ = text;
    TextChanged();
}

void TControl::SetColor(TColor color) {
    if (color != color_) {
        color_ = color;
        ColorChanged();
    }
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

TForm* TControl::ParentForm() const {
    const TControl* c = this;
    // Climbs to the topmost control; the result is null when that control is not a TForm.
    while (c->parent_)
        c = c->parent_;
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

void TControl::RequestParentAlign() {
    if (parent_) parent_->Realign();
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {
}

TWinControl::~TWinControl() {
    // destroying_ stops Handle() from creating a window, and stops Realign and RemoveControl from
    // doing layout work, while the children are deleted.
    destroying_ = true;
    Destroying();
    while (!controls_.empty())
        delete controls_.back();  // removes itself from controls_
    // The children are gone by now, so only this control's own window is destroyed.
    DestroyHandle();
}

TWinControl* TWinControl::FindControl(HWND wnd) {
    if (!wnd) return nullptr;
    auto it = ControlMap().find(wnd);
    return it == ControlMap().end() ? nullptr : it->second;
}

void TWinControl::Bind(HWND wnd) {
    handle_ = wnd;
    ControlMap()[wnd] = this;
}

void TWinControl::Unbind() {
    if (handle_) ControlMap().erase(handle_);
    handle_ = nullptr;
}

HWND TWinControl::Handle() {
    // Windows are created lazily and never while destroying. A parent's CreateWnd makes its
    // children's windows, so asking the parent first may create this one along the way.
    if (!handle_ && !destroying_) {
        if (parent_) parent_->Handle();  // makes its children, this one among them
        // Still none when there is no parent, or when the parent already had its window and so
        // made no children.
        if (!handle_) CreateWnd();
    }
    return handle_;
}

void TWinControl::CreateParams(TCreateParams& p) {
    p.Caption = text_;
    // Clipping keeps the parent from painting over its children and keeps siblings from painting
    // over each other.
    p.Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    if (parent_) {
        p.Style |= WS_CHILD;
        p.WndParent = parent_->handle_;
        // A top-level window never gets WS_VISIBLE here; only children are shown at creation.
        if (visible_) p.Style |= WS_VISIBLE;
    }
    if (!enabled_) p.Style |= WS_DISABLED;
    p.X = left_;
    p.Y = top_;
    p.Width = width_;
    p.Height = height_;
    p.WinClassName = ClassName();
}

void TWinControl::CreateWnd() {
    TCreateParams p;
    CreateParams(p);
    // A base class means a superclass of a system control, whose procedure becomes the default
    // handler; otherwise a plain class is registered, with DefWindowProcA as the default.
    if (p.BaseClassName) {
        defProc_ = RegisterSuperclass(p.WinClassName, p.BaseClassName);
    } else {
        RegisterFormsClass(p.WinClassName.c_str(), FormsWndProc, p.ClassStyle);
        defProc_ = DefWindowProcA;
    }
    HMENU id = nullptr;
    if (p.Style & WS_CHILD) {
        // Child ids stay within 16 bits (WM_COMMAND carries 16) and clear of IDOK/IDCANCEL.
        id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(gNextControlId));
        // Ids run from 0x1000 to 0x7FFF and then start over, so 0x1000 follows 0x7FFF.
        gNextControlId = gNextControlId >= 0x7FFF ? 0x1000 : gNextControlId + 1;
    }
    // Saved and restored, so a nested creation leaves gCreating as the outer call had it.
    TWinControl* saved = gCreating;
    gCreating = this;
    HWND wnd = CreateWindowExA(p.ExStyle, p.WinClassName.c_str(), p.Caption.c_str(), p.Style, p.X, p.Y, p.Width,
                               p.Height, p.WndParent, id, FormsInstance(), nullptr);
    gCreating = saved;
    if (!wnd) throw EOSError("Error creating window of class " + p.WinClassName);
    // Bound here when no message reached FormsWndProc during creation.
    if (!handle_) Bind(wnd);
    SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(Font.Handle()), FALSE);
    // Reads back the position and size the system actually gave the window.
    UpdateBoundsFromWindow();
    // Iterates a copy of the list, so changes made while the children are created do not disturb
    // the loop; children that already have windows are skipped.
    for (TControl* c : std::vector<TControl*>(controls_)) {
        auto* w = dynamic_cast<TWinControl*>(c);
        if (w && !w->handle_) w->CreateWnd();
    }
    Realign();
}

void TWinControl::DestroyWnd() {
    // Keep the text so the next window shows it too.
    if (handle_) text_ = Text();
    DestroyWindow(handle_);
}

void TWinControl::DestroyHandle() {
    if (!handle_) return;
    // The children's windows go first, while this control's window still exists.
    for (TControl* c : controls_)
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
    DestroyWnd();
    // Drops the map entry if WM_NCDESTROY has not already done so.
    Unbind();
}

void TWinControl::RecreateWnd() {
    // Without a window nothing is made now; the next Handle() call creates one anyway.
    if (!handle_) return;
    DestroyHandle();
    Handle();
}

void TWinControl::DefaultHandler(TMessage& m) {
    // This is the base procedure of a superclass, or DefWindowProcA for a plain class.
    m.Result = CallWindowProcA(defProc_, handle_, m.Msg, m.WParam, m.LParam);
}

HBRUSH TWinControl::CtlColor(HDC dc) {
    SetTextColor(dc, ColorToRGB(Font.Color()));
    SetBkColor(dc, ColorToRGB(color_));
    // The text and background colours are set on the DC the system paints with, and brush_
    // supplies the brush for color_.
    return brush_.Get(color_);
}

void TWinControl::WndProc(TMessage& m) {
    // Every mouse message is first passed to the form's RelayHint. When RouteMouseToGraphicControl
    // returns true, a windowless child has taken the message and nothing else runs.
    if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MBUTTONDBLCLK)
        if (TForm* form = ParentForm()) form->RelayHint(this, m);
    if (!controls_.empty() && RouteMouseToGraphicControl(this, m)) return;
    switch (m.Msg) {
        case WM_COMMAND:
            // Controls send WM_COMMAND with their handle in lParam, and it goes back to that child
            // as CommandNotify with the notification code. Commands with lParam 0 fall through.
            if (m.LParam) {
                TWinControl* child = FindControl(reinterpret_cast<HWND>(m.LParam));
                if (child && child != this) {
                    child->CommandNotify(HIWORD(m.WParam));
                    return;
                }
            }
            break;
        case WM_NOTIFY: {
            // WM_NOTIFY goes back the same way, to the child named as the sender in the header.
            auto* hdr = reinterpret_cast<NMHDR*>(m.LParam);
            TWinControl* child = hdr ? FindControl(hdr->hwndFrom) : nullptr;
            if (child && child != this) {
                child->NotifyReflect(hdr, m);
                return;
            }
            break;
        }
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORLISTBOX: {
            // The child picks its own colours and brush for the DC it is about to be painted with.
            TWinControl* child = FindControl(reinterpret_cast<HWND>(m.LParam));
            if (child) {
                m.Result = reinterpret_cast<LRESULT>(child->CtlColor(reinterpret_cast<HDC>(m.WParam)));
                return;
            }
            break;
        }
        case WM_ERASEBKGND:
            // Only plain classes are erased here, with the background colour; superclassed
            // controls are left to their own procedure.
            if (defProc_ == DefWindowProcA) {
                RECT r;
                GetClientRect(handle_, &r);
                FillRect(reinterpret_cast<HDC>(m.WParam), &r, brush_.Get(color_));
                m.Result = 1;
                return;
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK: {
            bool dbl = m.Msg == WM_LBUTTONDBLCLK || m.Msg == WM_RBUTTONDBLCLK || m.Msg == WM_MBUTTONDBLCLK;
            TMouseButton b = (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK)   ? mbLeft
                             : (m.Msg == WM_RBUTTONDOWN || m.Msg == WM_RBUTTONDBLCLK) ? mbRight
                                                                                      : mbMiddle;
            bool own = defProc_ == DefWindowProcA;
            // Only windows of plain classes capture the mouse and track clicks; superclassed
            // controls are left to their base procedure.
            if (own && b == mbLeft) {
                SetCapture(handle_);
                // A double click does not arm a click, so its second release fires DblClick only,
                // not Click.
                clickPending_ = !dbl;
                if (dbl) DblClick();
            }
            MouseDown(b, MouseShiftState(m.WParam) | (dbl ? ssDouble : 0), GET_X_LPARAM(m.LParam),
                      GET_Y_LPARAM(m.LParam));
            break;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: {
            TMouseButton b = m.Msg == WM_LBUTTONUP ? mbLeft : m.Msg == WM_RBUTTONUP ? mbRight : mbMiddle;
            POINT pt{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
            bool click = false;
            if (b == mbLeft && defProc_ == DefWindowProcA) {
                if (GetCapture() == handle_) ReleaseCapture();
                RECT r;
                GetClientRect(handle_, &r);
                // A click needs the press to have started here and the release to fall inside the
                // client area. A press at (5, 5) released at (-3, 5) gives no click.
                click = clickPending_ && PtInRect(&r, pt);
                clickPending_ = false;
            }
            // Click fires before MouseUp.
            if (click) Click();
            MouseUp(b, MouseShiftState(m.WParam), pt.x, pt.y);
            break;
        }
        case WM_MOUSEMOVE: MouseMove(MouseShiftState(m.WParam), GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)); break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            WORD key = static_cast<WORD>(m.WParam);
            bool down = m.Msg == WM_KEYDOWN || m.Msg == WM_SYSKEYDOWN;
            TShiftState shift = KeyboardShiftState();
            // A form with KeyPreview sees its controls' keys first.
            TWinControl* form = ParentForm();
            if (form && form != this && static_cast<TForm*>(form)->KeyPreview) {
                if (down)
                    form->KeyDown(key, shift);
                else
                    form->KeyUp(key, shift);
            }
            // A preview handler that zeroes the key hides it from the control and from the default
            // procedure. A changed key is passed on in WParam.
            if (key != 0) {
                if (down)
                    KeyDown(key, shift);
                else
                    KeyUp(key, shift);
            }
            if (key == 0) return;
            m.WParam = key;
            break;
        }
        case WM_SYSCHAR: {
            // Alt+key: the accelerators of the form's captions come before its menu.
            TWinControl* form = ParentForm();
            if (form && form->DialogChar(static_cast<char>(m.WParam))) {
                m.Result = 0;
                return;
            }
            break;
        }
        case WM_CHAR: {
            char c = static_cast<char>(m.WParam);
            TWinControl* form = ParentForm();
            // The same preview as for keys applies here; a zeroed character stops here.
            if (form && form != this && static_cast<TForm*>(form)->KeyPreview) form->KeyPress(c);
            if (c != 0) KeyPress(c);
            if (c == 0) return;
            m.WParam = static_cast<unsigned char>(c);
            break;
        }
        case WM_SETFOCUS:
            DefaultHandler(m);
            DoEnter();
            return;
        case WM_KILLFOCUS:
            DefaultHandler(m);
            DoExit();
            return;
        case WM_WINDOWPOSCHANGED:
            DefaultHandler(m);
            // Keeps left_, top_, width_ and height_ in step with moves made by the user or the
            // system.
            UpdateBoundsFromWindow();
            return;
        case WM_SIZE:
            DefaultHandler(m);
            // Children are laid out before OnResize runs, so the handler sees their new bounds.
            Realign();
            if (OnResize) OnResize(this);
            return;
        case WM_SETCURSOR:
            // A screen-wide cursor other than crDefault overrides every control's own cursor.
            if (Screen->Cursor != crDefault) {
                SetCursor(CursorHandle(Screen->Cursor));
                m.Result = TRUE;
                return;
            }
            break;
        case WM_CONTEXTMENU:
            if (PopupMenu) {
                POINT pt{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
                if (pt.x == -1 && pt.y == -1) {  // from the keyboard
                    RECT r;
                    GetClientRect(handle_, &r);
                    // A keyboard request opens the menu at the centre of the client area: a 200 by
                    // 100 client gives (100, 50), which is then mapped to screen coordinates.
                    pt = POINT{r.right / 2, r.bottom / 2};
                    ClientToScreen(handle_, &pt);
                }
                PopupMenu->PopupComponent = this;
                PopupMenu->Popup(pt.x, pt.y);
                return;
            }
            break;
    }
    DefaultHandler(m);
}

TShiftState KeyboardShiftState() {
    TShiftState s = 0;
    // GetKeyState sets the high bit while the key is down, so the value is negative.
    if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    return s;
}

namespace {
TShiftState MouseShiftState(WPARAM keys) {
    TShiftState s = 0;
    if (keys & MK_SHIFT) s |= ssShift;
    if (keys & MK_CONTROL) s |= ssCtrl;
    // Mouse messages carry no Alt flag, so its state is read from the keyboard.
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    if (keys & MK_LBUTTON) s |= ssLeft;
    if (keys & MK_RBUTTON) s |= ssRight;
    if (keys & MK_MBUTTON) s |= ssMiddle;
    return s;
}
}  // namespace

void TWinControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}
void TWinControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}
void TWinControl::MouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}
void TWinControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}
void TWinControl::KeyDown(WORD& key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
}
void TWinControl::KeyUp(WORD& key, TShiftState shift) {
    if (OnKeyUp) OnKeyUp(this, key, shift);
}
void TWinControl::KeyPress(char& key) {
    if (OnKeyPress) OnKeyPress(this, key);
}
void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
    if (OnExit) OnExit(this);
}

bool TWinControl::CanFocus() const {
    // Any hidden or disabled ancestor makes the control unfocusable.
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return true;
}

void TWinControl::Invalidate() {
    if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

void TWinControl::Repaint() {
    if (handle_) {
        InvalidateRect(handle_, nullptr, TRUE);
        // Paints at once instead of waiting for the next WM_PAINT.
        UpdateWindow(handle_);
    }
}

void TWinControl::UpdateBoundsFromWindow() {
    // Minimised windows are skipped, so their icon position does not replace the stored bounds.
    if (!handle_ || IsIconic(handle_)) return;
    RECT r;
    GetWindowRect(handle_, &r);
    if (GetWindowLongA(handle_, GWL_STYLE) & WS_CHILD)
        MapWindowPoints(HWND_DESKTOP, GetParent(handle_), reinterpret_cast<POINT*>(&r), 2);
    left_ = r.left;
    top_ = r.top;
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
}

void TWinControl::BoundsChanged() {
    if (handle_) SetWindowPos(handle_, nullptr, left_, top_, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
    // When an aligned control changes its own bounds, the parent lays out again.
    if (align_ != alNone) RequestParentAlign();
}

void TWinControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    // A child window cannot stay without a parent, so it is destroyed here and made again on
    // demand.
    if (handle_ && !parent) DestroyHandle();
    TControl::SetParent(parent);
    // A parent that has a window takes this one at once: the window is moved over when it exists,
    // and created otherwise.
    if (parent && parent->handle_) {
        if (handle_)
            ::SetParent(handle_, parent->handle_);
        else
            CreateWnd();
    }
    RequestParentAlign();
}

void TWinControl::SetEnabled(bool enabled) {
    TControl::SetEnabled(enabled);
    if (handle_) EnableWindow(handle_, enabled);
}

std::string TWinControl::Text() const {
    if (!handle_) return text_;
    int n = GetWindowTextLengthA(handle_);
    // Leaves room for the terminating null. The result is cut to the count actually copied, which
    // is 0 when the call fails.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    n = GetWindowTextA(handle_, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(n, 0)));
    return s;
}

void TWinControl::TextChanged() {
    if (handle_) SetWindowTextA(handle_, text_.c_str());
}

LRESULT TWinControl::Perform(UINT msg, WPARAM wp, LPARAM lp) {
    // Makes sure the window exists, then calls WndProc directly instead of going through the
    // system.
    Handle();
    TMessage m{msg, wp, lp, 0};
    WndProc(m);
    return m.Result;
}

void TWinControl::Loaded() {
    TControl::Loaded();
    if (!handle_ || IsIconic(handle_)) return;
    RECT r;
    GetClientRect(handle_, &r);
    // A WM_SIZE with the current client size makes Realign and OnResize run once after loading;
    // the maximised state is reported when the window is zoomed.
    SendMessageA(handle_, WM_SIZE, IsZoomed(handle_) ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
}

void TWinControl::FontChanged() {
    if (handle_) {
        SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(Font.Handle()), TRUE);
        InvalidateRect(handle_, nullptr, TRUE);
    }
    for (TControl* c : controls_)
        c->TakeParentFont();
}

void TWinControl::ColorChanged() {
    if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

void TWinControl::VisibleChanged() {
    // SW_SHOWNA shows the window without activating it.
    if (handle_) ShowWindow(handle_, visible_ ? SW_SHOWNA : SW_HIDE);
    RequestParentAlign();
}

bool TWinControl::DialogChar(char key) {
    // Iterates a copy of the list; the first child that handles the character wins.
    for (TControl* c : std::vector<TControl*>(controls_))
        if (c->DialogChar(key)) return true;
    return false;
}

void TWinControl::InsertControl(TControl* c) {
    controls_.push_back(c);
    ControlListChanged(c, true);
}

void TWinControl::RemoveControl(TControl* c) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
    c->parent_ = nullptr;
    // During destruction the layout and notifications are skipped, because the remaining children
    // are being deleted too.
    if (!destroying_) {
        ControlListChanged(c, false);
        Realign();
    }
}

void TWinControl::SetFocus() {
    if (Handle()) ::SetFocus(handle_);
}

bool TWinControl::Focused() const {
    // False when there is no window; none is created just to check.
    return handle_ && GetFocus() == handle_;
}

RECT TWinControl::ClientRect() {
    RECT r{0, 0, width_, height_};
    // Before a window exists, the client area is taken to be the whole bounds.
    if (handle_) GetClientRect(handle_, &r);
    return r;
}

void TWinControl::Realign() {
    // aligning_ blocks re-entry, because each SetBounds in AlignControls reaches
    // RequestParentAlign and so calls Realign on this control again. The flag is cleared even when
    // the layout throws.
    if (!handle_ || aligning_ || destroying_) return;
    aligning_ = true;
    try {
        AlignControls(ClientRect());
    } catch (...) {
        aligning_ = false;
        throw;
    }
    aligning_ = false;
    ControlsAligned();
}

void TWinControl::AlignControls(RECT r) {
    // Edges are taken in this order, each shrinking r. In a 300 by 200 client, a top control 30
    // high gets (0, 0, 300, 30); a left control 50 wide then gets (0, 30, 50, 170); a client
    // control gets (50, 30, 250, 170).
    for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* c : controls_) {
            if (c->align_ != a || !c->visible_) continue;
            int w = c->width_, h = c->height_;
            switch (a) {
                case alTop:
                    c->SetBounds(r.left, r.top, r.right - r.left, h);
                    r.top += h;
                    break;
                case alBottom:
                    c->SetBounds(r.left, r.bottom - h, r.right - r.left, h);
                    r.bottom -= h;
                    break;
                case alLeft:
                    c->SetBounds(r.left, r.top, w, r.bottom - r.top);
                    r.left += w;
                    break;
                case alRight:
                    c->SetBounds(r.right - w, r.top, w, r.bottom - r.top);
                    r.right -= w;
                    break;
                case alClient:
                    // Every alClient control gets the same remaining rectangle, clamped to zero
                    // size when the edges have overlapped.
                    c->SetBounds(r.left, r.top, std::max<int>(0, r.right - r.left), std::max<int>(0, r.bottom - r.top));
                    break;
                default: break;
            }
        }
    }
}
