// Colour grid: the 16 standard colours in 4 by 4 cells. The left button picks the
// foreground colour, the right button the background; the cells are marked "FG"
// and "BG". Arrow keys, Home and End move the focused cell; F and B pick it.
#pragma once
#include "forms/CustomControl.h"

class TsyColorGrid : public TCustomControl {
public:
    explicit TsyColorGrid(TComponent* owner);
    int ForegroundIndex() const { return fg_; }
    int BackgroundIndex() const { return bg_; }
    void SetForegroundIndex(int index);
    void SetBackgroundIndex(int index);
    bool ForegroundEnabled() const { return fgOn_; }
    bool BackgroundEnabled() const { return bgOn_; }
    void SetForegroundEnabled(bool on);
    void SetBackgroundEnabled(bool on);
    bool ClickEnablesColor = false;
    int Selection() const { return sel_; }
    void SetSelection(int index);
    static COLORREF ColorOf(int index);   // index 0..15
    static int ColorToIndex(COLORREF c);  // -1 when not one of the 16
    TNotifyEvent OnChange;
    const char* ClassName() const override { return "TsyColorGrid"; }

protected:
    void Paint() override;
    void WndProc(TMessage& m) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(char& key) override;

private:
    RECT CellRect(int index);
    int CellAt(int x, int y);
    void InvalidateCell(int index);
    void Pick(bool foreground, int index);
    int fg_ = 0, bg_ = 15, sel_ = 0;
    bool fgOn_ = true, bgOn_ = true;
};
