/*
 * Computes toolbar layout without the window system. LayoutToolbarItems walks the items in groups
 * ended by separators and keeps a group on the current line when it fits, starting a new line
 * otherwise. It tracks the extent along the bar and the position across it to give the client
 * size. ToolbarSnapSizes probes trial layouts at falling wrap widths to collect distinct outer
 * sizes. TToolbarSnapper sorts those sizes and maps an edge drag onto them, with a tolerance so
 * small movements stay on the current size.
 */
#include "toolbar/ToolbarWrap.h"

#include <algorithm>

TToolbarMargins ToolbarMargins(bool floating) {
    return floating ? TToolbarMargins{2, 1, 4, 4} : TToolbarMargins{};
}

int ToolbarThickness(const std::vector<TToolbarItem>& items, TbOrient orient) {
    // Starts at 8, so a bar with no controls, or with only separators, is 8 thick.
    int t = 8;
    for (const auto& i : items)
        if (!i.Separator) t = std::max(t, orient == TbOrient::Vertical ? i.Width : i.Height);
    return t;
}

int ToolbarWrapWidth(const std::vector<TToolbarItem>& items, int floatRightX) {
    // A value of 0 means no wrapping: INT_MAX makes every fit test pass. Otherwise the width is
    // raised so the widest control plus 8 fits; for example, 40 with a 50-wide button gives 58.
    if (floatRightX == 0) return INT_MAX;
    int w = floatRightX;
    for (const auto& i : items)
        if (!i.Separator) w = std::max(w, i.Width + 8);
    return w;
}

TToolbarLayoutResult LayoutToolbarItems(std::vector<TToolbarItem>& items, const TToolbarLayoutInput& in) {
    TToolbarLayoutResult res;
    bool vertical = in.Orient == TbOrient::Vertical;
    TToolbarMargins m = ToolbarMargins(!in.Docked);
    const int T = in.LineThickness, C = in.CrossSize;
    // Held as long long so that sums with the group length cannot overflow when the wrap width is
    // INT_MAX.
    const long long wrap = in.WrapWidth;
    int y = m.Top, x = 0, E = 0, lineThickness = T;
    bool cont = true;
    if (items.empty()) {
        E = m.Left + 8;
        lineThickness = in.EmptyThickness;
    }
    auto along = [&](const TToolbarItem& i) {
        if (i.Separator) return vertical ? i.SizeVert : i.SizeHorz;
        return vertical ? i.Height : i.Width;
    };
    // Groups: runs of items each ended by a separator.
    size_t g = 0, prevStart = 0, prevEnd = 0;
    int eBeforePrevSep = 0;
    bool first = true;
    while (g < items.size()) {
        size_t end = g;
        while (end < items.size() && !items[end].Separator)
            ++end;
        if (end < items.size()) ++end;  // the separator belongs to the group it ends
        // Only the controls are summed, because a separator that ends a line is shrunk to zero.
        long long G = 0;
        for (size_t i = g; i < end; ++i)
            if (!items[i].Separator) G += along(items[i]);
        int xp = x + (first ? m.Left : 0);
        // A group stays on the current line only if the bar is docked or the previous group did
        // not break mid-group, and its controls fit before the right margin.
        if (!((in.Docked || cont) && wrap >= G + xp + m.Right)) {
            xp = m.Left;
            // Each break after an earlier group adds T+6 to y (for example, T=22 adds 28). The
            // previous group's ending separator gets zero width, and E reverts to its value before
            // that separator.
            if (!first && prevEnd > prevStart) {
                y += T + 6;
                TToolbarItem& last = items[prevEnd - 1];
                if (last.Separator) {
                    E = eBeforePrevSep;
                    if (in.Place) {
                        last.Bounds.Right = last.Bounds.Left;
                        res.LineSeps.push_back({y, last.Blank});
                    }
                }
            }
        }
        E = std::max(E, xp);
        cont = true;
        x = xp;
        for (size_t i = g; i < end; ++i) {
            TToolbarItem& c = items[i];
            int len = along(c);
            // A break inside a group happens only past the left margin, so a lone control wider
            // than the line still sits on it. Clearing cont forces the next group onto a new line.
            if (!c.Separator && static_cast<long long>(x) + len > wrap - m.Right && x > m.Left) {
                E = std::max(E, m.Left);
                y += T;
                cont = false;
                x = m.Left;
            }
            if (c.Separator) eBeforePrevSep = E;
            if (in.Place) {
                if (!vertical) {
                    if (c.Separator)
                        c.Bounds = TbRect{x, y, x + c.SizeHorz, y + C};
                    else {
                        // Controls are centred across C; for example, C=22 with a height of 16
                        // gives a top of y+3. Separators fill C.
                        int top = y + (C - c.Height) / 2;
                        c.Bounds = TbRect{x, top, x + c.Width, top + c.Height};
                    }
                } else {
                    if (c.Separator)
                        c.Bounds = TbRect{y, x, y + C, x + c.SizeVert};
                    else {
                        int left = y + (C - c.Width) / 2;
                        c.Bounds = TbRect{left, x, left + c.Width, x + c.Height};
                    }
                }
            }
            x += len;
            E = std::max(E, x);
        }
        prevStart = g;
        prevEnd = end;
        first = false;
        g = end;
    }
    E += m.Right;
    // The cross size is the last line's top plus its thickness plus the bottom margin; the two
    // sizes swap for a vertical bar.
    int cross = y + lineThickness + m.Bottom;
    if (vertical) {
        res.ClientWidth = cross;
        res.ClientHeight = E;
    } else {
        res.ClientWidth = E;
        res.ClientHeight = cross;
    }
    return res;
}

std::vector<TSnapSize> ToolbarSnapSizes(const std::function<TbPoint(int)>& trial, int horzThickness,
                                        const TFloatFrame& f) {
    auto outer = [&](TbPoint c, int wrap) {
        return TSnapSize{c.X + 2 * f.FrameWidth, c.Y + f.CaptionHeight + 2 * f.FrameHeight, wrap};
    };
    // The single-line layout is always the first size, with wrap 0.
    TbPoint single = trial(0);
    std::vector<TSnapSize> sizes{outer(single, 0)};
    int bound = single.X;
    for (int w = single.X - 1; w >= horzThickness + 8; --w) {
        if (w > bound) continue;
        TbPoint c = trial(w);
        // A layout whose width differs from w sets the bound to that width, and trial widths above
        // the bound are skipped.
        if (c.X != w) {
            bound = c.X;
            continue;
        }
        TSnapSize s = outer(c, w);
        bool present = std::any_of(sizes.begin(), sizes.end(),
                                   [&](const TSnapSize& o) { return o.Width == s.Width && o.Height == s.Height; });
        if (present) continue;
        // Duplicate sizes are dropped, and a size with the same height as the last one kept
        // replaces it, so each height keeps the narrowest width reached.
        if (sizes.back().Height == s.Height)
            sizes.back() = s;
        else
            sizes.push_back(s);
    }
    return sizes;
}

TToolbarSnapper::TToolbarSnapper(std::vector<TSnapSize> sizes, int hitCode, TbRect start)
    : sizes_(std::move(sizes)), code_(hitCode), start_(start) {
    // Sizes are sorted largest first along the dragged dimension: width for the left and right
    // edges, height otherwise.
    std::stable_sort(sizes_.begin(), sizes_.end(),
                     [this](const TSnapSize& a, const TSnapSize& b) { return Dim(a) > Dim(b); });
    current_ = Horizontal() ? start.Width() : start.Height();
    for (const auto& s : sizes_)
        if (s.Width == start.Width() && s.Height == start.Height()) wrap_ = s.WrapWidth;
    UpdateTolerance();
}

// The tolerance is 12, capped below the gap to either neighbour of the current size; for example,
// sizes 100, 90 and 60 with current 90 give min(12, 9, 29) = 9.
void TToolbarSnapper::UpdateTolerance() {
    tolerance_ = 12;
    for (size_t i = 0; i < sizes_.size(); ++i) {
        if (Dim(sizes_[i]) != current_) continue;
        if (i > 0) tolerance_ = std::min(tolerance_, std::max(0, Dim(sizes_[i - 1]) - current_ - 1));
        if (i + 1 < sizes_.size()) tolerance_ = std::min(tolerance_, std::max(0, current_ - Dim(sizes_[i + 1]) - 1));
    }
}

TbRect TToolbarSnapper::Step(TbPoint cursor) {
    int request;
    switch (code_) {
        // The request is measured from the fixed opposite edge; any code other than 10, 11 or 12
        // measures downward from the top.
        case 10: request = start_.Right - cursor.X; break;
        case 11: request = cursor.X - start_.Left; break;
        case 12: request = start_.Bottom - cursor.Y; break;
        default: request = cursor.Y - start_.Top; break;
    }
    int dir = request < current_ ? -1 : request > current_ ? 1 : 0;
    // Reversing direction re-arms the tolerance, so the outline sticks to the current size again.
    if (dir != 0 && dir != lastDir_) {
        movedOff_ = false;
        lastDir_ = dir;
    }
    if (!movedOff_) {
        if (request >= current_ - tolerance_ && request < current_ + tolerance_)
            request = current_;
        else
            movedOff_ = true;
    }
    const TSnapSize* pick = nullptr;
    if (sizes_.empty()) return start_;
    // When growing, the last larger entry in the descending list is the smallest one above the
    // request; for example, sizes 100, 90, 60 with a request of 95 pick 100. When shrinking, a
    // request of 70 picks 60.
    if (request > current_) {
        // smallest larger than the request, else the largest
        for (const auto& s : sizes_)
            if (Dim(s) > request) pick = &s;
        if (!pick) pick = &sizes_.front();
    } else {
        for (const auto& s : sizes_)
            if (Dim(s) <= request) {
                pick = &s;
                break;
            }
        if (!pick) pick = &sizes_.back();
    }
    if (Dim(*pick) != current_) {
        current_ = Dim(*pick);
        UpdateTolerance();
    }
    wrap_ = pick->WrapWidth;
    TbRect r = start_;
    // The left or top edge moves only when that edge is dragged; otherwise the right or bottom
    // edge follows the picked size.
    if (code_ == 10)
        r.Left = r.Right - pick->Width;
    else
        r.Right = r.Left + pick->Width;
    if (code_ == 12)
        r.Top = r.Bottom - pick->Height;
    else
        r.Bottom = r.Top + pick->Height;
    return r;
}
