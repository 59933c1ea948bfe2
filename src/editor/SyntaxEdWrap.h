// Word wrap of the text store: a line is held as several rows, every further row
// marked as a wrapped continuation (kMarkWrapped). Rows are rebuilt by Rewrap after
// every edit and change of width; drawing and the rest of the editor see them as
// ordinary rows.
#pragma once
#include <cstdint>
#include <vector>

#include "editor/SyntaxEdLayout.h"
#include "editor/SyntaxEdSet.h"

class TTextStore;
struct TMemoRow;

struct TWrapSettings {
    bool WordWrap = false;
    bool UseOverride = false;  // smoWrapOverride: a line starting with a character of Override never wraps
    TSet256 Override;
    int32_t Width = 80;  // display columns (WrapWidthFor)
    TTabStops Tabs;
    int VisibleRows = 0;
};

// The row lengths a line of n characters (its CR, when it has one, last) is cut into.
// Every row takes at least one character.
std::vector<int32_t> WrapCuts(const char* text, int32_t n, bool hasTab, int32_t width, const TTabStops& tabs);

// Rewraps the lines holding the rows from and to (nullptr for both: the whole text).
// Returns true when the row count changed.
bool Rewrap(TTextStore& store, TMemoRow* from, TMemoRow* to, const TWrapSettings& settings);
