/*
 * Implements a toolbar that lives either docked as a child of a TDock or floating as a popup owned
 * by a hidden TFloatParent on its form. SetDockedTo moves it between the two: it hides the bar,
 * locks the dock layouts through counters, re-parents through SetParent (which remakes the window)
 * and then lets the dock arrange. Arrange sizes the bar around its controls and its dock row;
 * counters such as arrangeLock_, PositionedByDock and hidingForDockChange_ hold off arranging,
 * size notifications and dock updates while this runs. WndProc draws the non-client frame, handle
 * and caption itself and does hit-testing, resizing, close and no-activate for floating bars.
 * Every bar registers with TToolWindowRegistry for activation-driven visibility.
 */
#include "toolbar/ToolWindow.h"

#include <windowsx.h>

#include <algorithm>

#include "forms/Forms.h"
#include "forms/GraphicControl.h"
#include "rtl/Exceptions.h"
#include "toolbar/ToolWindowRegistry.h"
#include "toolbar/ToolbarSep.h"

namespace {
// Scope that raises a counter and drops it again, also on exceptions.
struct TCount {
    // Holds a reference, so the counter must outlive the scope.
    int& n;
    explicit TCount(int& c) : n(c) { ++n; }
    ~TCount() { --n; }
};
}  // namespace

void TFloatParent::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    // The float parent is a plain child window; the constructor keeps it hidden, and floating bars
    // use its handle as their owner.
    p.Style = WS_CHILD;
    p.ExStyle = 0;
}

TCustomToolWindow::TCustomToolWindow(TComponent* owner) : TCustomControl(owner) {
    GetBehaviour(useAlign_, cornerSizing_, confineCursor_);
    auto* form = dynamic_cast<TForm*>(owner);
    // The owner check comes before anything is created.
    if (!form) throw EInvalidOperation("Tool windows must be owned by a form");
    // Arrange calls during construction are deferred and marked pending.
    TCount lock(arrangeLock_);
    parentForm_ = form;
    floatParent_ = new TFloatParent(form);
    floatParent_->FreeNotification(this);
    floatParent_->SetVisible(false);
    floatParent_->SetParent(form);
    // A new bar starts hidden while inactive, so an undocked one is created without WS_VISIBLE
    // until this flag is cleared.
    hiddenWhileInactive_ = true;
    inactiveCaption_ = !TToolWindowRegistry::ApplicationActive();
    SetColor(clBtnFace);
    TToolWindowRegistry::AddBar(this);
}

TCustomToolWindow::~TCustomToolWindow() {
    Destroying();
    TToolWindowRegistry::RemoveBar(this);
    // The dock's bar list is updated only if the dock is not itself being destroyed.
    if (dockedTo_ && !dockedTo_->IsDestroying()) dockedTo_->ChangeBarList(false, this, false);
    dockedTo_ = nullptr;
}

void TCustomToolWindow::Notification(TComponent* c, TOperation op) {
    TCustomControl::Notification(c, op);
    if (op == opRemove) {
        // Pointers to freed components are dropped.
        if (c == defaultDock_) defaultDock_ = nullptr;
        if (c == floatParent_) floatParent_ = nullptr;
    }
}

void TCustomToolWindow::SetDefaultDock(TDock* dock) {
    defaultDock_ = dock;
    if (dock) dock->FreeNotification(this);
}

void TCustomToolWindow::SetCloseButton(bool value) {
    closeButton_ = value;
    RedrawFloatingCaption();
}

void TCustomToolWindow::SetDockPos(int value) {
    dockPos_ = value;
    if (dockedTo_) dockedTo_->ArrangeToolbars();
}

void TCustomToolWindow::SetDockRow(int value) {
    // Negative rows are clamped to 0.
    dockRow_ = std::max(value, 0);  // rows count from 0
    if (dockedTo_) dockedTo_->ArrangeToolbars();
}

void TCustomToolWindow::SetDragHandle(bool value) {
    dragHandle_ = value;
    if (dockedTo_ && HandleAllocated()) {
        // SWP_FRAMECHANGED makes WM_NCCALCSIZE run again, since the handle adds 9 pixels to the
        // docked non-client edge.
        SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Arrange();
        dockedTo_->ArrangeToolbars();
    }
}

void TCustomToolWindow::SetFullSize(bool value) {
    if (value == fullSize_) return;
    fullSize_ = value;
    Arrange();
    // The bar's row changes with it (a full-size bar takes a row of its own).
    if (dockedTo_) dockedTo_->ArrangeToolbars();
}

void TCustomToolWindow::SetHideWhenInactive(bool value) {
    hideWhenInactive_ = value;
    // Visibility is updated only after loading and when the registry reports the bar not pending.
    if (parentForm_ && !IsLoading() && !TToolWindowRegistry::Pending(this))
        TToolWindowRegistry::UpdateVisibility(parentForm_, TToolWindowRegistry::ApplicationActive());
}

void TCustomToolWindow::FrameMetrics(int& w, int& h) const {
    // Resizable floating bars use the sizing frame, others the dialog frame.
    w = GetSystemMetrics(resizable_ ? SM_CXSIZEFRAME : SM_CXDLGFRAME);
    h = GetSystemMetrics(resizable_ ? SM_CYSIZEFRAME : SM_CYDLGFRAME);
}

int TCustomToolWindow::CaptionHeight() {
    return GetSystemMetrics(SM_CYSMCAPTION);
}

// Must match WM_NCCALCSIZE: docked bars have 2 pixels per side plus 9 on the handle side, so a
// horizontal dock with a handle gives {13, 4}; floating bars have two frames plus the small
// caption.
TbPoint TCustomToolWindow::NonClientExtent() const {
    if (dockedTo_) {
        int x = 4, y = 4;
        if (dockedTo_->AllowDrag() && dragHandle_) (dockedTo_->Vertical() ? y : x) += 9;
        return {x, y};
    }
    int fw, fh;
    FrameMetrics(fw, fh);
    return {2 * fw, 2 * fh + CaptionHeight()};
}

void TCustomToolWindow::CreateParams(TCreateParams& p) {
    TCustomControl::CreateParams(p);
    // A bar parented to the float parent becomes a bordered, sizable popup owned by the float
    // parent's window.
    if (floatParent_ && parent_ == floatParent_) {
        p.Style = WS_POPUP | WS_BORDER | WS_THICKFRAME;
        p.ExStyle = 0;
        p.WndParent = floatParent_->Handle();
    } else if (hiddenWhileInactive_ && !dockedTo_) {
        // An undocked bar hidden while inactive is created invisible.
        p.Style &= ~WS_VISIBLE;
    }
}

void TCustomToolWindow::CreateWnd() {
    TCustomControl::CreateWnd();
    UpdateShowing();
}

void TCustomToolWindow::UpdateShowing() {
    if (!HandleAllocated()) return;
    // Shown only when Visible, parented, and not an undocked bar hidden while inactive.
    bool show = Visible() && !(hiddenWhileInactive_ && !dockedTo_) && parent_;
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void TCustomToolWindow::SetHiddenWhileInactive(bool hidden) {
    if (hidden == hiddenWhileInactive_) return;
    hiddenWhileInactive_ = hidden;
    UpdateShowing();
}

void TCustomToolWindow::SetInactiveCaption(bool inactive) {
    if (inactive == inactiveCaption_) return;
    inactiveCaption_ = inactive;
    RedrawFloatingCaption();
}

void TCustomToolWindow::VisibleChanged() {
    // While SetDockedTo hides the bar, neither the dock nor OnVisibleChanged hears of it.
    if (!hidingForDockChange_ && dockedTo_) dockedTo_->ChangeBarList(true, this, Visible());
    UpdateShowing();
    RequestParentAlign();
    if (!hidingForDockChange_ && OnVisibleChanged) OnVisibleChanged(this);
}

void TCustomToolWindow::TextChanged() {
    TCustomControl::TextChanged();
    RedrawFloatingCaption();
}

void TCustomToolWindow::ColorChanged() {
    TCustomControl::ColorChanged();
    RequestNonClientRepaint();
}

void TCustomToolWindow::SetParent(TWinControl* parent) {
    // Placing the bar on its owner form means floating, so the float parent is used instead.
    if (parent && parent == Owner()) parent = floatParent_;
    if (parent && !dynamic_cast<TDock*>(parent) && !dynamic_cast<TFloatParent*>(parent))
        throw EInvalidOperation("A tool window can only be placed on a TDock or directly on the form");
    if (parent == parent_) return;
    const bool destroying = IsDestroying();
    if (!destroying && OnRecreating) OnRecreating(this);
    if (dockedTo_) dockedTo_->ChangeBarList(false, this, false);
    // Docked bars are child windows and floating ones popups: the window is made anew.
    if (HandleAllocated()) DestroyHandle();
    dockedTo_ = dynamic_cast<TDock*>(parent);
    try {
        TCustomControl::SetParent(parent);
    } catch (...) {
        // If re-parenting throws, dockedTo_ is set back to match the parent actually kept.
        dockedTo_ = dynamic_cast<TDock*>(parent_);
        throw;
    }
    // A bar hidden only for the dock change still counts as visible to its new dock.
    if (dockedTo_) dockedTo_->ChangeBarList(true, this, Visible() || hidingForDockChange_ > 0);
    if (!destroying && OnRecreated) OnRecreated(this);
}

void TCustomToolWindow::SetBounds(int left, int top, int width, int height) {
    const bool resized = width != width_ || height != height_;
    // SizeChanging runs only for size changes not made by the dock or by Arrange.
    if (!PositionedByDock && resized) SizeChanging(width, height);
    TCustomControl::SetBounds(left, top, width, height);
    // A docked bar that changed size asks its dock to lay the rows out again (the
    // dock ignores the request while it is placing the bars itself).
    if (resized && dockedTo_ && parent_ == dockedTo_) RequestParentAlign();
    // The floating position is recorded only for moves while floating, outside loading and
    // dock-driven placement.
    if (!dockedTo_ && parent_ && parent_ == floatParent_ && !IsLoading() && !PositionedByDock)
        floatingPos_ = POINT{left, top};
}

void TCustomToolWindow::SetDockedTo(TDock* dock) {
    const bool changes = dock != dockedTo_;
    // Floating again still moves the bar to its saved floating position (a drag
    // from one place on the screen to another ends here).
    if (!changes && dock && parent_ == dock) return;
    if (changes && OnDockChanging) OnDockChanging(this);
    TDock* old = dockedTo_;
    bool hid = false;
    {
        // PositionedByDock stays raised for the whole move, and the target dock's LayoutLock is
        // raised until the Unlock guard drops it, on exceptions too.
        TCount positioned(PositionedByDock);
        if (dock) ++dock->LayoutLock;
        struct Unlock {
            TDock* d;
            ~Unlock() {
                if (d) --d->LayoutLock;
            }
        } unlock{dock};
        // The bar is hidden while it moves; the old dock's layout is locked around the hide so
        // hiding does not rearrange it.
        if (changes && Visible() && HandleAllocated()) {
            ++hidingForDockChange_;
            hid = true;
            if (old) ++old->LayoutLock;
            ShowWindow(Handle(), SW_HIDE);
            if (old) --old->LayoutLock;
        }
        try {
            TbPoint ext = NonClientExtent();
            // The client size comes from the current non-client extent, before re-parenting
            // changes it.
            TbPoint client{width_ - ext.X, height_ - ext.Y};
            if (dock) {
                if (parent_) LayoutControls(true, dockedTo_, client, dock);
                if (parent_ != dock) {
                    // Raising arrangeLock_ keeps SetParent from arranging mid-move; the call is
                    // deferred as pending.
                    TCount a(arrangeLock_);
                    SetParent(dock);
                }
                Arrange();
                // A newly docked bar is parked off its visible area until ArrangeToolbars at the
                // end places it.
                if (changes) SetBounds(-width_, -height_, width_, height_);
            } else {
                if (parent_) LayoutControls(true, dockedTo_, client, nullptr);
                {
                    TCount a(arrangeLock_);
                    if (parent_ != floatParent_) SetParent(floatParent_);
                    // A floating bar returns to its saved position and is pulled into the work
                    // area only if wholly outside it.
                    SetBounds(floatingPos_.x, floatingPos_.y, width_, height_);
                    KeepInWorkArea(true);
                }
                Arrange();
            }
        } catch (...) {
            // On failure the hide counter is dropped and showing updated before rethrowing.
            if (hid) {
                --hidingForDockChange_;
                UpdateShowing();
            }
            throw;
        }
        if (hid) {
            --hidingForDockChange_;
            UpdateShowing();
        }
    }
    // The dock lays its rows out after its LayoutLock has been released.
    if (dock) dock->ArrangeToolbars();
    if (changes && OnDockChanged) OnDockChanged(this);
}

void TCustomToolWindow::Arrange() {
    // Deferred while locked, loading, destroying or unparented; arrangePending_ records the missed
    // call.
    if (arrangeLock_ > 0 || IsLoading() || IsDestroying() || !parent_ || parent_->IsDestroying()) {
        arrangePending_ = true;
        return;
    }
    arrangePending_ = false;
    TCount lock(arrangeLock_);
    TbPoint ext = NonClientExtent();
    TbPoint current{width_ - ext.X, height_ - ext.Y};
    // A docked bar is at least its row's thickness across, and a FullSize one spans the dock's
    // client length less its non-client extent.
    TbPoint size = LayoutControls(true, dockedTo_, current, dockedTo_);
    if (dockedTo_) {
        dockedTo_->BuildRowSizes();
        int row = dockedTo_->RowSize(dockRow_, this);
        if (dockedTo_->Vertical()) {
            size.X = std::max(size.X, row);
            if (fullSize_) size.Y = dockedTo_->ClientHeight() - ext.Y;
        } else {
            size.Y = std::max(size.Y, row);
            if (fullSize_) size.X = dockedTo_->ClientWidth() - ext.X;
        }
    }
    // Only width and height change, by the difference in client size, keeping left and top;
    // PositionedByDock keeps SetBounds from calling SizeChanging.
    if (size.X != current.X || size.Y != current.Y) {
        TCount positioned(PositionedByDock);
        SetBounds(left_, top_, width_ + size.X - current.X, height_ + size.Y - current.Y);
    }
}

void TCustomToolWindow::ControlsAligned() {
    Arrange();
}

void TCustomToolWindow::Loaded() {
    TCustomControl::Loaded();
    // A floating bar's stored form-relative coordinates are turned into screen coordinates, since
    // floating bars are popups.
    if (!dockedTo_ && parentForm_ && parentForm_->HandleAllocated()) {
        POINT p{left_, top_};
        ClientToScreen(parentForm_->Handle(), &p);
        TCount positioned(PositionedByDock);
        SetBounds(p.x, p.y, width_, height_);
        floatingPos_ = p;
        KeepInWorkArea(false);
    }
    AfterLoad();
    Arrange();
}

void TCustomToolWindow::KeepInWorkArea(bool onlyIfFullyOutside) {
    if (dockedTo_) return;
    RECT wa;
    // Without a work area the whole primary screen is used.
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &wa, 0))
        wa = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT r = BoundsRect(), x;
    // With the flag, a bar still partly in the work area is left alone.
    if (onlyIfFullyOutside && IntersectRect(&x, &r, &wa)) return;
    int left = left_, top = top_;
    // Overhangs on the right and bottom are pulled back first; the left and top clamps then win
    // for a bar larger than the area. Example: area 0..1000, left 950, width 100 gives left 900.
    if (r.right > wa.right) left -= r.right - wa.right;
    if (r.bottom > wa.bottom) top -= r.bottom - wa.bottom;
    if (left < wa.left) left = wa.left;
    if (top < wa.top) top = wa.top;
    SetBounds(left, top, width_, height_);
}

void TCustomToolWindow::RequestNonClientRepaint() {
    if (!HandleAllocated() || !dockedTo_) return;
    MSG msg;
    // Queued repaint requests are removed before one is posted, so many requests give one repaint.
    while (PeekMessageA(&msg, Handle(), TWM_REPAINTNONCLIENT, TWM_REPAINTNONCLIENT, PM_REMOVE)) {}
    PostMessageA(Handle(), TWM_REPAINTNONCLIENT, 0, 0);
}

void TCustomToolWindow::Paint() {
    // The dock's background is drawn through the bar when the dock asks for it, with an origin
    // taken from this bar's window.
    if (dockedTo_ && dockedTo_->HasBackground() && dockedTo_->BackgroundOnToolbars()) {
        RECT r = ClientRect();
        dockedTo_->DrawBackground(Canvas.Handle(), r, nullptr, dockedTo_->BackgroundOrigin(Handle()));
    } else {
        Canvas.Brush.Color = Color();
        Canvas.FillRect(ClientRect());
    }
}

void TCustomToolWindow::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TCustomControl::MouseDown(button, shift, x, y);
    if (button != mbLeft || (dockedTo_ && !dockedTo_->AllowDrag())) return;
    // A press on a child (a disabled button, say) is not a press on the bar.
    TControl* child = ControlAtPos(this, POINT{x, y}, true);
    if (child && !dynamic_cast<TToolbarSep*>(child)) return;
    // A double-click floats a docked bar, or docks a floating bar on its default dock at row 0,
    // position -8.
    if (shift & ssDouble) {
        if (dockedTo_) {
            SetDockedTo(nullptr);
        } else {
            dockRow_ = 0;
            dockPos_ = -8;
            SetDockedTo(defaultDock_);
        }
        return;
    }
    BeginMoving(x, y);
}

LRESULT TCustomToolWindow::HitTest(int x, int y, LRESULT fw) {
    // Docked, empty and border areas count as client so the press reaches MouseDown.
    if (dockedTo_) return fw == HTNOWHERE || fw == HTBORDER ? HTCLIENT : fw;
    RECT w;
    GetWindowRect(Handle(), &w);
    const int px = x - w.left, py = y - w.top, width = w.right - w.left, height = w.bottom - w.top;
    int fwid, fhgt;
    FrameMetrics(fwid, fhgt);
    const int ch = CaptionHeight();
    // Presses in the caption band count as client, which starts a move, except on the close
    // button.
    RECT caption{fwid, fhgt, width - fwid, fhgt + ch - 1};
    POINT pt{px, py};
    if (PtInRect(&caption, pt)) {
        RECT b = CloseButtonRect();
        if (closeButton_ && PtInRect(&b, pt)) return HTCLOSE;
        return HTCLIENT;
    }
    LRESULT r = fw;
    // The default sizing and border codes are removed; only resizable bars get sizing codes below.
    if ((r >= HTLEFT && r <= HTBOTTOMRIGHT) || r == HTBORDER) r = HTNOWHERE;
    if (!resizable_) return r;
    if (cornerSizing_) {
        // Each corner zone runs the caption height plus the frame along its edges: frame 4 and
        // caption 17 give 20.
        const int corner = ch + fwid - 1;
        bool left = px < fwid, right = px >= width - fwid - 1, top = py < fhgt, bottom = py >= height - fhgt - 1;
        if (left || right) {
            if (py < corner) return left ? HTTOPLEFT : HTTOPRIGHT;
            if (py >= height - corner) return left ? HTBOTTOMLEFT : HTBOTTOMRIGHT;
            return left ? HTLEFT : HTRIGHT;
        }
        if (top || bottom) {
            if (px < corner) return top ? HTTOPLEFT : HTBOTTOMLEFT;
            if (px >= width - corner) return top ? HTTOPRIGHT : HTBOTTOMRIGHT;
            return top ? HTTOP : HTBOTTOM;
        }
        return r;
    }
    // Without corner sizing the edges give side codes only, top and bottom before left and right.
    if (py < fhgt) return HTTOP;
    if (py >= height - fhgt - 1) return HTBOTTOM;
    if (px < fwid) return HTLEFT;
    if (px >= width - fwid - 1) return HTRIGHT;
    return r;
}

void TCustomToolWindow::ActivationChanged(bool active) {
    if (dockedTo_ || !parentForm_ || !parentForm_->HandleAllocated()) return;
    // The form's caption is drawn active or inactive along with the floating bar.
    SendMessageA(parentForm_->Handle(), WM_NCACTIVATE, active, 0);
    if (!active) {
        // The focus goes back to the form's control the hook remembered, else to the
        // first tab stop outside the tool windows, else to the float parent.
        HWND saved = TToolWindowRegistry::SavedFocus(parentForm_);
        TWinControl* c = TWinControl::FindControl(saved);
        // Focus falls back in order: saved control, first tab stop, float parent.
        if (!c || !c->CanFocus()) c = FirstTabStop(parentForm_);
        if (!c) c = floatParent_;
        if (c) parentForm_->ActiveControl = c;
    }
}

TWinControl* TCustomToolWindow::FirstTabStop(TWinControl* parent) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
        auto* w = dynamic_cast<TWinControl*>(parent->Controls(i));
        // Tool windows and the float parent are skipped; the search goes depth first.
        if (!w || dynamic_cast<TCustomToolWindow*>(w) || dynamic_cast<TFloatParent*>(w)) continue;
        if (w->HandleAllocated() && (GetWindowLongA(w->Handle(), GWL_STYLE) & WS_TABSTOP) && w->CanFocus()) return w;
        if (TWinControl* inner = FirstTabStop(w)) return inner;
    }
    return nullptr;
}

void TCustomToolWindow::WndProc(TMessage& m) {
    switch (m.Msg) {
        case WM_NCCALCSIZE: {
            auto* r = reinterpret_cast<RECT*>(m.LParam);
            if (dockedTo_) {
                // Docked: 2 pixels per side plus the 9-pixel handle, matching NonClientExtent.
                InflateRect(r, -2, -2);
                if (dockedTo_->AllowDrag() && dragHandle_) (dockedTo_->Vertical() ? r->top : r->left) += 9;
            } else {
                int fw, fh;
                FrameMetrics(fw, fh);
                InflateRect(r, -fw, -fh);
                r->top += CaptionHeight();
            }
            // The client rectangle never gets a negative size.
            if (r->right < r->left) r->right = r->left;
            if (r->bottom < r->top) r->bottom = r->top;
            m.Result = 0;
            return;
        }
        case WM_NCPAINT:
        case TWM_REPAINTNONCLIENT: {
            if (!HandleAllocated()) return;
            if (dockedTo_) {
                MSG msg;
                // Queued repaint requests are dropped, since this paint covers them; a WParam
                // above 1 is the update region to clip to.
                while (PeekMessageA(&msg, Handle(), TWM_REPAINTNONCLIENT, TWM_REPAINTNONCLIENT, PM_REMOVE)) {}
                HDC dc = GetWindowDC(Handle());
                DrawDockedNonClient(dc,
                                    m.Msg == WM_NCPAINT && m.WParam > 1 ? reinterpret_cast<HRGN>(m.WParam) : nullptr);
                ReleaseDC(Handle(), dc);
            } else if (m.Msg == WM_NCPAINT) {
                HDC dc = GetWindowDC(Handle());
                DrawFloatingNonClient(dc, true, true, true);
                ReleaseDC(Handle(), dc);
            }
            m.Result = 0;
            return;
        }
        case WM_NCACTIVATE:
            // Returning TRUE lets the change go ahead; a floating bar redraws its caption.
            m.Result = TRUE;
            if (!dockedTo_) RedrawFloatingCaption();
            return;
        case WM_NCHITTEST:
            DefaultHandler(m);
            // The default hit-test result is passed in so HitTest can adjust it.
            m.Result = HitTest(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam), m.Result);
            return;
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:  // a quick second press on the frame is a press too
            // Floating bars run their own loops for sizing and close presses; other codes get
            // default handling.
            if (!dockedTo_ && m.WParam >= HTLEFT && m.WParam <= HTBOTTOMRIGHT) {
                ResizeLoop(static_cast<int>(m.WParam));
                return;
            }
            if (!dockedTo_ && m.WParam == HTCLOSE) {
                CloseButtonLoop();
                return;
            }
            break;
        case WM_MOUSEACTIVATE:
            if (!dockedTo_) {
                // A click does not activate a floating bar: it is raised, and with ActivateParent
                // set the parent form is activated instead.
                m.Result = MA_NOACTIVATE;
                SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                if (ActivateParent && GetActiveWindow() != Handle() && parentForm_ && parentForm_->HandleAllocated())
                    SetActiveWindow(parentForm_->Handle());
                return;
            }
            break;
        case WM_ACTIVATE:
            DefaultHandler(m);
            // Runs after default handling.
            ActivationChanged(LOWORD(m.WParam) != WA_INACTIVE);
            return;
        case WM_CLOSE:
            // Closing a tool window asks its form to close instead.
            if (parentForm_ && parentForm_->HandleAllocated()) SendMessageA(parentForm_->Handle(), WM_CLOSE, 0, 0);
            m.Result = 0;
            return;
        case WM_MOVE:
            TCustomControl::WndProc(m);
            // The dock background moves relative to the bar, so frame and client are repainted.
            if (dockedTo_ && dockedTo_->HasBackground()) {
                RequestNonClientRepaint();
                Invalidate();
            }
            return;
        case WM_GETMINMAXINFO: {
            auto* mm = reinterpret_cast<MINMAXINFO*>(m.LParam);
            // Tracking sizes are widened to any size from 1 to 32767 pixels.
            mm->ptMinTrackSize = POINT{1, 1};
            mm->ptMaxTrackSize = POINT{32767, 32767};
            m.Result = 0;
            return;
        }
        case WM_ERASEBKGND:
            m.Result = 1;  // Paint fills the client area
            return;
    }
    TCustomControl::WndProc(m);
}
