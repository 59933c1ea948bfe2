/*
 * A countdown control whose caption holds the remaining count. StartWait takes the caption's
 * number as the start value and enables the timer. Each Tick lowers the caption by one and ends
 * the wait with ModalResult 2 when it would reach zero, while StopWait ends it early with
 * ModalResult 1. RunWait pumps messages until the timer stops and swallows input meanwhile. Both
 * endings put the starting caption back.
 */
#include "socket/Wait.h"

#include "forms/Application.h"
#include "rtl/Strings.h"

int WaitCaptionValue(const std::string& caption) {
    size_t i = 0;
    while (i < caption.size() && caption[i] == ' ')
        ++i;
    int v = 0;
    // Stops once v reaches 100000000, so v*10+9 stays within int: "123456789012" reads as
    // 123456789.
    while (i < caption.size() && caption[i] >= '0' && caption[i] <= '9' && v < 100000000)
        v = v * 10 + (caption[i++] - '0');
    return v;
}

TCustomWait::TCustomWait(TComponent* owner) : TCustomControl(owner) {
    SetBounds(0, 0, 192, 32);
    SetCaption("60");
    ParentFont = false;
    Font.SetName("Courier");
    Font.SetSize(8);
    timer_ = new TTimer(this);
    timer_->SetEnabled(false);
    timer_->OnTimer = [this](TObject*) { Tick(); };
}

TCustomWait::~TCustomWait() = default;

void TCustomWait::StartWait() {
    startValue_ = WaitCaptionValue(Caption());
    // A caption without a leading number, or "0", falls back to fifteen.
    if (startValue_ == 0) {
        startValue_ = 15;
        SetCaption("15");
    }
    timer_->SetEnabled(true);
    if (OnWaitStart) OnWaitStart(this);
}

void TCustomWait::StopWait() {
    ModalResult = 1;
    timer_->SetEnabled(false);
    RestoreCaption();
    if (OnWaitStop) OnWaitStop(this);
}

void TCustomWait::RestoreCaption() {
    SetCaption(IntToStr(startValue_));
}

void TCustomWait::RunWait() {
    // Key and mouse-button input gets a beep and goes nowhere while waiting.
    auto previous = Application->OnMessage;
    Application->OnMessage = [](MSG& msg, bool& handled) {
        switch (msg.message) {
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
            case WM_RBUTTONDOWN:
            case WM_RBUTTONDBLCLK:
                MessageBeep(0);
                handled = true;
                break;
            default: break;
        }
    };
    // The destructor puts the previous hook back on every way out of RunWait, an exception from a
    // handler included.
    struct Restore {
        std::function<void(MSG&, bool&)> hook;
        ~Restore() { Application->OnMessage = hook; }
    } restore{previous};
    ModalResult = 0;
    StartWait();
    while (Running()) {
        if (OnWaiting) OnWaiting(this);
        Application->HandleMessage();
    }
}

void TCustomWait::Tick() {
    int n = WaitCaptionValue(Caption());
    if (OnWait) OnWait(this, n - 1);
    // A caption of "1" ends the wait on this tick: OnWait gets 0, the timer stops and ModalResult
    // becomes 2.
    if (n - 1 >= 1) {
        SetCaption(IntToStr(n - 1));
    } else {
        timer_->SetEnabled(false);
        ModalResult = 2;
        RestoreCaption();
        if (OnTimeout) OnTimeout(this);
    }
    if (Parent()) Repaint();
}

void TCustomWait::Paint() {
    Canvas.Pen.Color = clBlack;
    Canvas.Brush.Color = clWhite;
    Canvas.Rectangle(0, 0, Width(), Height());
    int remaining = WaitCaptionValue(Caption());
    if (startValue_ > 0) {
        // The bar is the remaining share of the start value: width 192, start 60 and 30 left end
        // it at 3+30*185/60 = 95.
        RECT bar{3, 3, 3 + remaining * (Width() - 7) / startValue_, Height() - 4};
        Canvas.Brush.Color = clHighlight;
        Canvas.FillRect(bar);
    }
    Canvas.Brush.Style = bsClear;
    Canvas.TextOut(4, Height() / 2 - 8, Caption());
    Canvas.Brush.Style = bsSolid;
}
