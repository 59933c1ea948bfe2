// TWait: a small countdown control for the socket component's blocking calls. It
// counts seconds down, shows a progress bar, and keeps the application responsive
// while key and mouse-button input is swallowed. The FTP server never blocks on it.
#pragma once
#include <functional>
#include <string>

#include "forms/CustomControl.h"
#include "forms/Timer.h"

class TCustomWait : public TCustomControl {
public:
    explicit TCustomWait(TComponent* owner);
    ~TCustomWait() override;

    int ModalResult = 0;
    unsigned Interval() const { return timer_->Interval(); }
    void SetInterval(unsigned ms) { timer_->SetInterval(ms); }
    bool Running() const { return timer_->Enabled(); }

    std::function<void(TObject* sender, int remaining)> OnWait;
    TNotifyEvent OnWaiting, OnWaitStart, OnWaitStop, OnTimeout;

    virtual void StartWait();
    virtual void StopWait();
    virtual void RunWait();
    virtual void RestoreCaption();

    // The tick of the timer (one second by default).
    void Tick();
    int StartValue() const { return startValue_; }

    const char* ClassName() const override { return "TCustomWait"; }

protected:
    void Paint() override;

private:
    TTimer* timer_;
    int startValue_ = 60;
};

class TWait : public TCustomWait {
public:
    using TCustomWait::TCustomWait;
    const char* ClassName() const override { return "TWait"; }
};

// The number at the start of a caption: leading blanks skipped, digits up to the first other character.
int WaitCaptionValue(const std::string& caption);
