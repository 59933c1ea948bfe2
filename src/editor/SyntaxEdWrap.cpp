/*
 * Word wrap cuts each text line into rows. WrapCuts works out the row lengths for one line's
 * characters. Rewrap goes back to the start of the line holding from, then joins each line's rows,
 * with their attributes, into one buffer and cuts it again. It calls ReplaceRows only when the
 * lengths or wrapped marks differ from the rows already there. It stops past to once a line has
 * ended or its rows came out unchanged.
 */
#include "editor/SyntaxEdWrap.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "editor/SyntaxEdStore.h"

namespace {
constexpr int32_t kLineLimit = 2048;  // a row of more than 2047 characters ends its line
constexpr int32_t kMaxWidth = 2047;   // a wrapped row never looks like a line end

// A row ends its line when it ends with CR or holds at least kLineLimit characters.
bool EndsLine(const TMemoRow* r) {
    return r->EndsWithCR() || r->Length >= kLineLimit;
}
}  // namespace

std::vector<int32_t> WrapCuts(const char* t, int32_t n, bool hasTab, int32_t width, const TTabStops& tabs) {
    std::vector<int32_t> cuts;
    // Widths below 1 become 1, and those above 2047 become 2047.
    width = std::clamp<int32_t>(width, 1, kMaxWidth);
    int32_t body = n > 0 && t[n - 1] == '\r' ? n - 1 : n;  // the CR takes no column
    int32_t pos = 0;
    while (pos < n) {
        int32_t cut;
        if (hasTab) {
            // With tabs, columns are counted and the row stops one default tab width short of the
            // width. That way a tab at the end cannot run past it. The limit is never below 1.
            int32_t limit = std::max<int32_t>(width - tabs.Default, 1);
            int32_t col = 0, i = pos;
            while (i < body && col < limit)
                col = t[i++] == '\t' ? tabs.Next(col) : col + 1;
            if (i >= body) {
                cut = n;
            } else {
                cut = i;
                // Backs up to just after the last blank or control character in the row; if there
                // is none, the row is cut hard at i.
                for (int32_t p = i - 1; p >= pos; --p)
                    if (uint8_t(t[p]) <= 32) {
                        cut = p + 1;
                        break;
                    }
            }
        } else if (body - pos > width) {
            cut = pos + width;
            for (int32_t p = pos + width; p > pos; --p)
                if (uint8_t(t[p]) <= 32) {
                    cut = p + 1;
                    // A blank just past the width may end the row; blanks after the cut are taken
                    // into it, up to kMaxWidth, so the next row does not start with them.
                    while (cut < n && uint8_t(t[cut]) < 33 && cut - pos < kMaxWidth)
                        ++cut;
                    break;
                }
        } else {
            cut = n;
        }
        // Every row takes at least one character, so the loop always moves forward.
        cut = std::max(cut, pos + 1);
        cuts.push_back(cut - pos);
        pos = cut;
    }
    return cuts;
}

bool Rewrap(TTextStore& store, TMemoRow* from, TMemoRow* to, const TWrapSettings& s) {
    // An empty store has nothing to wrap and reports no change.
    if (!store.FirstRow()) return false;
    int32_t countBefore = store.RowCount();
    if (!from) from = store.FirstRow();
    if (!to) to = store.LastRow();
    // Cutting must start where the line starts, so this goes back over the wrapped continuation
    // rows.
    while (from->Prev && !EndsLine(from->Prev))
        from = from->Prev;
    // The character offset of the current line, passed to ReplaceRows and moved forward by each
    // line.
    int32_t start = store.RowStart(from);

    TMemoRow* row = from;
    bool passedTo = false;
    std::string text;
    std::vector<uint8_t> attrs;
    std::vector<TTextStore::TRowPiece> pieces;
    TMemoRow* lastNew = nullptr;
    while (row) {
        // Gather one line (at most about two rows' worth of characters, so that a
        // joined row always fits a row's 16-bit length).
        TMemoRow* first = row;
        TMemoRow* last = row;
        text.clear();
        attrs.clear();
        // Attributes are gathered only when the first row has them; rows without them add zeros.
        bool withAttrs = first->Attrs != nullptr, hasTab = false;
        int32_t oldRows = 0;
        for (TMemoRow* r = first;; r = r->Next) {
            text.append(r->Text, r->Length);
            if (withAttrs) {
                if (r->Attrs)
                    attrs.insert(attrs.end(), r->Attrs, r->Attrs + r->Length);
                else
                    attrs.insert(attrs.end(), r->Length, 0);
            }
            hasTab |= (r->Flags & rfHasTab) != 0;
            ++oldRows;
            passedTo |= r == to;
            last = r;
            if (EndsLine(r) || !r->Next || int32_t(text.size()) >= TTextStore::kMaxRow) break;
        }
        TMemoRow* after = last->Next;
        int32_t n = int32_t(text.size());
        // False when this pass goes on with a capped line, so its first piece stays a
        // continuation.
        bool lineStart = !first->Prev || EndsLine(first->Prev);
        bool capped = !EndsLine(last) && last->Next;  // cut off by size inside a long line

        std::vector<int32_t> cuts;
        // For example, with the override set holding the line's first character, the line is not
        // word-wrapped and falls back to fixed pieces.
        bool wrap = s.WordWrap && !(s.UseOverride && n > 0 && s.Override.Contains(text[0]));
        if (wrap) {
            cuts = WrapCuts(text.data(), n, hasTab, s.Width, s.Tabs);
        } else {
            // Unwrapped lines are split only at kMaxRow, so 2.5 times kMaxRow characters gives
            // three pieces.
            for (int32_t p = 0; p < n; p += TTextStore::kMaxRow)
                cuts.push_back(std::min(n - p, TTextStore::kMaxRow));
        }
        // Unchanged when the rows already have these lengths and marks.
        bool same = int32_t(cuts.size()) == oldRows;
        if (same) {
            TMemoRow* r = first;
            for (size_t i = 0; same && i < cuts.size(); ++i, r = r->Next)
                same = r->Length == cuts[i] && ((r->Marks & kMarkWrapped) != 0) == (wrap && (i > 0 || !lineStart));
        }
        if (!same) {
            pieces.clear();
            // Only the first row of a line keeps its marks, Marks2 and RowBack, with kMarkWrapped
            // cleared. The rows after it get kMarkWrapped when wrapping, with Marks2 0 and RowBack
            // -1.
            uint16_t marks = uint16_t(first->Marks & ~kMarkWrapped);
            int32_t at = 0;
            for (size_t i = 0; i < cuts.size(); ++i) {
                // rfHasTab is set again for each new row by searching only its own characters.
                bool tab = hasTab && std::memchr(text.data() + at, '\t', size_t(cuts[i])) != nullptr;
                uint32_t flags = rfRepaint | rfChanged | (tab ? uint32_t(rfHasTab) : 0u);
                if (i == 0 && lineStart)
                    pieces.push_back({cuts[i], marks, first->Marks2, first->RowBack, first->RowText, flags});
                else
                    pieces.push_back({cuts[i], uint16_t(wrap ? kMarkWrapped : 0), 0, -1, first->RowText, flags});
                at += cuts[i];
            }
            lastNew = store.ReplaceRows(first, last, start, text, withAttrs ? attrs.data() : nullptr, pieces);
        } else {
            lastNew = last;
        }
        // The last piece of a capped chunk may be partial, so cutting starts again from it
        // together with the rows after it. For example, with n 5000 and a last piece of 300, start
        // moves by 4700.
        if (capped && cuts.size() >= 2 && lastNew && !lastNew->EndsWithCR()) {
            // The line goes on: its last piece is cut again together with what follows.
            start += n - lastNew->Length;
            row = lastNew;
        } else {
            start += n;
            row = after;
        }
        bool lineEnded = !lastNew || EndsLine(lastNew) || !row;
        // Unchanged rows past to mean the lines after them need no new cuts.
        if (passedTo && (lineEnded || same)) break;
    }
    store.SettleLongest();
    bool changed = store.RowCount() != countBefore;
    // A changed row count moves the rows below, so the next VisibleRows+1 rows are flagged to be
    // drawn again.
    if (changed && row) {
        int k = s.VisibleRows + 1;
        for (TMemoRow* r = row; r && k > 0; r = r->Next, --k)
            r->Flags |= rfChanged;
    }
    return changed;
}
