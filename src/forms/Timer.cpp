#include "forms/Timer.h"

#include "forms/Application.h"

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
    UpdateTimer();
}

TTimer::~TTimer() {
    Destroying();
    if (wnd_) {
        if (running_) KillTimer(wnd_, 1);
        DeallocateHWnd(wnd_);
    }
}

void TTimer::SetEnabled(bool value) {
    if (value != enabled_) {
        enabled_ = value;
        UpdateTimer();
    }
}

void TTimer::SetInterval(unsigned value) {
    if (value != interval_) {
        interval_ = value;
        UpdateTimer();
    }
}

void TTimer::UpdateTimer() {
    // Each call is a round trip to the system, which may keep the thread
    // waiting when it is busy: none is made that changes nothing (setting a
    // timer again replaces it).
    if (!enabled_ || interval_ == 0) {
        if (running_) KillTimer(wnd_, 1);
        running_ = false;
        return;
    }
    if (!wnd_) {
        wnd_ = AllocateHWnd([this](TMessage& m) {
            if (m.Msg == WM_TIMER) {
                if (OnTimer) OnTimer(this);
            } else {
                m.Result = DefWindowProcA(wnd_, m.Msg, m.WParam, m.LParam);
            }
        });
    }
    if (wnd_ && SetTimer(wnd_, 1, interval_, nullptr)) running_ = true;
}
