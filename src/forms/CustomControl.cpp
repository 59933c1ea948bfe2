/*
 * Paints a self-drawing control: on WM_PAINT it binds the canvas to the DC, runs Paint, then draws
 * windowless children over the same clip.
 */
#include "forms/CustomControl.h"

#include "forms/GraphicControl.h"

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {
}

void TCustomControl::WndProc(TMessage& m) {
    if (m.Msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = m.WParam ? reinterpret_cast<HDC>(m.WParam) : BeginPaint(Handle(), &ps);
        // Unbinds the canvas and ends the paint even when Paint throws.
        struct Release {
            TCustomControl* self;
            HDC dc;
            bool own;
            PAINTSTRUCT* ps;
            ~Release() {
                self->Canvas.SetHandle(nullptr);
                if (own) EndPaint(self->Handle(), ps);
            }
        } release{this, dc, m.WParam == 0, &ps};
        Canvas.Font.Assign(Font);
        Canvas.SetHandle(dc);
        Paint();
        Canvas.SetHandle(nullptr);
        RECT clip;
        if (m.WParam)
            GetClientRect(Handle(), &clip);
        else
            clip = ps.rcPaint;
        // A DC passed in WParam paints the whole client area.
        PaintGraphicControls(this, dc, clip);
        return;
    }
    TWinControl::WndProc(m);
}
