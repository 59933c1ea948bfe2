/*
 * Holds the global Screen object and maps cursor values to shared system cursors. Assigning
 * Screen->Cursor applies the new cursor at once with SetCursor.
 */
#include "forms/Screen.h"

TScreen* Screen = new TScreen;

HCURSOR CursorHandle(TCursor cursor) {
    LPCSTR id = IDC_ARROW;
    switch (cursor) {
        // crNone gives a null cursor, which hides the pointer.
        case crNone: return nullptr;
        case crCross: id = IDC_CROSS; break;
        case crIBeam: id = IDC_IBEAM; break;
        case crSizeNESW: id = IDC_SIZENESW; break;
        case crSizeNS:
        case crVSplit: id = IDC_SIZENS; break;
        case crSizeNWSE: id = IDC_SIZENWSE; break;
        case crSizeWE:
        case crHSplit: id = IDC_SIZEWE; break;
        case crUpArrow: id = IDC_UPARROW; break;
        case crHourGlass:
        case crSQLWait: id = IDC_WAIT; break;
        case crNo:
        case crNoDrop: id = IDC_NO; break;
        case crAppStart: id = IDC_APPSTARTING; break;
        case crHelp: id = IDC_HELP; break;
        case crHandPoint: id = IDC_HAND; break;
        case crSizeAll: id = IDC_SIZEALL; break;
        // crArrow, crDrag, crMultiDrag and any other value fall back to the arrow.
        default: break;
    }
    return LoadCursorA(nullptr, id);
}

TScreen::CursorProperty& TScreen::CursorProperty::operator=(TCursor value) {
    // Assigning the current value does nothing.
    if (value != value_) {
        value_ = value;
        if (value == crDefault) {
            // Let the window under the mouse choose its own cursor again.
            POINT pt;
            // Moving the pointer to where it already is produces a mouse move, so the window under
            // it sets its cursor again; the arrow is shown until then.
            GetCursorPos(&pt);
            SetCursorPos(pt.x, pt.y);
            SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        } else {
            SetCursor(CursorHandle(value));
        }
    }
    return *this;
}
