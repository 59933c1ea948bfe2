// Toolbar line layout, wrapping after separators and snap sizes of a floating toolbar.
#include <gtest/gtest.h>

#include "toolbar/ToolbarWrap.h"

namespace {
TToolbarItem Btn(int w = 23, int h = 22) {
    TToolbarItem i;
    i.Width = w;
    i.Height = h;
    return i;
}
TToolbarItem Sep(bool blank = false) {
    TToolbarItem i;
    i.Separator = true;
    i.Blank = blank;
    return i;
}
TToolbarLayoutInput Floating(int floatRightX, const std::vector<TToolbarItem>& items) {
    TToolbarLayoutInput in;
    in.Orient = TbOrient::Floating;
    in.WrapWidth = ToolbarWrapWidth(items, floatRightX);
    in.LineThickness = in.CrossSize = ToolbarThickness(items, TbOrient::Floating);
    return in;
}
}  // namespace

TEST(ToolbarWrap, EmptyToolbarSizes) {
    std::vector<TToolbarItem> none;
    TToolbarLayoutInput in = Floating(0, none);
    auto r = LayoutToolbarItems(none, in);
    // 4 + 8 + 4 wide, 2 + 8 + 1 high.
    EXPECT_EQ(r.ClientWidth, 16);
    EXPECT_EQ(r.ClientHeight, 11);
    in.Docked = true;
    in.Orient = TbOrient::Horizontal;
    in.EmptyThickness = 22;  // the dock's row size
    r = LayoutToolbarItems(none, in);
    EXPECT_EQ(r.ClientWidth, 8);
    EXPECT_EQ(r.ClientHeight, 22);
}

TEST(ToolbarWrap, LayoutTable) {
    // Three buttons, a separator, two buttons: 23 x 22 each, separator 6.
    auto items = [] { return std::vector<TToolbarItem>{Btn(), Btn(), Btn(), Sep(), Btn(), Btn()}; };
    struct Case {
        const char* name;
        TbOrient orient;
        bool docked;
        int floatRightX;
        int clientW, clientH;
        std::vector<TbRect> bounds;
        std::vector<TToolbarLineSep> lineSeps;
    } cases[] = {
        {"docked horizontally: one line, no margins",
         TbOrient::Horizontal,
         true,
         40,
         5 * 23 + 6,
         22,
         {{0, 0, 23, 22}, {23, 0, 46, 22}, {46, 0, 69, 22}, {69, 0, 75, 22}, {75, 0, 98, 22}, {98, 0, 121, 22}},
         {}},
        {"docked vertically: a column, separators run across",
         TbOrient::Vertical,
         true,
         0,
         23,
         5 * 22 + 6,
         {{0, 0, 23, 22}, {0, 22, 23, 44}, {0, 44, 23, 66}, {0, 66, 23, 72}, {0, 72, 23, 94}, {0, 94, 23, 116}},
         {}},
        {"floating, no wrap width: one line inside the margins",
         TbOrient::Floating,
         false,
         0,
         4 + 121 + 4,
         2 + 22 + 1,
         {{4, 2, 27, 24}, {27, 2, 50, 24}, {50, 2, 73, 24}, {73, 2, 79, 24}, {79, 2, 102, 24}, {102, 2, 125, 24}},
         {}},
        {"floating, wrapped after the separator: it shrinks to 0 and leaves an etched line",
         TbOrient::Floating,
         false,
         80,
         4 + 69 + 4,
         2 + 22 + 6 + 22 + 1,
         {{4, 2, 27, 24}, {27, 2, 50, 24}, {50, 2, 73, 24}, {73, 2, 73, 24}, {4, 30, 27, 52}, {27, 30, 50, 52}},
         {{30, false}}},
        {"floating, wrap width below the widest button + 8: one button per line",
         TbOrient::Floating,
         false,
         5,
         4 + 23 + 4,
         2 + 22 * 3 + 6 + 22 * 2 + 1,
         {{4, 2, 27, 24}, {4, 24, 27, 46}, {4, 46, 27, 68}, {27, 46, 27, 68}, {4, 74, 27, 96}, {4, 96, 27, 118}},
         {{74, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto it = items();
        TToolbarLayoutInput in = Floating(c.floatRightX, it);
        in.Orient = c.orient;
        in.Docked = c.docked;
        if (c.docked) in.WrapWidth = INT_MAX;  // the caller never wraps a docked bar
        in.LineThickness = in.CrossSize = ToolbarThickness(it, c.orient);
        auto r = LayoutToolbarItems(it, in);
        EXPECT_EQ(r.ClientWidth, c.clientW);
        EXPECT_EQ(r.ClientHeight, c.clientH);
        ASSERT_EQ(it.size(), c.bounds.size());
        for (size_t i = 0; i < it.size(); ++i)
            EXPECT_EQ(it[i].Bounds, c.bounds[i]) << "item " << i;
        EXPECT_EQ(r.LineSeps, c.lineSeps);
    }
}

TEST(ToolbarWrap, SmallerControlsAreCentredInTheCrossSize) {
    std::vector<TToolbarItem> it{Btn(23, 22), Btn(30, 16)};
    TToolbarLayoutInput in;
    in.Orient = TbOrient::Horizontal;
    in.Docked = true;
    in.LineThickness = 22;
    in.CrossSize = 27;  // the dock's row is thicker
    LayoutToolbarItems(it, in);
    EXPECT_EQ(it[0].Bounds, (TbRect{0, 2, 23, 24}));
    EXPECT_EQ(it[1].Bounds, (TbRect{23, 5, 53, 21}));
}

TEST(ToolbarWrap, SnapSizesAndSnapping) {
    // Six buttons and separators: [B B | B B | B B]
    std::vector<TToolbarItem> items{Btn(), Btn(), Sep(), Btn(), Btn(), Sep(), Btn(), Btn()};
    auto trial = [&](int wrap) {
        auto copy = items;
        TToolbarLayoutInput in = Floating(wrap, copy);
        in.Place = false;
        auto r = LayoutToolbarItems(copy, in);
        return TbPoint{r.ClientWidth, r.ClientHeight};
    };
    TFloatFrame f{3, 3, 15};
    auto sizes = ToolbarSnapSizes(trial, 22, f);
    // one line (4 + 150 + 4); two lines (4 + 46 + 6 + 46 + 4: the separator that ends the
    // line does not count); three lines (4 + 46 + 4); six single-button lines
    std::vector<TSnapSize> expect{{158 + 6, 25 + 21, 0},
                                  {106 + 6, 2 + 22 + 6 + 22 + 1 + 21, 106},
                                  {54 + 6, 2 + 22 * 3 + 12 + 1 + 21, 54},
                                  {31 + 6, 2 + 22 * 6 + 12 + 1 + 21, 31}};
    ASSERT_EQ(sizes, expect);

    // Drag the right edge of the one-line bar.
    TbRect start{100, 100, 100 + 164, 100 + 46};
    TToolbarSnapper s(sizes, 11, start);
    EXPECT_EQ(s.Tolerance(), 12);
    // within the tolerance band nothing happens
    EXPECT_EQ(s.Step({start.Right - 11, 120}), start);
    EXPECT_EQ(s.WrapWidth(), 0);
    // past it the bar jumps to the next wrap size
    TbRect r = s.Step({start.Right - 13, 120});
    EXPECT_EQ(r, (TbRect{100, 100, 212, 100 + 74}));
    EXPECT_EQ(s.WrapWidth(), 106);
    // far left: the narrowest; the left edge stays where it was
    r = s.Step({50, 120});
    EXPECT_EQ(r, (TbRect{100, 100, 137, 100 + 168}));
    EXPECT_EQ(s.WrapWidth(), 31);
    // growing takes the smallest size larger than asked
    r = s.Step({100 + 70, 120});
    EXPECT_EQ(r.Width(), 112);
    // Dragging the bottom edge: sizes ordered by height.
    TToolbarSnapper b(sizes, 15, start);
    r = b.Step({150, 100 + 90});
    EXPECT_EQ(r, (TbRect{100, 100, 100 + 60, 100 + 102}));
    EXPECT_EQ(b.WrapWidth(), 54);
}
