/*
 * Maps a 64-bit position onto the window's fixed range 0..Steps. Update clamps the position to
 * 0..max_, scales it to a step, and sends PBM_SETPOS only when that step differs from shown_.
 */
#include "forms/ProgressBar.h"

#include <commctrl.h>

#include <algorithm>

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) {
    width_ = 150;
    height_ = 16;
}

void TProgressBar::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.BaseClassName = PROGRESS_CLASSA;
}

void TProgressBar::CreateWnd() {
    TWinControl::CreateWnd();
    SendMessageA(Handle(), PBM_SETRANGE32, 0, Steps);
    // Resetting shown_ makes Update send the current step to the new window.
    shown_ = -1;
    Update();
}

void TProgressBar::SetMax(int64_t max) {
    max_ = std::max<int64_t>(max, 0);
    Update();
}

void TProgressBar::SetPosition(int64_t position) {
    position_ = position;
    Update();
}

void TProgressBar::Update() {
    const int64_t pos = std::clamp<int64_t>(position_, 0, max_);
    // With max_ 4294967296 and position 1073741824, the step is 250. With max_ 0, the step is
    // always 0.
    const int step = max_ > 0 ? int(pos * Steps / max_) : 0;
    if (step == shown_ || !HandleAllocated()) return;
    shown_ = step;
    SendMessageA(Handle(), PBM_SETPOS, step, 0);
}
