/*
 * Gives windowless controls painting and mouse input through their parent window.
 * PaintGraphicControls draws each visible graphic child that meets the clip rectangle through
 * PaintTo, which clips and offsets the parent's DC to the child's bounds.
 * RouteMouseToGraphicControl turns the parent's mouse messages into MouseDown, MouseUp, MouseMove,
 * DblClick and Click calls on the child under the point, or on the child holding capture. Capture
 * is one global pointer plus Windows capture of the parent window, and losing it clears the
 * pointer and calls CancelMode.
 */
#include "forms/GraphicControl.h"

#include <windowsx.h>

namespace {
// At most one graphic control holds capture; this pointer, not the HWND capture, decides which
// child of the parent window receives the messages.
TGraphicControl* gCapture = nullptr;  // GUI thread only

// Alt has no MK_ flag in mouse messages, so it is read from the keyboard state; a negative
// GetKeyState means the key is down.
TShiftState ShiftFromKeys(WPARAM keys) {
    TShiftState s = 0;
    if (keys & MK_SHIFT) s |= ssShift;
    if (keys & MK_CONTROL) s |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    if (keys & MK_LBUTTON) s |= ssLeft;
    if (keys & MK_RBUTTON) s |= ssRight;
    if (keys & MK_MBUTTON) s |= ssMiddle;
    return s;
}
}  // namespace

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {
}

// Dropping capture here keeps later messages to the parent from being routed to a freed object;
// the invalidate makes the parent repaint the vacated area.
TGraphicControl::~TGraphicControl() {
    if (gCapture == this) {
        gCapture = nullptr;
        ReleaseCapture();
    }
    Invalidate();
}

void TGraphicControl::Invalidate(bool erase) {
    if (parent_ && parent_->HandleAllocated() && visible_) {
        RECT r = BoundsRect();
        InvalidateRect(parent_->Handle(), &r, erase);
    }
}

void TGraphicControl::Repaint() {
    Invalidate();
    if (parent_ && parent_->HandleAllocated()) UpdateWindow(parent_->Handle());
}

// True only while the pointer names this control and the parent window really holds Windows
// capture, so capture taken by another window reports false.
bool TGraphicControl::MouseCapture() const {
    return gCapture == this && parent_ && parent_->HandleAllocated() && GetCapture() == parent_->Handle();
}

void TGraphicControl::SetMouseCapture(bool capture) {
    if (capture) {
        if (!parent_) return;
        gCapture = this;
        SetCapture(parent_->Handle());
    } else if (gCapture == this) {
        gCapture = nullptr;
        if (parent_ && parent_->HandleAllocated() && GetCapture() == parent_->Handle()) ReleaseCapture();
    }
}

// SaveDC/RestoreDC undo the clip and origin change even when Paint throws. With the viewport
// shifted, a control at (10,20) drawing at (0,0) lands at (10,20) of the parent.
void TGraphicControl::PaintTo(HDC dc) {
    int saved = SaveDC(dc);
    IntersectClipRect(dc, left_, top_, left_ + width_, top_ + height_);
    POINT old;
    OffsetViewportOrgEx(dc, left_, top_, &old);
    Canvas.Font.Assign(Font);
    Canvas.SetHandle(dc);
    try {
        Paint();
    } catch (...) {
        Canvas.SetHandle(nullptr);
        RestoreDC(dc, saved);
        throw;
    }
    Canvas.SetHandle(nullptr);
    RestoreDC(dc, saved);
}

void TGraphicControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}
void TGraphicControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}
void TGraphicControl::MouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}
void TGraphicControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

void TGraphicControl::BoundsChanged() {
    // The old area was invalidated by whoever moved us only if we do it here.
    if (parent_ && parent_->HandleAllocated()) InvalidateRect(parent_->Handle(), nullptr, TRUE);
    RequestParentAlign();  // a parent that lays out its children sees the new size
}
// Invalidate does nothing while hidden, so hiding must invalidate the parent directly to erase the
// control.
void TGraphicControl::VisibleChanged() {
    if (parent_ && parent_->HandleAllocated()) InvalidateRect(parent_->Handle(), nullptr, TRUE);
    RequestParentAlign();
}
void TGraphicControl::EnabledChanged() {
    Invalidate();
}
void TGraphicControl::TextChanged() {
    Invalidate();
}
void TGraphicControl::FontChanged() {
    Invalidate();
}
void TGraphicControl::ColorChanged() {
    Invalidate();
}

void PaintGraphicControls(TWinControl* parent, HDC dc, const RECT& clip) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
        auto* g = dynamic_cast<TGraphicControl*>(parent->Controls(i));
        if (!g || !g->Visible()) continue;
        RECT r = g->BoundsRect(), x;
        if (IntersectRect(&x, &r, &clip)) g->PaintTo(dc);
    }
}

// Searches from the last child back, the reverse of paint order, so the topmost painted control
// wins where controls overlap.
TControl* ControlAtPos(TWinControl* parent, POINT pt, bool allowDisabled) {
    for (int i = parent->ControlCount(); i-- > 0;) {
        TControl* c = parent->Controls(i);
        if (!c->Visible() || (!allowDisabled && !c->Enabled())) continue;
        RECT r = c->BoundsRect();
        if (PtInRect(&r, pt)) return c;
    }
    return nullptr;
}

TControl* FindControlAtScreen(POINT screen, bool allowDisabled) {
    HWND wnd = WindowFromPoint(screen);
    TWinControl* w = TWinControl::FindControl(wnd);
    if (!w) return nullptr;
    POINT pt = screen;
    ScreenToClient(wnd, &pt);
    TControl* c = ControlAtPos(w, pt, allowDisabled);
    if (dynamic_cast<TGraphicControl*>(c)) return c;
    return w;
}

// Returns true only when a graphic control took the message, with Result 0. Capture loss still
// returns false, so the parent handles it as well.
bool RouteMouseToGraphicControl(TWinControl* parent, TMessage& m) {
    switch (m.Msg) {
        case WM_CANCELMODE:
        case WM_CAPTURECHANGED:
            if (gCapture && gCapture->Parent() == parent) {
                TGraphicControl* g = gCapture;
                gCapture = nullptr;
                g->pressed_ = false;
                g->CancelMode();
            }
            return false;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: break;
        default: return false;
    }
    POINT pt{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
    TGraphicControl* g = nullptr;
    if (gCapture && gCapture->Parent() == parent && GetCapture() == parent->Handle())
        g = gCapture;
    else
        g = dynamic_cast<TGraphicControl*>(ControlAtPos(parent, pt, false));
    if (!g) return false;
    // A press at parent point (50,30) on a control at (40,20) arrives as (10,10); under capture
    // the values can fall outside the control or go negative.
    const int x = pt.x - g->Left(), y = pt.y - g->Top();
    TShiftState shift = ShiftFromKeys(m.WParam);
    switch (m.Msg) {
        case WM_MOUSEMOVE: g->MouseMove(shift, x, y); break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK: {
            bool dbl = m.Msg == WM_LBUTTONDBLCLK || m.Msg == WM_RBUTTONDBLCLK || m.Msg == WM_MBUTTONDBLCLK;
            TMouseButton b = (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK)   ? mbLeft
                             : (m.Msg == WM_RBUTTONDOWN || m.Msg == WM_RBUTTONDBLCLK) ? mbRight
                                                                                      : mbMiddle;
            // Only the left button captures and arms a click; a double-click leaves it unarmed, so
            // its release raises no Click, and DblClick runs before MouseDown.
            if (b == mbLeft) {
                g->SetMouseCapture(true);
                g->pressed_ = !dbl;
                if (dbl) g->DblClick();
            }
            g->MouseDown(b, shift | (dbl ? ssDouble : 0), x, y);
            break;
        }
        default: {
            TMouseButton b = m.Msg == WM_LBUTTONUP ? mbLeft : m.Msg == WM_RBUTTONUP ? mbRight : mbMiddle;
            bool click = false;
            if (b == mbLeft) {
                // A click needs an armed press, ClickEvents on and a release inside the control's
                // own rectangle; capture is released before Click, and Click precedes MouseUp.
                click = g->pressed_ && g->ClickEvents && x >= 0 && y >= 0 && x < g->Width() && y < g->Height();
                g->pressed_ = false;
                g->SetMouseCapture(false);
            }
            if (click) g->Click();
            g->MouseUp(b, shift, x, y);
            break;
        }
    }
    m.Result = 0;
    return true;
}
