// The screen object: the application-wide cursor.
#pragma once
#include "forms/Win32.h"

using TCursor = int;
enum : TCursor {
    crDefault = 0,
    crNone = -1,
    crArrow = -2,
    crCross = -3,
    crIBeam = -4,
    crSizeNESW = -6,
    crSizeNS = -7,
    crSizeNWSE = -8,
    crSizeWE = -9,
    crUpArrow = -10,
    crHourGlass = -11,
    crDrag = -12,
    crNoDrop = -13,
    crHSplit = -14,
    crVSplit = -15,
    crMultiDrag = -16,
    crSQLWait = -17,
    crNo = -18,
    crAppStart = -19,
    crHelp = -20,
    crHandPoint = -21,
    crSizeAll = -22,
};

// The system cursor handle for a cursor value (the arrow for unknown values).
HCURSOR CursorHandle(TCursor cursor);

class TScreen {
public:
    // Screen->Cursor = crHourGlass; ... Screen->Cursor = crDefault;
    // While it is not crDefault, it is shown over every window of ours.
    class CursorProperty {
    public:
        CursorProperty& operator=(TCursor value);
        operator TCursor() const { return value_; }

    private:
        TCursor value_ = crDefault;
    } Cursor;

    int Width() const { return GetSystemMetrics(SM_CXSCREEN); }
    int Height() const { return GetSystemMetrics(SM_CYSCREEN); }
};

extern TScreen* Screen;

// Sets the screen cursor for a scope and puts the previous one back at its end,
// also when an exception leaves the scope.
class TCursorScope {
public:
    explicit TCursorScope(TCursor cursor = crHourGlass) : saved_(Screen->Cursor) { Screen->Cursor = cursor; }
    ~TCursorScope() { Screen->Cursor = saved_; }
    TCursorScope(const TCursorScope&) = delete;
    TCursorScope& operator=(const TCursorScope&) = delete;

private:
    TCursor saved_;
};
