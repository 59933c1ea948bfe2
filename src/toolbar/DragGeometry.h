// Geometry of the drag and resize loops: where the outline goes for a cursor
// position, whether a dock takes the bar, how a floating outline stays on the
// screen, and how a resize edge follows the cursor.
#pragma once
#include "toolbar/ToolbarGeometry.h"

// Where the bar was grabbed: the point relative to its outer top-left, and its
// extent (Width - 1, Height - 1) at the press.
struct TDragGrab {
    int X = 0, Y = 0;
    int ExtentX = 0, ExtentY = 0;
};

// The outline of size w x h placed so the grab point, scaled into it, is at the cursor.
TbRect PlaceOutline(TbPoint cursor, int w, int h, const TDragGrab& grab);

// Whether a bar dragged with the cursor at `cursor` may dock into the dock whose
// client rectangle (screen) is `dock`; `outline` is the would-be outline for it.
bool DockHitTest(TbRect dock, bool verticalDock, TbPoint cursor, const TbRect& outline, const TDragGrab& grab);

// Keeps a floating outline partly on the work area.
TbRect KeepFloatingOutlineOnScreen(TbRect r, const TbRect& workArea, int frameW, int frameH, int captionH);

// Resize: which sides a hit-test code (10 .. 17) moves, and the new rectangle
// for a cursor travel with the minimum size kept (the moved side gives way).
struct TResizeSides {
    bool Horz = false, Left = false, Vert = false, Top = false;
};
TResizeSides ResizeSidesFor(int hitCode);
TbRect ResizeStep(const TbRect& start, TResizeSides sides, int dx, int dy, int minW, int minH);
