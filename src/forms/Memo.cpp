/*
 * Gives TMemo's Lines a TStrings view over two stores. While the window exists, each call reads or
 * edits the edit control through EM_ line messages and selection replacement. Otherwise the call
 * goes to the string list stored_. CreateWnd moves the stored lines into the window and empties
 * the list. DestroyWnd copies the window text back first, so the lines survive the window being
 * remade.
 */
#include "forms/Memo.h"

#include <vector>

#include "rtl/Exceptions.h"

namespace {
std::string WindowText(HWND wnd) {
    int n = GetWindowTextLengthA(wnd);
    // One extra byte for the terminator GetWindowTextA writes.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    n = GetWindowTextA(wnd, s.data(), n + 1);
    // Trimmed to the count actually copied, so a failed read gives an empty string.
    s.resize(static_cast<size_t>(n > 0 ? n : 0));
    return s;
}

int LineCount(HWND wnd) {
    return static_cast<int>(SendMessageA(wnd, EM_GETLINECOUNT, 0, 0));
}
int LineIndex(HWND wnd, int line) {
    return static_cast<int>(SendMessageA(wnd, EM_LINEINDEX, line, 0));
}
int LineLength(HWND wnd, int line) {
    // EM_LINELENGTH takes a character index, not a line number, so the line is turned into its
    // first character's index first.
    return static_cast<int>(SendMessageA(wnd, EM_LINELENGTH, static_cast<WPARAM>(LineIndex(wnd, line)), 0));
}
// Selecting start..end and replacing it serves for inserting (start equals end), deleting (empty
// text) and replacing. FALSE makes the change not undoable.
void ReplaceRange(HWND wnd, int start, int end, const std::string& text) {
    SendMessageA(wnd, EM_SETSEL, start, end);
    SendMessageA(wnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}
}  // namespace

HWND TMemoStrings::Wnd() const {
    return memo_->HandleAllocated() ? memo_->Handle() : nullptr;
}

int TMemoStrings::Count() const {
    HWND wnd = Wnd();
    if (!wnd) return stored_.Count();
    int n = LineCount(wnd);
    // "a\r\nb\r\n" shows 3 lines, the last empty, so Count is 2; "a\r\nb" also gives 2, and an
    // empty control gives 0.
    if (n > 0 && LineLength(wnd, n - 1) == 0) --n;  // the empty line after the last line break
    return n;
}

std::string TMemoStrings::Get(int index) const {
    HWND wnd = Wnd();
    if (!wnd) return stored_.Get(index);
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    int len = LineLength(wnd, index);
    std::vector<char> buf(static_cast<size_t>(len) + sizeof(WORD) + 1, '\0');
    *reinterpret_cast<WORD*>(buf.data()) = static_cast<WORD>(len + 1);
    int got = static_cast<int>(SendMessageA(wnd, EM_GETLINE, index, reinterpret_cast<LPARAM>(buf.data())));
    return std::string(buf.data(), static_cast<size_t>(got > 0 ? got : 0));
}

void TMemoStrings::Insert(int index, const std::string& s) {
    HWND wnd = Wnd();
    if (!wnd) {
        stored_.Insert(index, s);
        return;
    }
    int count = Count();
    if (index < 0 || index > count) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    if (index < count) {
        int pos = LineIndex(wnd, index);
        ReplaceRange(wnd, pos, pos, s + "\r\n");
    } else {
        int end = GetWindowTextLengthA(wnd);
        std::string line = s + "\r\n";
        // For "a", Count and LineCount are both 1, so "\r\nb\r\n" is appended to give
        // "a\r\nb\r\n". For "a\r\n", LineCount is 2, so only "b\r\n" is added.
        if (count > 0 && LineCount(wnd) == count)  // the last line has no line break yet
            line = "\r\n" + line;
        ReplaceRange(wnd, end, end, line);
    }
}

void TMemoStrings::Delete(int index) {
    HWND wnd = Wnd();
    if (!wnd) {
        stored_.Delete(index);
        return;
    }
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    int start = LineIndex(wnd, index);
    // The range runs up to the next line's start so that the line break goes with the line. The
    // last line runs to the end of the text.
    int end = index + 1 < LineCount(wnd) ? LineIndex(wnd, index + 1) : GetWindowTextLengthA(wnd);
    ReplaceRange(wnd, start, end, "");
}

void TMemoStrings::Clear() {
    if (HWND wnd = Wnd())
        SetWindowTextA(wnd, "");
    else
        stored_.Clear();
}

std::string TMemoStrings::Text() const {
    HWND wnd = Wnd();
    return wnd ? WindowText(wnd) : stored_.Text();
}

void TMemoStrings::SetText(const std::string& text) {
    HWND wnd = Wnd();
    if (!wnd) {
        stored_.SetText(text);
        return;
    }
    TStringList lines;
    // Passed through a TStringList so the window gets the text as that list writes its lines back.
    lines.SetText(text);
    SetWindowTextA(wnd, lines.Text().c_str());
}

TMemo::TMemo(TComponent* owner) : TCustomEdit(owner) {
    width_ = 185;
    height_ = 89;
}

void TMemo::CreateParams(TCreateParams& p) {
    TCustomEdit::CreateParams(p);
    // The window starts empty; CreateWnd puts the lines in.
    p.Caption.clear();
    p.Style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | ES_NOHIDESEL;
    // Horizontal auto-scroll only without word wrap; with wrap, long lines break at the edge.
    if (!WordWrap) p.Style |= ES_AUTOHSCROLL;
    if (ScrollBars == ssVertical || ScrollBars == ssBoth) p.Style |= WS_VSCROLL;
    if (ScrollBars == ssHorizontal || ScrollBars == ssBoth) p.Style |= WS_HSCROLL;
}

void TMemo::CreateWnd() {
    TCustomEdit::CreateWnd();  // no 32K limit unless MaxLength says so
    SetWindowTextA(Handle(), Lines.stored_.Text().c_str());
    // Emptied because, now that the window exists, Lines reads and writes the window and no longer
    // the list.
    Lines.stored_.Clear();
}

void TMemo::DestroyWnd() {
    // Must come before the base call: Lines.Text() still reads the window only while the handle
    // exists.
    Lines.stored_.SetText(Lines.Text());
    TCustomEdit::DestroyWnd();
}

void TMemo::TextChanged() {
    // Assigned text goes through Lines, so it lands in the window or in the stored list, whichever
    // is current.
    Lines.SetText(text_);
}
