/*
 * Paints a panel itself. WM_PAINT draws the bevel chosen by BevelOuter, then the caption on one
 * line in Font's colour, aligned by Alignment, with an ellipsis when the caption is too long. All
 * other messages go to TWinControl. CS_HREDRAW and CS_VREDRAW repaint the whole panel on resize,
 * and a caption change invalidates it.
 */
#include "forms/Panel.h"

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {
    width_ = 185;
    height_ = 41;
}

void TPanel::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    // WS_EX_CONTROLPARENT lets dialog-style Tab navigation reach the panel's children.
    p.ExStyle |= WS_EX_CONTROLPARENT;
    p.ClassStyle |= CS_HREDRAW | CS_VREDRAW;
}

void TPanel::TextChanged() {
    TWinControl::TextChanged();
    if (HandleAllocated()) InvalidateRect(Handle(), nullptr, TRUE);
}

void TPanel::WndProc(TMessage& m) {
    if (m.Msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Handle(), &ps);
        RECT r;
        GetClientRect(Handle(), &r);
        if (BevelOuter != bvNone) DrawEdge(dc, &r, BevelOuter == bvRaised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
        std::string caption = Text();
        if (!caption.empty()) {
            HGDIOBJ old = SelectObject(dc, Font.Handle());
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, ColorToRGB(Font.Color()));
            const UINT align = Alignment == taLeftJustify    ? DT_LEFT
                               : Alignment == taRightJustify ? DT_RIGHT
                                                             : DT_CENTER;
            // A 2-pixel horizontal inset keeps the text off the bevel.
            InflateRect(&r, -2, 0);
            DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &r,
                      align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            SelectObject(dc, old);
        }
        EndPaint(Handle(), &ps);
        return;
    }
    TWinControl::WndProc(m);
}
