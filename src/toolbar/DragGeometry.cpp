/*
 * Pure rectangle arithmetic for dragging and resizing bars. PlaceOutline keeps the grab point at
 * the same fraction of a new outline. DockHitTest decides whether a cursor and outline lie close
 * enough to a dock. KeepFloatingOutlineOnScreen pulls an outline back when it has left the work
 * area, and ResizeSidesFor with ResizeStep turns a sizing hit-test code and a cursor travel into a
 * new rectangle.
 */
#include "toolbar/DragGeometry.h"

#include <algorithm>

TbRect PlaceOutline(TbPoint cursor, int w, int h, const TDragGrab& g) {
    // Scales the grab offset by the new extent: a grab at X=50 of extent 100 puts a 201-wide
    // outline's left edge 100 left of the cursor.
    int left = cursor.X - TbMulDiv(w - 1, g.X, g.ExtentX);
    int top = cursor.Y - TbMulDiv(h - 1, g.Y, g.ExtentY);
    return TbRect{left, top, left + w, top + h};
}

bool DockHitTest(TbRect d, bool verticalDock, TbPoint c, const TbRect& outline, const TDragGrab& g) {
    // A zero-size dock is widened by one pixel on each side across its rows, so the outline can
    // intersect it.
    if (d.Width() == 0 || d.Height() == 0) {
        if (verticalDock) {
            --d.Left;
            ++d.Right;
        } else {
            --d.Top;
            ++d.Bottom;
        }
    }
    // A bar one pixel long has no extent: its grab point counts as its start.
    int xBand = g.ExtentX ? 32 * g.X / g.ExtentX : 0;
    int yBand = g.ExtentY ? 20 * g.Y / g.ExtentY : 0;
    if (c.X < d.Left - (32 - xBand) || c.X > d.Right + xBand - 1) return false;
    // A vertical dock also needs the cursor within its vertical span.
    if (verticalDock && (c.Y < d.Top || c.Y >= d.Bottom)) return false;
    if (c.Y < d.Top - (20 - yBand) || c.Y > d.Bottom + yBand - 1) return false;
    return outline.Intersects(d);
}

TbRect KeepFloatingOutlineOnScreen(TbRect r, const TbRect& wa, int fw, int fh, int captionH) {
    // The work area shrunk by the frame plus 4 pixels; an outline lying wholly beyond one side is
    // moved just far enough to touch it.
    TbRect a{wa.Left + fw + 4, wa.Top + fh + 4, wa.Right - fw - 4, wa.Bottom - fh - 4};
    auto shift = [&r](int dx, int dy) {
        r.Left += dx;
        r.Right += dx;
        r.Top += dy;
        r.Bottom += dy;
    };
    if (r.Bottom < a.Top) shift(0, a.Top - r.Bottom);
    if (r.Top > a.Bottom) shift(0, a.Bottom - r.Top);
    if (r.Right < a.Left) shift(a.Left - r.Right, 0);
    if (r.Left > a.Right) shift(a.Right - r.Left, 0);
    // The top may not rise further above the work area than the frame plus caption, less 4, so the
    // caption stays reachable.
    int minTop = wa.Top + 4 - fh - captionH;
    if (r.Top < minTop) shift(0, minTop - r.Top);
    return r;
}

// The codes are the Win32 sizing hit-test values HTLEFT (10) through HTBOTTOMRIGHT (17); HTRIGHT
// and HTBOTTOM move the right and bottom sides.
TResizeSides ResizeSidesFor(int code) {
    TResizeSides s;
    s.Horz = code == 10 || code == 11 || code == 13 || code == 14 || code == 16 || code == 17;
    s.Left = code == 10 || code == 13 || code == 16;
    s.Vert = code >= 12 && code <= 17;
    s.Top = code == 12 || code == 13 || code == 14;
    return s;
}

// Example: Left side of a rectangle 0..100 with minW 20 and dx=90 gives Left 90, width 10, so Left
// is set back to 80.
TbRect ResizeStep(const TbRect& start, TResizeSides s, int dx, int dy, int minW, int minH) {
    TbRect r = start;
    if (s.Horz) {
        if (s.Left) {
            r.Left += dx;
            if (r.Width() < minW) r.Left = r.Right - minW;
        } else {
            r.Right += dx;
            if (r.Width() < minW) r.Right = r.Left + minW;
        }
    }
    if (s.Vert) {
        if (s.Top) {
            r.Top += dy;
            if (r.Height() < minH) r.Top = r.Bottom - minH;
        } else {
            r.Bottom += dy;
            if (r.Height() < minH) r.Bottom = r.Top + minH;
        }
    }
    return r;
}
