/*
 * Builds a spin button from two owner-drawn halves, up above down. Pressing either half moves
 * focus to FocusControl if it can take it, else to the spin button. While Repeat is set, a timer
 * keeps clicking the held half, first after 400 ms and then every 100 ms, until release or loss of
 * capture. Each half's clicks are forwarded as OnUpClick or OnDownClick. Up, Down and Space click
 * halves from the keyboard, and focused_ picks the half that draws the focus rectangle.
 */
#include "forms/SpinButton.h"

#include <algorithm>

#include "forms/Timer.h"

// ---- TTimerSpeedButton ----

TTimerSpeedButton::TTimerSpeedButton(TComponent* owner, bool up) : TGraphicControl(owner), up_(up) {
}

TTimerSpeedButton::~TTimerSpeedButton() {
    // The repeat timer is created on first use and owned by this button.
    delete timer_;
}

void TTimerSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TGraphicControl::MouseDown(button, shift, x, y);
    // Only a left press on an enabled button pushes it.
    if (button != mbLeft || !Enabled()) return;
    down_ = true;
    if (OnPress) OnPress(this);
    Invalidate(false);
    if (Repeat) {
        if (!timer_) {
            timer_ = new TTimer(nullptr);
            timer_->OnTimer = [this](TObject*) { Tick(); };
        }
        // Disabling and re-enabling restarts the count, so the first repeat comes 400 ms after the
        // press.
        timer_->SetEnabled(false);
        timer_->SetInterval(400);
        timer_->SetEnabled(true);
    }
}

void TTimerSpeedButton::Tick() {
    // Repeats after the first come every 100 ms.
    timer_->SetInterval(100);
    // The timer stops once the button is no longer down or the mouse capture has ended.
    if (down_ && MouseCapture())
        Click();
    else
        StopTimer();
}

void TTimerSpeedButton::StopTimer() {
    if (timer_) timer_->SetEnabled(false);
}

void TTimerSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    StopTimer();
    bool was = down_;
    down_ = false;
    // The button repaints only if it was drawn pushed.
    if (was) Invalidate(false);
    TGraphicControl::MouseUp(button, shift, x, y);
}

// When capture is cancelled, the button stops repeating and is drawn up again.
void TTimerSpeedButton::CancelMode() {
    StopTimer();
    down_ = false;
    Invalidate(false);
}

void TTimerSpeedButton::Paint() {
    HDC dc = Canvas.Handle();
    RECT r{0, 0, Width(), Height()};
    DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (down_ ? DFCS_PUSHED : 0));
    // A pushed button draws its content 1 pixel down and right.
    int shift = down_ ? 1 : 0;
    if (Glyph) {
        BITMAP bm{};
        GetObjectA(Glyph, sizeof bm, &bm);
        // Glyph is a strip of NumGlyphs images side by side, and the second is used when disabled.
        // For a 24-pixel strip with NumGlyphs 2, each image is 12 wide and the disabled one starts
        // at x 12. The max with 1 guards against NumGlyphs 0.
        int gw = bm.bmWidth / std::max(NumGlyphs, 1), gh = bm.bmHeight;
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, Glyph);
        BitBlt(dc, (Width() - gw) / 2 + shift, (Height() - gh) / 2 + shift, gw, gh, mem,
               Enabled() ? 0 : (NumGlyphs > 1 ? gw : 0), 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    } else {
        // A small filled triangle.
        int cx = Width() / 2 + shift, cy = Height() / 2 + shift, s = std::max(2, std::min(Width(), Height()) / 4);
        POINT pts[3];
        if (up_) {
            pts[0] = POINT{cx - s, cy + s / 2};
            pts[1] = POINT{cx + s, cy + s / 2};
            pts[2] = POINT{cx, cy - s / 2 - 1};
        } else {
            pts[0] = POINT{cx - s, cy - s / 2};
            pts[1] = POINT{cx + s, cy - s / 2};
            pts[2] = POINT{cx, cy + s / 2 + 1};
        }
        COLORREF c = GetSysColor(Enabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        HBRUSH b = CreateSolidBrush(c);
        HPEN p = CreatePen(PS_SOLID, 1, c);
        HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, p);
        Polygon(dc, pts, 3);
        SelectObject(dc, ob);
        SelectObject(dc, op);
        DeleteObject(b);
        DeleteObject(p);
    }
    if (Focused) {
        // The focus rectangle sits 3 pixels inside the edge and moves with the pushed offset.
        RECT f{3 + shift, 3 + shift, Width() - 3 + shift, Height() - 3 + shift};
        DrawFocusRect(dc, &f);
    }
}

// ---- TSpinButton ----

TSpinButton::TSpinButton(TComponent* owner) : TCustomControl(owner) {
    width_ = 20;
    height_ = 25;
    // Both halves are components owned by the spin button and children of it.
    up_ = new TTimerSpeedButton(this, true);
    down_ = new TTimerSpeedButton(this, false);
    for (TTimerSpeedButton* b : {up_, down_}) {
        b->SetParent(this);
        b->OnPress = [this](TObject* s) {
            SetFocusBtn(static_cast<TTimerSpeedButton*>(s));
            if (FocusControl && FocusControl->CanFocus())
                FocusControl->SetFocus();
            else if (CanFocus())
                SetFocus();
        };
    }
    up_->OnClick = [this](TObject*) {
        if (OnUpClick) OnUpClick(this);
    };
    down_->OnClick = [this](TObject*) {
        if (OnDownClick) OnDownClick(this);
    };
    // The up half carries the focus rectangle until another half is pressed or chosen by key.
    focused_ = up_;
    // Passing nullptr loads the module's own bitmap resources. If a resource is missing, the glyph
    // stays null and Paint draws a triangle instead.
    SetUpGlyph(nullptr);
    SetDownGlyph(nullptr);
    Layout();
}

TSpinButton::~TSpinButton() {
    // Only bitmaps the control loaded itself are deleted.
    if (ownUp_) DeleteObject(ownUp_);
    if (ownDown_) DeleteObject(ownDown_);
}

void TSpinButton::SetUpGlyph(HBITMAP glyph) {
    if (!glyph) {
        if (!ownUp_) ownUp_ = LoadBitmapA(GetModuleHandleA(nullptr), "SEM_SPINUP");
        glyph = ownUp_;
        up_->NumGlyphs = 1;
    }
    up_->Glyph = glyph;
    up_->Invalidate(false);
}

void TSpinButton::SetDownGlyph(HBITMAP glyph) {
    if (!glyph) {
        if (!ownDown_) ownDown_ = LoadBitmapA(GetModuleHandleA(nullptr), "SEM_SPINDOWN");
        glyph = ownDown_;
        down_->NumGlyphs = 1;
    }
    down_->Glyph = glyph;
    down_->Invalidate(false);
}

void TSpinButton::CreateParams(TCreateParams& p) {
    TCustomControl::CreateParams(p);
    p.Style |= WS_TABSTOP;
}

void TSpinButton::Layout() {
    // The halves are at least 15 pixels wide.
    int w = std::max(width_, 15), h = height_;
    int half = h / 2;
    up_->SetBounds(0, 0, w, half);
    // The down half overlaps the up half by one pixel. At height 25, up is 12 high at y 0 and down
    // is 14 high at y 11.
    down_->SetBounds(0, half - 1, w, h - half + 1);
}

void TSpinButton::BoundsChanged() {
    // A width below 15 is raised to 15 instead of being laid out.
    if (width_ < 15) {
        SetWidth(15);
        return;
    }
    TCustomControl::BoundsChanged();
    Layout();
}

void TSpinButton::SetFocusBtn(TTimerSpeedButton* b) {
    if (b == focused_) return;
    focused_ = b;
    // The halves show a focus rectangle only while the spin button's own window has focus.
    bool focus = HandleAllocated() && Focused();
    up_->Focused = focus && b == up_;
    down_->Focused = focus && b == down_;
    up_->Invalidate(false);
    down_->Invalidate(false);
}

void TSpinButton::KeyDown(WORD& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    switch (key) {
        // Space clicks whichever half carries the focus rectangle.
        case VK_SPACE: focused_->Click(); break;
        case VK_UP:
            SetFocusBtn(up_);
            up_->Click();
            break;
        case VK_DOWN:
            SetFocusBtn(down_);
            down_->Click();
            break;
        default: return;
    }
    // Handled keys are cleared, so they go no further.
    key = 0;
}

void TSpinButton::WndProc(TMessage& m) {
    switch (m.Msg) {
        // Asking for arrow keys keeps dialog navigation from taking Up and Down, so they reach
        // KeyDown.
        case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS; return;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            TCustomControl::WndProc(m);
            // The focused half's rectangle follows the window's focus.
            focused_->Focused = m.Msg == WM_SETFOCUS;
            focused_->Invalidate(false);
            return;
        default: TCustomControl::WndProc(m);
    }
}
