// The editor control's drawing: fonts and metrics, DoChange and the highlighting run,
// painting rows in style runs, the gutter, scrolling, the caret, word wrap and printing.
#include <algorithm>
#include <climits>
#include <optional>
#include <cstring>

#include "editor/SyntaxEdControl.h"
#include "forms/Printer.h"
#include "rtl/DateTime.h"
#include "rtl/Format.h"

// Colours and font set on a DC only when they differ from the last ones set; one for
// all the rows of a paint.
struct TEdDcState {
    HDC dc;
    // CLR_INVALID matches no real colour, so the first Set always sets both colours.
    COLORREF fg = CLR_INVALID, bg = CLR_INVALID;
    HFONT font = nullptr;
    // The font the DC had before the first Set. Only the first replacement is recorded, and the
    // destructor selects it back.
    HGDIOBJ oldFont = nullptr;
    // An opaque background lets each text call paint the background of its own cells.
    explicit TEdDcState(HDC d) : dc(d) { SetBkMode(dc, OPAQUE); }
    ~TEdDcState() {
        if (oldFont) SelectObject(dc, oldFont);
    }
    // The state is not copyable, so the old font is selected back only once.
    TEdDcState(const TEdDcState&) = delete;
    TEdDcState& operator=(const TEdDcState&) = delete;
    void Set(HFONT f, COLORREF text, COLORREF back) {
        // A null font keeps the one already selected. A call whose font and colours match the last
        // ones makes no GDI call.
        if (f && f != font) {
            HGDIOBJ old = SelectObject(dc, f);
            if (!oldFont) oldFont = old;
            font = f;
        }
        if (text != fg) SetTextColor(dc, fg = text);
        if (back != bg) SetBkColor(dc, bg = back);
    }
};

namespace {
COLORREF Rgb(TColor c) {
    return ColorToRGB(c);
}

void Fill(HDC dc, const RECT& r, COLORREF c) {
    // Empty or inverted rectangles are skipped. ExtTextOut with ETO_OPAQUE and no characters fills
    // the rectangle with the background colour. The old colour is set back, so TEdDcState's record
    // of the background stays true.
    if (r.right <= r.left || r.bottom <= r.top) return;
    COLORREF old = SetBkColor(dc, c);
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    SetBkColor(dc, old);
}

void VLine(HDC dc, int x, int y1, int y2, COLORREF c, int style) {
    // A pen is made and deleted on each call. The transparent background mode keeps the gaps of a
    // dotted pen unfilled.
    HPEN pen = CreatePen(style, 1, c);
    HGDIOBJ old = SelectObject(dc, pen);
    int bk = SetBkMode(dc, TRANSPARENT);
    MoveToEx(dc, x, y1, nullptr);
    LineTo(dc, x, y2);
    SetBkMode(dc, bk);
    SelectObject(dc, old);
    DeleteObject(pen);
}
}  // namespace

// ---- fonts -----------------------------------------------------------------

HFONT TCodeMemo::MakeFont(const std::string& name, int size, unsigned bits, HDC dc) {
    LOGFONTA lf{};
    // A negative height asks for the character height, converted from points with the DC's
    // vertical resolution. At 96 dpi, 10 points gives MulDiv(10, 96, 72) = 13, so the height is
    // -13.
    lf.lfHeight = -MulDiv(size, GetDeviceCaps(dc, LOGPIXELSY), 72);
    // Bits 1, 2, 4 and 8 of bits choose bold, italic, underline and strike-out. A weight of 0
    // leaves the default weight.
    lf.lfWeight = (bits & 1) ? FW_BOLD : 0;
    lf.lfItalic = (bits & 2) ? 1 : 0;
    lf.lfUnderline = (bits & 4) ? 1 : 0;
    lf.lfStrikeOut = (bits & 8) ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    // lf was zeroed, so the face name stays terminated even when it is cut at LF_FACESIZE - 1
    // characters.
    std::strncpy(lf.lfFaceName, name.c_str(), LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

void TCodeMemo::DeleteStyleFonts() {
    for (HFONT& f : styleFonts_)
        if (f) {
            DeleteObject(f);
            f = nullptr;
        }
    // The styles' copies of the handles are cleared too, so none of them refers to a deleted font.
    for (TCodeMemoStyle& s : styles_)
        s.Font = 0;
}

// The advance every character of the code page has in the font selected into dc, or
// -1 when they differ (or a character may take two bytes).
static int CommonAdvance(HDC dc) {
    CPINFO cp{};
    // A code page with multibyte characters gives -1 at once.
    if (!GetCPInfo(CP_ACP, &cp) || cp.MaxCharSize != 1) return -1;
    INT widths[256];
    if (!GetCharWidth32A(dc, 0, 255, widths)) return -1;
    // Drawing compares the result with CharWidth; a match lets a run be drawn without
    // per-character positions.
    return std::all_of(widths, widths + 256, [&](INT w) { return w == widths[0]; }) ? widths[0] : -1;
}

void TCodeMemo::MakeStyleFonts() {
    // Fonts are made for the screen. Style 0 always gets one, the other styles only when InUse.
    DeleteStyleFonts();
    HDC dc = GetDC(nullptr);
    styleFonts_[0] = MakeFont(Font.Name(), Font.Size(), styles_[0].FontBits, dc);
    for (int i = 1; i < 256; ++i)
        if (styles_[i].InUse) styleFonts_[i] = MakeFont(Font.Name(), Font.Size(), styles_[i].FontBits, dc);
    // Each style font is selected into the screen DC in turn to be measured, so the DC's own font
    // is saved and selected back before the DC is released.
    HGDIOBJ old = GetCurrentObject(dc, OBJ_FONT);
    for (int i = 0; i < 256; ++i) {
        // -1 marks a style without a font, or one whose widths differ; such styles are drawn with
        // explicit positions.
        fontAdvance_[i] = -1;
        if (styleFonts_[i]) {
            SelectObject(dc, styleFonts_[i]);
            fontAdvance_[i] = CommonAdvance(dc);
        }
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    for (int i = 0; i < 256; ++i)
        styles_[i].Font = uint32_t(uintptr_t(styleFonts_[i]));
}

void TCodeMemo::MeasureFont(HDC dc, bool printing) {
    // Temporary plain and italic fonts are made on dc, measured and deleted again.
    HFONT plain = MakeFont(Font.Name(), Font.Size(), 0, dc);
    HFONT italic = MakeFont(Font.Name(), Font.Size(), 2, dc);
    HGDIOBJ old = SelectObject(dc, plain);
    SIZE sz{};
    GetTextExtentPoint32A(dc, "WW", 2, &sz);
    SelectObject(dc, italic);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    DeleteObject(plain);
    DeleteObject(italic);
    // CharWidth is half the extent of "WW", so a 16-pixel "WW" gives 8. RowHeight is the italic
    // font's height plus its external leading. The values 7 and 17 are used when a measure comes
    // out as zero or less.
    geo_.CharWidth = sz.cx / 2 > 0 ? sz.cx / 2 : 7;
    geo_.RowHeight = tm.tmHeight + tm.tmExternalLeading > 0 ? tm.tmHeight + tm.tmExternalLeading : 17;
    // When printing, only geo_ and advance_ change, and DrawPrintPage puts both back afterwards.
    // The visible size and the parser keep the screen's values.
    if (!printing) {
        measured_ = true;
        if (HandleAllocated()) {
            RECT r = ClientRect();
            visibleCols_ = std::max(0, (int(r.right) - geo_.TextLeft()) / geo_.CharWidth);
            visibleRows_ = std::max(0, int(r.bottom) / geo_.RowHeight);
        }
        store_.VisibleRows = visibleRows_;
        // The parser learns the font only when its name or size changed.
        TCustomCodeMemoParser* p = Parser(activeParser_);
        if (p && (Font.Name() != lastFontName_ || Font.Size() != lastFontSize_)) {
            lastFontName_ = Font.Name();
            lastFontSize_ = Font.Size();
            if (!p->FixedFont) {
                p->SetFontName(Font.Name());
                p->SetFontSize(Font.Size());
            }
            p->AddClient(this);
        }
    }
    // advance_ holds one CharWidth per character, with at least 500 entries and 8 more than the
    // visible columns. Passed to ExtTextOut, it places every character in its column whatever the
    // font's own widths.
    advance_.assign(size_t(std::max(visibleCols_ + 8, 500)), geo_.CharWidth);
}

void TCodeMemo::FontChanged() {
    TCustomControl::FontChanged();
    DoFontChange();
}

void TCodeMemo::DoFontChange() {
    // A nested call made while one is running returns at once.
    if (inFontChange_) return;
    inFontChange_ = true;
    try {
        TCustomCodeMemoParser* p = Parser(activeParser_);
        // This must be read before MeasureFont, which records the new name and size in
        // lastFontName_ and lastFontSize_; afterwards the comparison would find no change.
        bool changed = Font.Name() != lastFontName_ || Font.Size() != lastFontSize_;
        MakeStyleFonts();
        // Without a window only the fonts are rebuilt; measuring and repainting wait for a handle.
        if (HandleAllocated()) {
            HDC dc = GetDC(Handle());
            MeasureFont(dc, false);  // passes a changed font to the parser
            ReleaseDC(Handle(), dc);
            OnSize();
            MarkAllRows(rfRepaint);
            // Every editor using the parser takes the new font; without a change (or
            // a parser) only this one re-applies.
            if (p && changed && !p->FixedFont)
                p->RefreshClients();
            else
                Msg(SEM_APPLYPARSER, 2);
            if (WordWrap()) RewrapAll();
            ScrollIntoView(store_.Caret());
            fullRepaint_ = true;
            PaintNow();
            RequestChange(dcRecalc);
        }
    } catch (...) {
        // The guard is cleared on the way out, whether or not an exception was raised.
        inFontChange_ = false;
        throw;
    }
    inFontChange_ = false;
}

void TCodeMemo::DiscardAttributes() {
    // Every row loses its attributes and is flagged changed. Making the first row the first
    // changed one lets the next highlighting pass start from the top.
    for (TMemoRow* r = store_.FirstRow(); r; r = r->Next) {
        r->DiscardAttrs();
        r->Flags |= rfChanged;
    }
    store_.SetFirstChanged(store_.FirstRow());
}

void TCodeMemo::MarkAllRows(uint32_t flags) {
    for (TMemoRow* r = store_.FirstRow(); r; r = r->Next)
        r->Flags |= flags;
    fullRepaint_ = true;
}

// ---- change and highlighting -----------------------------------------------

void TCodeMemo::Highlight() {
    if (TCustomCodeMemoParser* p = Parser(activeParser_)) highlighter_.Run(p, this);
}

// Runs from the first row with the extra true flag. Printing and rich copies call it so that every
// row carries attributes.
void TCodeMemo::HighlightAll() {
    TCustomCodeMemoParser* p = Parser(activeParser_);
    if (p && store_.FirstRow()) highlighter_.RunFrom(store_.FirstRow(), p, this, true);
}

void TCodeMemo::DoChange() {
    // Nothing happens while the control is locked, loading or being destroyed, or with redrawing
    // off. The requests and the first changed row then stay as they are until a later call.
    if (locked_ || loading_ || IsLoading() || IsDestroying() || !redraw_) return;
    if (store_.FirstChanged()) Highlight();
    // The requests are taken and cleared before OnChange runs, so a change made inside the handler
    // starts a fresh set. OnChange fires only when some request was made.
    unsigned request = changeRequest_;
    changeRequest_ = 0;
    store_.SetFirstChanged(nullptr);
    if (OnChange && request) OnChange(this);
}

// ---- word wrap -------------------------------------------------------------

TWrapSettings TCodeMemo::WrapSettings() const {
    TWrapSettings s;
    s.WordWrap = WordWrap();
    s.UseOverride = (options_ & smoWrapOverride) != 0;
    s.Override = wrapOverride_;
    s.Width = WrapWidthFor(wrapAtColumn_, visibleCols_);
    s.Tabs = tabs_;
    s.VisibleRows = visibleRows_;
    return s;
}

void TCodeMemo::Rewrap(TMemoRow* from, TMemoRow* to) {
    // A full repaint is asked for only when ::Rewrap reports that rows changed.
    if (::Rewrap(store_, from, to, WrapSettings())) fullRepaint_ = true;
}

void TCodeMemo::RewrapAll() {
    if (!store_.FirstRow()) return;
    ::Rewrap(store_, nullptr, nullptr, WrapSettings());
    // After a rewrap of all rows (null bounds), the top row is found again, every row is flagged
    // for repainting and the scroll ranges are refreshed, since both the rows and their count may
    // have changed.
    store_.RefindTop();
    MarkAllRows(rfRepaint);
    UpdateScrollRanges();
}

void TCodeMemo::OnSize() {
    // Nothing is done without a window, or while loading or being destroyed.
    if (!HandleAllocated() || loading_ || IsLoading() || IsDestroying()) return;
    RECT r = ClientRect();
    int oldW = clientW_;
    // Before the font has been measured, 80 columns by 40 rows are assumed.
    if (!measured_) {
        visibleCols_ = 80;
        visibleRows_ = 40;
    } else {
        visibleCols_ = std::max(0, (int(r.right) - geo_.TextLeft()) / geo_.CharWidth);
        visibleRows_ = std::max(0, int(r.bottom) / geo_.RowHeight);
    }
    store_.VisibleRows = visibleRows_;
    // advance_ only grows here, to 8 entries more than the visible columns.
    if (advance_.size() < size_t(visibleCols_ + 8)) advance_.assign(size_t(visibleCols_ + 8), geo_.CharWidth);
    clientW_ = r.right;
    clientH_ = r.bottom;
    // Only wrapping at the window's width (wrapAtColumn_ 0) depends on the width, so only then
    // does a width change rewrap. A change of height alone does not rewrap.
    if (WordWrap() && wrapAtColumn_ == 0 && oldW != clientW_) {
        RewrapAll();
        // Windows repaints only what a resize uncovered; the rows all moved.
        InvalidateRect(Handle(), nullptr, FALSE);
    }
    MarkAllRows(rfRepaint);
    RequestChange(dcRecalc);
}

// ---- scrolling -------------------------------------------------------------

void TCodeMemo::UpdateScrollRanges() {
    // Nothing is set while the control is locked, has redrawing off, has no window or parent, is
    // printing, loading or being destroyed.
    if (locked_ || !redraw_ || !HandleAllocated() || !Parent() || printing_ || loading_ || IsLoading() ||
        IsDestroying())
        return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    // Set only when changed: a scroll bar redraws itself on every call (several ms
    // under Wine's themes). The ranges move in steps, 16 columns and an eighth of a
    // page of rows, so that typing in the longest row, or a line end typed and taken
    // back, leaves them as they are.
    const int cols = IsWindowVisible(Handle()) ? visibleCols_ : 0;
    // Each bar is kept as {max, page, position}, and the previous max goes to StableScrollMax so
    // that it can stay put. With 40 visible rows the vertical step is 5 rows; with fewer than 8
    // rows it is 1.
    int h[3] = {StableScrollMax(lastHScroll_[0], store_.LongestLength(), cols, 16), cols, geo_.LeftColumn};
    int v[3] = {StableScrollMax(lastVScroll_[0], store_.RowCount(), visibleRows_, std::max(visibleRows_ / 8, 1)),
                visibleRows_, store_.TopIndex()};
    if (std::memcmp(h, lastHScroll_, sizeof h) != 0) {
        si.nMax = h[0];
        si.nPage = UINT(h[1]);
        si.nPos = h[2];
        SetScrollInfo(Handle(), SB_HORZ, &si, TRUE);
        std::memcpy(lastHScroll_, h, sizeof h);
    }
    if (std::memcmp(v, lastVScroll_, sizeof v) != 0) {
        si.nMax = v[0];
        si.nPage = UINT(v[1]);
        si.nPos = v[2];
        SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
        std::memcpy(lastVScroll_, v, sizeof v);
    }
    LONG style = GetWindowLongA(Handle(), GWL_STYLE);
    bool hs = (style & WS_HSCROLL) != 0, vs = (style & WS_VSCROLL) != 0;
    // A scroll bar that has just appeared takes room from the client area, so everything is drawn
    // again.
    if ((hs && !hadHScroll_) || (vs && !hadVScroll_)) fullRepaint_ = true;
    hadHScroll_ = hs;
    hadVScroll_ = vs;
}

void TCodeMemo::ScrollTo(int32_t column, int32_t row, bool repaint) {
    // Both values are clamped to the text. With 120 rows a request for row 500 gives 119, and an
    // empty text gives 0 for both.
    column = std::clamp<int32_t>(column, 0, std::max(store_.LongestLength() - 1, 0));
    row = std::clamp<int32_t>(row, 0, std::max(store_.RowCount() - 1, 0));
    // The top index is set only when it changes or is not known; RefindTop runs either way.
    if (row != store_.TopIndex() || !store_.TopKnown()) store_.SetTopIndex(row);
    store_.RefindTop();
    geo_.LeftColumn = column;
    RequestChange(dcScroll);
    // Without repaint only the scroll request is recorded, and the caller must draw. With it the
    // change is reported, the rows are drawn and the bars updated.
    if (repaint) {
        fullRepaint_ = true;
        DoChange();
        PaintNow();
        UpdateScrollRanges();
    }
}

void TCodeMemo::OnScroll(bool vertical, int code, int thumb) {
    int32_t pos = vertical ? store_.TopIndex() : geo_.LeftColumn;
    // A page is at least one row or column, so paging still moves the view when nothing is
    // visible.
    int32_t page = vertical ? std::max(visibleRows_, 1) : std::max(visibleCols_, 1);
    int32_t end = vertical ? store_.RowCount() : store_.LongestLength();
    switch (code) {
        case SB_LINEUP: --pos; break;
        case SB_LINEDOWN: ++pos; break;
        case SB_PAGEUP: pos -= page; break;
        case SB_PAGEDOWN: pos += page; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: {
            SCROLLINFO si{};
            si.cbSize = sizeof si;
            si.fMask = SIF_TRACKPOS;
            // The message carries 16 bits; the bar's own track position all 32, but it
            // belongs to this message only when a thumb drag sent it (the low bits agree).
            pos = thumb;
            // Dragging to row 70000 sends 4464 (70000 & 0xFFFF). The bar's track position, 70000,
            // has the same low bits and is used instead.
            if (GetScrollInfo(Handle(), vertical ? SB_VERT : SB_HORZ, &si) && (si.nTrackPos & 0xFFFF) == thumb)
                pos = si.nTrackPos;
            break;
        }
        case SB_TOP: pos = 0; break;
        // The end is one past the last row or column, and ScrollTo clamps it.
        case SB_BOTTOM: pos = end; break;
        // Other codes, such as SB_ENDSCROLL, leave the view alone.
        default: return;
    }
    if (vertical)
        ScrollTo(geo_.LeftColumn, pos);
    else
        ScrollTo(pos, store_.TopIndex());
}

void TCodeMemo::ScrollIntoView(int32_t position) {
    // With no rows the view goes back to the origin.
    if (store_.RowCount() == 0) {
        if (geo_.LeftColumn != 0 || store_.TopIndex() != 0) {
            geo_.LeftColumn = 0;
            store_.SetTopIndex(0);
            fullRepaint_ = true;
        }
        return;
    }
    int32_t idx = 0, start = 0;
    TMemoRow* r = store_.FindRow(std::clamp(position, 0, store_.TextLength()), &idx, &start);
    // The column is the position's display column, with tabs expanded; past the last row it is 0.
    int32_t col = (r && idx < store_.RowCount()) ? RowColumnOf(*r, position - start, tabs_) : 0;
    int32_t top = store_.TopIndex(), left = geo_.LeftColumn;
    // The row is kept two rows clear of the bottom. With 20 visible rows and top 5, row 30 is 25
    // rows down, more than 18, so the top becomes 12.
    int32_t rows = std::max(visibleRows_ - 2, 0);
    if (idx < top)
        top = idx;
    else if (idx - top > rows)
        top = std::min(idx - rows, store_.RowCount() - 1);
    // Columns move in steps of 8, leaving 8 columns of slack. With 80 visible columns, left 0 and
    // column 100, left climbs to 32, the first value for which 100 <= left + 72.
    int32_t cols = std::max(visibleCols_ - 8, 1);
    while (col < left)
        left = std::max(left - 8, 0);
    while (col > left + cols)
        left += 8;
    // When the view already shows the position, nothing is redrawn or updated.
    if (top != store_.TopIndex() || left != geo_.LeftColumn) {
        if (top != store_.TopIndex()) store_.SetTopIndex(top);
        store_.RefindTop();
        geo_.LeftColumn = left;
        RequestChange(dcScroll);
        fullRepaint_ = true;
        UpdateScrollRanges();
    }
}

POINT TCodeMemo::PosToPoint(int32_t position) {
    int32_t idx = 0, start = 0;
    TMemoRow* r = store_.FindRow(std::clamp(position, 0, store_.TextLength()), &idx, &start);
    int32_t top = store_.TopIndex();
    // Rows above the top give (-1, -1). Rows below the visible area get a y past the client
    // height, which callers check.
    if (idx < top) return POINT{-1, -1};
    // Past the last row the column is 0.
    int32_t col = (r && idx < store_.RowCount()) ? RowColumnOf(*r, position - start, tabs_) : 0;
    return POINT{geo_.XOfColumn(col), (idx - top) * geo_.RowHeight};
}

int32_t TCodeMemo::PointToPos(int x, int y) {
    // Returns -1 for points outside the text area, the gutter included.
    if (x > clientW_ || x < geo_.TextLeft() || y > clientH_ || y < 0) return -1;
    // The row is the top row plus whole rows down: with RowHeight 16 and top 10, y = 40 lands on
    // row 12. A point below the last row gives the end of the text.
    int32_t idx = store_.TopIndex() + y / std::max(geo_.RowHeight, 1);
    if (idx >= store_.RowCount()) return store_.TextLength();
    int32_t start = 0;
    TMemoRow* r = store_.RowByIndex(idx, &start);
    return start + RowOffsetOf(*r, geo_.ColumnAtX(x), tabs_);
}

// ---- painting --------------------------------------------------------------

void TCodeMemo::Paint() {
    HDC dc = Canvas.Handle();
    // Nothing is drawn without a DC, outside painting, without a parent or while the window is
    // hidden.
    if (!dc || !Painting() || !Parent() || !IsWindowVisible(Handle())) return;
    // The focused window's caret is hidden before the rows are drawn, and PlaceCaret shows it
    // again.
    if (GetFocus() == Handle()) HideOwnCaret();
    DrawLines(dc, false);
    PlaceCaret();
    UpdateScrollRanges();
}

void TCodeMemo::PaintNow() {
    if (!HandleAllocated() || !Painting() || !Parent() || !IsWindowVisible(Handle())) return;
    // A key often asks twice (the edit, then the command's end): the second finds nothing
    // to draw and takes no device context and no round of hiding and showing the caret.
    if (RowsToPaint()) {
        HDC dc = GetDC(Handle());
        if (GetFocus() == Handle()) HideOwnCaret();
        DrawLines(dc, false);
        ReleaseDC(Handle(), dc);
    } else {
        // paintedRows_ counts the rows the last paint drew, none in this case.
        paintedRows_ = 0;
    }
    PlaceCaret();
}

bool TCodeMemo::RowsToPaint() const {
    // A full repaint, an unmeasured font, panning, a change in the number of rows or a single-row
    // text each mean drawing. A single row is drawn whenever asked, as DrawLines does.
    if (fullRepaint_ || !measured_ || advance_.empty() || panning_ || store_.RowCount() != paintedRowCount_ ||
        store_.RowCount() == 1)
        return true;
    int y = 0;
    // Otherwise only the rows on screen are checked for a repaint, change or continuation flag.
    for (const TMemoRow* row = store_.TopRow(); row && y < clientH_; row = row->Next, y += geo_.RowHeight)
        if (row->Flags & (rfRepaint | rfChanged | rfContinue)) return true;
    return false;
}

void TCodeMemo::HideOwnCaret() {
    HideCaret(Handle());
    caretShown_ = false;
}

void TCodeMemo::PlaceCaret() {
    bool drop = dropMarker_ && dropPos_ >= 0;  // a drag over the control shows where it drops
    // Without a drop marker, the caret is handled only while the control has the focus.
    if (!HandleAllocated() || (!drop && GetFocus() != Handle())) return;
    POINT pt = PosToPoint(drop ? dropPos_ : store_.Caret());
    if (pt.x >= geo_.TextLeft() && pt.y >= 0 && pt.y < clientH_ && pt.x < clientW_) {
        // In overwrite mode with smoBlockOverwriteCursor the caret is a block one character wide;
        // otherwise it is a 2-pixel bar.
        int caretWidth = Overwrite && (options_ & smoBlockOverwriteCursor) ? geo_.CharWidth : 2;
        // The caret is made again only when its size changes. A caretHeight_ of 0, set on focus
        // changes, forces that.
        if (caretHeight_ != geo_.RowHeight || caretWidth_ != caretWidth) {
            DestroyCaret();
            CreateCaret(Handle(), nullptr, caretWidth, geo_.RowHeight);
            caretHeight_ = geo_.RowHeight;
            caretWidth_ = caretWidth;
            caretShown_ = false;  // a new caret starts hidden
        }
        // Each call is a round trip to the window system: only what changed.
        if (!caretShown_ || pt.x != caretAt_.x || pt.y != caretAt_.y) SetCaretPos(pt.x, pt.y);
        if (!caretShown_) ShowCaret(Handle());
        caretAt_ = pt;
        caretShown_ = true;
    } else if (caretHeight_) {
        DestroyCaret();
        caretHeight_ = 0;
    }
}

// A row's bookmark or wrap glyph and its second marks, over the gutter's background.
void TCodeMemo::DrawGutter(HDC dc, TMemoRow* row, int y) {
    const int rh = geo_.RowHeight;
    unsigned marks = row->Marks;
    // The wrap glyph is dropped from the marks unless smoShowWrapGlyph is set.
    if (!(options_ & smoShowWrapGlyph)) marks &= ~unsigned(kMarkWrapped);
    if (marks) {
        // The highest set bit from 15 down picks the glyph. Bit 12 gives the arrow; any other bit
        // gives a box with its number modulo 10, so bits 3 and 13 both show "3".
        int bit = 15;
        while (!(marks & (1u << bit)))
            --bit;
        if (bit == 12) {  // wrapped continuation: a small hooked arrow
            HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 128));
            HGDIOBJ old = SelectObject(dc, pen);
            int cy = y + rh / 2;
            MoveToEx(dc, 3, y + 2, nullptr);
            LineTo(dc, 3, cy);
            LineTo(dc, 12, cy);
            MoveToEx(dc, 9, cy - 3, nullptr);
            LineTo(dc, 12, cy);
            LineTo(dc, 8, cy + 4);
            SelectObject(dc, old);
            DeleteObject(pen);
        } else {  // a bookmark: its digit on a small box
            RECT box{1, y + 1, 15, y + std::min(rh, 16) - 1};
            Fill(dc, box, RGB(0, 0, 128));
            char digit = char('0' + bit % 10);
            int oldMode = SetBkMode(dc, TRANSPARENT);
            COLORREF oldColor = SetTextColor(dc, RGB(255, 255, 255));
            HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));  // not the text's
            DrawTextA(dc, &digit, 1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            SelectObject(dc, oldFont);
            SetTextColor(dc, oldColor);
            SetBkMode(dc, oldMode);
        }
    }
    // Any second mark, whatever its bits, shows as one small square to the right of the first
    // glyph.
    if (row->Marks2) Fill(dc, RECT{17, y + rh / 2 - 3, 23, y + rh / 2 + 3}, RGB(128, 0, 0));
}

void TCodeMemo::DrawRowText(HDC dc, TMemoRow* row, int32_t rowStart, int y, int left, int32_t firstCol, int32_t cols,
                            bool printing, int32_t selFrom, int32_t selTo) {
    TCustomCodeMemoParser* parser = Parser(activeParser_);
    // On screen, a row without attributes, or flagged to continue highlighting, is highlighted
    // before it is drawn. Printing relies on the HighlightAll that DrawPrintPage runs first.
    if (parser && !printing && (!row->Attrs || (row->Flags & rfContinue))) highlighter_.RunFrom(row, parser, this);
    // display_ receives the row laid out with tabs expanded: its display text, and the display
    // column of each byte offset.
    display_.Layout(*row, tabs_);
    int32_t textEnd = row->Length - (row->EndsWithCR() ? 1 : 0);
    int32_t sc = INT_MAX, ec = INT_MAX;
    // The selection becomes display columns sc and ec, where INT_MAX means it does not start (sc)
    // or end (ec) in the row. A row starting at 100 with 103..200 selected gets sc = Column[3] and
    // ec = INT_MAX.
    if (selFrom < selTo && selTo > rowStart && selFrom < rowStart + row->Length) {
        sc = selFrom <= rowStart ? 0 : display_.Column[size_t(selFrom - rowStart)];
        ec = selTo >= rowStart + textEnd ? INT_MAX : display_.Column[size_t(selTo - rowStart)];
    }
    // Runs are made from firstCol to two columns past the visible width, with the selected columns
    // split out.
    StyleRuns(display_, firstCol, firstCol + cols + 2, sc, ec, runs_);
    bool highlight = (options_ & smoSyntaxHighlight) != 0;
    bool disabled = !Enabled();
    int cw = geo_.CharWidth, rh = geo_.RowHeight;
    int right = printing ? left + cols * cw : clientW_;
    std::optional<TEdDcState> own;
    // Within DrawLines, dcState_ lets all rows share one record of the DC's font and colours. A
    // call on another DC, as in printing, uses its own record.
    if (!dcState_ || dcState_->dc != dc) own.emplace(dc);
    TEdDcState& st = own ? *own : *dcState_;
    int x = left;
    // The colours of a run.
    auto colours = [&](const TStyleRun& run, const TCodeMemoStyle& style, COLORREF& fg, COLORREF& bg) {
        // The order of precedence is: the selection (not when printing); then black on white
        // without highlighting; then the style's colours when the row has no colour of its own
        // (RowBack -1) or when printing; otherwise the row's colours. A disabled control greys
        // every background.
        if (run.Selected && !printing) {
            fg = Rgb(selText_);
            bg = Rgb(selBack_);
        } else if (!highlight) {
            fg = RGB(0, 0, 0);
            bg = RGB(255, 255, 255);
        } else if (row->RowBack == -1 || printing) {
            fg = Rgb(style.Foreground);
            bg = Rgb(style.Background);
        } else {
            fg = Rgb(row->RowText);
            bg = Rgb(row->RowBack);
        }
        if (disabled) bg = RGB(0xC0, 0xC0, 0xC0);
    };
    // Runs that look alike are drawn as one: the same font and colours, or blanks on the
    // same background (a blank shows only its background, unless its font underlines or
    // strikes it out).
    using TGroup = TRunGroup;
    groups_.clear();
    for (const TStyleRun& run : runs_) {
        // Without highlighting every run uses style 0; otherwise map_ turns the run's class into a
        // style index.
        uint8_t idx = highlight ? map_[run.Class] : 0;
        const TCodeMemoStyle& style = styles_[idx];
        COLORREF fg, bg;
        colours(run, style, fg, bg);
        // A style without its own font is drawn with style 0's font and bits.
        const bool own = style.InUse && styleFonts_[idx];
        HFONT font = own ? styleFonts_[idx] : styleFonts_[0];
        // Characters placed one by one only when the font's own advance would not
        // keep them in their columns: a text call given positions costs several times one without.
        const bool spaced = printing || fontAdvance_[own ? idx : 0] != cw;
        const unsigned bits = (own ? style.FontBits : styles_[0].FontBits) & 15;
        // count is cut at the end of the run range, and a run that starts past that end ends the
        // loop.
        int32_t count = std::min(run.Count, cols + 2 - (run.Column - firstCol));
        if (count <= 0) break;
        const char* text = display_.Text.data() + run.Column;
        // A blank run shows only its background, unless its font underlines or strikes out (bits 4
        // and 8).
        const bool blank = !(bits & 12) && std::all_of(text, text + count, [](char c) { return c == ' '; });
        TGroup* g = groups_.empty() ? nullptr : &groups_.back();
        // A run joins the previous group when it continues it, has the same background, and either
        // one side is blank or the font bits and text colour match. With "int" bold, " " plain and
        // "x" plain on one background, the blank joins "int", while "x" starts a new group because
        // its bits differ.
        const bool joins = g && run.Column == g->column + g->count && bg == g->bg &&
                           (blank || g->blank || (bits == g->fontBits && fg == g->fg));
        if (!joins) {
            groups_.push_back({font, bits, fg, bg, blank, spaced, run.Column, count});
            continue;
        }
        if (g->blank && !blank) {  // blanks so far: the group takes the look of its first text
            g->font = font;
            g->fontBits = bits;
            g->fg = fg;
            g->blank = false;
        }
        // Positions are passed for the whole group when any part of it needs them.
        g->spaced = g->spaced || spaced;
        g->count += count;
    }
    // The colour of the row past its text follows the same order as the runs, without the
    // selection.
    COLORREF rest = !highlight                          ? RGB(255, 255, 255)
                    : (row->RowBack != -1 && !printing) ? Rgb(row->RowBack)
                                                        : Rgb(styles_[0].Background);
    if (disabled) rest = RGB(0xC0, 0xC0, 0xC0);
    // A selected line end shows as one selected character after the text.
    const bool lineEndSelected = ec == INT_MAX && sc != INT_MAX && !printing && row->EndsWithCR();
    // The call that draws up to the last character also fills the rest of the row
    // when it has the rest's background.
    // text: the characters to draw from column on (none: the row's own).
    auto draw = [&](const TGroup& g, int32_t column, int32_t count, bool toEnd, const char* text) {
        st.Set(g.font, g.fg, g.bg);
        const int gx = left + (column - firstCol) * cw;
        // advance_ grows to count when it is shorter, each new entry being one CharWidth.
        if (advance_.size() < size_t(count)) advance_.resize(size_t(count), cw);
        // The fill to the right edge comes free with the text call, but only when the rest of the
        // row has the group's background and no selected line end sits between them.
        const bool fills = toEnd && !lineEndSelected && g.bg == rest;
        RECT rc{gx, y, fills ? right : std::min(gx + count * cw, right), y + rh};
        ExtTextOutA(dc, gx, y, ETO_OPAQUE | ETO_CLIPPED, &rc, text ? text : display_.Text.data() + column, UINT(count),
                    g.spaced ? advance_.data() : nullptr);
        // Returns the x where drawing stopped: the right edge after a fill, otherwise the group's
        // end.
        return fills ? right : gx + count * cw;
    };
    // Characters of text_ drawn over what the row shows, without their background.
    auto over = [&](const TGroup& g, int32_t column, int32_t count) {
        st.Set(g.font, g.fg, g.bg);
        const int gx = left + (column - firstCol) * cw;
        if (advance_.size() < size_t(count)) advance_.resize(size_t(count), cw);
        RECT rc{left, y, right, y + rh};
        // The transparent mode draws only the glyphs over the base call's background; opaque mode
        // is set back for the calls that follow.
        SetBkMode(dc, TRANSPARENT);
        ExtTextOutA(dc, gx, y, ETO_CLIPPED, &rc, text_.data(), UINT(count), g.spaced ? advance_.data() : nullptr);
        SetBkMode(dc, OPAQUE);
    };
    // The row's most common look is drawn by one call for the whole row, with blanks
    // where other looks go; each other look on the same background then by one call
    // over it, its characters alone (the rest blanks, drawn without background). A
    // look on another background, or one that underlines or strikes out blanks, is
    // drawn group by group.
    size_t base = 0;
    // The base is the largest group by characters, the first of equal ones. It is used only with
    // more than two groups; fewer groups are drawn one by one.
    for (size_t i = 1; i < groups_.size(); ++i)
        if (groups_[i].count > groups_[base].count) base = i;
    if (groups_.size() > 2) {
        TGroup b = groups_[base];
        const int32_t first = groups_.front().column, end = groups_.back().column + groups_.back().count;
        auto inBase = [&](const TGroup& g) {
            // A group belongs to the base look when it has the same background and is either blank
            // or has the same font bits and text colour.
            return g.bg == b.bg && (g.blank || (g.fontBits == b.fontBits && g.fg == b.fg));
        };
        // Groups on the base background that neither underline nor strike out can be drawn over
        // the blanks the base call leaves.
        auto overBase = [&](const TGroup& g) { return !inBase(g) && g.bg == b.bg && !(g.fontBits & 12); };
        // The base call blanks the other looks only when the base font neither underlines nor
        // strikes out, because blanks would otherwise show those lines. Without blanking, every
        // other group is drawn by its own call over the base.
        const bool blanking = !(b.fontBits & 12);
        text_.assign(display_.Text, size_t(first), size_t(end - first));
        for (const TGroup& g : groups_) {
            if (inBase(g))
                b.spaced = b.spaced || g.spaced;
            else if (blanking)
                std::fill_n(text_.begin() + (g.column - first), g.count, ' ');
            else
                b.spaced = b.spaced || g.spaced;  // drawn over by the group's own call
        }
        // One call draws the base look across all the groups and on to the row's right edge.
        x = draw(b, first, end - first, true, text_.data());
        for (const TGroup& g : groups_)
            if (!inBase(g) && (!blanking || !overBase(g))) draw(g, g.column, g.count, false, nullptr);
        if (blanking) {
            for (size_t i = 0; i < groups_.size(); ++i) {
                const TGroup& g = groups_[i];
                // Groups already drawn have had their column turned negative, as -1 - column, so
                // column 0 becomes -1; the g.column < 0 test skips them.
                if (!overBase(g) || g.column < 0) continue;
                // Every later group of this look joins its call.
                auto same = [&](const TGroup& o) {
                    return overBase(o) && o.font == g.font && o.fontBits == g.fontBits && o.fg == g.fg;
                };
                int32_t lookEnd = g.column + g.count;
                bool spaced = g.spaced;
                for (size_t j = i + 1; j < groups_.size(); ++j)
                    if (same(groups_[j])) {
                        lookEnd = groups_[j].column + groups_[j].count;
                        spaced = spaced || groups_[j].spaced;
                    }
                // text_ becomes the span from this group to the last group of the same look, blank
                // except for that look's characters, and one transparent call draws it. Bold
                // keywords at columns 0..3 and 10..13 over a plain base are drawn by one call of
                // 13 characters with blanks between.
                text_.assign(size_t(lookEnd - g.column), ' ');
                for (size_t j = i; j < groups_.size(); ++j)
                    if (j == i || same(groups_[j])) {
                        const TGroup& o = groups_[j];
                        std::copy_n(display_.Text.begin() + o.column, o.count, text_.begin() + (o.column - g.column));
                        if (j != i) groups_[j].column = -1 - groups_[j].column;  // drawn
                    }
                TGroup look = g;
                look.spaced = spaced;
                over(look, g.column, lookEnd - g.column);
            }
        }
    } else {
        for (size_t i = 0; i < groups_.size(); ++i)
            x = draw(groups_[i], groups_[i].column, groups_[i].count, i + 1 == groups_.size(), nullptr);
    }
    // x reaches at least the end of the row's text, and is then clipped to the right edge.
    x = std::max(x, left + std::max<int32_t>(int32_t(display_.Text.size()) - firstCol, 0) * cw);
    x = std::min(x, right);
    if (lineEndSelected) {
        // The selected line end is one character cell after the text, placed no further left than
        // where drawing ended.
        int sx = std::max(x, left + (int(display_.Text.size()) - firstCol) * cw);
        Fill(dc, RECT{sx, y, std::min(sx + cw, right), y + rh}, Rgb(selBack_));
        x = std::min(sx + cw, right);
    }
    // After a fill to the edge this rectangle is empty, and Fill skips it.
    Fill(dc, RECT{x, y, right, y + rh}, rest);
    if (!printing) {
        // The right margin's line is DrawLines', over a stretch of rows at once.
        if (WordWrap() && (options_ & smoShowWrapColumn) && wrapAtColumn_ > 0 && wrapAtColumn_ >= firstCol &&
            wrapAtColumn_ <= firstCol + cols)
            VLine(dc, left + (wrapAtColumn_ - firstCol) * cw, y, y + rh, RGB(0xC0, 0xC0, 0xC0), PS_DOT);
    }
}

void TCodeMemo::DrawLines(HDC dc, bool printing) {
    if (printing) return;  // pages are drawn by DrawPrintPage
    // The font is measured on first use, with the paint's own DC.
    if (!measured_ || advance_.empty()) MeasureFont(dc, false);
    // When an edit changed the number of rows, every row below it moved.
    bool full = fullRepaint_ || store_.RowCount() != paintedRowCount_;
    // The flag is cleared before drawing, so requests made during drawing apply to the next paint.
    fullRepaint_ = false;
    paintedRowCount_ = store_.RowCount();
    int32_t a = store_.Anchor(), c = store_.Caret();
    int32_t selFrom = std::min(a, c), selTo = std::max(a, c);
    bool focused = HandleAllocated() && GetFocus() == Handle();
    // No selection is drawn when it is empty, or when the control lacks focus and HideSelection is
    // set; -1 at both ends matches no row.
    if (selFrom == selTo || (!focused && HideSelection)) selFrom = selTo = -1;
    int rh = geo_.RowHeight, left = geo_.TextLeft();
    bool gutter = (options_ & smoShowGutter) && geo_.Gutter > 0;
    int gutterW = gutter ? geo_.Gutter : 0;
    // The margin between the gutter and the text, and the area below the text, take style 0's
    // background, grey when the control is disabled.
    COLORREF back = Enabled() ? Rgb(styles_[0].Background) : RGB(0xC0, 0xC0, 0xC0);
    TMemoRow* row = store_.TopRow();
    int32_t rowStart = store_.TopStart();
    // A single row is drawn on every paint, flagged or not.
    bool single = store_.RowCount() == 1;
    paintedRows_ = 0;
    TEdDcState state(dc);
    // dcState_ points at this paint's state for DrawRowText. The guard clears it on every way out,
    // so it does not point at a destroyed state.
    dcState_ = &state;
    struct TForget {
        TEdDcState*& p;
        ~TForget() { p = nullptr; }
    } forget{dcState_};
    // What every row of a stretch has in the same place, drawn once for the stretch:
    // the gutter and its line, the margin left of the text and the right margin's line.
    const bool marginLine = (options_ & smoShowRMargin) && rightMargin_ >= geo_.LeftColumn &&
                            rightMargin_ <= geo_.LeftColumn + visibleCols_;
    int spanTop = -1, spanBottom = -1;
    std::vector<std::pair<TMemoRow*, int>> marked;  // rows of the stretch with a glyph in the gutter
    // A stretch of consecutive drawn rows is finished with one fill each for the gutter
    // background, the white separator near the gutter's edge (when the gutter is wider than 9
    // pixels) and the margin left of the text. The glyphs of its marked rows and the right
    // margin's line are drawn for the stretch too.
    auto endSpan = [&] {
        if (spanTop < 0) return;
        if (gutter) {
            Fill(dc, RECT{0, spanTop, geo_.Gutter, spanBottom}, Rgb(gutterColor_));
            if (geo_.Gutter > 9)
                Fill(dc, RECT{geo_.Gutter - 2, spanTop, geo_.Gutter - 1, spanBottom}, RGB(255, 255, 255));
            for (auto [r, ry] : marked)
                DrawGutter(dc, r, ry);
            marked.clear();
        }
        Fill(dc, RECT{gutterW, spanTop, left, spanBottom}, back);
        // The right margin's line is drawn only when its column is in view.
        if (marginLine) {
            const int mx = left + (rightMargin_ - geo_.LeftColumn) * geo_.CharWidth;
            Fill(dc, RECT{mx, spanTop, mx + 1, spanBottom}, RGB(0xC0, 0xC0, 0xC0));
        }
        spanTop = spanBottom = -1;
    };
    auto addToSpan = [&](int top, int bottom) {
        // A row that does not start where the stretch ends closes the stretch and begins a new
        // one.
        if (spanTop >= 0 && spanBottom != top) endSpan();
        if (spanTop < 0) spanTop = top;
        spanBottom = bottom;
    };
    int y = 0;
    for (; y < clientH_ && row; y += rh, rowStart += row->Length, row = row->Next) {
        // Rows are drawn on a full paint, for a single-row text, or when flagged. Every visited
        // row loses its flags either way.
        if (full || single || (row->Flags & (rfRepaint | rfChanged))) {
            addToSpan(y, y + rh);
            DrawRowText(dc, row, rowStart, y, left, geo_.LeftColumn, visibleCols_, false, selFrom, selTo);
            if (gutter && (row->Marks || row->Marks2)) marked.push_back({row, y});
            ++paintedRows_;
        }
        row->Flags &= ~uint32_t(rfRepaint | rfChanged | rfContinue);
    }
    if (full) {
        // Below the text: the empty line after a final CR, the gutter and the background
        // (only rows drawn over it or a scroll change it, and both paint in full).
        const int bottom = y + (clientH_ - y + rh - 1) / rh * rh;
        addToSpan(y, bottom);
        Fill(dc, RECT{gutterW, y, clientW_, bottom}, back);
    }
    endSpan();
    // The pan origin is drawn last, over the rows.
    if (panning_) DrawPanOrigin(dc);
}

// ---- printing --------------------------------------------------------------

int TCodeMemo::DrawPrintPage(HDC dc, int pageWidth, int pageHeight, int page) {
    // Every row needs attributes before any page is drawn.
    HighlightAll();
    struct TPrinting {
        TCodeMemo& m;
        TEdGeometry geo;
        std::vector<INT> advance;  // the screen's character spacing
        HFONT fonts[256];
        // The screen's geometry, spacing and style fonts are saved, and styleFonts_ is emptied so
        // the page's own fonts can be made. The destructor deletes the page fonts and puts the
        // screen's back, also when drawing raises. printing_ keeps UpdateScrollRanges from running
        // meanwhile.
        explicit TPrinting(TCodeMemo& memo) : m(memo), geo(memo.geo_), advance(memo.advance_) {
            std::memcpy(fonts, m.styleFonts_, sizeof fonts);
            std::memset(m.styleFonts_, 0, sizeof m.styleFonts_);
            m.printing_ = true;
        }
        ~TPrinting() {
            for (HFONT& f : m.styleFonts_)
                if (f) DeleteObject(f);
            std::memcpy(m.styleFonts_, fonts, sizeof fonts);
            m.geo_ = geo;
            m.advance_ = std::move(advance);
            m.printing_ = false;
        }
    } scope(*this);
    // Fonts and metrics of the page's device.
    MeasureFont(dc, true);
    // Page fonts are made as MakeStyleFonts makes them, but on the page's DC. fontAdvance_ keeps
    // the screen's values; printing passes positions for every run anyway.
    styleFonts_[0] = MakeFont(Font.Name(), Font.Size(), styles_[0].FontBits, dc);
    for (int i = 1; i < 256; ++i)
        if (styles_[i].InUse) styleFonts_[i] = MakeFont(Font.Name(), Font.Size(), styles_[i].FontBits, dc);
    int r = geo_.RowHeight, c = geo_.CharWidth;
    bool header = (options_ & (smoPrintFilename | smoPrintDate)) != 0;
    bool pageNos = (options_ & smoPrintPageNos) != 0, lineNos = (options_ & smoPrintLineNos) != 0;
    // Margins are counted in rows and character widths of the page font. With r = 100 and both
    // header and page numbers on a 6000-pixel page, the text runs from 400 to 5500, 51 rows a
    // page.
    int top = header ? 4 * r : 2 * r;
    int bottom = pageNos ? pageHeight - 5 * r : pageHeight - 2 * r;
    int left = lineNos ? 12 * c : 6 * c;
    // The text width leaves two characters on the right. A page has at least one column and one
    // row.
    int32_t cols = std::max(1, (pageWidth - left - 2 * c) / c);
    int perPage = std::max(1, (bottom - top) / r);
    bool wrap = (options_ & smoPrintWrap) != 0;

    // Every printed line: a row and the first display column of its piece.
    struct TPiece {
        TMemoRow* row;
        int32_t start;
        int32_t column;
        int32_t lineNo;  // 0 on a continuation
    };
    std::vector<TPiece> pieces;
    int32_t rowStart = 0, lineNo = 0;
    for (TMemoRow* row = store_.FirstRow(); row; rowStart += row->Length, row = row->Next) {
        // Rows marked as wrapped continue the previous line and carry no number of their own.
        bool first = !(row->Marks & kMarkWrapped);
        if (first) ++lineNo;
        int32_t width = RowColumnOf(*row, row->Length, tabs_);
        // With smoPrintWrap, a row is cut into pieces cols display columns wide: a row 170 columns
        // wide with cols 80 gives pieces at 0, 80 and 160. Without it there is one piece per row.
        int32_t n = wrap ? std::max<int32_t>(1, (width + cols - 1) / cols) : 1;
        for (int32_t k = 0; k < n; ++k)
            pieces.push_back({row, rowStart, k * cols, first && k == 0 ? lineNo : 0});
    }
    // An empty text still has one page.
    int pages = std::max<int>(1, int((pieces.size() + size_t(perPage) - 1) / size_t(perPage)));
    // Page 0, or any page out of range, only counts the pages; Print relies on this.
    if (page < 1 || page > pages) return pages;

    Fill(dc, RECT{0, 0, pageWidth, pageHeight}, RGB(255, 255, 255));
    // The header, footer and line numbers are drawn in black, in style 0's page font, on a
    // transparent background.
    HGDIOBJ oldFont = SelectObject(dc, styleFonts_[0]);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (header) {
        RECT box{2 * c, 2 * r, pageWidth - 2 * c, 3 * r};
        if (options_ & smoPrintFilename) DrawTextA(dc, Title.c_str(), int(Title.size()), &box, DT_LEFT | DT_SINGLELINE);
        if (options_ & smoPrintDate) {
            TDateTime now = Now();
            std::string when = DateToStr(now) + " - " + TimeToStr(now);
            DrawTextA(dc, when.c_str(), int(when.size()), &box, DT_RIGHT | DT_SINGLELINE);
        }
        MoveToEx(dc, 2 * c, 3 * r, nullptr);
        LineTo(dc, pageWidth - 2 * c, 3 * r);
    }
    if (pageNos) {
        MoveToEx(dc, 2 * c, pageHeight - 3 * r, nullptr);
        LineTo(dc, pageWidth - 2 * c, pageHeight - 3 * r);
        std::string text = Format("- %d -", page);
        RECT box{2 * c, pageHeight - 2 * r, pageWidth - 2 * c, pageHeight - r};
        DrawTextA(dc, text.c_str(), int(text.size()), &box, DT_CENTER | DT_SINGLELINE);
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    // The page's pieces are the slice of the list from from up to, but not including, to.
    size_t from = size_t(page - 1) * size_t(perPage);
    size_t to = std::min(pieces.size(), from + size_t(perPage));
    int y = top;
    for (size_t i = from; i < to; ++i, y += r) {
        const TPiece& p = pieces[i];
        if (lineNos && p.lineNo) {
            // The font and colours are set again for each number, because DrawRowText changes
            // them.
            SelectObject(dc, styleFonts_[0]);
            SetTextColor(dc, RGB(0, 0, 0));
            SetBkMode(dc, TRANSPARENT);
            std::string num = Format("%6d:", p.lineNo);
            RECT box{2 * c, y, 9 * c, y + r};
            DrawTextA(dc, num.c_str(), int(num.size()), &box, DT_LEFT | DT_SINGLELINE | DT_NOCLIP);
        }
        // Pieces are drawn with printing set and no selection.
        DrawRowText(dc, p.row, p.start, y, left, p.column, cols, true, -1, -1);
    }
    SelectObject(dc, oldFont);
    return pages;
}

void TCodeMemo::Print() {
    // An empty Title prints as "Untitled".
    TPrinterDoc doc(Title.empty() ? std::string("Untitled") : Title);
    int w = GetDeviceCaps(doc.DC(), HORZRES), h = GetDeviceCaps(doc.DC(), VERTRES);
    // The first call, with page 0, only counts the pages. Each page is then drawn with the same
    // page size, between BeginPage and EndPage.
    int pages = DrawPrintPage(doc.DC(), w, h, 0);
    for (int p = 1; p <= pages; ++p) {
        doc.BeginPage();
        DrawPrintPage(doc.DC(), w, h, p);
        doc.EndPage();
    }
}
