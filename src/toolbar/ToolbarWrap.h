// Toolbar line layout: the child controls in groups ended by separators, laid
// in one line along a dock or wrapped into several lines when floating; and
// the sizes a floating toolbar snaps to while it is resized.
#pragma once
#include <climits>
#include <functional>
#include <vector>

#include "toolbar/ToolbarGeometry.h"

struct TToolbarItem {
    // In.
    bool Separator = false;
    int Width = 0, Height = 0;       // current size (separators: the along length is replaced)
    int SizeHorz = 6, SizeVert = 6;  // separator length along a horizontal / vertical bar
    bool Blank = false;
    // Out (when placing): bounds in the toolbar's client area; a separator that
    // ends a wrapped line gets width 0.
    TbRect Bounds;
};

struct TToolbarMargins {
    int Top = 0, Bottom = 0, Left = 0, Right = 0;
};
TToolbarMargins ToolbarMargins(bool floating);

// An etched line between two wrapped lines: the top of the line below it.
struct TToolbarLineSep {
    int Y = 0;
    bool Blank = false;
    bool operator==(const TToolbarLineSep&) const = default;
};

struct TToolbarLayoutInput {
    TbOrient Orient = TbOrient::Floating;
    bool Docked = false;      // a target dock is given (never wraps)
    int WrapWidth = INT_MAX;  // already raised to the widest control + 8; INT_MAX = unlimited
    int LineThickness = 8;    // T: the bar thickness for the target type
    int CrossSize = 8;        // C: T, or the dock's row size when staying in that dock
    int EmptyThickness = 8;   // line thickness when there are no controls
    bool Place = true;        // write Bounds and the line separators
};

struct TToolbarLayoutResult {
    int ClientWidth = 0, ClientHeight = 0;
    std::vector<TToolbarLineSep> LineSeps;
};

// Lays out items (already in order; only the included ones).
TToolbarLayoutResult LayoutToolbarItems(std::vector<TToolbarItem>& items, const TToolbarLayoutInput& in);

// Bar thickness: the largest height (horizontal or floating) or width (vertical)
// of the non-separator items, at least 8.
int ToolbarThickness(const std::vector<TToolbarItem>& items, TbOrient orient);

// The wrap width actually used: FloatRightX (0 = none) raised to the widest
// non-separator control + 8.
int ToolbarWrapWidth(const std::vector<TToolbarItem>& items, int floatRightX);

// Sizes (outer, with the floating frame) a floating toolbar can take, from one
// line down to its narrowest wrap. trial(w) lays out with FloatRightX = w and
// returns the client size (w = 0: no wrapping).
struct TSnapSize {
    int Width = 0, Height = 0;
    int WrapWidth = 0;  // FloatRightX that gives this size (0 for the single line)
    bool operator==(const TSnapSize&) const = default;
};
struct TFloatFrame {
    int FrameWidth = 3, FrameHeight = 3, CaptionHeight = 15;
};
std::vector<TSnapSize> ToolbarSnapSizes(const std::function<TbPoint(int wrapWidth)>& trial, int horzThickness,
                                        const TFloatFrame& frame);

// Snapping while a floating toolbar's edge is dragged (hit-test codes 10..17 as
// the window system numbers them: left, right, top, top-left, top-right,
// bottom, bottom-left, bottom-right; only the four edges snap).
class TToolbarSnapper {
public:
    TToolbarSnapper(std::vector<TSnapSize> sizes, int hitCode, TbRect start);
    // The outline for the cursor; WrapWidth() is what to store when accepted.
    TbRect Step(TbPoint cursor);
    int WrapWidth() const { return wrap_; }
    int Tolerance() const { return tolerance_; }
    const std::vector<TSnapSize>& Sizes() const { return sizes_; }

private:
    bool Horizontal() const { return code_ == 10 || code_ == 11; }
    int Dim(const TSnapSize& s) const { return Horizontal() ? s.Width : s.Height; }
    void UpdateTolerance();

    std::vector<TSnapSize> sizes_;
    int code_;
    TbRect start_;
    int current_;  // the size now shown (along the dragged dimension)
    int tolerance_ = 12;
    int wrap_ = 0;
    bool movedOff_ = false;
    int lastDir_ = 0;
};
