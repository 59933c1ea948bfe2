// Row layout: tab stops and their text form, display columns, style runs and the
// pixel geometry of the text area.
#include <gtest/gtest.h>

#include <cstring>

#include "editor/SyntaxEdErrors.h"
#include "editor/SyntaxEdLayout.h"
#include "editor/SyntaxEdStore.h"

namespace {

// Parse takes 1-based column numbers separated by spaces or semicolons and stores them 0-based,
// ending the list with -1: "9 17;25" gives 8, 16, 24, -1. Format gives them back 1-based and
// separated by spaces.
TEST(EdLayout, TabColumnsParseAndFormat) {
    TTabStops t;
    t.Parse("9 17;25");
    EXPECT_EQ(t.Columns[0], 8);
    EXPECT_EQ(t.Columns[1], 16);
    EXPECT_EQ(t.Columns[2], 24);
    EXPECT_EQ(t.Columns[3], -1);
    EXPECT_EQ(t.Format(), "9 17 25");

    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {
        {"9 9", "Tab columns must be in order and unique"},
        {"9 5", "Tab columns must be in order and unique"},
        {"1", "Tab column must be > 1"},
        {"4 x", "Tab stop column value expected"},
        {"2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34",
         "Too many tab stops - maximum of 32"},
    };
    // Each bad text must throw its own message and leave the stops of the last good parse in
    // place, so a failed Parse changes nothing.
    for (const Bad& b : bad) {
        try {
            t.Parse(b.text);
            ADD_FAILURE() << b.text;
        } catch (const TCodeMemoException& e) {
            EXPECT_EQ(std::string(e.what()), b.message) << b.text;
        }
        EXPECT_EQ(t.Format(), "9 17 25") << "old stops stay after " << b.text;
    }
    // Empty text clears every stop, and Format then gives an empty string.
    t.Parse("");
    EXPECT_EQ(t.Format(), "");
}

// Past the last set stop, or with none set, Next goes to the next multiple of the default width 4.
// A TAB already on a stop still moves forward: 8 gives 12.
TEST(EdLayout, NextTabStop) {
    TTabStops t;
    EXPECT_EQ(t.Next(5), 8);  // TAB at column 5, default 4
    EXPECT_EQ(t.Next(8), 12);
    EXPECT_EQ(t.Next(0), 4);
    t.Parse("7 11");  // stops at 6 and 10, then the default
    EXPECT_EQ(t.Next(0), 6);
    EXPECT_EQ(t.Next(6), 10);
    EXPECT_EQ(t.Next(10), 12);
}

TEST(EdLayout, ColumnsAndOffsetsOfARowWithTabs) {
    TTextStore st;
    st.InsertText("ab\tc\td\r", -1);
    TMemoRow& r = *st.FirstRow();
    TTabStops t;
    // offsets:  a0 b1 TAB2 c3 TAB4 d5 (CR6)
    // columns:  0  1  2    4  5    8  9
    int32_t cols[] = {0, 1, 2, 4, 5, 8, 9, 9};
    // The TAB at offset 2 starts at column 2 and runs to the stop at 4, so 'c' lands on 4. The TAB
    // at offset 4 runs from column 5 to 8. Offset 7, past the CR, gives the end column 9.
    for (int32_t off = 0; off <= 7; ++off)
        EXPECT_EQ(RowColumnOf(r, off, t), cols[off]) << off;
    struct {
        int32_t column, offset;
    } back[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {7, 4}, {8, 5}, {9, 6}, {50, 6}};
    // Any column inside a TAB's span maps back to the TAB's offset: 3 gives 2 and 7 gives 4. A
    // column past the row's end, such as 50, gives the CR's offset 6.
    for (auto& b : back)
        EXPECT_EQ(RowOffsetOf(r, b.column, t), b.offset) << b.column;

    // Layout turns each TAB into spaces in Text, and Column maps an offset to its display column.
    // A row without Attrs leaves Attrs empty.
    TDisplayRow d;
    d.Layout(r, t);
    EXPECT_EQ(d.Text, "ab  c   d");
    EXPECT_TRUE(d.Attrs.empty());
    EXPECT_EQ(d.Column[5], 8);
}

TEST(EdLayout, StyleRunsSplitAtClassAndSelection) {
    TTextStore st;
    st.InsertText("abc\t12", -1);
    TMemoRow& r = *st.FirstRow();
    uint8_t attrs[] = {1, 1, 1, 0, 2, 2};
    r.Attrs = new uint8_t[6];
    std::memcpy(r.Attrs, attrs, 6);
    TTabStops t;
    TDisplayRow d;
    d.Layout(r, t);  // "abc 12": the TAB is one column (3 -> 4)
    ASSERT_EQ(d.Text, "abc 12");
    std::vector<TStyleRun> runs;
    // The arguments are the visible columns 0 to 100 and the selected columns 2 to 5, with the end
    // column not selected. A new run starts wherever the class or the selection changes, so
    // classes 1,1,1,0,2,2 with columns 2 to 4 selected give five runs.
    StyleRuns(d, 0, 100, 2, 5, runs);
    struct {
        int32_t col, count;
        uint8_t cls;
        bool sel;
    } want[] = {{0, 2, 1, false}, {2, 1, 1, true}, {3, 1, 0, true}, {4, 1, 2, true}, {5, 1, 2, false}};
    ASSERT_EQ(runs.size(), std::size(want));
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].Column, want[i].col) << i;
        EXPECT_EQ(runs[i].Count, want[i].count) << i;
        EXPECT_EQ(runs[i].Class, want[i].cls) << i;
        EXPECT_EQ(runs[i].Selected, want[i].sel) << i;
    }
    // Only the visible columns make runs.
    StyleRuns(d, 1, 3, -1, -1, runs);
    // The window 1 to 3 cuts the class-1 run at columns 0 to 2 down to columns 1 and 2; -1, -1
    // means no selection.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Column, 1);
    EXPECT_EQ(runs[0].Count, 2);
}

TEST(EdLayout, PixelGeometry) {
    TEdGeometry g;  // gutter 34, margin 2, 7 x 17
    // The text starts at gutter + margin = 34 + 2. With the gutter hidden or of width 0, only the
    // margin of 2 is left.
    EXPECT_EQ(g.TextLeft(), 36);
    g.ShowGutter = false;
    EXPECT_EQ(g.TextLeft(), 2);
    g.ShowGutter = true;
    g.Gutter = 0;
    EXPECT_EQ(g.TextLeft(), 2);
    g.Gutter = 34;
    g.LeftColumn = 10;
    struct {
        int x;
        int32_t col;
    } cases[] = {{0, 10}, {36, 10}, {39, 10}, {40, 11}, {43, 11}, {36 + 70, 20}};
    // ColumnAtX rounds to the nearest column edge from TextLeft 36 with 7-pixel columns: x 39
    // gives (3+3)/7 = 0, so column 10, and x 40 gives (4+3)/7 = 1, so column 11. An x left of the
    // text gives LeftColumn.
    for (auto& c : cases)
        EXPECT_EQ(g.ColumnAtX(c.x), c.col) << c.x;
    // A column before LeftColumn has no x and gives -1. Column 12 gives 36 + 2*7 = 50.
    EXPECT_EQ(g.XOfColumn(9), -1);
    EXPECT_EQ(g.XOfColumn(12), 36 + 14);
    // The result is never below 20: 10 gives 20 and 60 gives 60. A zero first argument takes the
    // width from the second: 100 gives 96 and 10 gives 20.
    EXPECT_EQ(WrapWidthFor(10, 100), 20);
    EXPECT_EQ(WrapWidthFor(0, 100), 96);
    EXPECT_EQ(WrapWidthFor(0, 10), 20);
    EXPECT_EQ(WrapWidthFor(60, 100), 60);
}

TEST(EdLayout, ScrollRangesMoveInStepsAndFitThePage) {
    struct {
        int32_t shown, needed, page, slack, max;
    } cases[] = {
        {-1, 100, 40, 5, 105},  // first set: the needed range and the slack
        {105, 101, 40, 5, 105}, {105, 100, 40, 5, 105}, {105, 95, 40, 5, 105},  // within the step
        {105, 106, 40, 5, 111},                                                 // past it
        {105, 94, 40, 5, 99},                                                   // too far below it
        {105, 30, 40, 5, 39},   {39, 12, 40, 5, 39},    {-1, 0, 40, 5, 39},     // the page holds it all
        {39, 40, 40, 5, 45},                                                    // one more than the page
        {43, 40, 44, 5, 43},                                                    // a page grown to hold it
        {-1, 50, 0, 16, 66},                                                    // no page (a hidden window)
    };
    // Traced from the cases: if a page is set and the needed range is shorter than it, the result
    // is page - 1 (30 or 40 against pages 40 and 44 give 39 and 43). Otherwise a shown maximum
    // from needed to needed + 2*slack is kept (95 to 105 keep 105). Any other value is reset to
    // needed + slack (106 gives 111, 94 gives 99).
    for (auto& c : cases)
        EXPECT_EQ(StableScrollMax(c.shown, c.needed, c.page, c.slack), c.max)
            << c.shown << " " << c.needed << " " << c.page;
}

}  // namespace
