// Timer component: a utility window and SetTimer. OnTimer runs guarded.
#pragma once
#include "forms/Win32.h"

#include "rtl/Component.h"

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner = nullptr);
    ~TTimer() override;

    // Runs from construction (Enabled, 1000 ms) like any timer; OnTimer may be set later.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    unsigned Interval() const { return interval_; }  // milliseconds; 0 stops the timer
    void SetInterval(unsigned value);
    TNotifyEvent OnTimer;

    const char* ClassName() const override { return "TTimer"; }

private:
    void UpdateTimer();

    HWND wnd_ = nullptr;
    bool enabled_ = true;
    bool running_ = false;  // the system's timer is set
    unsigned interval_ = 1000;
};
