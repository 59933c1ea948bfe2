/*
 * A painted toolbar button with up, hot, down, exclusive and disabled states. It can work as a
 * group toggle (groupIndex_), an auto-repeat button or a drop-down menu button. Hot tracking is
 * process-wide: one button is hot at a time, a shared 125 ms timer ends the hot state once the
 * cursor leaves it, and an application hook ends it on deactivation. The hook, the timer and the
 * cached checker bitmap appear with the first live button (gButtons) and go with the last. A left
 * press sets tracking_, moves update the state, and the release toggles the group state and calls
 * Click.
 */
#include "toolbar/ToolbarButton.h"

#include <windowsx.h>

#include <memory>
#include <vector>

#include "forms/Forms.h"
#include "forms/Menus.h"
#include "forms/Timer.h"
#include "toolbar/DropdownList.h"
#include "toolbar/ToolWindow.h"

namespace {
// Width of the arrow part of a combo button, taken out of the clickable button part.
constexpr int kArrowPart = 11;

bool ApplicationActive() {
    return GetActiveWindow() != nullptr;
}

// 8 x 8 checker of button highlight and button face for exclusive buttons.
struct TPattern {
    HBITMAP Bitmap = nullptr;
    COLORREF Face = 0, Light = 0;
};
TPattern gPattern;
// Count of live buttons: the first installs the hook and the last releases the shared resources.
int gButtons = 0;

// The cached bitmap is rebuilt when the system colours change. Each call returns a new brush that
// the caller deletes. A pixel is light where x and y have the same parity, so (0,0) is light and
// (1,0) is face.
HBRUSH PatternBrush() {
    const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_BTNHIGHLIGHT);
    if (gPattern.Bitmap && (gPattern.Face != face || gPattern.Light != light)) {
        DeleteObject(gPattern.Bitmap);
        gPattern.Bitmap = nullptr;
    }
    if (!gPattern.Bitmap) {
        TBitmap bmp(8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                bmp.SetPixel(x, y, (x % 2) == (y % 2) ? light : face);
        HDC screen = GetDC(nullptr);
        gPattern.Bitmap = CreateCompatibleBitmap(screen, 8, 8);
        ReleaseDC(nullptr, screen);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, gPattern.Bitmap);
        BitBlt(dc, 0, 0, 8, 8, bmp.Canvas(), 0, 0, SRCCOPY);
        SelectObject(dc, old);
        DeleteDC(dc);
        gPattern.Face = face;
        gPattern.Light = light;
    }
    return CreatePatternBrush(gPattern.Bitmap);
}
}  // namespace

// The process-wide hot button, its shared 125 ms timer and the application hook.
// The timer (and its utility window) is made on first use and goes with the last
// button: a library that carries buttons leaves no window behind when unloaded.
struct TButtonHotTracking {
    static TToolbarButton*& Hot() {
        static TToolbarButton* hot = nullptr;
        return hot;
    }
    static std::unique_ptr<TTimer>& TimerSlot() {
        static std::unique_ptr<TTimer> timer;
        return timer;
    }
    static TTimer& Timer() {
        std::unique_ptr<TTimer>& t = TimerSlot();
        if (!t) {
            t = std::make_unique<TTimer>(nullptr);
            t->SetEnabled(false);
            t->SetInterval(125);
            t->OnTimer = [](TObject*) {
                TToolbarButton* hot = Hot();
                if (!hot) return;
                POINT p;
                GetCursorPos(&p);
                // Ends the hot state when the cursor is no longer over the hot button.
                if (FindControlAtScreen(p, true) != hot) hot->EndHot();
            };
        }
        return *t;
    }
    static int& HookId() {
        static int id = 0;
        return id;
    }
};

TToolbarButton* TToolbarButton::HotButton() {
    return TButtonHotTracking::Hot();
}

TToolbarButton::TToolbarButton(TComponent* owner) : TGraphicControl(owner) {
    if (gButtons++ == 0 && Application)
        TButtonHotTracking::HookId() = Application->HookMainWindow([](TMessage& m) {
            // The hook ends the hot state when the application is deactivated (wParam 0), unless
            // the button keeps its border while inactive. Returning false lets the message go on.
            if (m.Msg == WM_ACTIVATEAPP && !m.WParam) {
                TToolbarButton* hot = TButtonHotTracking::Hot();
                if (hot && !hot->ShowBorderWhenInactive) hot->EndHot();
            }
            return false;
        });
    ClickEvents = false;
    SetBounds(0, 0, 23, 22);
    glyph_.OnChange = [this] { Redraw(); };
}

TToolbarButton::~TToolbarButton() {
    Destroying();
    // The hot pointer is cleared so the shared timer never reaches a destroyed button.
    if (TButtonHotTracking::Hot() == this) {
        TButtonHotTracking::Timer().SetEnabled(false);
        TButtonHotTracking::Hot() = nullptr;
    }
    repeatTimer_.reset();
    glyph_.OnChange = nullptr;
    if (--gButtons == 0) {
        if (Application && TButtonHotTracking::HookId()) Application->UnhookMainWindow(TButtonHotTracking::HookId());
        TButtonHotTracking::HookId() = 0;
        TButtonHotTracking::TimerSlot().reset();
        if (gPattern.Bitmap) DeleteObject(gPattern.Bitmap);
        gPattern.Bitmap = nullptr;
    }
}

void TToolbarButton::Notification(TComponent* c, TOperation op) {
    TGraphicControl::Notification(c, op);
    if (op == opRemove && c == dropdownMenu_) dropdownMenu_ = nullptr;
}

void TToolbarButton::SetAllowAllUp(bool value) {
    allowAllUp_ = value;
    NotifyGroup();
}

void TToolbarButton::SetGroupIndex(int value) {
    groupIndex_ = value;
    NotifyGroup();
}

void TToolbarButton::SetDown(bool value) {
    if (groupIndex_ == 0) value = false;
    // Buttons in group 0 never stay down, and a down button cannot be raised unless allowAllUp_ is
    // set. For example, a down button in group 1 without allowAllUp_ ignores SetDown(false). A
    // button that goes down raises the others in its group.
    if (value == down_ || (down_ && !value && !allowAllUp_)) return;
    down_ = value;
    if (Enabled()) state_ = value ? bsExclusive : bsUp;
    Redraw();
    if (value) NotifyGroup();
}

void TToolbarButton::NotifyGroup() {
    if (groupIndex_ == 0 || !Parent()) return;
    for (int i = 0; i < Parent()->ControlCount(); ++i)
        if (auto* b = dynamic_cast<TToolbarButton*>(Parent()->Controls(i)); b && b != this) b->GroupPressed(this);
}

void TToolbarButton::GroupPressed(TToolbarButton* sender) {
    // Only buttons of the sender's group react; copying allowAllUp_ makes the whole group share
    // the setting.
    if (sender->groupIndex_ != groupIndex_) return;
    if (sender->down_ && down_) {
        down_ = false;
        state_ = Enabled() ? bsUp : bsDisabled;
        Redraw();
    }
    allowAllUp_ = sender->allowAllUp_;
}

void TToolbarButton::SetDisplayMode(TButtonDisplayMode value) {
    displayMode_ = value;
    Redraw();
}
void TToolbarButton::SetDropdownArrow(bool value) {
    dropdownArrow_ = value;
    Redraw();
}
void TToolbarButton::SetDropdownCombo(bool value) {
    if (value == dropdownCombo_) return;
    dropdownCombo_ = value;
    // While loading, the stored width already includes the arrow part. For example, 23 becomes 34,
    // and 34 becomes 23 again; a width of 11 or less falls to 1.
    if (!IsLoading()) SetWidth(value ? Width() + kArrowPart : (Width() > kArrowPart ? Width() - kArrowPart : 1));
    Redraw();
}
void TToolbarButton::SetDropdownMenu(TPopupMenu* menu) {
    dropdownMenu_ = menu;
    if (menu) {
        DropdownList()->AddMenu(menu);
        menu->FreeNotification(this);
    }
    Redraw();
}
void TToolbarButton::SetFlat(bool value) {
    flat_ = value;
    Invalidate();
}
void TToolbarButton::SetOpaque(bool value) {
    opaque_ = value;
    Invalidate();
}
void TToolbarButton::SetLayout(TButtonLayout value) {
    layout_ = value;
    Redraw();
}
void TToolbarButton::SetMargin(int value) {
    if (value >= -1) {
        margin_ = value;
        Redraw();
    }
}
void TToolbarButton::SetNoBorder(bool value) {
    noBorder_ = value;
    Invalidate();
}
void TToolbarButton::SetNumGlyphs(int value) {
    glyph_.SetNumGlyphs(value <= 0 ? 1 : value > 5 ? 5 : value);
}
void TToolbarButton::SetSpacing(int value) {
    spacing_ = value;
    Redraw();
}
void TToolbarButton::SetWordWrap(bool value) {
    wordWrap_ = value;
    Redraw();
}

// With a combo menu, the rightmost kArrowPart pixels are not part of the button. For example, at
// width 34, only x from 0 to 22 counts.
bool TToolbarButton::InButtonPart(int x, int y) const {
    int w = Width() - (dropdownCombo_ && HasMenu() ? kArrowPart : 0);
    return x >= 0 && x < w && y >= 0 && y < Height();
}

void TToolbarButton::StartHot() {
    if (!Enabled() || hot_) return;
    hot_ = true;
    if (state_ == bsUp) state_ = bsHot;
    Redraw();
    if (OnMouseEnter) OnMouseEnter(this);
}

void TToolbarButton::EndHot() {
    // A press in progress keeps the hot state. A down state returns to up unless it was set by
    // Click, which would otherwise lose its pressed look.
    if (!Enabled() || !hot_ || tracking_) return;
    if (state_ == bsHot || (state_ == bsDown && !inClick_)) state_ = bsUp;
    hot_ = false;
    Redraw();
    if (TButtonHotTracking::Hot() == this) {
        TButtonHotTracking::Timer().SetEnabled(false);
        TButtonHotTracking::Hot() = nullptr;
    }
    if (OnMouseExit) OnMouseExit(this);
}

void TToolbarButton::RecheckHot() {
    if (!Enabled() || !Parent() || !Parent()->HandleAllocated()) return;
    POINT p;
    GetCursorPos(&p);
    bool over = FindControlAtScreen(p, true) == this;
    // hot_ is set to the opposite of the result so the guard that follows passes: when over, it is
    // cleared so StartHot runs; when not over, it is set so EndHot runs.
    hot_ = !over;
    if (over) {
        TToolbarButton*& hot = TButtonHotTracking::Hot();
        if (hot && hot != this) hot->EndHot();
        hot = this;
        TButtonHotTracking::Timer().SetEnabled(true);
        hot_ = false;
        StartHot();
    } else {
        EndHot();
    }
}

void TToolbarButton::UpdateHotFromCursor() {
    TToolbarButton*& hot = TButtonHotTracking::Hot();
    if (hot == this) return;
    POINT p;
    GetCursorPos(&p);
    if (FindControlAtScreen(p, true) != this) return;
    if (hot) hot->EndHot();
    // The button becomes hot only while the application is active, unless ShowBorderWhenInactive
    // is set; the previous hot button is ended first.
    if (ShowBorderWhenInactive || ApplicationActive()) {
        hot = this;
        TButtonHotTracking::Timer().SetEnabled(true);
        StartHot();
    }
}

void TToolbarButton::MouseMove(TShiftState shift, int x, int y) {
    UpdateHotFromCursor();
    TGraphicControl::MouseMove(shift, x, y);
    if (!tracking_) return;
    // While tracking, a down button shows exclusive and other buttons show down inside and up
    // outside. Coming back inside restarts the repeat timer.
    bool inside = InButtonPart(x, y);
    if (inside && repeatTimer_) repeatTimer_->SetEnabled(true);
    TButtonState s = down_ ? bsExclusive : inside ? bsDown : bsUp;
    if (s != state_) {
        state_ = s;
        Redraw();
    }
}

void TToolbarButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (!Enabled()) {
        TGraphicControl::MouseDown(button, shift, x, y);
        return;
    }
    if (button != mbLeft) {
        StartHot();
        TGraphicControl::MouseDown(button, shift, x, y);
        return;
    }
    if (!hot_) StartHot();
    // With a menu, the whole button acts as the arrow unless it is a combo, where only the last 11
    // px do. For example, at width 34 that is x from 23 up.
    pressedOnArrow_ = HasMenu() && (!dropdownCombo_ || x >= Width() - kArrowPart);
    if (!down_) {
        state_ = bsDown;
        Redraw();
    } else if (allowAllUp_) {
        Redraw();
    }
    if (!pressedOnArrow_) tracking_ = true;
    TGraphicControl::MouseDown(button, shift, x, y);
    if (pressedOnArrow_) {
        Click();
    } else if (Repeating) {
        TControl::Click();
        if (!repeatTimer_) {
            repeatTimer_ = std::make_unique<TTimer>(nullptr);
            repeatTimer_->OnTimer = [this](TObject*) { RepeatTick(); };
        }
        repeatTimer_->SetInterval(static_cast<unsigned>(RepeatDelay));
        repeatTimer_->SetEnabled(true);
    }
    pressedOnArrow_ = false;
}

void TToolbarButton::RepeatTick() {
    repeatTimer_->SetInterval(static_cast<unsigned>(RepeatInterval));
    POINT p;
    GetCursorPos(&p);
    bool inside = false;
    if (Parent() && Parent()->HandleAllocated()) {
        ScreenToClient(Parent()->Handle(), &p);
        // The cursor is mapped into the parent's client area, then into button coordinates by
        // subtracting Left and Top.
        inside = InButtonPart(p.x - Left(), p.y - Top());
    }
    if (Repeating && tracking_ && MouseCapture() && inside)
        TControl::Click();
    else
        repeatTimer_->SetEnabled(false);
}

void TToolbarButton::FreeRepeatTimer() {
    if (repeatTimer_) {
        repeatTimer_->SetEnabled(false);
        // Not freed inside its own tick: it is only stopped there.
        repeatTimer_.reset();
    }
}

void TToolbarButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    FreeRepeatTimer();
    // A right release cancels any tracking and the hot state.
    if (button == mbRight && Enabled()) {
        tracking_ = false;
        EndHot();
    }
    TGraphicControl::MouseUp(button, shift, x, y);
    if (button != mbLeft || !tracking_) return;
    tracking_ = false;
    bool inside = InButtonPart(x, y);
    if (groupIndex_ != 0) {
        // A group button toggles only when released inside; released outside, a down button keeps
        // its exclusive look.
        if (inside)
            SetDown(!down_);
        else if (down_)
            state_ = bsExclusive;
    }
    // Auto-repeat buttons already clicked during the press, so they get no click on release.
    if (inside && !Repeating) {
        Click();
        return;
    }
    if (state_ == bsDown) state_ = bsUp;
    Redraw();
    RecheckHot();
}

void TToolbarButton::CancelMode() {
    FreeRepeatTimer();
    if (tracking_) {
        tracking_ = false;
        state_ = down_ ? bsExclusive : bsUp;
        Redraw();
    }
    EndHot();
}

void TToolbarButton::DblClick() {
    // Double clicks pass on only while the button is down.
    if (down_) TGraphicControl::DblClick();
}

void TToolbarButton::Click() {
    // inClick_ keeps EndHot from raising the pressed look while the handler runs, and it is reset
    // even when the handler throws.
    inClick_ = true;
    if (state_ == bsUp || state_ == bsHot) {
        state_ = bsDown;
        Redraw();
    }
    EndHot();
    try {
        if (!HasMenu() || (dropdownCombo_ && !pressedOnArrow_)) {
            if (ModalResult != mrNone)
                if (TForm* form = ParentForm()) form->ModalResult = ModalResult;
            TControl::Click();
        } else {
            DropDown();
        }
    } catch (...) {
        inClick_ = false;
        throw;
    }
    inClick_ = false;
    // The handler may have started destroying the button, so its state is no longer touched.
    if (IsDestroying()) return;
    if (state_ == bsDown) state_ = down_ ? bsExclusive : bsUp;
    Redraw();
    RecheckHot();
}

void TToolbarButton::DropDown() {
    SetMouseCapture(false);
    if (!Parent() || !Parent()->HandleAllocated()) return;
    TPopupMenu* menu = dropdownMenu_;
    HWND parentWnd = Parent()->Handle();
    POINT pt{Left(), Top() + Height()};
    UINT align = TPM_LEFTALIGN;
    // By default the menu opens below the button. In a left dock it opens to the right of the
    // button; in a right dock it opens right-aligned at the button's top-left, so it extends to
    // the left.
    if (auto* bar = dynamic_cast<TCustomToolWindow*>(Parent()); bar && bar->Docked() && bar->DockedTo()->Vertical()) {
        if (bar->DockedTo()->Position() == dpLeft) {
            pt = POINT{Left() + Width(), Top()};
        } else {
            pt = POINT{Left(), Top()};
            align = TPM_RIGHTALIGN;
        }
    }
    ClientToScreen(parentWnd, &pt);
    menu->PopupComponent = this;
    if (menu->OnPopup) menu->OnPopup(menu);
    DropdownList()->AddMenu(menu);
    TrackPopupMenu(menu->Handle(), align | TPM_LEFTBUTTON, pt.x, pt.y, 0, DropdownList()->Window(), nullptr);
    // The click that closed the menu is still queued: a press over this button
    // would open it again at once, so such presses are dropped; the rest are
    // posted again in their order.
    RECT mine = BoundsRect();
    MapWindowPoints(parentWnd, nullptr, reinterpret_cast<POINT*>(&mine), 2);
    std::vector<MSG> keep;
    MSG msg;
    // This range covers every left, right and middle button message. The lParam is in the client
    // coordinates of msg.hwnd and is mapped to the screen before the test.
    while (PeekMessageA(&msg, nullptr, WM_LBUTTONDOWN, WM_MBUTTONDBLCLK, PM_REMOVE)) {
        bool press = msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK ||
                     msg.message == WM_RBUTTONDOWN || msg.message == WM_RBUTTONDBLCLK ||
                     msg.message == WM_MBUTTONDOWN || msg.message == WM_MBUTTONDBLCLK;
        POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        ClientToScreen(msg.hwnd, &p);
        if (press && PtInRect(&mine, p)) continue;
        keep.push_back(msg);
    }
    for (const MSG& m : keep)
        PostMessageA(m.hwnd, m.message, m.wParam, m.lParam);
}

bool TToolbarButton::DialogChar(char key) {
    const std::string& c = text_;
    // Looks for the first single '&' and skips "&&". Only the character after it is compared, and
    // the loop stops after the first accelerator. For example, "&&Save &As" matches 'a' or 'A'.
    for (size_t i = 0; i + 1 < c.size(); ++i) {
        if (c[i] != '&') continue;
        if (c[i + 1] == '&') {
            ++i;
            continue;
        }
        // CharUpperA given a character in the low word of its pointer argument returns the
        // uppercased character the same way, so the two sides compare case-insensitively.
        if (CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(c[i + 1])))) ==
                CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(key)))) &&
            Enabled() && Visible() && parent_ && parent_->HandleAllocated() && IsWindowVisible(parent_->Handle())) {
            Click();
            return true;
        }
        break;
    }
    return false;
}

void TToolbarButton::EnabledChanged() {
    // Disabling stops any tracking, and enabling restores the exclusive or up state from down_.
    if (!Enabled()) {
        state_ = bsDisabled;
        tracking_ = false;
    } else if (state_ == bsDisabled) {
        state_ = down_ ? bsExclusive : bsUp;
    }
    glyph_.PrepareImage(Enabled() ? bsUp : bsDisabled);
    Invalidate();
    if (Enabled()) RecheckHot();
}

void TToolbarButton::Loaded() {
    TGraphicControl::Loaded();
    glyph_.PrepareImage(Enabled() ? bsUp : bsDisabled);
}

void TToolbarButton::Paint() {
    HDC target = Canvas.Handle();
    const int w = Width(), h = Height();
    // Opaque or raised buttons draw into a buffer filled with Color and copy it over in one blit;
    // flat transparent ones draw directly over the parent.
    const bool offscreen = opaque_ || !flat_;
    HDC dc = target;
    TBitmap buffer;
    if (offscreen) {
        buffer.SetSize(w, h, Color());
        dc = buffer.Canvas();
        SelectObject(dc, Font.Handle());
    } else {
        SelectObject(dc, Font.Handle());
    }
    // The same state normalisation as EnabledChanged, so a paint reflects Enabled even without
    // that notification.
    if (!Enabled()) {
        state_ = bsDisabled;
        tracking_ = false;
    } else if (state_ == bsDisabled) {
        state_ = down_ ? bsExclusive : bsUp;
    }
    const bool pushed = state_ == bsDown || state_ == bsExclusive;
    const bool combo = dropdownCombo_ && HasMenu();
    // No border with noBorder_. A raised button always has one; a flat button only while pushed,
    // or while hot and enabled.
    const bool border = !noBorder_ && (!flat_ || pushed || (hot_ && state_ != bsDisabled));
    RECT r{0, 0, w, h};
    if (border && combo) {
        RECT a{w - kArrowPart, 0, w - 2, h};
        bool arrowPushed = pushed && pressedOnArrow_;
        if (flat_)
            DrawEdge(dc, &a, arrowPushed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
        else
            DrawEdge(dc, &a, arrowPushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_SOFT | BF_MIDDLE);
    }
    if (combo) r.right -= kArrowPart;
    if (border) {
        bool mainPushed = pushed && !(combo && pressedOnArrow_);
        if (flat_)
            DrawEdge(dc, &r, mainPushed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
        else
            DrawEdge(dc, &r, mainPushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_SOFT | BF_MIDDLE);
    }
    // The content is inset 1 px for flat buttons and 2 px for raised ones, but only when a border
    // is allowed.
    if (!noBorder_) InflateRect(&r, flat_ ? -1 : -2, flat_ ? -1 : -2);
    TbPoint offset{0, 0};
    // Pushed content shifts by (1,1) unless only the arrow part was pressed.
    if (pushed && !(combo && pressedOnArrow_)) offset = TbPoint{1, 1};
    // Exclusive buttons get the checker fill, except flat buttons while hot.
    if (state_ == bsExclusive && (!flat_ || !hot_)) {
        HBRUSH b = PatternBrush();
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    // clWindowText is drawn as clBtnText.
    const COLORREF fontColor = ColorToRGB(Font.Color() == clWindowText ? clBtnText : Font.Color());
    glyph_.Draw(dc, r, state_, dropdownArrow_ && !combo && HasMenu(), spacing_, margin_, layout_, wordWrap_, Caption(),
                displayMode_ != dmGlyphOnly, displayMode_ != dmTextOnly, offset, fontColor);
    if (combo) glyph_.DrawArrow(dc, w - 13, h / 2 - 1, state_, fontColor);
    if (offscreen) {
        BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
        buffer.Dormant();
    }
}
