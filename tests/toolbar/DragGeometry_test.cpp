// Outline placement, dock hit test, keeping a floating outline on screen and resize steps.
#include <gtest/gtest.h>

#include "toolbar/CaptionFit.h"
#include "toolbar/DragGeometry.h"

// The expected left 310 is the cursor x of 500 minus the grab x of 190, and top 290 is 300 − 10.
// In a 100-wide outline, the grab offset scales by 99/199: 190 * 99 / 199 ≈ 94.5, which is taken
// as 95.
TEST(DragGeometry, OutlineKeepsTheGrabPointScaled) {
    // Grabbed near the right end of a 200 x 30 bar.
    TDragGrab g{190, 10, 199, 29};
    EXPECT_EQ(PlaceOutline({500, 300}, 200, 30, g), (TbRect{310, 290, 510, 320}));
    // Over a dock the outline is 100 wide: the cursor stays near its right end.
    TbRect r = PlaceOutline({500, 300}, 100, 30, g);
    EXPECT_EQ(r.Left, 500 - 95);
    // A bar one pixel wide or high has no extent to scale by.
    TDragGrab thin{0, 0, 0, 0};
    // A zero extent in the grab gives no ratio to scale by, so the outline's top-left corner sits
    // at the cursor.
    EXPECT_EQ(PlaceOutline({50, 60}, 40, 20, thin), (TbRect{50, 60, 90, 80}));
}

// The hit test allows slack around the dock. Up to 32 pixels to its left and 20 above still count,
// while the right edge at 400 is excluded. With the grab at the bottom, the outline lies above the
// cursor, so a cursor below the dock still hits.
TEST(DragGeometry, DockHitTestTable) {
    const TbRect top{0, 100, 400, 130};  // a horizontal dock in screen coordinates
    const TDragGrab g{0, 0, 99, 29};     // grabbed at the top-left
    struct Case {
        const char* name;
        TbRect dock;
        bool vertical;
        TbPoint cursor;
        TDragGrab grab;
        bool hit;
    } cases[] = {
        {"inside", top, false, {10, 110}, g, true},
        {"32 pixels left of the dock", top, false, {-32, 110}, g, true},
        {"33 pixels left", top, false, {-33, 110}, g, false},
        {"past the right edge", top, false, {400, 110}, g, false},
        {"20 above", top, false, {10, 80}, g, true},
        {"21 above", top, false, {10, 79}, g, false},
        {"grabbed at the bottom: below the dock counts", top, false, {10, 145}, {0, 29, 99, 29}, true},
        {"an empty horizontal dock is widened across", {0, 100, 400, 100}, false, {10, 100}, g, true},
        {"vertical dock: the cursor must be within its height", {0, 0, 30, 300}, true, {10, 300}, g, false},
        {"vertical dock inside", {0, 0, 30, 300}, true, {10, 150}, g, true},
        {"a bar one pixel wide and high", top, false, {10, 110}, {0, 0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's outline comes from PlaceOutline with the same grab, so the hit test sees the
        // outline a real drag would draw.
        TbRect outline = PlaceOutline(c.cursor, 100, 30, c.grab);
        EXPECT_EQ(DockHitTest(c.dock, c.vertical, c.cursor, outline, c.grab), c.hit);
    }
}

TEST(DragGeometry, FloatingOutlineStaysReachable) {
    const TbRect wa{0, 0, 1024, 740};
    struct Case {
        TbRect in, out;
    } cases[] = {
        {{100, 100, 200, 150}, {100, 100, 200, 150}},
        {{100, -500, 200, -450}, {100, 4 - 3 - 15, 200, 4 - 3 - 15 + 50}},  // caption stays on screen
        {{100, 900, 200, 950}, {100, 740 - 7, 200, 740 - 7 + 50}},
        {{-300, 100, -200, 150}, {7 - 100, 100, 7, 150}},
        {{2000, 100, 2100, 150}, {1024 - 7, 100, 1024 - 7 + 100, 150}},
    };
    // The outline keeps its size and is only moved until part of it stays in the 1024 × 740 work
    // area. When too far right, its left edge stops at 1024 − 7. When too far left, its right edge
    // stops at 7. When too low, its top stops at 733. When too high, its top becomes −14.
    for (const auto& c : cases)
        EXPECT_EQ(KeepFloatingOutlineOnScreen(c.in, wa, 3, 3, 15), c.out);
}

// The minimum size is 30 by 20. From 100..200, a side moved by +90 stops at 170 so the width stays
// 30 and the opposite side stays at 200. Moves that stay above the minimum pass through unchanged,
// such as −5 and −6 giving 95 and 94.
TEST(DragGeometry, ResizeStopsAtTheMinimumWithTheOppositeSideFixed) {
    const TbRect start{100, 100, 200, 160};
    struct Case {
        int code, dx, dy;
        TbRect out;
    } cases[] = {
        {10, -20, 5, {80, 100, 200, 160}},  {10, 90, 0, {170, 100, 200, 160}},    {11, -90, 0, {100, 100, 130, 160}},
        {12, 0, 50, {100, 140, 200, 160}},  {15, 7, -100, {100, 100, 200, 120}},  {13, -5, -6, {95, 94, 200, 160}},
        {17, 10, 10, {100, 100, 210, 170}}, {14, 500, 500, {100, 140, 700, 160}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ResizeStep(start, ResizeSidesFor(c.code), c.dx, c.dy, 30, 20), c.out);
    }
}

TEST(CaptionFit, ShortensWithDotsButNeverBelowFourCharacters) {
    // Each character measures 6 pixels. "Forma..." is 8 characters, 48 pixels. "F..." is 24
    // pixels, wider than 10, but no shorter form is allowed. Empty text stays empty.
    auto measure = [](const std::string& s) { return static_cast<int>(s.size()) * 6; };
    struct Case {
        const char* text;
        int width;
        const char* shown;
    } cases[] = {
        {"Tools", 30, "Tools"},          // fits
        {"Formatting", 48, "Forma..."},  // 8 characters of 6 pixels
        {"Formatting", 10, "F..."},      // never below 4 characters
        {"", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitCaptionText(c.text, c.width, measure), c.shown) << c.text << " in " << c.width;
}
