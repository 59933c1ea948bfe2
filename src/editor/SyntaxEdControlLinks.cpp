// The editor control's mouse over its text: hyperlink-styled text (click and hover),
// and dragging the right-margin and wrap-column lines.
#include <algorithm>
#include <cstdlib>

#include "editor/SyntaxEdControl.h"
#include "forms/Screen.h"

namespace {
// Casting through short keeps coordinates negative when the captured mouse is left of or above the
// window.
int XOf(LPARAM lp) {
    return int(short(LOWORD(lp)));
}
int YOf(LPARAM lp) {
    return int(short(HIWORD(lp)));
}
}  // namespace

// Does nothing without a row or an active parser; otherwise marks the row as the first changed one
// and flags it rfContinue, so Highlight rescans from there.
void TCodeMemo::HighlightFrom(TMemoRow* row) {
    TCustomCodeMemoParser* p = Parser(activeParser_);
    if (!row || !p) return;
    store_.SetFirstChanged(row);
    row->Flags |= rfContinue;
    Highlight();
}

// True if any style is a hotspot; LinkAt checks this first, so without link styles no hit test
// runs.
bool TCodeMemo::HyperlinksOn() const {
    for (const TCodeMemoStyle& s : styles_)
        if (s.Hotspot) return true;
    return false;
}

// ---- hyperlinks ----------------------------------------------------------------

bool TCodeMemo::LinkAt(int x, int y, int32_t& position, uint8_t& cls) {
    if (!HyperlinksOn() || !(options_ & smoSyntaxHighlight) || !Parser(activeParser_)) return false;
    if (x < geo_.TextLeft() || x >= clientW_ || y < 0 || y >= clientH_) return false;
    // Row index from y: whole rows below the top row, e.g. RowHeight 16, y 40, TopIndex 10 gives
    // row 12; the max guards against a zero height.
    int32_t idx = store_.TopIndex() + y / std::max(geo_.RowHeight, 1);
    if (idx >= store_.RowCount()) return false;
    int32_t start = 0;
    TMemoRow* row = store_.RowByIndex(idx, &start);
    if (!row) return false;
    // The character cell under the mouse, not the nearer character edge.
    int32_t column = (x - geo_.TextLeft()) / std::max(geo_.CharWidth, 1) + geo_.LeftColumn;
    int32_t offset = RowOffsetOf(*row, column, tabs_);
    int32_t textEnd = row->Length - (row->EndsWithCR() ? 1 : 0);
    // Past the row's text (a trailing CR excluded), or at or beyond the column where that text
    // ends after tab expansion, there is no link.
    if (offset >= textEnd || RowColumnOf(*row, textEnd, tabs_) <= column) return false;
    // Attributes that are missing or marked stale by rfContinue are brought up to date before they
    // are read.
    if (!row->Attrs || (row->Flags & rfContinue)) highlighter_.RunFrom(row, Parser(activeParser_), this);
    if (!row->Attrs) return false;
    cls = row->Attrs[offset];
    // A character class maps to a style through map_; only hotspot styles count as links.
    if (!styles_[map_[cls]].Hotspot) return false;
    position = start + offset;
    return true;
}

// Widens the run of class cls around position in both directions, crossing row boundaries, and
// returns its text.
std::string TCodeMemo::LinkText(int32_t position, uint8_t cls) {
    int32_t idx = 0, start = 0;
    TMemoRow* row = store_.FindRow(position, &idx, &start);
    if (!row) return {};
    auto classAt = [&](TMemoRow* r, int32_t i) { return r->Attrs ? r->Attrs[i] : uint8_t(0); };
    // Back to the run's first character, across rows.
    TMemoRow* r = row;
    int32_t rs = start, i = position - start;
    while (true) {
        if (i > 0 && classAt(r, i - 1) == cls) {
            --i;
        } else if (i == 0 && r->Prev && r->Prev->Length > 0 && classAt(r->Prev, r->Prev->Length - 1) == cls) {
            r = r->Prev;
            rs -= r->Length;
            i = r->Length - 1;
        } else {
            break;
        }
    }
    int32_t from = rs + i;
    // On to its end.
    r = row;
    rs = start;
    i = position - start;
    while (true) {
        if (i < r->Length && classAt(r, i) == cls) {
            ++i;
        } else if (i == r->Length && r->Next) {
            rs += r->Length;
            r = r->Next;
            i = 0;
            if (!r->Attrs) highlighter_.RunFrom(r, Parser(activeParser_), this);
        } else {
            break;
        }
    }
    // rs + i is one past the run's last character, so the end is exclusive.
    return store_.GetText(from, rs + i);
}

// ---- the margin lines ------------------------------------------------------------

// A press this close to a margin line (in pixels, either side) takes the line; further
// off, even inside the line's column, it places the caret.
static constexpr int kMarginGrip = 2;

// Returns 1 for the right margin line, 2 for the wrap column line, 0 for neither; the right margin
// wins when both are in reach.
int TCodeMemo::MarginLineAt(int x, int y) {
    if (x < geo_.TextLeft() || x >= clientW_ || y < 0 || y >= clientH_) return 0;
    auto onLine = [&](int32_t column) {
        const int lineX = geo_.XOfColumn(column);
        return lineX >= 0 && std::abs(x - lineX) <= kMarginGrip;
    };
    int which = 0, column = 0;
    if ((options_ & smoShowRMargin) && onLine(rightMargin_))
        which = 1, column = rightMargin_;
    else if (WordWrap() && (options_ & smoShowWrapColumn) && wrapAtColumn_ > 0 && onLine(wrapAtColumn_))
        which = 2, column = wrapAtColumn_;
    if (!which) return 0;
    // Only where the row under the mouse stops short of the line.
    int32_t idx = store_.TopIndex() + y / std::max(geo_.RowHeight, 1);
    if (idx < store_.RowCount()) {
        TMemoRow* row = store_.RowByIndex(idx);
        // Where the row's text reaches the line's column, the press belongs to the text, so 0.
        if (row && RowColumnOf(*row, row->Length - (row->EndsWithCR() ? 1 : 0), tabs_) >= column) return 0;
    }
    return which;
}

// R2_NOT inverts pixels, so drawing at the same X twice erases the line; a negative marginDragX_
// means nothing is drawn.
void TCodeMemo::InvertMarginLine() {
    if (marginDragX_ < 0 || !HandleAllocated()) return;
    HDC dc = GetDC(Handle());
    int old = SetROP2(dc, R2_NOT);
    HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, marginDragX_, 0, nullptr);
    LineTo(dc, marginDragX_, clientH_);
    SelectObject(dc, pen);
    SetROP2(dc, old);
    ReleaseDC(Handle(), dc);
}

void TCodeMemo::MoveMarginLine(int x) {
    InvertMarginLine();
    // Erases the old line, then draws the new one; left of the text the column is -1.
    int32_t column = x < geo_.TextLeft() ? -1 : geo_.ColumnAtX(x);  // the nearer character edge
    marginDragColumn_ = column;
    bool shown = column >= geo_.LeftColumn && column < geo_.LeftColumn + visibleCols_;
    // Off-screen columns get X -1, so no line is drawn for them.
    marginDragX_ = shown ? geo_.XOfColumn(column) : -1;
    InvertMarginLine();
}

// ---- messages ----------------------------------------------------------------------

bool TCodeMemo::HandleLinkAndMarginMouse(TMessage& m) {
    // True means the message was taken here; false leaves it to the control's other handling.
    switch (m.Msg) {
        case WM_SETCURSOR: {
            if (HWND(m.WParam) != Handle() || LOWORD(m.LParam) != HTCLIENT) return false;
            const POINT pt = MouseInClient();
            int32_t pos;
            uint8_t cls;
            if (marginDrag_ || (!selecting_ && MarginLineAt(pt.x, pt.y)))
                SetCursor(CursorHandle(crHSplit));
            else if (!selecting_ && LinkAt(pt.x, pt.y, pos, cls))
                SetCursor(CursorHandle(HyperCursor));
            else
                return false;
            m.Result = TRUE;
            return true;
        }
        case WM_LBUTTONDOWN: {
            if (!IsWindowEnabled(Handle()) || !IsWindowVisible(Handle())) return false;
            int x = XOf(m.LParam), y = YOf(m.LParam);
            int32_t pos;
            uint8_t cls;
            // A Shift press skips margins and links so it can extend the selection.
            if (int which = (m.WParam & MK_SHIFT) ? 0 : MarginLineAt(x, y)) {
                TCustomControl::WndProc(m);
                if (!Focused()) SetFocus();
                marginDrag_ = which;
                // With X at -1 the first InvertMarginLine in MoveMarginLine has nothing to erase.
                marginDragX_ = -1;
                SetCapture(Handle());
                MoveMarginLine(x);
            } else if (!(m.WParam & MK_SHIFT) && LinkAt(x, y, pos, cls)) {
                TCustomControl::WndProc(m);
                if (!Focused()) SetFocus();
                // The caret goes to the clicked character; the handler gets the whole run's text
                // and class.
                Select(pos, pos);
                std::string text = LinkText(pos, cls);
                if (OnHyperlinkClick) OnHyperlinkClick(this, text, cls);
            } else {
                return false;
            }
            m.Result = 0;
            return true;
        }
        case WM_MOUSEMOVE: {
            int x = XOf(m.LParam), y = YOf(m.LParam);
            if (marginDrag_) {
                TCustomControl::WndProc(m);
                ScrollTowardsMouse();
                MoveMarginLine(x);
                return true;
            }
            int32_t pos;
            uint8_t cls;
            // Hover reports only with no button held and no selection in progress; false lets
            // normal move handling go on.
            if (!selecting_ && !(m.WParam & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON)) && OnHyperlinkHover &&
                LinkAt(x, y, pos, cls))
                OnHyperlinkHover(this);
            return false;
        }
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
            // Losing capture to another window ends the drag without applying it; capture moving
            // to this window itself is ignored.
            if (!marginDrag_ || (m.Msg == WM_CAPTURECHANGED && HWND(m.LParam) == Handle())) return false;
            {
                int which = marginDrag_;
                marginDrag_ = 0;
                // The inverted line is erased before its X is cleared, or it would stay on screen.
                InvertMarginLine();
                marginDragX_ = -1;
                if (m.Msg == WM_LBUTTONUP) {
                    TCustomControl::WndProc(m);
                    if (GetCapture() == Handle()) ReleaseCapture();
                    // A column of 0 or -1 (left of the text) leaves the setting unchanged.
                    if (marginDragColumn_ > 0) {
                        if (which == 1)
                            SetRightMargin(marginDragColumn_);
                        else
                            SetWrapAtColumn(marginDragColumn_);
                    }
                }
                fullRepaint_ = true;
                PaintNow();
            }
            m.Result = 0;
            // Only the button-up counts as taken; a capture change also goes on to other handling.
            return m.Msg == WM_LBUTTONUP;
        default: return false;
    }
}
