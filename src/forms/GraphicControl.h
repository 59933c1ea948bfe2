// Windowless controls: they paint on their parent's window and get the mouse
// messages that the parent receives over them. The parent routes the messages
// (RouteMouseToGraphicControl in Controls.h) and paints them after itself
// (TCustomControl); a press captures the mouse for the pressed control until
// the button is released.
#pragma once
#include "forms/Canvas.h"
#include "forms/Controls.h"

class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;

    // Valid inside Paint: the parent's DC with the origin at the control's top-left.
    TCanvas Canvas;
    // Repaints the control's part of the parent (erasing the background when
    // eraseBackground, so a transparent control shows its parent).
    void Invalidate(bool eraseBackground = true);
    void Repaint();
    // The control that holds the mouse (a press on it until the release).
    bool MouseCapture() const;
    void SetMouseCapture(bool capture);
    // Click() on a left release over the control after a press on it (buttons
    // that run their own click logic turn it off).
    bool ClickEvents = true;

    // Paints the control into dc (its parent's DC), clipped and offset to its bounds.
    void PaintTo(HDC dc);

    // Called by the parent's routing.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void DblClick();
    // The mouse capture was taken away (another window took it, or cancel mode).
    virtual void CancelMode() {}

    const char* ClassName() const override { return "TGraphicControl"; }

protected:
    virtual void Paint() {}
    void BoundsChanged() override;
    void VisibleChanged() override;
    void EnabledChanged() override;
    void TextChanged() override;
    void FontChanged() override;
    void ColorChanged() override;

private:
    friend bool RouteMouseToGraphicControl(TWinControl* parent, TMessage& m);
    bool pressed_ = false;
};

// Paints every visible graphic child of parent that meets the clip rectangle.
void PaintGraphicControls(TWinControl* parent, HDC dc, const RECT& clip);
// The visible child control of parent at a client point (graphic controls
// included; disabled ones only when allowDisabled), or nullptr.
TControl* ControlAtPos(TWinControl* parent, POINT client, bool allowDisabled);
// The control of ours under a screen point: the window there, or its graphic child.
TControl* FindControlAtScreen(POINT screen, bool allowDisabled);
