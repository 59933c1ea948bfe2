/*
 * Lays toolbar slots out in rows along a dock and maps a coordinate across the rows back to a row.
 * LayoutDockRows works in passes over the same vector. It sorts the slots, closes empty rows,
 * gives each FullSize bar a row of its own and pushes overlapping bars along. It then sizes the
 * rows, pulls back rows that run past the client length, and packs and places the bounds.
 * DockRowAt and DockNewRowAt read the rowSizes it fills, counting each row as its size plus
 * kDockRowGap, just as the placement pass does.
 */
#include "toolbar/DockRows.h"

#include <algorithm>
#include <cmath>

// Multiplies in 64 bits and rounds the quotient half away from zero; a zero divisor gives 0.
// Example: 3*5/2 gives q=7, r=1, and 2 >= 2 rounds to 8; -3*5/2 gives q=-7, r=-1, the signs
// differ, so the result is -8.
int TbMulDiv(int a, int b, int c) {
    if (c == 0) return 0;
    long long n = static_cast<long long>(a) * b;
    long long q = n / c, r = n % c;
    // round half away from zero
    if (2 * std::llabs(r) >= std::llabs(static_cast<long long>(c))) q += ((n < 0) != (c < 0)) ? -1 : 1;
    return static_cast<int>(q);
}

namespace {
// Returns -1 for an empty vector.
int HighestRow(const std::vector<TDockSlot>& s) {
    int h = -1;
    for (const auto& b : s)
        h = std::max(h, b.Row);
    return h;
}
}  // namespace

int LayoutDockRows(std::vector<TDockSlot>& s, const TDockLayoutInput& in, std::vector<int>& rowSizes) {
    rowSizes.clear();
    // An empty dock still reports a thickness (9 in design mode, 1 with FixAlign, else 0) and
    // leaves rowSizes empty.
    if (s.empty()) return in.Designing ? 9 : in.FixAlign ? 1 : 0;
    // A stable sort keeps the callers' order for slots with equal row and position, and Id stays
    // with each slot.
    std::stable_sort(s.begin(), s.end(), [](const TDockSlot& a, const TDockSlot& b) {
        return a.Row != b.Row ? a.Row < b.Row : a.Pos < b.Pos;
    });
    if (in.LimitToOneRow)
        for (auto& b : s)
            b.Row = 0;
    // Close empty rows.
    int highest = HighestRow(s);
    for (int r = 0; r <= highest; ++r) {
        if (std::any_of(s.begin(), s.end(), [r](const TDockSlot& b) { return b.Row == r; })) continue;
        for (auto& b : s)
            if (b.Row > r) --b.Row;
        --highest;
        // Example: rows {0,2,3} at r=1 become {0,1,2}, highest drops from 3 to 2, and r=1 is
        // checked again.
        --r;  // the rows above moved down into r: look at it again
    }
    // A FullSize bar gets a row of its own; bars that overlap are pushed along.
    for (int r = 0; r <= highest; ++r) {
        int cursor = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            TDockSlot& b = s[i];
            if (b.Row != r) continue;
            // When a FullSize bar shares its row, every other slot in that row or above moves up
            // one row, including slots already passed in this row; the outer loop meets them again
            // at r+1.
            if (b.FullSize) {
                bool shared = false;
                for (size_t j = 0; j < s.size(); ++j)
                    shared |= j != i && s[j].Row == r;
                if (shared) {
                    for (size_t j = 0; j < s.size(); ++j)
                        if (j != i && s[j].Row >= r) ++s[j].Row;
                    ++highest;
                }
            }
            // The cursor ends the previous bar in the row, so an overlapping bar is pushed along:
            // a bar at 0 with length 50 moves a following bar from 30 to 50.
            b.Pos = std::max(b.Pos, cursor);
            cursor = b.Pos + b.Length;
        }
    }
    for (int r = 0; r <= highest; ++r) {
        // A row is at least kDockMinRowSize thick, even when all its bars are thinner.
        int size = kDockMinRowSize;
        for (const auto& b : s)
            if (b.Row == r) size = std::max(size, b.Thickness);
        rowSizes.push_back(size);
    }
    // A row that runs past the end moves back as a whole.
    for (int r = 0; r <= highest; ++r) {
        for (size_t i = 0; i < s.size(); ++i) {
            TDockSlot& b = s[i];
            if (b.Row != r) continue;
            if (b.FullSize) {
                b.Pos = 0;
                continue;
            }
            // Takes the highest-indexed slot of the row, searching from the end; each non-FullSize
            // bar in the row moves back by how far that slot passes ClientLength.
            size_t last = i;
            for (size_t j = s.size(); j-- > i;)
                if (s[j].Row == r) {
                    last = j;
                    break;
                }
            // Example: ClientLength 100 with the last bar ending at 130 gives d=30, so every bar
            // in that row moves 30 back.
            int d = s[last].Pos + s[last].Length - in.ClientLength;
            if (d > 0) b.Pos -= d;
        }
    }
    // Placement: bars that start before 0 are packed from 0.
    int offset = 0;
    for (int r = 0; r <= highest; ++r) {
        int pitch = kDockMinRowSize, cursor = 0;
        for (auto& b : s) {
            if (b.Row != r) continue;
            // The bounds across the row include kDockRowGap, so adjacent rows' bounds touch.
            int across = rowSizes[static_cast<size_t>(r)] + kDockRowGap;
            pitch = std::max(pitch, across);
            b.Pos = std::max(b.Pos, cursor);
            // A FullSize bar spans the whole client length whatever its own Length.
            int length = b.FullSize ? in.ClientLength : b.Length;
            if (in.Vertical)
                b.Bounds = TbRect{offset, b.Pos, offset + across, b.Pos + length};
            else
                b.Bounds = TbRect{b.Pos, offset, b.Pos + length, offset + across};
            cursor = b.Pos + length;
        }
        offset += pitch;
    }
    // The thickness is the sum of each row's pitch.
    return offset;
}

// Accumulates each row's size plus gap and returns the first row whose end passes c. Example:
// rowSizes {22,22} gives c=25 in row 0, c=26 in row 1, and c=52 or more gives 2, the row count; a
// negative c gives 0.
int DockRowAt(const std::vector<int>& rowSizes, int c) {
    int sum = 0;
    for (size_t r = 0; r < rowSizes.size(); ++r) {
        sum += rowSizes[r] + kDockRowGap;
        if (sum > c) return static_cast<int>(r);
    }
    return static_cast<int>(rowSizes.size());
}

// Tests a 5-pixel band at each row start. Example: with rowSizes {22}, c<=5 gives {0,true}, c<=21
// gives {0,false}, 22..25 fall through, c<=31 gives {1,true}, and anything beyond gives {1,false}.
TDockRowHit DockNewRowAt(const std::vector<int>& rowSizes, int c) {
    int start = 0;
    for (size_t i = 0;; ++i) {
        if (c <= start + 5) return {static_cast<int>(i), true};
        if (i >= rowSizes.size())  // the row after the last has no end
            return {static_cast<int>(i), false};
        int end = start + rowSizes[i] + kDockRowGap;
        if (c <= end - 5) return {static_cast<int>(i), false};
        start = end;
    }
}
