// The editor control: construction, properties, parser slots, selection, files and
// the interfaces the text store's helpers call back.
#include "editor/SyntaxEdControl.h"
#include "editor/SyntaxEdFiles.h"

#include <algorithm>
#include <cstring>

#include "editor/SyntaxEdPickList.h"
#include "rtl/Files.h"
#include "rtl/Format.h"

// The undo recorder is made first and handed to the store, so store edits are logged from the
// start; the store's callbacks, the template hooks, the wheel helper and the drop target are all
// wired here, and the destructor undoes these links.
TCodeMemo::TCodeMemo(TComponent* owner) : TCustomControl(owner) {
    undo_ = std::make_unique<TUndoRecorder>(*this);
    store_.Undo = undo_.get();
    lines_ = std::make_unique<TCodeMemoStrings>(*this);
    templates_ = std::make_unique<TCodeTemplates>();
    // The keyword list the template object passes is ignored; only the typed prefix and the body
    // reach InsertTemplate.
    templates_->InsertHandler = [this](TMacroKeywords*, const std::string& prefix, std::string& body) {
        InsertTemplate(prefix, body);
    };
    templates_->OnPickList = [this] { ShowPickList(); };
    // All 256 styles start as defaults until DoApplyParser copies a parser's styles over them.
    for (int i = 0; i < 256; ++i)
        styles_[i] = DefaultStyle(i);
    // The store asks for rewrapping of a row range, but it is done only while word wrap is on.
    store_.OnRewrap = [this](TMemoRow* from, TMemoRow* to) {
        if (WordWrap()) Rewrap(from, to);
    };
    store_.OnEmptied = [this] { geo_.LeftColumn = 0; };
    store_.OnRepaintAll = [this] { fullRepaint_ = true; };
    // After a replace, the remembered display column is recomputed from the caret's offset in its
    // row, using the tab stops; a caret with no row found gives column 0.
    store_.OnReplaced = [this] {
        int32_t idx = 0, start = 0;
        TMemoRow* r = store_.FindRow(store_.Caret(), &idx, &start);
        caretColumn_ = r ? RowColumnOf(*r, store_.Caret() - start, tabs_) : 0;
    };
    ParentFont = false;
    Font.SetName("Courier New");
    Font.SetSize(10);
    SetBounds(0, 0, 185, 89);
    wheel_ = new TIntellimouse(this, this);
    wheel_->OnScroll = [this](POINT, bool page, int lines) { WheelScroll(page, lines); };
    // The drop target reports dropped text through this lambda, which hands it to DropText
    // together with the drop effect and the answer to fill.
    dropTarget_ =
        new TCodeMemoDropTarget(this, [this](const std::string& text, DWORD effect, DWORD& answer,
                                             IDataObject* source) { DropText(text, effect, answer, source); });
}

TCodeMemo::~TCodeMemo() {
    // Destroying is marked first, so ParserFreed and ParserChanged, which check IsDestroying, no
    // longer send SEM_APPLYPARSER while the control is torn down.
    Destroying();
    CloseFindDialog();
    wheel_->SetActive(false);
    // The drag-drop registration is revoked only when a window exists and was registered, then the
    // target is detached before this control's reference to it is released.
    if (HandleAllocated() && dropRegistered_) RevokeDragDrop(Handle());
    dropRegistered_ = false;
    dropTarget_->Detach();
    if (dropLocked_) CoLockObjectExternal(dropTarget_, FALSE, TRUE);
    dropTarget_->Release();
    dropTarget_ = nullptr;
    for (TCustomCodeMemoParser*& p : parsers_)
        if (p) {
            // Each slot drops this control as a client and is emptied, so no parser keeps a
            // pointer to it.
            p->RemoveClient(this);
            p = nullptr;
        }
    DeleteStyleFonts();
    // The store's rewrap hook and undo pointer refer to this control and its recorder, so they are
    // cleared before those members go.
    store_.OnRewrap = nullptr;
    store_.Undo = nullptr;
}

// ---- window ----------------------------------------------------------------

void TCodeMemo::CreateParams(TCreateParams& params) {
    TCustomControl::CreateParams(params);
    params.Style |= WS_HSCROLL | WS_VSCROLL | WS_CLIPCHILDREN;
    if (border_ == bsSingle) params.ExStyle |= WS_EX_CLIENTEDGE;
    // CS_DBLCLKS makes Windows deliver double-click messages to the window.
    params.ClassStyle = CS_DBLCLKS;
}

void TCodeMemo::CreateWnd() {
    TCustomControl::CreateWnd();
    // The remembered scroll-bar values and the caret height are reset because the window is new.
    for (int i = 0; i < 3; ++i)
        lastHScroll_[i] = lastVScroll_[i] = -1;
    caretHeight_ = 0;
    // Dropped files are accepted only while smoProcessDroppedFiles is set.
    DragAcceptFiles(Handle(), (options_ & smoProcessDroppedFiles) != 0);
    RegisterDropTarget();
    wheel_->ReadSettings();
    // Style fonts are made and measured with a screen DC only while measured_ is false.
    if (!measured_) {
        MakeStyleFonts();
        HDC dc = GetDC(Handle());
        MeasureFont(dc, false);
        ReleaseDC(Handle(), dc);
    }
    OnSize();
}

LRESULT TCodeMemo::Msg(UINT msg, WPARAM wp, LPARAM lp) {
    // Most properties go through this synchronous send, so the window procedure does the actual
    // work.
    return SendMessageA(Handle(), msg, wp, lp);
}

bool TCodeMemo::Painting() const {
    // Painting is allowed only when none of lock, redraw off, printing, own loading, destroying or
    // component loading holds.
    return !locked_ && redraw_ && !printing_ && !loading_ && !IsDestroying() && !IsLoading();
}

void TCodeMemo::Loaded() {
    TCustomControl::Loaded();
    // The undo log is cleared after streaming, so property loading cannot be undone; each parser
    // slot then registers this control as its client.
    undo_->ClearLog();
    for (TCustomCodeMemoParser* p : parsers_)
        if (p) p->AddClient(this);
    if (HandleAllocated()) {
        fullRepaint_ = true;
        PaintNow();
        UpdateScrollRanges();
    }
}

void TCodeMemo::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
    if (operation != opRemove) return;
    // Slots are 1-based in SetParser, hence i + 1; only the first slot holding the removed
    // component is cleared here.
    for (int i = 0; i < 6; ++i)
        if (parsers_[i] == component) {
            SetParser(i + 1, nullptr);
            break;
        }
}

// ---- parsers ---------------------------------------------------------------

void TCodeMemo::SetActiveParser(int slot) {
    // Slots run 1 to 6; the parser is applied through SEM_APPLYPARSER only outside loading and
    // destruction.
    if (slot < 1 || slot > 6) throw TCodeMemoException(EdResString(edstr::kParserIndexRange));
    activeParser_ = slot;
    if (!IsLoading() && !IsDestroying()) Msg(SEM_APPLYPARSER);
}

void TCodeMemo::SetParser(int slot, TCustomCodeMemoParser* parser) {
    if (slot < 1 || slot > 6) throw TCodeMemoException(EdResString(edstr::kParserIndexRange));
    TCustomCodeMemoParser*& ref = parsers_[size_t(slot - 1)];
    if (ref == parser) return;
    if (ref) {
        // A parser may sit in several slots; &p != &ref skips the slot being replaced, so if
        // parser A is in slots 2 and 5, clearing slot 2 finds A in slot 5 and A keeps this client
        // and its free notification.
        bool elsewhere = false;
        for (TCustomCodeMemoParser* p : parsers_)
            elsewhere |= p == ref && &p != &ref;
        if (!elsewhere) {
            ref->RemoveClient(this);
            RemoveFreeNotification(ref);
        }
    }
    ref = parser;
    // A parser already being destroyed is stored but not registered.
    if (parser && !parser->IsDestroying()) {
        FreeNotification(parser);
        parser->AddClient(this);
    }
    // Only a change to the active slot re-applies the parser.
    if (slot == activeParser_ && !IsLoading() && !IsDestroying()) Msg(SEM_APPLYPARSER);
}

void TCodeMemo::ParserChanged(TCustomCodeMemoParser* parser) {
    if (parser && parser == Parser(activeParser_) && !IsDestroying()) Msg(SEM_APPLYPARSER);
}

void TCodeMemo::ParserFreed(TCustomCodeMemoParser* parser) {
    // Every slot holding the freed parser is emptied; if the active slot was one of them and a
    // window exists, the now empty slot is applied.
    for (int i = 0; i < 6; ++i)
        if (parsers_[i] == parser) {
            parsers_[i] = nullptr;
            if (i + 1 == activeParser_ && !IsDestroying() && HandleAllocated()) Msg(SEM_APPLYPARSER);
        }
}

TLanguageRecord* TCodeMemo::ParserRecord() {
    TCustomCodeMemoParser* p = Parser(activeParser_);
    return p ? &p->Language : nullptr;
}

// Bit 2 of wp skips taking the parser's font; redraw is off while styles, map and settings are
// replaced, and restored afterwards.
void TCodeMemo::DoApplyParser(WPARAM wp) {
    DeleteStyleFonts();
    bool oldRedraw = redraw_;
    redraw_ = false;
    TCustomCodeMemoParser* p = Parser(activeParser_);
    if (p) {
        // The copied style Font handles are cleared; this control's own fonts are made by
        // MakeStyleFonts below.
        std::memcpy(styles_, p->Styles, sizeof styles_);
        for (TCodeMemoStyle& s : styles_)
            s.Font = 0;
        std::memcpy(map_, p->Map, sizeof map_);
        const TLanguageRecord& L = p->Language;
        // Out-of-range record values are clamped: a wrap column below 0 becomes 0, an indent step
        // of 0 becomes 1 and 25 becomes 19, the same range SetIndentStep accepts.
        wrapAtColumn_ = std::max(0, L.WrapColumn);
        indentStep_ = std::clamp(L.IndentStep, 1, 19);
        wrapOverride_ = TSet256();
        for (char c : L.GetShort(L.WrapOverride, 20))
            wrapOverride_.Include(uint8_t(c));
        geo_.Gutter = std::max(0, L.GutterWidth);
        options_ = TCodeMemoOptions(L.Options);
        rightMargin_ = L.RightMargin;
        for (int i = 0; i < TTabStops::kMax; ++i)
            tabs_.Columns[i] = L.TabColumns[i];
        // A default tab width of 0 or less in the record falls back to 4.
        tabs_.Default = L.TabDefault > 0 ? L.TabDefault : 4;
        gutterColor_ = L.GutterColor;
        selText_ = L.SelTextColor;
        selBack_ = L.SelTextBack;
        if (!(wp & 2) && !inFontChange_ && (p->FontName() != Font.Name() || p->FontSize() != Font.Size())) {
            // The parser's font: both parts set before anything is measured, so that
            // the parser never hears of a half-changed font.
            std::string name = p->FontName();
            int size = p->FontSize();
            // inFontChange_ keeps a nested apply from starting another font change, and is reset
            // before a failure from setting the font is rethrown.
            inFontChange_ = true;
            try {
                Font.SetName(name);
                Font.SetSize(size);
            } catch (...) {
                inFontChange_ = false;
                throw;
            }
            inFontChange_ = false;
            if (HandleAllocated()) {
                HDC dc = GetDC(Handle());
                MeasureFont(dc, false);
                ReleaseDC(Handle(), dc);
                OnSize();
            }
        }
    } else {
        // With no parser, styles go back to defaults and the map is zeroed.
        for (int i = 0; i < 256; ++i)
            styles_[i] = DefaultStyle(i);
        std::memset(map_, 0, sizeof map_);
    }
    MakeStyleFonts();
    DiscardAttributes();
    // Redraw is restored before the change request, options, change notice and scroll-range
    // update, so those can repaint.
    redraw_ = oldRedraw;
    RequestChange(dcStyles);
    DoSetOptions(options_, 1);
    DoChange();
    UpdateScrollRanges();
}

// ---- properties ------------------------------------------------------------

std::string TCodeMemo::Text() const {
    // The store ends lines with a lone CR; each CR gets an LF added, so "a\rb" comes out as
    // "a\r\nb", and the reserve guesses about one line per 16 characters.
    std::string s = store_.Text(), out;
    out.reserve(s.size() + s.size() / 16);
    for (char c : s) {
        out += c;
        if (c == '\r') out += '\n';
    }
    return out;
}

void TCodeMemo::SetText(const std::string& text) {
    // Setting empty text on an empty control without a window returns early, so no window is
    // needed for it.
    if (!HandleAllocated() && text.empty() && store_.TextLength() == 0) return;
    SendMessageA(const_cast<TCodeMemo*>(this)->Handle(), WM_SETTEXT, 0, LPARAM(text.c_str()));
}

void TCodeMemo::SetOptions(TCodeMemoOptions options) {
    Msg(SEM_OPTIONS, 1, LPARAM(options));
    UpdateScrollRanges();
}

void TCodeMemo::SetWordWrap(bool on) {
    if (on == WordWrap()) return;
    // Only the smoWordWrap bit is changed; the other options stay.
    SetOptions(on ? options_ | smoWordWrap : options_ & ~TCodeMemoOptions(smoWordWrap));
}

void TCodeMemo::SetGutter(int width) {
    if (width == geo_.Gutter) return;
    int cw = HandleAllocated() ? ClientWidth() : 0;
    // The gutter changes only with a window of positive client width.
    if (cw <= 0) return;
    // A nonzero gutter must be at least 34 pixels and at most 20 percent of the client width by
    // integer division: with a width of 200, 41 gives 20 and is taken, 42 gives 21 and is ignored.
    if (width != 0 && (width < 34 || width * 100 / cw > 20)) return;
    geo_.Gutter = width;
    // Setters write the value back into the active parser's record, because DoApplyParser reloads
    // these settings from it and would otherwise restore the old value.
    if (TLanguageRecord* L = ParserRecord()) L->GutterWidth = width;
    OnSize();
    fullRepaint_ = true;
    PaintNow();
}

void TCodeMemo::SetGutterColor(TColor c) {
    if (c == gutterColor_) return;
    gutterColor_ = c;
    fullRepaint_ = true;
    PaintNow();
}

void TCodeMemo::SetMargin(int margin) {
    // The margin is kept between 0 and one character width; other values are ignored.
    if (margin == geo_.Margin || margin < 0 || margin > geo_.CharWidth) return;
    geo_.Margin = margin;
    fullRepaint_ = true;
    PaintNow();
}

void TCodeMemo::SetRightMargin(int column) {
    if (column == rightMargin_) return;
    rightMargin_ = column;
    if (TLanguageRecord* L = ParserRecord()) L->RightMargin = column;
    fullRepaint_ = true;
    PaintNow();
}

void TCodeMemo::SetIndentStep(int step) {
    // Steps outside 1 to 19 are ignored without an error.
    if (step == indentStep_ || step < 1 || step > 19) return;
    indentStep_ = step;
    if (TLanguageRecord* L = ParserRecord()) L->IndentStep = step;
}

void TCodeMemo::SetWrapAtColumn(int column) {
    // The column is clamped to 0 through 65535; rows are rewrapped and the caret kept in view only
    // while word wrap is on.
    column = std::clamp(column, 0, 0xFFFF);
    if (column == wrapAtColumn_) return;
    wrapAtColumn_ = column;
    if (TLanguageRecord* L = ParserRecord()) L->WrapColumn = column;
    if (WordWrap()) {
        RewrapAll();
        ScrollIntoView(store_.Caret());
        RequestChange(dcOptions);
        fullRepaint_ = true;
        PaintNow();
    }
}

std::string TCodeMemo::WrapOverride() const {
    // Only characters 32 to 255 are reported, so control characters in the set are left out.
    std::string s;
    for (int c = 32; c < 256; ++c)
        if (wrapOverride_.Contains(c)) s += char(c);
    return s;
}

void TCodeMemo::SetWrapOverride(const std::string& chars) {
    TSet256 set;
    for (char c : chars)
        set.Include(uint8_t(c));
    if (set == wrapOverride_) return;
    wrapOverride_ = set;
    // The record keeps only the first 20 characters while the live set takes all of them, and
    // DoApplyParser reads 20 back.
    if (TLanguageRecord* L = ParserRecord()) L->SetShort(L->WrapOverride, 20, chars.substr(0, 20));
    if (WordWrap()) {
        RewrapAll();
        RequestChange(dcOptions);
        fullRepaint_ = true;
        PaintNow();
    }
}

void TCodeMemo::SetTabColumns(const std::string& text) {
    // The parsed stops are copied into the record and the parser re-applied, which reads them back
    // from that record.
    tabs_.Parse(text);
    if (TLanguageRecord* L = ParserRecord())
        for (int i = 0; i < TTabStops::kMax; ++i)
            L->TabColumns[i] = tabs_.Columns[i];
    if (HandleAllocated()) Msg(SEM_APPLYPARSER);
}

void TCodeMemo::SetTabDefault(int width) {
    // A default tab width must be positive; anything else throws.
    if (width <= 0) throw TCodeMemoException("Illegal default tab stop value, must be > 0");
    if (width == tabs_.Default) return;
    tabs_.Default = width;
    if (TLanguageRecord* L = ParserRecord()) L->TabDefault = width;
    if (HandleAllocated()) Msg(SEM_APPLYPARSER);
}

void TCodeMemo::SetSelTextColor(TColor c) {
    if (c == selText_) return;
    selText_ = c;
    if (TLanguageRecord* L = ParserRecord()) L->SelTextColor = c;
    // Turning redraw on again through the message is used here to repaint with the new colour.
    if (HandleAllocated()) Msg(WM_SETREDRAW, 1);
}

void TCodeMemo::SetSelTextBack(TColor c) {
    if (c == selBack_) return;
    selBack_ = c;
    if (TLanguageRecord* L = ParserRecord()) L->SelTextBack = c;
    if (HandleAllocated()) Msg(WM_SETREDRAW, 1);
}

void TCodeMemo::SetDefTextColor(TColor c) {
    // Style 0 is the default text style; it is mirrored into the active parser's styles so a
    // re-apply keeps it.
    if (c == styles_[0].Foreground) return;
    styles_[0].Foreground = c;
    if (TCustomCodeMemoParser* p = Parser(activeParser_)) p->Styles[0].Foreground = c;
    MarkAllRows(rfRepaint);
    RequestChange(dcStyles);
    PaintNow();
}

void TCodeMemo::SetDefBackColor(TColor c) {
    if (c == styles_[0].Background) return;
    styles_[0].Background = c;
    if (TCustomCodeMemoParser* p = Parser(activeParser_)) p->Styles[0].Background = c;
    MarkAllRows(rfRepaint);
    RequestChange(dcStyles);
    fullRepaint_ = true;
    PaintNow();
}

void TCodeMemo::SetDefFontStyle(unsigned bits) {
    // Only the low 8 bits are stored and compared.
    if (uint8_t(bits) == styles_[0].FontBits) return;
    styles_[0].FontBits = uint8_t(bits);
    if (TCustomCodeMemoParser* p = Parser(activeParser_)) p->Styles[0].FontBits = uint8_t(bits);
    MakeStyleFonts();
    MarkAllRows(rfRepaint);
    RequestChange(dcStyles);
    PaintNow();
}

void TCodeMemo::SetBorderStyle(TBorderStyle b) {
    if (b == border_) return;
    border_ = b;
    if (HandleAllocated()) RecreateWnd();
}

bool TCodeMemo::Modified() {
    return Msg(SEM_MODIFIED) != 0;
}
void TCodeMemo::SetModified(bool value) {
    Msg(SEM_MODIFIED, 1, value ? 1 : 0);
}

// ---- selection -------------------------------------------------------------

void TCodeMemo::Select(int32_t anchor, int32_t caret, bool repaint) {
    int32_t pair[2] = {anchor, caret};
    // The pair is passed by address; wParam 1 repaints, 3 does not.
    Msg(SEM_SELECTION, repaint ? 1 : 3, LPARAM(pair));
}

int32_t TCodeMemo::SelStart() {
    return std::min(store_.Anchor(), store_.Caret());
}
void TCodeMemo::SetSelStart(int32_t value) {
    Select(value, value);
}
int32_t TCodeMemo::SelLength() {
    return std::abs(store_.Caret() - store_.Anchor());
}
void TCodeMemo::SetSelLength(int32_t value) {
    int32_t start = SelStart();
    // A negative length counts as 0; the anchor stays at SelStart and the caret goes after it.
    Select(start, start + std::max(value, 0));
}

std::string TCodeMemo::SelText() {
    // The first call, without a buffer, returns the length; the second fills a buffer one byte
    // longer for the terminator.
    int32_t n = int32_t(Msg(SEM_SELTOBUF, sfmtText, 0));
    std::string s(size_t(n) + 1, '\0');
    // No size in wParam: the buffer holds what the first call said (a size there has
    // only 24 bits, and selections can be larger).
    Msg(SEM_SELTOBUF, sfmtText, LPARAM(s.data()));
    s.resize(size_t(n));
    return s;
}

void TCodeMemo::SetSelText(const std::string& text) {
    Msg(EM_REPLACESEL, 0, LPARAM(text.c_str()));
}

int TCodeMemo::GetSelTextBuf(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Below 2^24 the size goes into wParam above the format byte, so a size of 100 sends sfmtText
    // | 0x6400.
    if (size < (1 << 24)) {
        Msg(SEM_SELTOBUF, sfmtText | (WPARAM(size) << 8), LPARAM(buffer));
        return int(std::strlen(buffer));
    }
    // Too large for the message's 24-bit size: copied here.
    std::string text = SelText();
    // At most size - 1 bytes are copied and the buffer is always terminated.
    size_t n = std::min(text.size(), size_t(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return int(n);
}

int TCodeMemo::GetTextLen() {
    return int(Msg(WM_GETTEXTLENGTH));
}

void TCodeMemo::Clear() {
    // Redraw is switched off for the clear and back on only if it was on; the log is cleared so
    // the clear cannot be undone.
    bool was = redraw_;
    if (was) Msg(WM_SETREDRAW, 0);
    Select(-1, 0);
    Msg(SEM_REPLACESEL, 0, 0);
    undo_->ClearLog();
    if (was) Msg(WM_SETREDRAW, 1);
}

void TCodeMemo::CutToClipboard() {
    Msg(WM_CUT);
}
void TCodeMemo::CopyToClipboard() {
    Msg(WM_COPY);
}
void TCodeMemo::PasteFromClipboard() {
    Msg(WM_PASTE);
    // After a paste the whole window is repainted.
    fullRepaint_ = true;
    PaintNow();
}

// ---- files -----------------------------------------------------------------

void TCodeMemo::LoadFromStream(TStream& stream) {
    // Only the bytes after the current position count; too large a text throws before anything
    // changes.
    int64_t size = stream.Size() - stream.Seek(0, soCurrent);
    if (size > kMaxLoad)
        throw TCodeMemoException("The text is too large to load (" + std::to_string(size) +
                                 " bytes; the editor takes at most " + std::to_string(kMaxLoad) + ")");
    // Undo recording is off during the load; on failure recording, loading and redraw are restored
    // and a full repaint requested before the error is rethrown.
    bool redraw = redraw_, rec = undo_->Recording();
    loading_ = true;
    redraw_ = false;
    undo_->ClearLog();
    undo_->SetRecording(false);
    try {
        store_.SetSelection(0, store_.TextLength());
        store_.LoadText(stream, true);
    } catch (...) {
        undo_->SetRecording(rec);
        loading_ = false;
        redraw_ = redraw;
        fullRepaint_ = true;
        throw;
    }
    undo_->SetRecording(rec);
    DiscardAttributes();
    // A loaded text starts with the caret, the top row and the horizontal scroll at 0, and an
    // empty undo log.
    store_.SetSelection(0, 0);
    store_.SetTopIndex(0);
    geo_.LeftColumn = 0;
    caretColumn_ = 0;
    undo_->ClearLog();
    loading_ = false;
    redraw_ = redraw;
    RequestChange(dcText | dcRecalc);
    fullRepaint_ = true;
    if (HandleAllocated()) {
        DoChange();
        PaintNow();
        UpdateScrollRanges();
    }
}

void TCodeMemo::SaveToStream(TStream& stream) {
    // The log is cleared both before and after writing.
    undo_->ClearLog();
    WriteAll(stream);
    undo_->ClearLog();
}

void TCodeMemo::WriteAll(TStream& stream) {
    // Painting locked and everything selected while writing; both restored also when
    // the writing fails.
    struct TRestore {
        TCodeMemo& memo;
        bool wasLocked;
        int32_t anchor, caret;
        ~TRestore() {
            memo.store_.SetSelection(anchor, caret);
            memo.locked_ = wasLocked;
        }
    } restore{*this, locked_, store_.Anchor(), store_.Caret()};
    locked_ = true;
    store_.SetSelection(0, store_.TextLength());
    // Any save format other than UNIX, HTML or RTF is written as plain text.
    unsigned fmt = SaveFormat == sfUNIX   ? sfmtUnix
                   : SaveFormat == sfHTML ? sfmtHTML
                   : SaveFormat == sfRTF  ? sfmtRTF
                                          : sfmtText;
    WriteSelection(stream, fmt);
}

void TCodeMemo::LoadFromFile(const std::string& fileName) {
    // A missing file throws EFOpenError before a stream is opened.
    if (!FileExists(fileName)) throw EFOpenError(Format("File '%s' cannot be opened for reading", fileName));
    TFileStream f(fileName, fmOpenRead | fmShareDenyNone);
    LoadFromStream(f);
    undo_->ClearLog();
    if (options_ & smoTitleAsFilename) Title = fileName;
}

void TCodeMemo::SaveToFile(const std::string& fileName) {
    // The text goes to a new file beside the old one, which it replaces once complete:
    // a failed save leaves the old file as it was, and the undo log and the modified
    // flag too (the text is still not saved anywhere).
    TMemoryStream ms;
    WriteAll(ms);
    // If this throws, the undo log is not cleared and the title not set.
    SaveFileAtomically(fileName, std::string_view(static_cast<const char*>(ms.Memory()), size_t(ms.Size())));
    undo_->ClearLog();
    if (options_ & smoTitleAsFilename) Title = fileName;
}

// ---- lines host ------------------------------------------------------------

int32_t TCodeMemo::LineCount() {
    return int32_t(Msg(EM_GETLINECOUNT));
}

std::string TCodeMemo::GetLine(int32_t line, int32_t max) {
    // EM_GETLINE reads the buffer's capacity from its first WORD, so the buffer holds at least 2
    // bytes and the count is capped at 65535; max 0 gives an empty string.
    std::string buf(size_t(std::max(max, 2)), '\0');
    *reinterpret_cast<WORD*>(buf.data()) = WORD(std::min(max, 0xFFFF));
    int32_t n = int32_t(Msg(EM_GETLINE, WPARAM(line), LPARAM(buf.data())));
    // The returned count is clamped to 0 through max before trimming.
    buf.resize(size_t(std::clamp(n, 0, max)));
    return buf;
}

int32_t TCodeMemo::LineIndex(int32_t line) {
    return int32_t(Msg(EM_LINEINDEX, WPARAM(line)));
}
int32_t TCodeMemo::LineLength(int32_t position) {
    return int32_t(Msg(EM_LINELENGTH, WPARAM(position)));
}
void TCodeMemo::SetSel(int32_t anchor, int32_t caret) {
    Msg(EM_SETSEL, WPARAM(anchor), LPARAM(caret));
}
void TCodeMemo::ReplaceSel(const std::string& text) {
    Msg(EM_REPLACESEL, 0, LPARAM(text.c_str()));
}
void TCodeMemo::SetRedraw(bool on) {
    Msg(WM_SETREDRAW, on ? 1 : 0);
}

// ---- undo target -----------------------------------------------------------

void TCodeMemo::GetSelection(int32_t& anchor, int32_t& caret) {
    anchor = store_.Anchor();
    caret = store_.Caret();
}
void TCodeMemo::SetSelection(int32_t anchor, int32_t caret) {
    Select(anchor, caret);
}
std::string TCodeMemo::SelectedText() {
    return store_.GetText(store_.Anchor(), store_.Caret());
}
void TCodeMemo::ReplaceSelection(const char* text) {
    Msg(SEM_REPLACESEL, 0, LPARAM(text));
}
void TCodeMemo::ReplaceRanges(const std::vector<TTextRange>& ranges) {
    // Ranges go to the store directly; repaint and scrolling follow only while redraw is on, the
    // scroll ranges always.
    store_.ReplaceRanges(ranges);
    if (redraw_) {
        RequestChange(dcText);
        ScrollIntoView(store_.Caret());
        DoChange();
        PaintNow();
    }
    UpdateScrollRanges();
}
void TCodeMemo::InsertStream(TStream& stream) {
    Msg(SEM_INSERTSTREAM, 4, LPARAM(&stream));
}
void TCodeMemo::BeginReplay() {
    // A replay runs with redraw off; EndReplay shows the caret, turns redraw on and reports the
    // change.
    Msg(WM_SETREDRAW, 0);
}
void TCodeMemo::EndReplay() {
    ScrollIntoView(store_.Caret());
    Msg(WM_SETREDRAW, 1);
    DoChange();
}

// ---- templates -------------------------------------------------------------

void TCodeMemo::InsertTemplate(const std::string& prefix, std::string body) {
    int32_t start = SelStart(), end = std::max(store_.Anchor(), store_.Caret());
    // If the prefix stands right before the selection, the selection is widened over it without a
    // repaint, since the replace follows.
    if (!prefix.empty() && TextBeforeIs(start, prefix)) {  // the typed word, and nothing else
        start -= int32_t(prefix.size());
        Select(start, end, false);
    }
    // The event handler can change the body before it is laid out.
    if (OnTemplateEvent) OnTemplateEvent(this, prefix, body);
    int32_t idx = 0, rowStart = 0;
    TMemoRow* row = store_.FindRow(start, &idx, &rowStart);
    // Lines after the first are indented with spaces to the display column of the insert point.
    int32_t indent = row ? RowColumnOf(*row, start - rowStart, tabs_) : 0;
    std::string text;
    size_t p = 0;
    bool firstLine = true;
    // Lines break at CR, LF or CRLF; the loop allows a final empty line, so "a\r\n" yields "a", a
    // line break, then the indent spaces.
    while (p <= body.size()) {
        size_t e = body.find_first_of("\r\n", p);
        std::string line = body.substr(p, e == std::string::npos ? std::string::npos : e - p);
        if (!firstLine) text += "\r\n" + std::string(size_t(indent), ' ');
        text += line;
        firstLine = false;
        if (e == std::string::npos) break;
        p = e + ((body[e] == '\r' && e + 1 < body.size() && body[e + 1] == '\n') ? 2 : 1);
    }
    // The first bar marks the caret position and is removed.
    size_t bar = text.find('|');
    if (bar != std::string::npos) text.erase(bar, 1);
    // Where the bar lands in the stored text (CR LF is stored as one CR).
    int32_t barAt = -1;
    if (bar != std::string::npos) {
        int32_t crlf = 0;
        // CRLF pairs before the bar are counted because the store keeps one CR; with start 10, "if
        // x then\r\n" and 6 spaces before the bar put it at 17, minus one pair, so barAt is 26.
        for (size_t i = 0; i + 1 < bar + 1 && i + 1 < text.size(); ++i)
            if (i < bar && text[i] == '\r' && text[i + 1] == '\n') ++crlf;
        barAt = start + int32_t(bar) - crlf;
    }
    // Group 16 makes the insert and the caret move one undo step; the group is closed also on
    // failure.
    undo_->BeginGroup(16);
    try {
        Msg(SEM_REPLACESEL, 0, LPARAM(text.c_str()));
        if (barAt >= 0) Select(barAt, barAt);
    } catch (...) {
        undo_->EndGroup(16);
        throw;
    }
    undo_->EndGroup(16);
}

void TCodeMemo::ShowPickList() {
    // Nothing shows when there are no templates; the pick list is created on first use and reused.
    if (templates_->NoTemplates()) return;
    if (!pickList_) pickList_ = new TTemplatePickList(this);
    pickList_->Popup();
}
