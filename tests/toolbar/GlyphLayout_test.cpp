// Placement of glyph, caption and dropdown arrow inside a button.
#include <gtest/gtest.h>

#include "toolbar/GlyphLayout.h"

TEST(GlyphLayout, Table) {
    // The caption measures 18 x 13.
    auto measure = [](int, bool) { return TbPoint{18, 13}; };
    // The client rectangle is w x h at the origin; gw x gh is the glyph, zero in both meaning no
    // glyph as the last case shows; a spacing or margin of -1 leaves it automatic.
    struct Case {
        const char* name;
        int w, h, gw, gh;
        bool text, arrow;
        TButtonLayout layout;
        int spacing, margin;
        // Offset moves every expected point by the same amount: with (1, 1) the centred glyph goes
        // from (4, 3) to (5, 4) and the other points gain 1 as well.
        TbPoint offset;
        TGlyphLayout expect;
    } cases[] = {
        {"glyph only, centred",
         23,
         22,
         16,
         16,
         false,
         false,
         blGlyphLeft,
         4,
         -1,
         {0, 0},
         {{4, 3}, {20, 11, 20, 11}, {20, 11}}},
        {"glyph only, pressed offset",
         23,
         22,
         16,
         16,
         false,
         false,
         blGlyphLeft,
         4,
         -1,
         {1, 1},
         {{5, 4}, {21, 12, 21, 12}, {21, 12}}},
        {"glyph and caption, left layout",
         60,
         22,
         16,
         16,
         true,
         false,
         blGlyphLeft,
         4,
         -1,
         {0, 0},
         {{11, 3}, {31, 5, 49, 18}, {49, 11}}},
        {"glyph and arrow",
         40,
         22,
         16,
         16,
         false,
         true,
         blGlyphLeft,
         4,
         -1,
         {0, 0},
         {{8, 3}, {24, 11, 24, 11}, {24, 9}}},
        {"glyph right", 60, 22, 16, 16, true, false, blGlyphRight, 4, -1, {0, 0}, {{33, 3}, {11, 5, 29, 18}, {49, 11}}},
        {"glyph top, all automatic",
         40,
         50,
         16,
         16,
         true,
         false,
         blGlyphTop,
         -1,
         -1,
         {0, 0},
         {{12, 7}, {11, 30, 29, 43}, {28, 15}}},
        {"glyph bottom, given margin",
         40,
         50,
         16,
         16,
         true,
         false,
         blGlyphBottom,
         -1,
         2,
         {0, 0},
         {{12, 32}, {11, 10, 29, 23}, {28, 40}}},
        {"caption only, glyph top turns to glyph left and is centred",
         60,
         30,
         0,
         0,
         true,
         false,
         blGlyphTop,
         -1,
         -1,
         {0, 0},
         {{21, 15}, {21, 9, 39, 22}, {39, 15}}},
    };
    for (const auto& c : cases) {
        // Names the failing row in the assertion output.
        SCOPED_TRACE(c.name);
        TGlyphLayoutInput in;
        in.Client = TbRect{0, 0, c.w, c.h};
        in.GlyphWidth = c.gw;
        in.GlyphHeight = c.gh;
        in.HasText = c.text;
        in.ShowArrow = c.arrow;
        in.Layout = c.layout;
        in.Spacing = c.spacing;
        in.Margin = c.margin;
        in.Offset = c.offset;
        in.Measure = measure;
        EXPECT_EQ(LayoutGlyph(in), c.expect);
    }
}

TEST(GlyphLayout, WordWrapMeasuresWhatIsLeft) {
    // Stays -1 unless Measure is called with wrapping asked for.
    int asked = -1;
    TGlyphLayoutInput in;
    in.Client = TbRect{2, 2, 102, 40};
    in.GlyphWidth = in.GlyphHeight = 16;
    in.HasText = true;
    in.ShowArrow = true;
    in.WordWrap = true;
    in.Spacing = 3;
    in.Margin = 5;
    in.Measure = [&](int width, bool wrap) {
        asked = wrap ? width : -1;
        return TbPoint{40, 26};
    };
    TGlyphLayout l = LayoutGlyph(in);
    // The width left for the caption: the client is 100 wide (102 - 2), less 9, less glyph and
    // spacing (16 + 3), less both margins (2 x 5), which is 62.
    EXPECT_EQ(asked, 100 - 9 - (16 + 3) - 2 * 5);
    // Glyph x is left 2 plus margin 5; y centres 16 in the 38-high client, 2 + 11 = 13; the
    // caption starts after glyph and spacing at 7 + 16 + 3 = 26, takes the measured 40 x 26 and is
    // centred at 2 + 6 = 8.
    EXPECT_EQ(l.Glyph, (TbPoint{7, 13}));
    EXPECT_EQ(l.Text, (TbRect{26, 8, 66, 34}));
}
