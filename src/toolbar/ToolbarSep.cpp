/*
 * Implements the separator control that sits only on a toolbar. It asks the parent toolbar to
 * re-arrange when its lengths change. A left press either toggles docking on a double-click or
 * hands the drag to the toolbar's move loop. It paints a two-pixel etched line through its middle,
 * running across the separator when the bar sits in a vertical dock and down it otherwise.
 */
#include "toolbar/ToolbarSep.h"

#include <algorithm>

#include "rtl/Exceptions.h"
#include "toolbar/Toolbar.h"

TToolbarSep::TToolbarSep(TComponent* owner) : TGraphicControl(owner) {
    ClickEvents = false;
    SetBounds(0, 0, 6, 6);
}

void TToolbarSep::SetParent(TWinControl* parent) {
    // Only a TCustomToolbar or no parent is accepted; any other parent throws before the base
    // parent is changed.
    if (parent && !dynamic_cast<TCustomToolbar*>(parent))
        throw EInvalidOperation("TToolbarSep can only be placed on a TToolbar");
    TGraphicControl::SetParent(parent);
}

void TToolbarSep::SetBlank(bool value) {
    blank_ = value;
    Invalidate();
}

void TToolbarSep::SetSizeHorz(int value) {
    // Clamped to at least 1, then the parent toolbar re-runs Arrange so the new length is laid
    // out.
    sizeHorz_ = std::max(1, value);
    if (auto* bar = dynamic_cast<TCustomToolbar*>(Parent())) bar->Arrange();
}

void TToolbarSep::SetSizeVert(int value) {
    sizeVert_ = std::max(1, value);
    if (auto* bar = dynamic_cast<TCustomToolbar*>(Parent())) bar->Arrange();
}

void TToolbarSep::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TGraphicControl::MouseDown(button, shift, x, y);
    auto* bar = dynamic_cast<TCustomToolbar*>(Parent());
    if (!bar || button != mbLeft) return;
    // Capture is released before the toolbar itself takes over the press.
    SetMouseCapture(false);
    // Same as a press on the toolbar itself.
    if (bar->Docked() && !bar->DockedTo()->AllowDrag()) return;
    // A docked bar is floated by clearing its dock; a floating bar goes back to its default dock
    // at row 0, position -8.
    if (shift & ssDouble) {
        if (bar->Docked()) {
            bar->SetDockedTo(nullptr);
        } else {
            bar->SetDockRow(0);
            bar->SetDockPos(-8);
            bar->SetDockedTo(bar->DefaultDock());
        }
        return;
    }
    // The press point is moved from separator to toolbar coordinates by adding the separator's
    // offset.
    bar->BeginMoving(x + Left(), y + Top());
}

void TToolbarSep::Paint() {
    if (blank_) return;
    HDC dc = Canvas.Handle();
    auto line = [dc](int x1, int y1, int x2, int y2, int sys) {
        // Each line gets its own pen, which is selected, then swapped back out and deleted, so the
        // DC keeps its previous pen.
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(sys));
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, x1, y1, nullptr);
        LineTo(dc, x2, y2);
        SelectObject(dc, old);
        DeleteObject(pen);
    };
    auto* bar = dynamic_cast<TCustomToolbar*>(Parent());
    const int w = Width(), h = Height();
    // In a vertical dock the lines run across at rows h/2-1 (shadow) and h/2 (highlight); for
    // example, h=6 gives rows 2 and 3.
    if (bar && bar->Docked() && bar->DockedTo()->Vertical()) {
        line(0, h / 2 - 1, w, h / 2 - 1, COLOR_BTNSHADOW);
        line(0, h / 2, w, h / 2, COLOR_BTNHIGHLIGHT);
    } else {
        line(w / 2 - 1, 0, w / 2 - 1, h, COLOR_BTNSHADOW);
        line(w / 2, 0, w / 2, h, COLOR_BTNHIGHLIGHT);
    }
}
