// Splitter: a bar aligned to an edge like the control before it; dragging it
// resizes that control (the one whose aligned edge it touches).
#pragma once
#include "forms/Controls.h"

class TSplitter : public TWinControl {
public:
    explicit TSplitter(TComponent* owner);
    int MinSize = 30;  // neither side gets smaller than this
    TNotifyEvent OnMoved;
    const char* ClassName() const override { return "TSplitter"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void WndProc(TMessage& m) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    // The sibling the splitter resizes: aligned the same way, touching its edge.
    TControl* FindTarget() const;
    bool Vertical() const { return align_ == alLeft || align_ == alRight; }

    TControl* target_ = nullptr;
    int downAt_ = 0, startSize_ = 0;
};
