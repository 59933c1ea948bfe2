// Where a button draws its glyph, caption and dropdown arrow.
#pragma once
#include <functional>

#include "toolbar/ToolbarGeometry.h"

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

struct TGlyphLayoutInput {
    TbRect Client;
    int GlyphWidth = 0, GlyphHeight = 0;  // one glyph image; 0 when not shown
    bool ShowArrow = false;
    bool HasText = false;  // text shown and not empty
    TButtonLayout Layout = blGlyphLeft;
    int Spacing = 4;  // -1 = automatic
    int Margin = -1;  // -1 = automatic
    bool WordWrap = false;
    TbPoint Offset;  // pressed offset
    // Measures the caption: the width available (word wrap breaks at it) to the text size.
    std::function<TbPoint(int width, bool wordWrap)> Measure;
};

struct TGlyphLayout {
    TbPoint Glyph;
    TbRect Text;
    TbPoint Arrow;  // the arrow's box (9 x 3); the triangle is drawn from x + 4
    bool operator==(const TGlyphLayout&) const = default;
};

constexpr int kArrowWidth = 9, kArrowHeight = 3;

TGlyphLayout LayoutGlyph(const TGlyphLayoutInput& in);
