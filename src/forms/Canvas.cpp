/*
 * Draws on a borrowed DC through GDI calls, creating the pen and brush from Pen and Brush just
 * before each call that needs them. Prepare selects the objects and remembers whatever the DC held
 * first. RestoreObjects puts those back and deletes the canvas's own pen and brush whenever
 * SetHandle changes or clears the DC. Every drawing call does nothing while no DC is set.
 */
#include "forms/Canvas.h"

void TCanvas::SetHandle(HDC dc) {
    if (dc == dc_) return;
    // The objects go back into the old DC before it is replaced, so that DC is left holding what
    // it held when it was handed over.
    RestoreObjects();
    dc_ = dc;
}

void TCanvas::RestoreObjects() {
    if (dc_) {
        // The originals are selected back first, so the pen and brush deleted below are no longer
        // selected in the DC.
        if (oldPen_) SelectObject(dc_, oldPen_);
        if (oldBrush_) SelectObject(dc_, oldBrush_);
        if (oldFont_) SelectObject(dc_, oldFont_);
    }
    oldPen_ = oldBrush_ = oldFont_ = nullptr;
    if (pen_) DeleteObject(pen_);
    if (brush_) DeleteObject(brush_);
    pen_ = nullptr;
    brush_ = nullptr;
}

void TCanvas::Prepare(bool pen, bool brush, bool font) {
    if (!dc_) return;
    if (pen) {
        // Indexed by TPenStyle, whose order matches this table; psClear maps to PS_NULL.
        static const int styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL};
        HPEN p = CreatePen(styles[Pen.Style], Pen.Width, ColorToRGB(Pen.Color));
        HGDIOBJ old = SelectObject(dc_, p);
        // Only the first selection's result is kept as the original. Later selections return the
        // canvas's own previous pen, which is deleted next.
        if (!oldPen_) oldPen_ = old;
        if (pen_) DeleteObject(pen_);
        pen_ = p;
    }
    if (brush) {
        HBRUSH b = Brush.Style == bsClear ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))
                                          : CreateSolidBrush(ColorToRGB(Brush.Color));
        HGDIOBJ old = SelectObject(dc_, b);
        if (!oldBrush_) oldBrush_ = old;
        if (brush_) DeleteObject(brush_);
        // The stock null brush is not recorded, so it is never deleted.
        brush_ = Brush.Style == bsClear ? nullptr : b;
    }
    if (font) {
        // The font handle belongs to Font; it is only selected here, never deleted.
        HGDIOBJ old = SelectObject(dc_, Font.Handle());
        if (!oldFont_) oldFont_ = old;
        SetTextColor(dc_, ColorToRGB(Font.Color()));
        if (Brush.Style == bsClear) {
            SetBkMode(dc_, TRANSPARENT);
        } else {
            SetBkMode(dc_, OPAQUE);
            SetBkColor(dc_, ColorToRGB(Brush.Color));
        }
    }
}

void TCanvas::MoveTo(int x, int y) {
    if (dc_) MoveToEx(dc_, x, y, nullptr);
}

void TCanvas::LineTo(int x, int y) {
    Prepare(true, false, false);
    if (dc_) ::LineTo(dc_, x, y);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    Prepare(true, true, false);
    if (dc_) ::Rectangle(dc_, x1, y1, x2, y2);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    Prepare(true, true, false);
    if (dc_) ::Ellipse(dc_, x1, y1, x2, y2);
}

void TCanvas::FillRect(const RECT& r) {
    // Uses a temporary brush rather than Prepare, so the objects selected in the DC stay as they
    // were; bsClear fills nothing.
    if (!dc_ || Brush.Style == bsClear) return;
    HBRUSH b = CreateSolidBrush(ColorToRGB(Brush.Color));
    ::FillRect(dc_, &r, b);
    DeleteObject(b);
}

void TCanvas::FrameRect(const RECT& r) {
    if (!dc_) return;
    HBRUSH b = CreateSolidBrush(ColorToRGB(Brush.Color));
    ::FrameRect(dc_, &r, b);
    DeleteObject(b);
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
    Prepare(false, false, true);
    if (dc_) ::TextOutA(dc_, x, y, text.c_str(), static_cast<int>(text.size()));
}

void TCanvas::TextRect(const RECT& r, int x, int y, const std::string& text) {
    Prepare(false, false, true);
    if (dc_)
        ExtTextOutA(dc_, x, y, ETO_CLIPPED | (Brush.Style == bsClear ? 0 : ETO_OPAQUE), &r, text.c_str(),
                    static_cast<UINT>(text.size()), nullptr);
}

int TCanvas::TextWidth(const std::string& text) {
    Prepare(false, false, true);
    SIZE sz{0, 0};
    if (dc_) GetTextExtentPoint32A(dc_, text.c_str(), static_cast<int>(text.size()), &sz);
    // Measured with the canvas font selected; 0 when there is no DC.
    return sz.cx;
}

int TCanvas::TextHeight(const std::string& text) {
    Prepare(false, false, true);
    SIZE sz{0, 0};
    if (dc_) GetTextExtentPoint32A(dc_, text.c_str(), static_cast<int>(text.size()), &sz);
    return sz.cy;
}

void TCanvas::Draw(int x, int y, HICON icon) {
    if (dc_ && icon) DrawIconEx(dc_, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}
