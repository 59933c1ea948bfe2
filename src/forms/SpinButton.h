// Spin button: an up and a down half stacked in one small control; each half clicks
// once when pressed and again and again while it is held (after 400 ms, every 100 ms).
#pragma once
#include "forms/CustomControl.h"
#include "forms/GraphicControl.h"

class TTimer;

// One half: a push button face with a glyph (an arrow when it has no bitmap) and a
// repeat timer made on its first press.
class TTimerSpeedButton : public TGraphicControl {
public:
    TTimerSpeedButton(TComponent* owner, bool up);
    ~TTimerSpeedButton() override;
    bool Repeat = true;       // clicks again while held
    bool Focused = false;     // draws a focus rectangle
    HBITMAP Glyph = nullptr;  // not owned
    int NumGlyphs = 1;
    bool Down() const { return down_; }
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void CancelMode() override;
    TNotifyEvent OnPress;  // the button went down (before its first click)
    const char* ClassName() const override { return "TTimerSpeedButton"; }

protected:
    void Paint() override;

private:
    void Tick();
    void StopTimer();
    bool up_;
    bool down_ = false;
    TTimer* timer_ = nullptr;
};

class TSpinButton : public TCustomControl {
public:
    explicit TSpinButton(TComponent* owner);
    ~TSpinButton() override;
    TTimerSpeedButton* UpButton() const { return up_; }
    TTimerSpeedButton* DownButton() const { return down_; }
    // Glyphs: nil loads the bitmap resource "SEM_SPINUP" / "SEM_SPINDOWN" (one glyph).
    void SetUpGlyph(HBITMAP glyph);
    void SetDownGlyph(HBITMAP glyph);
    int UpNumGlyphs() const { return up_->NumGlyphs; }
    int DownNumGlyphs() const { return down_->NumGlyphs; }
    void SetUpNumGlyphs(int n) { up_->NumGlyphs = n; }
    void SetDownNumGlyphs(int n) { down_->NumGlyphs = n; }
    TWinControl* FocusControl = nullptr;  // takes the focus when a half is pressed
    TNotifyEvent OnUpClick, OnDownClick;
    const char* ClassName() const override { return "TSpinButton"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void WndProc(TMessage& m) override;
    void BoundsChanged() override;
    void KeyDown(WORD& key, TShiftState shift) override;

private:
    void SetFocusBtn(TTimerSpeedButton* b);
    void Layout();
    TTimerSpeedButton* up_;
    TTimerSpeedButton* down_;
    TTimerSpeedButton* focused_;
    HBITMAP ownUp_ = nullptr, ownDown_ = nullptr;
};
