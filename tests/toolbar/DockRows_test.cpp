// Dock row layout: closing empty rows, full-size bars, overflow, placement,
// and the row tests a drop uses.
#include <gtest/gtest.h>

#include "toolbar/DockRows.h"

namespace {
// Builds an input slot with the given place and size, so a table row reads like the bar it stands
// for. Row, Pos and Length are inputs. LayoutDockRows writes Row and Bounds back, and the tests
// read them afterwards. Thickness defaults to 22 and FullSize to false.
TDockSlot Bar(int id, int row, int pos, int length, int thickness = 22, bool fullSize = false) {
    TDockSlot s;
    s.Id = id;
    s.Row = row;
    s.Pos = pos;
    s.Length = length;
    s.Thickness = thickness;
    s.FullSize = fullSize;
    return s;
}
// Finds a slot by Id with a linear search. It throws when no slot matches, so a mistyped id in a
// case fails loudly instead of checking the wrong bar.
const TDockSlot& ById(const std::vector<TDockSlot>& s, int id) {
    for (const auto& b : s)
        if (b.Id == id) return b;
    throw std::runtime_error("no slot");
}
}  // namespace

// With no slots, the returned thickness depends only on Designing and FixAlign: 0 normally, 1 with
// FixAlign alone, and 9 whenever designing.
TEST(DockRows, EmptyDockThickness) {
    struct Case {
        bool designing, fixAlign;
        int thickness;
    } cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 9}, {true, true, 9}};
    for (const auto& c : cases) {
        std::vector<TDockSlot> none;
        // Prefilled with a stale row so the test shows that LayoutDockRows clears the row list
        // instead of appending to it.
        std::vector<int> rows{5};
        TDockLayoutInput in;
        in.Designing = c.designing;
        in.FixAlign = c.fixAlign;
        EXPECT_EQ(LayoutDockRows(none, in, rows), c.thickness);
        EXPECT_TRUE(rows.empty());
    }
}

// Each row is as thick as its thickest bar plus 4: 22 gives 26, 30 gives 34, 16 gives 20 and 24
// gives 28. rowSizes holds the bare thickness, and the returned total is the sum of the padded
// rows. Bounds are left, top, right, bottom, with Pos along the row.
TEST(DockRows, LayoutTable) {
    struct Expect {
        int id, row;
        TbRect bounds;
    };
    struct Case {
        const char* name;
        std::vector<TDockSlot> bars;
        int clientLength;
        bool vertical, oneRow;
        int thickness;
        std::vector<int> rowSizes;
        std::vector<Expect> expect;
    } cases[] = {
        {"gaps between rows close (also a gap of two rows)",
         {Bar(1, 0, 0, 100), Bar(2, 3, 0, 80, 30)},
         500,
         false,
         false,
         26 + 34,
         {22, 30},
         {{1, 0, {0, 0, 100, 26}}, {2, 1, {0, 26, 80, 60}}}},
        {"bars in a row never overlap; sorted by position",
         {Bar(1, 0, 50, 100), Bar(2, 0, 10, 60)},
         500,
         false,
         false,
         26,
         {22},
         {{2, 0, {10, 0, 70, 26}}, {1, 0, {70, 0, 170, 26}}}},
        {"full-size bar pushes the others of its row and later rows down",
         {Bar(1, 0, 0, 100), Bar(2, 0, 200, 50, 22, true), Bar(3, 1, 0, 40, 16)},
         300,
         false,
         false,
         26 + 26 + 20,
         {22, 22, 16},
         {{1, 1, {0, 26, 100, 52}}, {2, 0, {0, 0, 300, 26}}, {3, 2, {0, 52, 40, 72}}}},
        {"a row past the end moves back as a whole",
         {Bar(1, 0, 100, 100), Bar(2, 0, 250, 100)},
         300,
         false,
         false,
         26,
         {22},
         {{1, 0, {50, 0, 150, 26}}, {2, 0, {200, 0, 300, 26}}}},
        {"bars moved before 0 are packed from 0; the last may still overflow",
         {Bar(1, 0, 0, 200), Bar(2, 0, 200, 200)},
         300,
         false,
         false,
         26,
         {22},
         {{1, 0, {0, 0, 200, 26}}, {2, 0, {200, 0, 400, 26}}}},
        {"vertical dock: rows are columns",
         {Bar(1, 0, 0, 100, 24), Bar(2, 1, 5, 60, 30)},
         400,
         true,
         false,
         28 + 34,
         {24, 30},
         {{1, 0, {0, 0, 28, 100}}, {2, 1, {28, 5, 62, 65}}}},
        {"limited to one row",
         {Bar(1, 0, 0, 50), Bar(2, 2, 0, 50)},
         400,
         false,
         true,
         26,
         {22},
         {{1, 0, {0, 0, 50, 26}}, {2, 0, {50, 0, 100, 26}}}},
        {"thin bars still get a row of 8", {Bar(1, 0, 0, 20, 3)}, 100, false, false, 12, {8}, {{1, 0, {0, 0, 20, 12}}}},
    };
    // The bars vector is taken by non-const reference because LayoutDockRows writes Row and Bounds
    // into the slots that ById reads below.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDockLayoutInput in;
        in.ClientLength = c.clientLength;
        in.Vertical = c.vertical;
        in.LimitToOneRow = c.oneRow;
        std::vector<int> rows;
        // In the "past the end" case, the second bar would end at 250 + 100 = 350 > 300. The whole
        // row therefore moves back 50, to 50..150 and 200..300. In the next case, moving back 100
        // would put the first bar at -100. It is packed from 0 instead, and the second still ends
        // at 400.
        EXPECT_EQ(LayoutDockRows(c.bars, in, rows), c.thickness);
        EXPECT_EQ(rows, c.rowSizes);
        for (const auto& e : c.expect) {
            SCOPED_TRACE(e.id);
            EXPECT_EQ(ById(c.bars, e.id).Row, e.row);
            EXPECT_EQ(ById(c.bars, e.id).Bounds, e.bounds);
        }
    }
}

// The two rows give bands 0..26 and 26..46. DockRowAt switches rows 4 pixels before each band
// ends, at 22 and 42. DockNewRowAt reports the row index with a flag that is true only near a
// boundary: from 4 before it to 3 after it (22..29 around 26). It is also true for anything above
// 6 at the top, including negative values.
TEST(DockRows, RowAtAndNewRowTest) {
    const std::vector<int> rows{22, 16};  // rows span 0..26 and 26..46
    struct Case {
        int c, rowAt;
        TDockRowHit hit;
    } cases[] = {
        {-3, 0, {0, true}},  {0, 0, {0, true}},    {5, 0, {0, true}},  {6, 0, {0, false}},
        {21, 0, {0, false}}, {22, 0, {1, true}},   {26, 1, {1, true}}, {29, 1, {1, true}},  // 3 below row 0
        {32, 1, {1, false}}, {41, 1, {1, false}},  {42, 1, {2, true}}, {51, 2, {2, true}},
        {52, 2, {2, false}}, {500, 2, {2, false}},  // beyond the last row: the row after it, no insert
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(DockRowAt(rows, c.c), c.rowAt);
        EXPECT_EQ(DockNewRowAt(rows, c.c), c.hit);
    }
    // With no rows at all, a point near the edge (3) still gives the insert flag, but a point
    // farther in (30) does not.
    EXPECT_EQ(DockNewRowAt({}, 3), (TDockRowHit{0, true}));
    EXPECT_EQ(DockNewRowAt({}, 30), (TDockRowHit{0, false}));
}
