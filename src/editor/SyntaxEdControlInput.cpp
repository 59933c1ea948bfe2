// The editor control's keyboard, mouse and silent search: Windows messages turned into
// the portable commands of SyntaxEdCommands and the searches of SyntaxEdSearch.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "editor/SyntaxEdControl.h"

#include <commdlg.h>
#include "forms/Dialogs.h"
#include "forms/Graphics.h"
#include "rtl/DateTime.h"

namespace {
int XOf(LPARAM lp) {
    return int(short(LOWORD(lp)));
}
int YOf(LPARAM lp) {
    return int(short(HIWORD(lp)));
}

uint16_t ShiftState() {
    uint16_t s = 0;
    if (GetKeyState(VK_SHIFT) < 0) s |= kKeyShift;
    if (GetKeyState(VK_CONTROL) < 0) s |= kKeyCtrl;
    if (GetKeyState(VK_MENU) < 0) s |= kKeyAlt;
    return s;
}
}  // namespace

const std::vector<TKeyRecord>& TCodeMemo::KeyTable() const {
    if (TCustomCodeMemoParser* p = Parser(activeParser_))
        if (p->Keys.size() >= size_t(kKeyCommands)) return p->Keys;
    return DefaultKeyTable();
}

TEdCommands& TCodeMemo::Commands() {
    if (!commands_) {
        commands_ = std::make_unique<TEdCommands>(store_, undo_.get());
        commands_->Select = [this](int32_t a, int32_t c, bool repaint) { Select(a, c, repaint); };
        commands_->Replace = [this](const char* text) { Msg(SEM_REPLACESEL, 0, LPARAM(text)); };
        commands_->WindowCommand = [this](int command) {
            switch (command) {
                case ecCut: Msg(WM_CUT); break;
                case ecCopy: Msg(WM_COPY); break;
                case ecPaste: Msg(WM_PASTE); break;
                case ecUndo: Msg(EM_UNDO); break;
                case ecRedo: Msg(SEM_REDO); break;
                case ecToggleMode:
                    Overwrite = commands_->Overwrite;
                    if (Focused()) {  // the caret's shape follows the mode
                        SendMessageA(Handle(), WM_KILLFOCUS, 0, 0);
                        SendMessageA(Handle(), WM_SETFOCUS, 0, 0);
                    }
                    RequestChange(dcSelection);
                    DoChange();
                    break;
                default: break;
            }
        };
        commands_->OnBookmarkSet = [this](int index) {
            MarkAllRows(rfRepaint);
            if (OnBookmarkSet) OnBookmarkSet(this, index);
            bool set = false;
            for (TMemoRow* r = store_.FirstRow(); r && !set; r = r->Next)
                set = (r->Marks & (1u << index)) != 0;
            if (!set && OnBookmarkClear) OnBookmarkClear(this, index);
        };
    }
    TEdCommands& c = *commands_;
    c.ReadOnly = ReadOnly;
    c.Overwrite = Overwrite;
    c.AutoIndent = (options_ & smoAutoIndent) != 0;
    c.WordWrap = (options_ & smoWordWrap) != 0;
    c.TabToColumn = (options_ & smoTabToColumn) != 0;
    c.WantReturns = WantReturns;
    c.IndentStep = indentStep_;
    c.VisibleRows = std::max(visibleRows_, 1);
    c.Tabs = tabs_;
    c.Words = CharTests;
    c.Column = caretColumn_;
    return c;
}

void TCodeMemo::AfterCommand() {
    caretColumn_ = commands_ ? commands_->Column : caretColumn_;
    if (!HandleAllocated()) return;
    ScrollIntoView(store_.Caret());
    PlaceCaret();
    PaintNow();
}

void TCodeMemo::ExecuteCommand(int index, bool extend) {
    if (index < 0 || index >= kKeyCommands) return;
    int32_t column = caretColumn_;
    Commands().Execute(index, extend);
    // Vertical moves keep the column they started from.
    if (index == ecUp || index == ecDown) commands_->Column = column;
    AfterCommand();
}

void TCodeMemo::SetBookmark(int index, int32_t row, int32_t column) {
    Commands().SetBookmark(index, row, column);
    AfterCommand();
}

void TCodeMemo::GotoBookmark(int index) {
    Commands().GotoBookmark(index);
    AfterCommand();
}

void TCodeMemo::KeyDown(WORD& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);  // OnKeyDown first; it may take the key
    if (key == 0) return;
    if (!EditorKeyDown(key)) return;
    const bool systemKey = key == VK_F10 || GetKeyState(VK_MENU) < 0;
    key = 0;  // used: the system's default handling (Alt menus, F10) does not see it
    if (systemKey) {
        menuKeyUsed_ = true;
        // The character a used Alt key makes would click a button of the same mnemonic.
        // Only a system key makes one: other keys skip the look into the queue.
        MSG ch;
        while (PeekMessageA(&ch, Handle(), WM_SYSCHAR, WM_SYSCHAR, PM_REMOVE)) {}
    }
}

void TCodeMemo::KeyUp(WORD& key, TShiftState shift) {
    TCustomControl::KeyUp(key, shift);
    // Alt or F10 let go after the editor used a key with it: the window menu stays shut.
    if (menuKeyUsed_ && (key == VK_MENU || key == VK_F10)) {
        menuKeyUsed_ = false;
        key = 0;
    }
}

bool TCodeMemo::EditorKeyDown(WORD key) {
    const uint16_t shift = ShiftState();
    if (panning_) {  // any key ends panning, and is used up by it
        StopPanning();
        swallowChar_ = true;
        return true;
    }
    if (!templates_->NoTemplates()) {
        // The word counts only while it stands right before the caret: text pasted or
        // dropped after it (or any change the keys did not make) is not part of it.
        if (!templates_->TypedWord().empty() && !TypedWordBeforeCaret()) templates_->ResetTypedWord();
        uint16_t k = key;
        unsigned ss = ((shift & kKeyShift) ? unsigned(kssShift) : 0u) | ((shift & kKeyCtrl) ? unsigned(kssCtrl) : 0u) |
                      ((shift & kKeyAlt) ? unsigned(kssAlt) : 0u);
        if (templates_->KeyHook(k, ss)) {
            swallowChar_ = true;
            return true;
        }
    }
    if (!IsWindowEnabled(Handle())) return false;
    // Ctrl+Tab types a TAB when the dialog would otherwise take the TAB key.
    if (key == VK_TAB && (shift & kKeyCtrl) && !chords_.Pending() && !WantTab) {
        swallowChar_ = true;
        Commands().KeyPress('\t');
        AfterCommand();
        return true;
    }
    TKeyChords::TResult r = chords_.KeyDown(KeyTable(), uint8_t(key), shift);
    swallowChar_ = r.Swallow;
    if (r.Command >= 0) {
        templates_->ResetTypedWord();  // the caret moved or the text changed under the word
        ExecuteCommand(r.Command, r.Extend);
    } else if (!r.Swallow && key == 'A' && (shift & (kKeyShift | kKeyCtrl | kKeyAlt)) == kKeyCtrl) {
        // Select all, as in every Windows editor, unless the key table binds Ctrl+A.
        swallowChar_ = true;
        SelectAll();
        return true;
    }
    return r.Swallow;
}

bool TCodeMemo::TextBeforeIs(int32_t pos, const std::string& word) {
    const int32_t n = int32_t(word.size());
    return pos >= n && TKeywords::Fold(store_.GetText(pos - n, pos)) == TKeywords::Fold(word);
}

bool TCodeMemo::TypedWordBeforeCaret() {
    return store_.Anchor() == store_.Caret() && TextBeforeIs(store_.Caret(), templates_->TypedWord());
}

bool TCodeMemo::WantsKey(uint8_t vk) {
    const uint16_t shift = ShiftState();
    if (panning_ || chords_.Takes(KeyTable(), vk, shift)) return true;
    switch (vk) {
        case VK_RETURN:  // Enter types CR with WantReturns; Ctrl+Enter (LF) types CR without it
            return !(shift & kKeyAlt) && WantReturns == !(shift & kKeyCtrl);
        case VK_TAB: return (shift & kKeyCtrl) && !WantTab;
        default: return false;
    }
}

void TCodeMemo::OnChar(WPARAM ch) {
    if (!IsWindowEnabled(Handle())) return;
    if (!swallowChar_) {
        Commands().KeyPress(uint8_t(ch));
        AfterCommand();
        // The word typed so far, for the template hot key.
        if (!templates_->NoTemplates()) {
            if (uint8_t(ch) >= 32 && !ReadOnly)
                templates_->FeedChar(char(ch));
            else
                templates_->ResetTypedWord();
        }
    }
    swallowChar_ = false;
}

void TCodeMemo::OnMouse(UINT msg, WPARAM wp, int x, int y) {
    if (!IsWindowEnabled(Handle()) || !IsWindowVisible(Handle())) return;
    if (msg == WM_LBUTTONDOWN) {
        if (!Focused()) SetFocus();
        templates_->ResetTypedWord();
        if (x < geo_.TextLeft()) {  // the gutter
            int32_t pos = PointToPos(geo_.TextLeft(), y), index = 0;
            if (pos >= 0 && OnGutterClick) {
                TMemoRow* r = store_.FindRow(pos, &index);
                if (WordWrap())
                    while (r && (r->Marks & kMarkWrapped) && r->Prev)
                        r = r->Prev, --index;
                OnGutterClick(this, index + 1);
            }
            return;
        }
        int32_t p = PointToPos(x, y);
        if (p < 0) return;
        int32_t lo = std::min(store_.Anchor(), store_.Caret()), hi = std::max(store_.Anchor(), store_.Caret());
        if (wp & MK_SHIFT) {
            // The nearer end moves: the other one anchors.
            Select(p < lo ? hi : lo, p);
        } else if (lo < hi && p >= lo && p < hi && GetTickCount() - lastWordClick_ > GetDoubleClickTime()) {
            dragArmed_ = true;  // a press inside the selection may start a drag
            armedAt_ = POINT{x, y};
            return;
        } else {
            Select(p, p);
        }
        selecting_ = true;
        SetCapture(Handle());
    } else if (msg == WM_MOUSEMOVE) {
        if (dragArmed_) {
            // The drag starts once the mouse has moved beyond the system's drag distance.
            if (!(wp & MK_LBUTTON)) {
                dragArmed_ = false;
            } else if (std::abs(x - armedAt_.x) > GetSystemMetrics(SM_CXDRAG) ||
                       std::abs(y - armedAt_.y) > GetSystemMetrics(SM_CYDRAG)) {
                StartDrag();
            }
            return;
        }
        if (!selecting_) return;
        if (!(wp & MK_LBUTTON)) {
            selecting_ = false;
            return;
        }
        ScrollTowardsMouse();
        int32_t p = PointToPos(std::max(x, geo_.TextLeft()), y);
        if (p >= 0 && p != store_.Caret()) Select(store_.Anchor(), p);
    } else if (msg == WM_LBUTTONUP) {
        if (dragArmed_) {  // pressed and let go without a drag: the caret goes there
            dragArmed_ = false;
            int32_t p = PointToPos(std::max(x, geo_.TextLeft()), y);
            if (p >= 0) Select(p, p);
        }
        if (selecting_) ReleaseCapture();
        selecting_ = false;
    }
    if (commands_) commands_->RememberColumn();
    caretColumn_ = commands_ ? commands_->Column : caretColumn_;
    PlaceCaret();
}

// The silent find: the match position, or -1.
LRESULT TCodeMemo::SilentFind(unsigned flags, const char* text) {
    if (!text || !*text) return -1;
    std::string_view all = searchText_.Get(store_);
    int32_t lo = std::min(store_.Anchor(), store_.Caret()), hi = std::max(store_.Anchor(), store_.Caret());
    bool backward = (flags & 0x80) != 0;
    if (flags & 0x20) {
        std::string expr(text, strnlen(text, 254));
        // The last match still selected: the next one starts past it (an empty match
        // would otherwise be found again and again).
        int32_t from = hi;
        if (lo == lastMatch_) {
            if (backward ? lo == 0 : hi >= int32_t(all.size()) && lo == hi) return -1;
            from = backward ? lo - 1 : std::max(hi, lo + 1);
        }
        try {
            if (!regex_.Compile(expr)) throw ERegExprError(regex_.ErrorReport());
            if (!regex_.Execute(all, from, !backward)) return -1;
        } catch (const ERegExprError& e) {
            std::string report = regex_.ErrorCode() == TREParser::reTooComplex ? std::string(e.what()) + "\r\n" + expr
                                                                               : regex_.ErrorReport();
            MessageDlg(report, mtError, mbOK);
            return -1;
        }
        int32_t s = regex_.MatchStart(), e = regex_.MatchEnd();
        Select(s, e);
        lastMatch_ = s;
        return s;
    }
    std::string pat(text, strnlen(text, 79));
    TPlainSearch how;
    how.WholeWord = (flags & 0x40) != 0;
    how.MatchCase = (flags & 0x10) != 0;
    how.Backward = backward;
    return PlainSearch(all, int32_t(all.size()), skipTables_, CharTests, how, lo, pat);
}

TSearchSession& TCodeMemo::Session() {
    if (!session_) {
        session_ = std::make_unique<TSearchSession>(store_, CharTests);
        session_->Select = [this](int32_t a, int32_t c) { Select(a, c); };
        session_->Replace = [this](const char* text) { Msg(SEM_REPLACESEL, 0, LPARAM(text)); };
        session_->Beep = [] { MessageBeep(0xFFFFFFFF); };
        session_->ShowError = [](const std::string& report) { MessageDlg(report, mtError, mbOK); };
        session_->Ask = [](const std::string& question) {
            switch (MessageDlg(question, mtConfirmation, mbYes | mbNo | mbCancel | mbAll)) {
                case mrYes: return int(TSearchSession::askYes);
                case mrNo: return int(TSearchSession::askNo);
                case mrAll: return int(TSearchSession::askAll);
                default: return int(TSearchSession::askCancel);
            }
        };
    }
    return *session_;
}

bool TCodeMemo::FindNext(const TFindRequest& request) {
    bool found = Session().FindStep(request);
    HideSelection = false;
    DoChange();
    AfterCommand();
    return found;
}

int32_t TCodeMemo::ReplaceMatches(const TFindRequest& request, bool prompt) {
    if (ReadOnly) return 0;
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    int32_t n;
    try {
        n = Session().ReplaceSteps(request, prompt);
    } catch (...) {
        SetCursor(old);
        throw;
    }
    SetCursor(old);
    RequestChange(dcText);
    fullRepaint_ = true;
    DoChange();
    AfterCommand();
    return n;
}

TExportLook TCodeMemo::ExportLook() {
    TExportLook look;
    for (int i = 0; i < 256; ++i) {
        const TCodeMemoStyle& s = styles_[i];
        look.Styles[size_t(i)] =
            TExportStyle{uint8_t(s.FontBits & 7), s.Foreground, s.Background, i == 0 || s.InUse != 0};
        look.StyleOfClass[size_t(i)] = map_[i];
    }
    look.DefaultFore = styles_[0].Foreground;
    look.DefaultBack = styles_[0].Background;
    look.FontName = Font.Name();
    look.FontSize = Font.Size();
    look.Title = Title;
    look.Date = DateTimeToStr(Now());
    look.ToRGB = [](int32_t c) { return uint32_t(ColorToRGB(TColor(c))); };
    return look;
}

// ---- the find and replace dialogs ----------------------------------------------------

struct TCodeMemo::TFindDialogState {
    FINDREPLACEA fr{};
    char find[256] = {};
    char replace[256] = {};
    HWND wnd = nullptr;
    bool regex = false;
    ~TFindDialogState() {
        if (wnd && IsWindow(wnd)) DestroyWindow(wnd);
    }
};

namespace {
UINT FindMessage() {
    static const UINT id = RegisterWindowMessageA(FINDMSGSTRINGA);
    return id;
}
}  // namespace

void TCodeMemo::CloseFindDialog() {
    delete findDialog_;
    findDialog_ = nullptr;
}

void TCodeMemo::ShowFindDialog(unsigned flags, bool replace) {
    CloseFindDialog();  // an open find or replace dialog closes first
    auto d = std::make_unique<TFindDialogState>();
    d->regex = (flags & 0x20) != 0;
    // The preset text: the selection up to 80 characters, none for expressions.
    std::string sel = d->regex ? std::string() : SelectedText();
    if (sel.find('\r') != std::string::npos) sel.clear();
    std::strncpy(d->find, sel.substr(0, 80).c_str(), sizeof d->find - 1);
    d->fr.lStructSize = sizeof d->fr;
    d->fr.hwndOwner = Handle();
    d->fr.Flags = FR_DOWN | ((flags & 0x10) ? FR_MATCHCASE : 0);
    d->fr.lpstrFindWhat = d->find;
    d->fr.wFindWhatLen = sizeof d->find;
    d->fr.lpstrReplaceWith = d->replace;
    d->fr.wReplaceWithLen = sizeof d->replace;
    Session().LastMatch = -1;
    HideSelection = false;
    d->wnd = replace ? ReplaceTextA(&d->fr) : FindTextA(&d->fr);
    if (d->wnd) findDialog_ = d.release();
}

void TCodeMemo::FindDialogMessage(LPARAM lp) {
    auto* fr = reinterpret_cast<FINDREPLACEA*>(lp);
    if (!findDialog_ || fr != &findDialog_->fr) return;
    if (fr->Flags & FR_DIALOGTERM) {
        findDialog_->wnd = nullptr;  // the system destroys it
        CloseFindDialog();
        return;
    }
    TFindRequest rq;
    rq.Text = findDialog_->find;
    rq.Replacement = findDialog_->replace;
    rq.Down = (fr->Flags & FR_DOWN) != 0;
    rq.WholeWord = (fr->Flags & FR_WHOLEWORD) != 0;
    rq.MatchCase = (fr->Flags & FR_MATCHCASE) != 0;
    rq.Regex = findDialog_->regex;
    if (fr->Flags & FR_FINDNEXT)
        FindNext(rq);
    else if (fr->Flags & (FR_REPLACE | FR_REPLACEALL))
        ReplaceMatches(rq, (fr->Flags & FR_REPLACE) != 0);
}

bool TCodeMemo::HandleInput(TMessage& m) {
    if (m.Msg == FindMessage()) {
        FindDialogMessage(m.LParam);
        m.Result = 0;
        return true;
    }
    switch (m.Msg) {
        case WM_SETCURSOR: {
            // Over the text an I-beam; over a selection (which can be dragged) and the
            // gutter the arrow.
            if (HWND(m.WParam) != Handle() || LOWORD(m.LParam) != HTCLIENT) return false;
            const POINT pt = MouseInClient();
            bool arrow = pt.x < geo_.TextLeft();
            if (!arrow && store_.Anchor() != store_.Caret()) {
                int32_t p = PointToPos(pt.x, pt.y);
                arrow = p >= std::min(store_.Anchor(), store_.Caret()) && p < std::max(store_.Anchor(), store_.Caret());
            }
            SetCursor(LoadCursor(nullptr, arrow ? IDC_ARROW : IDC_IBEAM));
            m.Result = TRUE;
            return true;
        }
        case WM_LBUTTONDBLCLK:
            lastWordClick_ = GetTickCount();
            selecting_ = dragArmed_ = false;
            return false;  // the word selection itself
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            TCustomControl::WndProc(m);  // KeyDown below
            return true;
        case WM_GETDLGCODE: {
            // Arrows and characters always; Tab with WantTab; and from the dialog manager
            // (lParam: the message) every key the editor uses, Enter and Escape among them.
            m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (WantTab ? DLGC_WANTTAB : 0);
            const MSG* msg = reinterpret_cast<const MSG*>(m.LParam);
            if (msg && msg->message == WM_KEYDOWN && WantsKey(uint8_t(msg->wParam))) m.Result |= DLGC_WANTMESSAGE;
            return true;
        }
        case WM_CHAR:
            TCustomControl::WndProc(m);
            OnChar(m.WParam);
            m.Result = 0;
            return true;
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
            TCustomControl::WndProc(m);
            OnMouse(m.Msg, m.WParam, XOf(m.LParam), YOf(m.LParam));
            return true;
        case SEM_INDENT:
        case SEM_UNINDENT:
            if (!ReadOnly) {
                if (m.Msg == SEM_INDENT)
                    Commands().BlockIndent(int(m.WParam));
                else
                    Commands().BlockUnindent(int(m.WParam));
                AfterCommand();
            }
            m.Result = 0;
            return true;
        case SEM_FIND:
            if (m.WParam & 0x08) {
                m.Result = SilentFind(unsigned(m.WParam), reinterpret_cast<const char*>(m.LParam));
            } else {
                ShowFindDialog(unsigned(m.WParam), false);
                m.Result = 0;
            }
            return true;
        case SEM_REPLACE:
            ShowFindDialog(unsigned(m.WParam), true);
            m.Result = 0;
            return true;
        default: return false;
    }
}
