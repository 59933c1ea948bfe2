// Base of controls that paint themselves: a window class of ours, a canvas on
// the paint DC, and Paint to override.
#pragma once
#include "forms/Canvas.h"
#include "forms/Controls.h"

class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* owner);
    // Valid inside Paint: draws on the window's paint DC; its Font is the control's.
    TCanvas Canvas;
    const char* ClassName() const override { return "TCustomControl"; }

protected:
    virtual void Paint() {}
    void WndProc(TMessage& m) override;
};
