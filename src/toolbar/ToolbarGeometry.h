// Plain rectangles and points for the toolbar layout code, free of the window
// system so that layout is built and tested on any host.
#pragma once

struct TbPoint {
    int X = 0, Y = 0;
    bool operator==(const TbPoint&) const = default;
};

struct TbRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Contains(TbPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
    bool Intersects(const TbRect& o) const {
        return Left < o.Right && o.Left < Right && Top < o.Bottom && o.Top < Bottom && !Empty() && !o.Empty();
    }
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TbRect&) const = default;
};

// Dock type of a layout: floating, a horizontal (top/bottom) dock or a vertical (left/right) dock.
enum class TbOrient { Floating = 0, Horizontal = 1, Vertical = 2 };

// a * b / c rounded to the nearest integer; 0 when c is 0 (a bar one pixel long has
// no extent to scale by).
int TbMulDiv(int a, int b, int c);
