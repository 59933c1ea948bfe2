// TToolbarSep: the etched gap between groups of toolbar controls. A press on
// it starts a drag of its toolbar like a press on the bar itself.
#pragma once
#include "forms/GraphicControl.h"

class TToolbarSep : public TGraphicControl {
public:
    explicit TToolbarSep(TComponent* owner);

    bool Blank() const { return blank_; }
    void SetBlank(bool value);
    // Length along a horizontal / vertical toolbar (1 .. 2147483647).
    int SizeHorz() const { return sizeHorz_; }
    void SetSizeHorz(int value);
    int SizeVert() const { return sizeVert_; }
    void SetSizeVert(int value);

    void SetParent(TWinControl* parent) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    const char* ClassName() const override { return "TToolbarSep"; }

protected:
    void Paint() override;

private:
    bool blank_ = false;
    int sizeHorz_ = 6, sizeVert_ = 6;
};
