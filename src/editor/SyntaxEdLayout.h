// Row layout of the editor control, free of the window system: options, tab stops,
// display columns of a row, runs of equal style for drawing, and the pixel geometry
// of the text area.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TMemoRow;

// The options word: option i at bit 0x10 shl i.
enum TCodeMemoOption : uint32_t {
    smoSyntaxHighlight = 0x10,
    smoPrintWrap = 0x20,
    smoPrintLineNos = 0x40,
    smoPrintFilename = 0x80,
    smoPrintDate = 0x100,
    smoPrintPageNos = 0x200,
    smoWordWrap = 0x400,
    smoAutoIndent = 0x800,
    smoTabToColumn = 0x1000,
    smoWrapOverride = 0x2000,
    smoWordSelect = 0x4000,
    smoShowRMargin = 0x8000,
    smoShowGutter = 0x10000,
    smoShowWrapColumn = 0x20000,
    smoTitleAsFilename = 0x40000,
    smoProcessDroppedFiles = 0x80000,
    smoBlockOverwriteCursor = 0x100000,
    smoShowWrapGlyph = 0x200000,
};
using TCodeMemoOptions = uint32_t;
constexpr TCodeMemoOptions kDefaultMemoOptions = 0x37DBF0;

// 32 tab columns (0-based, -1 = unused) and the default tab width.
struct TTabStops {
    static constexpr int kMax = 32;
    int32_t Columns[kMax];
    int32_t Default = 4;

    TTabStops() { Reset(); }
    void Reset() {
        for (int32_t& c : Columns)
            c = -1;
    }
    // The next tab stop after column c.
    int32_t Next(int32_t c) const;
    // The TabColumns text: 1-based values separated by blanks or ";". Raises
    // TCodeMemoException on a bad list and leaves the stops as they were.
    void Parse(const std::string& text);
    std::string Format() const;  // "%d" then " %d" for each used column + 1
};

// Display columns of a row: TABs advance to the next stop, the CR is no column.
int32_t RowColumnOf(const TMemoRow& row, int32_t offset, const TTabStops& tabs);
// The offset in a row at a display column (inside a TAB: the TAB's own offset); at
// most the row's length without its CR.
int32_t RowOffsetOf(const TMemoRow& row, int32_t column, const TTabStops& tabs);

// A row laid out for drawing: TABs become blanks up to the next stop with their
// attribute repeated; Column[i] is the display column of character i (and of the end).
struct TDisplayRow {
    std::string Text;
    std::vector<uint8_t> Attrs;  // empty when the row has none
    std::vector<int32_t> Column;
    void Layout(const TMemoRow& row, const TTabStops& tabs);
};

// One run of equal drawing: display columns [Column, Column + Count), a class byte
// and whether it is selected.
struct TStyleRun {
    int32_t Column = 0;
    int32_t Count = 0;
    uint8_t Class = 0;
    bool Selected = false;
};
// Cuts the visible columns [fromColumn, toColumn) of a laid out row into runs of equal
// class and selection; selFrom..selTo are display columns (selTo past the text: the
// selection runs on to the end of the row).
void StyleRuns(const TDisplayRow& row, int32_t fromColumn, int32_t toColumn, int32_t selFrom, int32_t selTo,
               std::vector<TStyleRun>& runs);

// Pixel geometry of the text area.
struct TEdGeometry {
    int CharWidth = 7;
    int RowHeight = 17;
    int Gutter = 34;
    int Margin = 2;
    bool ShowGutter = true;
    int32_t LeftColumn = 0;

    int TextLeft() const { return (ShowGutter ? Gutter : 0) + Margin; }
    // Pixel x to display column (rounded to the nearer character edge).
    int32_t ColumnAtX(int x) const;
    // Display column to pixel x; -1 left of the left column.
    int XOfColumn(int32_t column) const;
};

// Wrap width in display columns: WrapAtColumn, or the visible columns - 4; at least 20.
int32_t WrapWidthFor(int32_t wrapAtColumn, int32_t visibleColumns);

// The top of a scroll bar's range (0 .. max, a page of `page` positions) that shows
// `needed` (the last position) and was `shown` so far. A scroll bar draws itself
// again whenever its range changes, so the range moves in steps: it stays while it
// lies within [needed, needed + 2 * slack] and is set to needed + slack when it
// leaves that; while the page holds it all, the range is the page itself (the bar
// disabled, whatever the size).
int32_t StableScrollMax(int32_t shown, int32_t needed, int32_t page, int32_t slack);
