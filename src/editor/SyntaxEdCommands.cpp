/*
 * TKeyChords turns a key and its modifier state into a shortcut code and matches it against the
 * first kKeyCommands records of a key table, including two-key chords, where the first key is held
 * in first_ while pending_ is set. TEdCommands runs the matched command index on a text store.
 * Moves set the selection through the Select hook or the store, and edits replace the selection
 * through the Replace hook or the store inside undo groups. Column keeps the caret's visual column
 * so that Up and Down can return to it across short rows. Bookmarks live as one bit per index in a
 * row's Marks, with the column kept in marks_.
 */
#include "editor/SyntaxEdCommands.h"

#include <algorithm>
#include <cstdint>

#include "editor/SyntaxEdErrors.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdUndo.h"

namespace {

constexpr uint8_t vkBack = 0x08, vkPrior = 0x21, vkNext = 0x22, vkEnd = 0x23, vkHome = 0x24, vkLeft = 0x25, vkUp = 0x26,
                  vkRight = 0x27, vkDown = 0x28, vkInsert = 0x2D, vkDelete = 0x2E;
// One bit for each bookmark index 0 to 9, the low ten bits.
constexpr uint16_t kBookmarkBits = 0x03FF;

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

bool IsNavigationKey(uint8_t vk) {
    // Backspace and the keys from vkPrior to vkDown count as navigation: Shortcut drops Shift for
    // them, so Shift only extends the selection.
    return vk == vkBack || (vk >= vkPrior && vk <= vkDown);
}

bool IsModifierKey(uint8_t vk) {
    return (vk >= 0x10 && vk <= 0x12) || (vk >= 0xA0 && vk <= 0xA5) || vk == 0x5B || vk == 0x5C;
}

uint16_t TKeyChords::Shortcut(uint8_t vk, uint16_t shift) const {
    // Only the Shift, Ctrl and Alt bits are kept. While a chord waits, the second key is matched
    // as the bare key code. Example: Shift+Left gives vkLeft alone, the same entry as Left.
    shift &= kKeyShift | kKeyCtrl | kKeyAlt;
    if (pending_) return vk;
    if (IsNavigationKey(vk)) return uint16_t(vk | (shift & ~kKeyShift));
    return uint16_t(vk | shift);
}

// Answers whether KeyDown would swallow this key, without changing any state; a key code of 0
// never matches, so empty records are skipped.
bool TKeyChords::Takes(const std::vector<TKeyRecord>& table, uint8_t vk, uint16_t shift) const {
    if (pending_) return true;  // the second key of a chord is always eaten
    const uint16_t key = Shortcut(vk, shift);
    for (size_t i = 0; i < table.size() && i < size_t(kKeyCommands); ++i)
        if (table[i].Key1 == key && key != 0) return true;
    return false;
}

// The table is scanned in order and the first match wins; Extend reports Shift for navigation
// moves.
TKeyChords::TResult TKeyChords::KeyDown(const std::vector<TKeyRecord>& table, uint8_t vk, uint16_t shift) {
    TResult r;
    r.Extend = (shift & kKeyShift) != 0;
    // Pressing Shift or Ctrl again between the keys of a chord leaves it waiting.
    if (pending_ && IsModifierKey(vk)) return r;
    const uint16_t key = Shortcut(vk, shift);
    bool wasPending = pending_;
    for (size_t i = 0; i < table.size() && i < size_t(kKeyCommands); ++i) {
        const TKeyRecord& k = table[i];
        if (wasPending) {
            // Only records whose first key is the stored first_ can complete the chord.
            if (k.Key1 == first_ && k.Key2 == key) {
                pending_ = false;
                r.Swallow = true;
                r.Command = int(i);
                return r;
            }
        } else if (k.Key1 == key && key != 0) {
            r.Swallow = true;
            // A record with a second key starts a chord: the key is remembered and no command is
            // given yet.
            if (k.Key2) {
                pending_ = true;
                first_ = key;
            } else {
                r.Command = int(i);
            }
            return r;
        }
    }
    // Nothing: a second key that completes no chord is eaten.
    r.Swallow = wasPending;
    pending_ = false;
    return r;
}

// ---- helpers ---------------------------------------------------------------------

struct TEdCommands::TGroup {
    // Brackets the edits of one command in an undo group. With no recorder it does nothing, and
    // the destructor ends the group even when an edit throws.
    TGroup(TUndoRecorder* u, int code) : undo(u), code(code) {
        if (undo) undo->BeginGroup(code);
    }
    ~TGroup() {
        if (undo) undo->EndGroup(code);
    }
    TUndoRecorder* undo;
    int code;
};

TMemoRow* TEdCommands::RowOf(int32_t pos, int32_t* start, int32_t* index) const {
    // FindRow takes the index before the start, the reverse of this order.
    return store_.FindRow(pos, index, start);
}

char TEdCommands::CharAt(int32_t pos) const {
    // Positions outside the text give '\0'.
    if (pos < 0 || pos >= store_.TextLength()) return '\0';
    int32_t start = 0;
    TMemoRow* r = RowOf(pos, &start);
    return r && pos - start < r->Length ? r->Text[pos - start] : '\0';
}

void TEdCommands::DoSelect(int32_t anchor, int32_t caret, bool repaint) {
    // The repaint flag reaches only the hook; the store path ignores it.
    if (Select)
        Select(anchor, caret, repaint);
    else
        store_.SetSelection(anchor, caret);
}

void TEdCommands::DoReplace(const char* text) {
    if (Replace)
        Replace(text);
    else
        store_.ReplaceSelection(text);
}

void TEdCommands::Move(int32_t to, bool extend) {
    to = std::clamp(to, 0, store_.TextLength());
    // An extending move keeps the anchor; otherwise both ends go to the target.
    DoSelect(extend ? store_.Anchor() : to, to);
}

void TEdCommands::RememberColumn() {
    int32_t start = 0;
    TMemoRow* r = RowOf(store_.Caret(), &start);
    // The offset is capped at the row's length so that a caret after a final CR still maps to a
    // column.
    Column = r ? RowColumnOf(*r, std::min<int32_t>(store_.Caret() - start, r->Length), Tabs) : 0;
}

// ---- moves -----------------------------------------------------------------------

int32_t TEdCommands::WordBefore(int32_t pos) const {
    // Skips separators backwards, then the word's in-word characters. When only separators lie
    // before pos, pos itself is returned. Example: in "foo  bar", 8 gives 5 and 5 gives 0.
    int32_t p = pos;
    auto other = [&](char c) { return !Words.IsInWord(c) && !Words.StartsWord(c); };
    while (p > 0 && other(CharAt(p - 1)))
        --p;
    if (p == 0) return pos;
    while (p > 0 && Words.IsInWord(CharAt(p - 1)))
        --p;
    // A character that may start a word but is not in-word is taken as the word's first character;
    // with the default tests every start character is also in-word.
    if (p > 0 && Words.StartsWord(CharAt(p - 1)) && !Words.IsInWord(CharAt(p - 1))) --p;
    return p;
}

int32_t TEdCommands::WordAfter(int32_t pos) const {
    // Skips the rest of the word under pos and the separators after it. Example: in "foo bar", 0
    // gives 4; at the end of the text it gives the text length.
    const int32_t len = store_.TextLength();
    int32_t p = pos;
    if (p < len && Words.StartsWord(CharAt(p))) ++p;
    while (p < len && Words.IsInWord(CharAt(p)))
        ++p;
    while (p < len && !Words.IsInWord(CharAt(p)) && !Words.StartsWord(CharAt(p)))
        ++p;
    if (p == len || Words.IsInWord(CharAt(p)) || Words.StartsWord(CharAt(p))) return p;
    return pos;
}

int32_t TEdCommands::WordEndAt(int32_t pos) const {
    // The end of the word at pos: an optional start character, then in-word characters. pos itself
    // when no word is there.
    const int32_t len = store_.TextLength();
    int32_t p = pos;
    if (p < len && Words.StartsWord(CharAt(p))) ++p;
    while (p < len && Words.IsInWord(CharAt(p)))
        ++p;
    return p;
}

int32_t TEdCommands::LineStartOf(int32_t pos) const {
    int32_t start = 0;
    TMemoRow* r = RowOf(pos, &start);
    if (!r) return 0;
    if (pos >= start + r->Length) return pos;  // the empty line after a final CR
    // Rows can be wrapped pieces of one line, so the walk goes back while the row before has no
    // CR.
    while (r->Prev && !r->Prev->EndsWithCR()) {
        r = r->Prev;
        start -= r->Length;
    }
    return start;
}

int32_t TEdCommands::LineEndOf(int32_t pos) const {
    int32_t start = 0;
    TMemoRow* r = RowOf(pos, &start);
    if (!r) return 0;
    if (pos >= start + r->Length) return pos;
    while (!r->EndsWithCR() && r->Next) {
        start += r->Length;
        r = r->Next;
    }
    // The result includes the line's CR, because a row's Length counts it.
    return start + r->Length;
}

// ---- commands --------------------------------------------------------------------

void TEdCommands::Execute(int command, bool extend) {
    const int32_t len = store_.TextLength();
    const int32_t caret = store_.Caret();
    int32_t start = 0, index = 0;
    switch (command) {
        case ecLeft:
            Move(caret - 1, extend);
            RememberColumn();
            break;
        case ecRight:
            Move(caret + 1, extend);
            RememberColumn();
            break;
        case ecLineStart: {
            TMemoRow* r = RowOf(caret, &start);
            // This goes to the start of the caret's row, not of a wrapped line. A caret past a
            // CR-ended row (the empty last line) does not move.
            if (r && caret < start + r->Length + (r->EndsWithCR() ? 0 : 1)) Move(start, extend);
            RememberColumn();
            break;
        }
        case ecLineEnd: {
            TMemoRow* r = RowOf(caret, &start);
            // The target is just before the CR, or the end of a row without one. Example: row
            // "ab\r" at 0 gives 2. A caret just after the CR belongs to the next line and is not
            // moved.
            if (r && caret <= start + r->Length && !(r->EndsWithCR() && caret == start + r->Length))
                Move(start + r->Length - (r->EndsWithCR() ? 1 : 0), extend);
            RememberColumn();
            break;
        }
        case ecUp:
        case ecDown: {
            TMemoRow* r = RowOf(caret, &start, &index);
            if (!r) break;
            // An index at or past the row count stands for the empty line after a final CR, so Up
            // from there lands on the last row.
            if (index >= store_.RowCount()) index = store_.RowCount();  // the empty last line
            int32_t target = index + (command == ecUp ? -1 : 1);
            if (target < 0) break;
            if (target >= store_.RowCount()) {
                // Down from the last row reaches the text end only when an empty line follows a
                // final CR.
                if (command == ecDown && store_.LastRow()->EndsWithCR()) Move(len, extend);
                break;
            }
            int32_t rs = 0;
            TMemoRow* t = store_.RowByIndex(target, &rs);
            // Column, not the present column, picks the offset, so a move through a short row
            // keeps the goal column; Up and Down therefore do not call RememberColumn.
            Move(rs + RowOffsetOf(*t, Column, Tabs), extend);
            break;
        }
        case ecPageUp:
        case ecPageDown: {
            TMemoRow* r = RowOf(caret, &start, &index);
            if (!r) break;
            // Page Up moves VisibleRows - 1 rows and Page Down moves VisibleRows. Example: with 20
            // visible rows at index 5, Up gives 0 and Down gives 25. Past the last row the caret
            // goes to the text end; otherwise it goes to the row start.
            int32_t target = command == ecPageUp ? std::max(index - (VisibleRows - 1), 0) : index + VisibleRows;
            if (target >= store_.RowCount()) {
                Move(len, extend);
            } else {
                int32_t rs = 0;
                store_.RowByIndex(target, &rs);
                Move(rs, extend);
            }
            RememberColumn();
            break;
        }
        case ecWordLeft:
            Move(WordBefore(caret), extend);
            RememberColumn();
            break;
        case ecWordRight:
            Move(WordAfter(caret), extend);
            RememberColumn();
            break;
        case ecDocStart:
            Move(0, extend);
            RememberColumn();
            break;
        case ecDocEnd:
            Move(len, extend);
            RememberColumn();
            break;
        case ecDeleteChar:
        case ecDeleteBack:
            // Read-only blocks every edit, but moves and Copy still work.
            if (!ReadOnly) Delete(command == ecDeleteChar);
            break;
        case ecIndent:
            // A count of 0 means IndentStep blanks.
            if (!ReadOnly) BlockIndent(0);
            break;
        case ecUnindent:
            if (!ReadOnly) BlockUnindent(0);
            break;
        case ecDeleteLine:
            if (!ReadOnly) DeleteLine();
            break;
        case ecCut:
        case ecPaste:
        case ecUndo:
        case ecRedo:
            if (!ReadOnly && WindowCommand) WindowCommand(command);
            break;
        case ecCopy:
        case ecToggleMode:
            // The mode flag flips here and the window is told as well.
            if (command == ecToggleMode) Overwrite = !Overwrite;
            if (WindowCommand) WindowCommand(command);
            break;
        default:
            // Each kind of bookmark command is a run of ten consecutive codes, one per index 0 to
            // 9.
            if (command >= ecSetBookmark0 && command < ecSetBookmark0 + 10)
                SetBookmark(command - ecSetBookmark0);
            else if (command >= ecGotoBookmark0 && command < ecGotoBookmark0 + 10)
                GotoBookmark(command - ecGotoBookmark0);
            break;
    }
}

void TEdCommands::Delete(bool forward) {
    int32_t a = store_.Anchor(), c = store_.Caret();
    if (a == c) {
        // Without a selection, one character is selected first; there is nothing to do at the text
        // end going forward or at 0 going back.
        if (forward ? c >= store_.TextLength() : c <= 0) return;
        if (forward)
            DoSelect(c, c + 1, false);
        else
            DoSelect(c - 1, c, false);
    }
    TGroup g(undo_, 13);
    DoReplace("");
}

void TEdCommands::DeleteLine() {
    // Works only without a selection, and on the caret's row, including its CR. The zero-length
    // row after a final CR is left alone.
    if (store_.Anchor() != store_.Caret()) return;
    int32_t start = 0;
    TMemoRow* r = RowOf(store_.Caret(), &start);
    if (!r || store_.Caret() >= start + r->Length + (r->EndsWithCR() ? 0 : 1)) return;
    if (r->Length == 0) return;
    TGroup g(undo_, 13);
    DoSelect(start, start + r->Length, false);
    DoReplace("");
}

// ---- typing ----------------------------------------------------------------------

void TEdCommands::KeyPress(uint8_t c) {
    // With TabToColumn and no word wrap, Tab inserts the spaces that reach the next word on a
    // longer row above; when there is none, a literal tab is inserted.
    if (c == '\t') {
        if (TabToColumn && !WordWrap) {
            if (ReadOnly) return;
            TGroup g(undo_, 12);
            int32_t n = TabColumnSpaces(store_.Caret());
            DoReplace(n < 0 ? "\t" : std::string(size_t(n), ' ').c_str());
        } else {
            InsertTyped(c);
        }
    } else if ((c >= 32 && c != 127)) {
        InsertTyped(c);  // 255 too: a character like any other
    } else if (c == '\n') {
        if (!WantReturns) InsertTyped('\r');
    } else if (c == '\r') {
        if (WantReturns) InsertTyped('\r');
    }
    // Every key press resets Column, even one that changed nothing.
    RememberColumn();
}

void TEdCommands::InsertTyped(uint8_t c) {
    if (ReadOnly) return;
    // One undo group covers the overwritten character, the character and any auto-indent.
    TGroup g(undo_, 12);
    int32_t a = store_.Anchor(), caret = store_.Caret();
    // Overwrite replaces the character after the caret, but never a line end, and a
    // line break is always inserted.
    if (Overwrite && a == caret && c != '\r' && caret < store_.TextLength() && CharAt(caret) != '\r')
        DoSelect(caret, caret + 1, false);
    // The indent is measured before the replace, on the line where the selection starts. Example:
    // a line "    x" gives four spaces after the new break.
    int32_t indent = c == '\r' && AutoIndent && !WordWrap ? AutoIndentWidth(std::min(a, caret)) : 0;
    char text[2] = {char(c), 0};
    DoReplace(text);
    if (indent > 0) DoReplace(std::string(size_t(indent), ' ').c_str());
}

int32_t TEdCommands::AutoIndentWidth(int32_t caret) const {
    int32_t start = 0;
    TMemoRow* r = RowOf(caret, &start);
    if (!r || caret > start + r->Length) return 0;
    int32_t i = 0, end = r->Length - (r->EndsWithCR() ? 1 : 0);
    while (i < end && Blank(r->Text[i]))
        ++i;
    // No indent for a line without leading blanks, or for a line made only of blanks.
    if (i == 0 || i >= end) return 0;
    // Tabs are expanded to their column, so the indent is given in spaces.
    return RowColumnOf(*r, i, Tabs);
}

int32_t TEdCommands::TabColumnSpaces(int32_t caret) const {
    int32_t start = 0, index = 0;
    TMemoRow* r = RowOf(caret, &start, &index);
    if (!r) return -1;
    int32_t c;
    // On the empty line after a final CR the column is 0 and the scan starts at the last row
    // itself.
    if (caret >= start + r->Length && r->EndsWithCR()) {  // the empty line after a final CR
        c = 0;
    } else {
        c = RowColumnOf(*r, caret - start, Tabs);
        r = r->Prev;
    }
    // The first row above that reaches past column c decides. The run of non-blanks at c is
    // skipped, then the blanks after it. Example: above "int  x" at column 0, the result is 5
    // spaces.
    for (; r; r = r->Prev) {
        int32_t end = r->Length - (r->EndsWithCR() ? 1 : 0);
        if (RowColumnOf(*r, end, Tabs) <= c) continue;
        int32_t i = RowOffsetOf(*r, c, Tabs);
        while (i < end && !Blank(r->Text[i]))
            ++i;
        while (i < end && Blank(r->Text[i]))
            ++i;
        int32_t target;
        if (i >= end) {
            // On the text's last row, which has no CR, the column of its final character is the
            // target.
            if (end == r->Length) {
                target = RowColumnOf(*r, end - 1, Tabs);
            } else {
                continue;  // stopped on the CR: the row above
            }
        } else {
            target = RowColumnOf(*r, i, Tabs);
        }
        if (target > c) return target - c;
    }
    return -1;
}

// ---- blocks ----------------------------------------------------------------------

void TEdCommands::BlockIndent(int count) {
    // Needs a selection, which is widened to whole lines; a selection that ends exactly at a line
    // start leaves that line out.
    int32_t a = store_.Anchor(), c = store_.Caret();
    if (a == c) return;
    int32_t s = std::min(a, c), e = std::max(a, c);
    int32_t from = LineStartOf(s);
    int32_t lastAt = e > s && LineStartOf(e) == e ? e - 1 : e;
    int32_t to = LineEndOf(lastAt);
    // count + 1 blanks, at most a row's width (a count near the integer limit must not wrap).
    int32_t width = count > 0 ? std::min(count, TTextStore::kMaxRow - 2) + 1 : IndentStep;
    std::string text = store_.GetText(from, to), out, blanks(size_t(width), ' ');
    int32_t lines = 0;
    bool atStart = true;
    for (char ch : text) {
        if (atStart) {
            out += blanks;
            ++lines;
        }
        out += ch;
        // Blanks go before the first character and after each CR. The CR that ends the block adds
        // none, since no character follows it.
        atStart = ch == '\r';
    }
    TGroup g(undo_, 17);
    DoSelect(from, to, false);
    DoReplace(out.c_str());
    int32_t n = int32_t(blanks.size());
    // The start moves by one indent, because its own line gained it, and the end moves by one
    // indent per line, with the direction kept. Example: 3 lines of width 2 give s + 2 and e + 6.
    int32_t ns = s + n, ne = e + n * lines;
    DoSelect(a <= c ? ns : ne, a <= c ? ne : ns);
}

void TEdCommands::BlockUnindent(int count) {
    int32_t a = store_.Anchor(), c = store_.Caret();
    if (a == c) return;
    int32_t s = std::min(a, c), e = std::max(a, c);
    int32_t from = LineStartOf(s);
    int32_t lastAt = e > s && LineStartOf(e) == e ? e - 1 : e;
    int32_t to = LineEndOf(lastAt);
    std::string text = store_.GetText(from, to), out;
    // count + 1 blanks at most, guarded against overflow, or IndentStep when count is 0 or less.
    const int32_t most = count > 0 ? (count < INT32_MAX ? count + 1 : INT32_MAX) : IndentStep;
    int32_t first = -1, total = 0;
    size_t i = 0;
    while (i < text.size()) {
        size_t eol = text.find('\r', i);
        size_t end = eol == std::string::npos ? text.size() : eol;  // the line without its CR
        int32_t k = 0;
        // Spaces, tabs and byte 160 are removed, but never the last character before the line end,
        // so a line of blanks keeps one.
        while (k < most && i + size_t(k) + 1 < end &&
               (text[i + size_t(k)] == ' ' || text[i + size_t(k)] == '\t' || uint8_t(text[i + size_t(k)]) == 160))
            ++k;
        if (first < 0) first = k;
        total += k;
        out.append(text, i + size_t(k), (eol == std::string::npos ? text.size() : eol + 1) - i - size_t(k));
        i = eol == std::string::npos ? text.size() : eol + 1;
    }
    // Nothing removed means no edit and no undo group.
    if (total == 0) return;
    TGroup g(undo_, 18);
    DoSelect(from, to, false);
    DoReplace(out.c_str());
    // The start moves back by what its own line lost, but not before the block start; the end
    // moves back by the total, but not before the new start.
    int32_t ns = std::max(s - std::max(first, 0), from), ne = std::max(e - total, ns);
    DoSelect(a <= c ? ns : ne, a <= c ? ne : ns);
}

// ---- bookmarks -------------------------------------------------------------------

void TEdCommands::SetBookmark(int index, int32_t row, int32_t column) {
    if (index < 0 || index > 9) throw TCodeMemoException("Bookmark index range error");
    const uint16_t bit = uint16_t(1u << index);
    TMemoRow* old = nullptr;
    // A row holds at most one bookmark and a bookmark sits on one row. The old row loses every
    // bookmark bit, not only this one.
    for (TMemoRow* r = store_.FirstRow(); r; r = r->Next)
        if (r->Marks & bit) {
            old = r;
            break;
        }
    if (old) {
        old->Marks &= uint16_t(~kBookmarkBits);
        old->Flags |= rfRepaint;
    }
    int32_t start = 0;
    TMemoRow* target;
    int32_t col;
    // A negative row takes the caret's row and its 1-based column. Otherwise row and column are
    // 1-based, and values below 1 count as 1.
    if (row < 0) {
        target = RowOf(store_.Caret(), &start);
        col = target ? store_.Caret() - start + 1 : 1;
    } else {
        target = store_.RowByIndex(std::max(row, 1) - 1, &start);
        col = std::max(column, 1);
    }
    if (!target) return;
    // With word wrap the mark goes to the first row of the line; rows flagged kMarkWrapped
    // continue the row before.
    if (WordWrap)
        while ((target->Marks & kMarkWrapped) && target->Prev)
            target = target->Prev;
    // Setting a bookmark again on its own row removes it: the bits are already cleared, and the
    // column becomes 0.
    if (old == target) {
        marks_[index] = 0;
    } else {
        target->Marks = uint16_t((target->Marks & ~kBookmarkBits) | bit);
        target->Flags |= rfRepaint;
        // The column is stored 1-based and clamped to 16 bits.
        marks_[index] = uint16_t(std::clamp(col, 1, 0xFFFF));
    }
    // The hook is called whether the bookmark was set or removed.
    if (OnBookmarkSet) OnBookmarkSet(index);
}

void TEdCommands::GotoBookmark(int index) {
    if (index < 0 || index > 9) throw TCodeMemoException("Bookmark index range error");
    const uint16_t bit = uint16_t(1u << index);
    int32_t start = 0;
    for (TMemoRow* r = store_.FirstRow(); r; start += r->Length, r = r->Next) {
        if (!(r->Marks & bit)) continue;
        // The column may stand just after the last character of a row without a line end.
        int32_t cap = r->Length - (r->EndsWithCR() ? 1 : 0) + 1;
        // A stored column of 0 lands at the row start, and no matching row means no move.
        int32_t p = start + std::max(std::min<int32_t>(marks_[index], cap) - 1, 0);
        DoSelect(p, p);
        RememberColumn();
        return;
    }
}
