// Row layout of a dock: which row each bar sits in, where along the row, and
// how thick the dock becomes. The window-side dock (Dock.h) copies its bars
// into TDockSlot records, runs LayoutDockRows and applies the result.
#pragma once
#include <vector>

#include "toolbar/ToolbarGeometry.h"

struct TDockSlot {
    // In: the bar's row and offset along the row (both rewritten by the layout),
    // its length along the row, its thickness across the row, FullSize.
    int Row = 0;
    int Pos = -1;
    int Length = 0;
    int Thickness = 0;
    bool FullSize = false;
    int Id = 0;  // the caller's key for the bar; kept with the slot through the sort
    // Out: the bar's bounds in the dock's client area.
    TbRect Bounds;
};

struct TDockLayoutInput {
    bool Vertical = false;  // a left or right dock: rows are columns
    int ClientLength = 0;   // client width (horizontal dock) or height (vertical dock)
    bool LimitToOneRow = false;
    bool Designing = false;
    bool FixAlign = false;
};

// Lays the slots out (they end sorted by row and position) and fills rowSizes;
// returns the dock's client thickness across the rows.
int LayoutDockRows(std::vector<TDockSlot>& slots, const TDockLayoutInput& in, std::vector<int>& rowSizes);

// Gap between rows and the least row size.
constexpr int kDockRowGap = 4;
constexpr int kDockMinRowSize = 8;

// The row under coordinate c (across rows, dock client coordinates); past the
// last row the row after it.
int DockRowAt(const std::vector<int>& rowSizes, int c);

// Drop test at coordinate c: within 5 pixels of a row boundary (or above the
// first row) a new row opens at that index.
struct TDockRowHit {
    int Row = 0;
    bool NewRow = false;
    bool operator==(const TDockRowHit&) const = default;
};
TDockRowHit DockNewRowAt(const std::vector<int>& rowSizes, int c);
