/*
 * Lets the user drag a thin bar to resize the sibling control whose aligned edge it touches. A
 * left click finds that sibling, records the pointer's screen position and the sibling's current
 * size, and captures the mouse. Each move while captured sets a new, clamped size, and the release
 * frees the capture and raises OnMoved. target_ links the three mouse handlers and is null outside
 * a drag.
 */
#include "forms/Splitter.h"

#include <algorithm>

TSplitter::TSplitter(TComponent* owner) : TWinControl(owner) {
    width_ = 3;
    height_ = 100;
    align_ = alLeft;
}

void TSplitter::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.ClassStyle |= CS_HREDRAW | CS_VREDRAW;
}

void TSplitter::WndProc(TMessage& m) {
    // Only the client area gets the sizing cursor; Result TRUE stops the default handling from
    // setting the cursor again.
    if (m.Msg == WM_SETCURSOR && LOWORD(m.LParam) == HTCLIENT) {
        SetCursor(LoadCursor(nullptr, Vertical() ? IDC_SIZEWE : IDC_SIZENS));
        m.Result = TRUE;
        return;
    }
    TWinControl::WndProc(m);
}

TControl* TSplitter::FindTarget() const {
    if (!parent_) return nullptr;
    for (int i = 0; i < parent_->ControlCount(); ++i) {
        TControl* c = parent_->Controls(i);
        if (c == this || !c->Visible() || c->Align() != align_) continue;
        const RECT r = c->BoundsRect();
        // Example: a left-aligned bar at left_ 120 picks the left-aligned sibling whose right edge
        // is 120, and a right-aligned bar of width 3 at left_ 120 picks the one whose left edge is
        // 123.
        const bool touches = align_ == alLeft     ? r.right == left_
                             : align_ == alRight  ? r.left == left_ + width_
                             : align_ == alTop    ? r.bottom == top_
                             : align_ == alBottom ? r.top == top_ + height_
                                                  : false;
        if (touches) return c;
    }
    return nullptr;
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TWinControl::MouseDown(button, shift, x, y);
    if (button != mbLeft) return;
    target_ = FindTarget();
    if (!target_) return;
    POINT p{x, y};
    ClientToScreen(Handle(), &p);
    // Screen coordinates, because the client coordinates would shift if the bar moves while the
    // target is resized.
    downAt_ = Vertical() ? p.x : p.y;
    startSize_ = Vertical() ? target_->Width() : target_->Height();
    SetCapture(Handle());
}

void TSplitter::MouseMove(TShiftState shift, int x, int y) {
    TWinControl::MouseMove(shift, x, y);
    if (!target_ || GetCapture() != Handle()) return;
    POINT p{x, y};
    ClientToScreen(Handle(), &p);
    int delta = (Vertical() ? p.x : p.y) - downAt_;
    // For right and bottom bars, moving toward the far edge shrinks the target, so the sign flips.
    if (align_ == alRight || align_ == alBottom) delta = -delta;
    // The room the parent has for both sides of the bar.
    const int room = Vertical() ? parent_->ClientWidth() : parent_->ClientHeight();
    // The upper bound leaves MinSize plus the bar for the other side, and std::max keeps it at or
    // above MinSize as std::clamp needs; with room 400, MinSize 30 and width 3, sizes run from 30
    // to 367.
    const int size =
        std::clamp(startSize_ + delta, MinSize, std::max(MinSize, room - MinSize - (Vertical() ? width_ : height_)));
    if (Vertical())
        target_->SetWidth(size);
    else
        target_->SetHeight(size);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    TWinControl::MouseUp(button, shift, x, y);
    // OnMoved fires only at the end of a drag that started on a target.
    if (target_ && GetCapture() == Handle()) {
        ReleaseCapture();
        target_ = nullptr;
        if (OnMoved) OnMoved(this);
    }
}
