// The editor control under Wine: its message interface driven by SendMessage with
// the text read back (small buffers included), scrolling, rendering into a DIB with
// pixels sampled at known cells, word wrap, printing pages into a metafile, bad input.
#include <gtest/gtest.h>

#include <cctype>

#include <cstdio>
#include <cstring>

#include <shlobj.h>

#include "EdTestParser.h"
#include "FormsTestUtil.h"
#include "editor/SyntaxEdControl.h"
#include "editor/SyntaxEdPickList.h"
#include "forms/Forms.h"
#include "forms/Printer.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace {

// Differs from TForm only in the ClassName string it reports.
class TTestForm : public TForm {
public:
    using TForm::TForm;
    const char* ClassName() const override { return "TEditorTestForm"; }
};

// A fresh form with a TCodeMemo filling its 640x400 client area. TearDown takes a screenshot on
// failure and deletes the form, which owns the memo.
class CodeMemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = new TTestForm(nullptr);
        form->SetCaption("Editor");
        form->SetClientSize(640, 400);
        memo = new TCodeMemo(form);
        memo->SetParent(form);
        memo->SetAlign(alClient);
        form->Show();
        PumpFor(50);
    }
    void TearDown() override {
        if (form->HandleAllocated()) ScreenshotIfFailed(form->Handle());
        delete form;
    }
    LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageA(memo->Handle(), msg, wp, lp); }
    void SetText(const char* text) { Send(WM_SETTEXT, 0, LPARAM(text)); }
    std::string GetText() {
        // WM_GETTEXTLENGTH counts CR LF, so the buffer gets one more byte for the NUL. The string
        // is then cut to the count WM_GETTEXT returns, which leaves the NUL out.
        int n = int(Send(WM_GETTEXTLENGTH));
        std::string s(size_t(n) + 1, '\0');
        s.resize(size_t(Send(WM_GETTEXT, WPARAM(s.size()), LPARAM(s.data()))));
        return s;
    }
    TTestForm* form = nullptr;
    TCodeMemo* memo = nullptr;
};

// A 32-bit DIB of the memo's client size that the memo renders into.
struct TDib {
    // The DIB is 32 bits per pixel and top-down (its height is negative), so pixel row 0 is the
    // top of the client area. It is first filled with 0x55 bytes so that pixels nobody painted
    // read as RGB(0x55, 0x55, 0x55).
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
    int w = 0, h = 0;
    TDib(int width, int height) : w(width), h(height) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        old = SelectObject(dc, bmp);
        std::memset(bits, 0x55, size_t(w) * size_t(h) * 4);
    }
    ~TDib() {
        // The original bitmap is selected back in first, because a bitmap still selected into a DC
        // cannot be deleted.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    COLORREF At(int x, int y) const {
        // Each pixel is stored with blue in the low byte and red in bits 16 to 23. The value is
        // reordered into a COLORREF, so 0x00FF0000 becomes RGB(255, 0, 0).
        uint32_t p = bits[size_t(y) * size_t(w) + size_t(x)];
        return RGB((p >> 16) & 255, (p >> 8) & 255, p & 255);
    }
    // True when some pixel of the rectangle has the colour.
    bool Holds(int x0, int y0, int x1, int y1, COLORREF c) const {
        // The rectangle excludes x1 and y1.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (At(x, y) == c) return true;
        return false;
    }
};

TEST_F(CodeMemoTest, TextLinesAndSelectionByMessage) {
    // An empty memo reports one line to EM_GETLINECOUNT but holds no rows in Lines().
    EXPECT_EQ(Send(EM_GETLINECOUNT), 1);
    EXPECT_EQ(memo->Lines().Count(), 0);
    SetText("a\r\nb");
    EXPECT_EQ(Send(WM_GETTEXTLENGTH), 4);
    EXPECT_EQ(GetText(), "a\r\nb");
    EXPECT_EQ(Send(EM_GETLINECOUNT), 2);
    EXPECT_EQ(Send(EM_LINELENGTH, 0), 1);
    EXPECT_EQ(Send(EM_LINEINDEX, 1), 2);
    EXPECT_EQ(Send(EM_LINEINDEX, 5), -1);
    EXPECT_EQ(Send(EM_LINEFROMCHAR, 3), 1);
    Send(EM_SETSEL, 0, -1);
    DWORD a = 9, c = 9;
    Send(EM_GETSEL, WPARAM(&a), LPARAM(&c));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(c, 3u);
    EXPECT_EQ(memo->SelLength(), 3);
    // The selection length is measured in store characters: 2 covers "a" and the row break, and
    // SelText writes that break as CR LF.
    memo->SetSelLength(2);
    EXPECT_EQ(memo->SelLength(), 2);  // read and written in the same units
    EXPECT_EQ(memo->SelText(), "a\r\n");
    Send(EM_SETSEL, 1, 1);
    // The lone '\n' in the inserted text becomes a row break as well.
    Send(EM_REPLACESEL, 0, LPARAM("xy\nz"));
    EXPECT_EQ(GetText(), "axy\r\nz\r\nb");
    EXPECT_EQ(memo->Lines().Count(), 3);
    EXPECT_EQ(memo->Lines().Get(1), "z");
    char line[16] = {};
    *reinterpret_cast<WORD*>(line) = 2;
    EXPECT_EQ(Send(EM_GETLINE, 0, LPARAM(line)), 2);
    EXPECT_EQ(std::string(line, 2), "ax");
    EXPECT_TRUE(Send(EM_CANUNDO));
    EXPECT_TRUE(Send(EM_GETMODIFY));
    // The whole replacement is undone as one step.
    Send(EM_UNDO);
    EXPECT_EQ(GetText(), "a\r\nb");
    memo->Lines().Add("c");
    EXPECT_EQ(GetText(), "a\r\nb\r\nc");
    memo->Clear();
    EXPECT_EQ(Send(WM_GETTEXTLENGTH), 0);
    EXPECT_EQ(Send(EM_GETLINECOUNT), 1);
}

TEST_F(CodeMemoTest, SmallBuffersAreNeverOverrun) {
    // Each size includes room for the NUL, so size 4 gives "ab\r". A CR LF pair can be cut in two
    // at the buffer's end.
    SetText("ab\rcd\ref");  // CR LF on the way out: "ab\r\ncd\r\nef"
    struct {
        size_t size;
        const char* want;
    } cases[] = {{1, ""}, {2, "a"}, {3, "ab"}, {4, "ab\r"}, {5, "ab\r\n"}, {9, "ab\r\ncd\r\n"}, {64, "ab\r\ncd\r\nef"}};
    for (auto& k : cases) {
        char buf[80];
        std::memset(buf, '#', sizeof buf);
        LRESULT n = Send(WM_GETTEXT, WPARAM(k.size), LPARAM(buf));
        EXPECT_EQ(std::string(buf), k.want) << k.size;
        EXPECT_EQ(size_t(n), std::strlen(k.want)) << k.size;
        // The byte just past the given size must still be the '#' fill.
        EXPECT_EQ(buf[k.size], '#') << "WM_GETTEXT wrote past " << k.size;

        std::memset(buf, '#', sizeof buf);
        Send(EM_SETSEL, 0, -1);
        // SEM_SELTOBUF takes the format in the low 8 bits of wParam and the buffer size in the
        // bits above them.
        Send(SEM_SELTOBUF, sfmtText | (WPARAM(k.size) << 8), LPARAM(buf));
        EXPECT_EQ(std::string(buf), k.want) << k.size;
        EXPECT_EQ(buf[k.size], '#') << "0x0C0D wrote past " << k.size;

        std::memset(buf, '#', sizeof buf);
        memo->GetSelTextBuf(buf, int(k.size));
        EXPECT_EQ(std::string(buf), k.want) << k.size;
        EXPECT_EQ(buf[k.size], '#') << "GetSelTextBuf wrote past " << k.size;
    }
    char untouched = '#';
    // A size of 0 writes nothing at all, not even a NUL.
    EXPECT_EQ(Send(WM_GETTEXT, 0, LPARAM(&untouched)), 0);
    EXPECT_EQ(untouched, '#');
    // Without a buffer the selection's length is the answer.
    EXPECT_EQ(Send(SEM_SELTOBUF, sfmtText, 0), 10);
    // Without a buffer, the answer is the length: 10 with CR LF, and 8 with the 8 store characters
    // of the Unix form.
    EXPECT_EQ(Send(SEM_SELTOBUF, sfmtUnix, 0), 8);
}

TEST_F(CodeMemoTest, PrivateMessagesAndProperties) {
    SetText("one\rtwo\rthree");
    int32_t pair[2] = {-1, 2};
    // With wParam 1 the pair is set, and with wParam 0 it is read back. {-1, 2} reads back as {0,
    // 13}, the whole 13-character text.
    Send(SEM_SELECTION, 1, LPARAM(pair));
    int32_t got[2] = {};
    Send(SEM_SELECTION, 0, LPARAM(got));
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 13);
    pair[0] = 50;
    pair[1] = -7;
    Send(SEM_SELECTION, 1, LPARAM(pair));
    Send(SEM_SELECTION, 0, LPARAM(got));
    // Both values are clamped to the text: 50 becomes 13 and -7 becomes 0.
    EXPECT_EQ(got[0], 13);  // clamped
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(TCodeMemoOptions(Send(SEM_OPTIONS)), kDefaultMemoOptions);
    EXPECT_EQ(memo->Gutter(), 34);
    // A width of 20 is not taken and the gutter stays at 34. Setting 0 removes the gutter, and the
    // text then starts at x = 2.
    memo->SetGutter(20);
    EXPECT_EQ(memo->Gutter(), 34);
    memo->SetGutter(0);
    EXPECT_EQ(memo->Gutter(), 0);
    EXPECT_EQ(memo->TextLeft(), 2);
    // Spaces and semicolons both separate tab columns, and the list is read back with spaces. A
    // repeated column raises and leaves the old list in place.
    memo->SetTabColumns("9 17;25");
    EXPECT_EQ(memo->TabColumns(), "9 17 25");
    EXPECT_THROW(memo->SetTabColumns("3 3"), TCodeMemoException);
    EXPECT_EQ(memo->TabColumns(), "9 17 25");
    EXPECT_THROW(memo->SetTabDefault(0), TCodeMemoException);
    EXPECT_THROW(memo->SetActiveParser(7), TCodeMemoException);
    // A step of 25 is not kept, and IndentStep reads 1.
    memo->SetIndentStep(25);
    EXPECT_EQ(memo->IndentStep(), 1);
    EXPECT_EQ(memo->Version(), "1.06.54");
    EXPECT_EQ(Send(WM_GETDLGCODE), DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB);
    // Attributes in and out of rows.
    uint8_t attrs[13];
    // Thirteen attribute bytes, one for each character of "one\rtwo\rthree", are written at once.
    // The rows pair {1, 1} then reads back row 1 alone.
    std::memset(attrs, 5, sizeof attrs);
    Send(SEM_SETATTRS, 0, LPARAM(attrs));
    uint8_t back[13] = {};
    int32_t rows[2] = {1, 1};
    Send(SEM_GETATTRS, WPARAM(rows), LPARAM(back));
    EXPECT_EQ(back[0], 5);
    EXPECT_EQ(back[3], 5);
    // The message returns the override's 256-bit character set: character c is bit c % 8 of byte c
    // / 8. WrapOverride lists the set in code order, so "#" comes before ";".
    auto* set = reinterpret_cast<uint8_t*>(Send(SEM_WRAPOVERRIDE));
    memo->SetWrapOverride(";#");
    EXPECT_TRUE(set[';' / 8] & (1 << (';' % 8)));
    EXPECT_EQ(memo->WrapOverride(), "#;");
}

TEST_F(CodeMemoTest, ScrollCodesAndPositions) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "row " + std::to_string(i) + std::string(size_t(i % 150), '-') + "\r";
    SetText(text.c_str());
    // Each row is a different length, so horizontal positions can vary from row to row.
    int page = memo->VisibleRows();
    ASSERT_GT(page, 3);
    struct {
        int code;
        int32_t top;
    } steps[] = {{SB_LINEDOWN, 1}, {SB_LINEDOWN, 2}, {SB_LINEUP, 1}, {SB_PAGEDOWN, 1 + page},
                 {SB_PAGEUP, 1},   {SB_BOTTOM, 299}, {SB_TOP, 0},    {SB_LINEUP, 0}};
    // Each step starts from where the previous one left off: page down from top row 1 gives 1 +
    // page, SB_BOTTOM puts the last row, 299, at the top, and a line up at row 0 stays at 0.
    for (auto& s : steps) {
        Send(WM_VSCROLL, WPARAM(s.code));
        EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), s.top) << s.code;
    }
    // A thumb position sent as a message (scripts and other programs do) is the
    // message's own, whatever the bar's track position (a real thumb drag: the view
    // tests).
    SCROLLINFO si{};
    // The bar's own position is set to 250 so that a thumb message carrying 7 can show it uses its
    // own value.
    si.cbSize = sizeof si;
    si.fMask = SIF_POS;
    si.nPos = 250;
    SetScrollInfo(memo->Handle(), SB_VERT, &si, FALSE);
    for (int code : {SB_THUMBPOSITION, SB_THUMBTRACK}) {
        Send(WM_VSCROLL, MAKEWPARAM(code, 7));
        EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 7) << code;
        Send(WM_HSCROLL, MAKEWPARAM(code, 9));
        EXPECT_EQ(Send(SEM_LEFTCOL), 9) << code;
        Send(WM_HSCROLL, SB_TOP);
    }
    Send(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 250));
    EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 250);
    // SEM_TOPROW sets the top row when wParam is 1 and reads it when wParam is 0.
    Send(SEM_TOPROW, 1, 10);
    EXPECT_EQ(Send(SEM_TOPROW), 10);
    // EM_LINESCROLL scrolls 5 columns and 3 rows from top row 10, giving top row 13 and left
    // column 5.
    Send(EM_LINESCROLL, 5, 3);
    EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 13);
    EXPECT_EQ(Send(SEM_LEFTCOL), 5);
    Send(WM_HSCROLL, SB_TOP);
    EXPECT_EQ(Send(SEM_LEFTCOL), 0);
    // A drag below the window scrolls one row per step towards the mouse.
    memo->SetFocus();
    // With the pointer 40 pixels below the client area, one call scrolls the top row from 20 to 21
    // and returns true. With the pointer inside, nothing scrolls.
    Send(SEM_TOPROW, 1, 20);
    POINT below{10, memo->ClientHeight() + 40};
    ClientToScreen(memo->Handle(), &below);
    SetCursorPos(below.x, below.y);
    EXPECT_TRUE(memo->ScrollTowardsMouse());
    EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 21);
    POINT inside{50, 50};
    ClientToScreen(memo->Handle(), &inside);
    SetCursorPos(inside.x, inside.y);
    EXPECT_FALSE(memo->ScrollTowardsMouse());
    Send(SEM_TOPROW, 1, 13);
    // Positions and pixels.
    int32_t start = int32_t(Send(EM_LINEINDEX, 15));
    // With top row 13 and left column 0, row 15 appears two rows down, and position start + 2 sits
    // two character widths right of TextLeft.
    POINT pt{};
    Send(EM_POSFROMCHAR, WPARAM(&pt), start + 2);
    EXPECT_EQ(pt.x, memo->TextLeft() + 2 * memo->CharWidth());
    EXPECT_EQ(pt.y, 2 * memo->RowHeight());
    POINT q{pt.x + 1, pt.y + 1};
    // A point one pixel inside that cell maps back to the same position.
    EXPECT_EQ(Send(EM_CHARFROMPOS, 0, LPARAM(&q)), start + 2);
    // Position 0 is on row 0, which is scrolled out of view.
    Send(EM_POSFROMCHAR, WPARAM(&pt), 0);
    EXPECT_EQ(pt.x, -1);
    EXPECT_EQ(pt.y, -1);
    q = POINT{1, 1};
    // The point (1, 1) lies in the gutter, left of any text.
    EXPECT_EQ(Send(EM_CHARFROMPOS, 0, LPARAM(&q)), -1);
    // Selecting a far position brings it into view.
    memo->SetSelStart(int32_t(Send(EM_LINEINDEX, 200)));
    // After selecting the start of row 200, the top row is chosen so that row 200 falls inside the
    // visible page.
    int32_t top = int32_t(Send(EM_GETFIRSTVISIBLELINE));
    EXPECT_LE(top, 200);
    EXPECT_GT(top + page, 200);
}

TEST_F(CodeMemoTest, RendersStylesSelectionGutterAndMargin) {
    TTestParser parser(form);
    memo->SetParser(1, &parser);
    // Selection hiding is turned off, so the selection is expected in the rendering.
    memo->HideSelection = false;
    memo->SetRightMargin(30);
    SetText("word 123 {note}\rplain\r");
    memo->Select(17, 19);  // "ai" of "plain"
    int cw = memo->CharWidth(), rh = memo->RowHeight(), left = memo->TextLeft();
    RECT rc;
    GetClientRect(memo->Handle(), &rc);
    TDib dib(rc.right, rc.bottom);
    memo->RenderTo(dib.dc);
    // Gives the top-left pixel of a cell. This assumes top row 0 and left column 0, as they are
    // here.
    auto cell = [&](int col, int row, int& x0, int& y0) {
        x0 = left + col * cw;
        y0 = row * rh;
    };
    int x, y;
    const COLORREF white = RGB(255, 255, 255);
    // The default gutter is 34 pixels wide. Its face has the button colour, and a white line is
    // drawn at x = 32.
    EXPECT_EQ(dib.At(5, rh / 2), GetSysColor(COLOR_BTNFACE)) << "gutter";
    EXPECT_EQ(dib.At(34 - 2, rh / 2), white) << "gutter's edge line";
    EXPECT_EQ(dib.At(34, rh / 2), white) << "margin";
    cell(0, 0, x, y);
    EXPECT_TRUE(dib.Holds(x, y, x + 4 * cw, y + rh, ColorToRGB(0x800000))) << "word in navy";
    cell(5, 0, x, y);
    EXPECT_TRUE(dib.Holds(x, y, x + 3 * cw, y + rh, ColorToRGB(0x0000FF))) << "number in red";
    // The digits show none of the word's colour, so the styles do not run into each other.
    EXPECT_FALSE(dib.Holds(x, y, x + 3 * cw, y + rh, ColorToRGB(0x800000)));
    cell(10, 0, x, y);
    EXPECT_EQ(dib.At(x + 1, y + 1), ColorToRGB(0xE0FFFF)) << "comment background";
    cell(2, 1, x, y);
    EXPECT_EQ(dib.At(x + 1, y + 1), GetSysColor(COLOR_HIGHLIGHT)) << "selection";
    cell(0, 1, x, y);
    EXPECT_EQ(dib.At(x + 1, y + 1), white) << "unselected";
    cell(30, 1, x, y);
    // The right margin is set at column 30 and drawn as a light grey line.
    EXPECT_EQ(dib.At(x, y + 2), RGB(0xC0, 0xC0, 0xC0)) << "right margin line";
    EXPECT_TRUE(ShowsText(
        CheckedScreenshot(form->Handle(), "editor-highlighted.png", ClientOnScreen(memo->Handle(), memo->TextLeft())),
        150))
        << "the editor's text is not drawn";

    // Syntax highlighting off: black on white whatever the styles.
    memo->SetOptions(memo->Options() & ~TCodeMemoOptions(smoSyntaxHighlight));
    // With highlighting off, the comment background and the word colour are gone.
    memo->RenderTo(dib.dc);
    cell(10, 0, x, y);
    EXPECT_EQ(dib.At(x + 1, y + 1), white);
    cell(0, 0, x, y);
    EXPECT_FALSE(dib.Holds(x, y, x + 4 * cw, y + rh, ColorToRGB(0x800000)));
    // No gutter: the text starts at the margin.
    memo->SetOptions(memo->Options() & ~TCodeMemoOptions(smoShowGutter));
    // Without the gutter the text starts at 2, and the pixel at x = 1 is white.
    memo->RenderTo(dib.dc);
    EXPECT_EQ(memo->TextLeft(), 2);
    EXPECT_EQ(dib.At(1, rh / 2), white);
    // A row colour overrides the style colours except where selected.
    memo->SetOptions(kDefaultMemoOptions);
    // The row colours are TColor values, where 0x00FFFF is yellow, RGB(255, 255, 0). The selected
    // cell at column 2 still shows the highlight colour.
    memo->Store().LastRow()->RowBack = 0x00FFFF;  // yellow
    memo->Store().LastRow()->RowText = 0;
    memo->RenderTo(dib.dc);
    cell(0, 1, x, y);
    EXPECT_EQ(dib.At(x + 1, y + 1), RGB(255, 255, 0));
    cell(2, 1, x, y);
    EXPECT_EQ(dib.At(x + 1, y + 1), GetSysColor(COLOR_HIGHLIGHT));

    // Looks that recur along a row: every character in its own look and column.
    const std::string mixed = "x+1+y+2+z+33+w v+5";
    // Letters must be drawn in navy, digits in red, and everything else in the default text
    // colour. Each column is checked for all three colours, so a look that spills into the next
    // column fails.
    SetText(mixed.c_str());
    memo->RenderTo(dib.dc);
    const COLORREF looks[] = {ColorToRGB(0x800000), ColorToRGB(0x0000FF), ColorToRGB(memo->DefTextColor())};
    for (int col = 0; col < int(mixed.size()); ++col) {
        if (mixed[size_t(col)] == ' ') continue;
        const int look = std::isalpha(uint8_t(mixed[size_t(col)]))   ? 0
                         : std::isdigit(uint8_t(mixed[size_t(col)])) ? 1
                                                                     : 2;
        cell(col, 0, x, y);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(dib.Holds(x, y, x + cw, y + rh, looks[k]), k == look) << "column " << col << ", look " << k;
    }
    // Detaches the local parser before it goes out of scope with the test body.
    memo->SetParser(1, nullptr);
}

TEST_F(CodeMemoTest, TypingRepaintsFewRowsAndLockedPaintIsValidated) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line of text\r";
    SetText(text.c_str());
    // The single "x" is inserted at 5, in the first row.
    memo->SetSelStart(5);
    Send(SEM_REPLACESEL, 0, LPARAM("x"));
    // Inserting one character repaints no more than three rows.
    EXPECT_LE(memo->LastPaintedRows(), 3);
    EXPECT_EQ(GetText().substr(0, 8), "line xof");
    // A locked control still validates its window: no endless WM_PAINT.
    Send(SEM_LOCKUPDATE, 1, 1);
    InvalidateRect(memo->Handle(), nullptr, TRUE);
    UpdateWindow(memo->Handle());
    RECT upd;
    EXPECT_FALSE(GetUpdateRect(memo->Handle(), &upd, FALSE));
    Send(SEM_LOCKUPDATE, 1, 0);
    EXPECT_EQ(Send(SEM_LOCKUPDATE), 0);
}

TEST_F(CodeMemoTest, WordWrapFollowsOptionAndColumn) {
    SetText((std::string(100, 'a') + "\rnext").c_str());
    // 100 letters cut at column 20 make 5 rows, plus "next", which gives 6.
    memo->SetWrapAtColumn(20);
    memo->SetWordWrap(true);
    EXPECT_EQ(Send(EM_GETLINECOUNT), 6);
    // The second row carries the kMarkWrapped bit, because it continues the first row rather than
    // starting a new line.
    EXPECT_EQ(memo->Store().FirstRow()->Next->Marks & kMarkWrapped, kMarkWrapped);
    Send(EM_SETSEL, 0, 0);
    Send(EM_REPLACESEL, 0, LPARAM("bb "));
    EXPECT_EQ(Send(EM_GETLINECOUNT), 7);  // "bb " then 100 letters cut at 20
    // Turning wrapping off joins the cut rows again. The text contains no trace of the wrap
    // points.
    memo->SetWordWrap(false);
    EXPECT_EQ(Send(EM_GETLINECOUNT), 2);
    EXPECT_EQ(GetText(), "bb " + std::string(100, 'a') + "\r\nnext");
}

TEST_F(CodeMemoTest, PrintedPagesIntoMetafileAndDib) {
    TTestParser parser(form);
    memo->SetParser(1, &parser);
    std::string text;
    for (int i = 0; i < 120; ++i)
        text += "word " + std::to_string(i) + " {c}" + std::string(size_t(i), 'z') + "\r";
    SetText(text.c_str());
    memo->Title = "sample.txt";
    HDC screen = GetDC(nullptr);
    // The screen DC is the metafile's reference device. The description string is two
    // NUL-separated parts.
    HDC meta = CreateEnhMetaFileA(screen, "page1.emf", nullptr, "editor\0page\0");
    ReleaseDC(nullptr, screen);
    ASSERT_NE(meta, nullptr);
    // DrawPrintPage draws the given page at 800x1000 and returns the total page count.
    int pages = memo->DrawPrintPage(meta, 800, 1000, 1);
    HENHMETAFILE emf = CloseEnhMetaFile(meta);
    ASSERT_NE(emf, nullptr);
    // More than 1000 bytes of records shows that the page was actually drawn into the metafile.
    EXPECT_GT(GetEnhMetaFileBits(emf, 0, nullptr), 1000u);
    DeleteEnhMetaFile(emf);
    EXPECT_GT(pages, 2);

    // The same page into a DIB: header line, line numbers and the footer.
    TDib dib(800, 1000);
    // Page 2 reports the same page count as page 1.
    EXPECT_EQ(memo->DrawPrintPage(dib.dc, 800, 1000, 2), pages);
    int r = memo->RowHeight(), c = memo->CharWidth();
    const COLORREF black = RGB(0, 0, 0);
    // The header and footer rules lie three row heights in from the top and bottom edges.
    EXPECT_EQ(dib.At(400, 3 * r), black) << "header rule";
    EXPECT_EQ(dib.At(400, 1000 - 3 * r), black) << "footer rule";
    // The first printed row starts at 4 row heights down. Its line number sits within character
    // columns 2 to 9, and its text is in style colour from column 12.
    EXPECT_TRUE(dib.Holds(2 * c, 4 * r, 9 * c, 5 * r, black)) << "line number";
    EXPECT_TRUE(dib.Holds(12 * c, 4 * r, 16 * c, 5 * r, ColorToRGB(0x800000))) << "a word in its style";
    {  // the printed page as a picture in the run's output
        // The DIB pixels are repacked as tightly packed RGB bytes for EncodePng.
        std::vector<unsigned char> rgb(size_t(dib.w) * size_t(dib.h) * 3);
        for (int y = 0; y < dib.h; ++y)
            for (int x = 0; x < dib.w; ++x) {
                COLORREF p = dib.At(x, y);
                unsigned char* o = &rgb[(size_t(y) * size_t(dib.w) + size_t(x)) * 3];
                o[0] = GetRValue(p);
                o[1] = GetGValue(p);
                o[2] = GetBValue(p);
            }
        std::string png = EncodePng(dib.w, dib.h, rgb);
        FILE* f = std::fopen("editor-printed-page2.png", "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }

    // Without print wrap, long rows are clipped (never read past the advance array).
    memo->SetOptions(memo->Options() & ~TCodeMemoOptions(smoPrintWrap | smoPrintLineNos));
    SetText((std::string(5000, 'q') + "\r" + std::string(3000, 'w')).c_str());
    EXPECT_EQ(memo->DrawPrintPage(dib.dc, 800, 1000, 1), 1);
    // A pixel still at the 0x55 fill colour would mean nothing was drawn where the text starts.
    EXPECT_NE(dib.At(6 * c + 1, 4 * r + 1), RGB(0x55, 0x55, 0x55));
    memo->SetParser(1, nullptr);
}

TEST_F(CodeMemoTest, PrintWithoutPrinterSaysSo) {
    // The test only runs on machines with no default printer.
    if (HDC dc = DefaultPrinterDC()) {
        DeleteDC(dc);
        GTEST_SKIP() << "a printer is installed here";
    }
    try {
        memo->Print();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "No printer is installed");
    }
}

TEST_F(CodeMemoTest, BadInputLoadsWhatTheStoreTakes) {
    // NULs, control bytes and every line-end form.
    std::string bin("a\0b\x01\r\n\n\rc\rd\n", 12);
    // The 12 bytes include a NUL and a 0x01 control byte. Both are loaded as '.'. "\r\n" and
    // "\n\r" each count as a single line end, and lone '\r' and '\n' do as well, which gives
    // "a.b.", "", "c", "d" and a final empty row.
    TMemoryStream ms;
    ms.Write(bin.data(), int64_t(bin.size()));
    ms.Seek(0, soBeginning);
    memo->LoadFromStream(ms);
    EXPECT_EQ(GetText(), "a.b.\r\n\r\nc\r\nd\r\n");
    // A one-megabyte line.
    std::string big(1 << 20, 'x');
    // A one-megabyte single row has to load within 5 seconds.
    DWORD t0 = GetTickCount();
    SetText(big.c_str());
    EXPECT_EQ(Send(WM_GETTEXTLENGTH), 1 << 20);
    EXPECT_LT(GetTickCount() - t0, 5000u);
    // A stream claiming 2 GB is refused with a message, the text unchanged.
    struct THuge : TStream {
        int64_t Read(void*, int64_t) override { return 0; }
        int64_t Write(const void*, int64_t) override { return 0; }
        int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
        int64_t Size() override { return int64_t(2) << 30; }
    } huge;
    // The stream claims 2<<30 bytes, 2 GiB. It is refused with a "too large" message, and the 1 MB
    // text stays in place.
    try {
        memo->LoadFromStream(huge);
        ADD_FAILURE() << "no exception";
    } catch (const TCodeMemoException& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Send(WM_GETTEXTLENGTH), 1 << 20);
    EXPECT_THROW(memo->LoadFromFile("no-such-file.txt"), EFOpenError);
    // Lines loads through the control in one insertion: a visible memo takes many
    // lines without a repaint per line.
    std::string many;
    // 20000 lines have to load through Lines() within 3 seconds.
    for (int i = 0; i < 20000; ++i)
        many += "line " + std::to_string(i) + "\r\n";
    TMemoryStream lines;
    lines.Write(many.data(), int64_t(many.size()));
    lines.Seek(0, soBeginning);
    t0 = GetTickCount();
    memo->Lines().LoadFromStream(lines);
    EXPECT_LT(GetTickCount() - t0, 3000u);
    EXPECT_EQ(memo->Lines().Count(), 20000);
    EXPECT_EQ(memo->Lines().Get(19999), "line 19999");
    // Files round trip.
    SetText("one\r\ntwo");
    // A save followed by a load returns the same text and leaves the memo unmodified.
    memo->SaveToFile("saved.txt");
    memo->Clear();
    memo->LoadFromFile("saved.txt");
    EXPECT_EQ(GetText(), "one\r\ntwo");
    EXPECT_FALSE(memo->Modified());
}

TEST_F(CodeMemoTest, TemplateIndentsAndPlacesTheCaretAtTheBar) {
    SetText("    x");
    memo->SetSelStart(4);
    // The bar marks the caret and is removed from the text. The template's "\n" becomes a row
    // break, and the new row gets the current row's four-space indent. The caret ends at 4 + "if
    // (".length = 8, and the x moves after the closing brace.
    memo->InsertTemplate("", "if (|) {\n}");
    EXPECT_EQ(GetText(), "    if () {\r\n    }x");
    EXPECT_EQ(memo->SelStart(), 8);
    EXPECT_EQ(memo->SelLength(), 0);
}

TEST_F(CodeMemoTest, TemplatesExpandAndPickListChooses) {
    TCodeTemplates& t = memo->Templates();
    t.AddTemplate("ifb", "if block", "if (|) {\n}");
    t.AddTemplate("wh", "while loop", "while | do");
    memo->SetFocus();
    SetText("  ");
    memo->SetSelStart(2);
    // The typed word names a template: Ctrl+J replaces it with the body.
    Send(EM_REPLACESEL, 0, LPARAM("ifb"));
    // Text inserted with EM_REPLACESEL is not seen as typing, so the word is fed to the templates
    // one character at a time.
    for (char ch : std::string("ifb"))
        t.FeedChar(ch);
    // 74 is the key code for 'J'. A handled key returns true and is set to 0.
    WORD key = 74;
    EXPECT_TRUE(t.KeyHook(key, kssCtrl));
    EXPECT_EQ(key, 0);
    EXPECT_EQ(GetText(), "  if () {\r\n  }");
    // The caret lands at 6, right after "  if (".
    EXPECT_EQ(memo->SelStart(), 6);
    // Nothing typed: Ctrl+J offers the list, which inserts the chosen template.
    t.ResetTypedWord();
    // The store text "  if () {\r  }" is 13 characters long. The caret goes to 12, just before the
    // closing brace.
    memo->SetSelStart(memo->Store().TextLength() - 1);
    key = 74;
    // With no typed word, KeyHook returns false and shows the pick list instead.
    EXPECT_FALSE(t.KeyHook(key, kssCtrl));
    TTemplatePickList* list = memo->PickList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(IsWindowVisible(list->Handle()));
    ASSERT_EQ(list->Items.Count(), 2);
    // Each item is the description, a tab, then the name.
    EXPECT_EQ(list->Items.Get(1), "while loop\twh");
    PumpFor(50);
    EXPECT_TRUE(ShowsText(
        CheckedScreenshot(form->Handle(), "editor-template-picklist.png", ClientOnScreen(list->Handle())), 100))
        << "the pick list shows no templates";
    list->SetItemIndex(1);
    list->Choose();
    EXPECT_FALSE(IsWindowVisible(list->Handle()));
    // "while | do" is inserted at 12 with its bar removed.
    EXPECT_EQ(GetText(), "  if () {\r\n  while  do}");
}

TEST_F(CodeMemoTest, ParserSlotsLanguageRecordAndFontRefresh) {
    struct TCountingParser : TTestParser {
        using TTestParser::TTestParser;
        int fontCalls = 0;
        void SetFontName(const std::string& n) override {
            ++fontCalls;
            TTestParser::SetFontName(n);
        }
    };
    struct TOtherClient : TCodeMemoParserClient {
        int changed = 0;
        void ParserChanged(TCustomCodeMemoParser*) override { ++changed; }
        void ParserFreed(TCustomCodeMemoParser*) override {}
    } other;
    // The parser's Language record carries a gutter, a margin, tab columns and options, and the
    // memo takes all of them when the parser is installed. Tab column 8 in the record reads back
    // as "9".
    auto* parser = new TCountingParser(nullptr);
    parser->Language.GutterWidth = 40;
    parser->Language.RightMargin = 60;
    parser->Language.TabColumns[0] = 8;
    parser->Language.Options = int32_t(kDefaultMemoOptions & ~smoShowRMargin);
    parser->AddClient(&other);
    int changes = 0;
    memo->OnChange = [&](TObject*) { ++changes; };
    SetText("abc 12\r");
    memo->SetParser(1, parser);
    EXPECT_EQ(memo->Gutter(), 40);
    EXPECT_EQ(memo->RightMargin(), 60);
    EXPECT_EQ(memo->TabColumns(), "9");
    EXPECT_FALSE(memo->Options() & smoShowRMargin);
    EXPECT_GT(changes, 0);
    // The row got its classes from the parser.
    uint8_t classes[7] = {};
    // wParam 0 reads the classes of the first row: the parser gave class 1 to "abc" and class 2 to
    // "12".
    Send(SEM_GETATTRS, 0, LPARAM(classes));
    EXPECT_EQ(classes[0], 1);
    EXPECT_EQ(classes[4], 2);
    // A re-measure with the same font does not bother the parser or its clients.
    parser->fontCalls = 0;
    // The counters are cleared, so only calls made by the font changes below are counted.
    other.changed = 0;
    memo->Font.SetName("Courier New");
    memo->Font.SetSize(10);
    EXPECT_EQ(parser->fontCalls, 0);
    EXPECT_EQ(other.changed, 0);
    // A new size reaches the parser once, and every client of it.
    int oldWidth = memo->CharWidth();
    // A size change measures the characters again. It reaches the parser once and tells the
    // parser's other client once.
    memo->Font.SetSize(16);
    EXPECT_EQ(parser->FontSize(), 16);
    EXPECT_EQ(other.changed, 1);
    EXPECT_GT(memo->CharWidth(), oldWidth);
    // The parser goes: the editor forgets it and falls back to plain text.
    parser->RemoveClient(&other);
    // Deleting the parser removes it from the memo's slot, so new text gets class 0.
    delete parser;
    EXPECT_EQ(memo->Parser(1), nullptr);
    SetText("abc");
    Send(SEM_GETATTRS, 0, LPARAM(classes));
    EXPECT_EQ(classes[0], 0);
}

TEST_F(CodeMemoTest, WrappedTextWithMarksScreenshot) {
    TTestParser parser(form);
    memo->SetParser(1, &parser);
    std::string text = "{ a comment that runs on for quite a while, so that it wraps }\r";
    for (int i = 0; i < 6; ++i)
        text += "word " + std::to_string(i * 1234) + " and more words to fill the row up nicely\r";
    SetText(text.c_str());
    // Wrapping at 30 cuts the comment after "for ", 29 characters, because "quite" would pass
    // column 30.
    memo->SetWrapAtColumn(30);
    memo->SetWordWrap(true);
    // Bit 2 of the row's Marks is bookmark 2, so the gutter shows it on the fourth row.
    memo->Store().RowByIndex(3)->Marks |= 1 << 2;  // bookmark 2
    memo->SetFocus();
    memo->Select(10, 40);
    InvalidateRect(memo->Handle(), nullptr, TRUE);
    UpdateWindow(memo->Handle());
    EXPECT_TRUE(ShowsText(
        CheckedScreenshot(form->Handle(), "editor-wrapped.png", ClientOnScreen(memo->Handle(), memo->TextLeft())), 600))
        << "the wrapped rows are not drawn";
    {
        RECT rc;
        GetClientRect(memo->Handle(), &rc);
        TDib dib(rc.right, rc.bottom);
        memo->RenderTo(dib.dc);
        // Positions 10 to 40 cover columns 12 to 21 of the first row, so the highlighted text
        // colour must appear there.
        int x = memo->TextLeft() + 12 * memo->CharWidth();
        EXPECT_TRUE(dib.Holds(x, 0, x + 10 * memo->CharWidth(), memo->RowHeight(), GetSysColor(COLOR_HIGHLIGHTTEXT)))
            << "selected text on the first row";
        std::string row(memo->Store().FirstRow()->Text, memo->Store().FirstRow()->Length);
        EXPECT_EQ(row, "{ a comment that runs on for ");
    }
    // The seven source rows become more than 14 rows once wrapped.
    EXPECT_GT(Send(EM_GETLINECOUNT), 14);
    memo->SetParser(1, nullptr);
}

TEST_F(CodeMemoTest, DoubleClickDroppedFilesAndClipboard) {
    SetText("alpha beta_2 gamma\rsecond");
    int cw = memo->CharWidth(), left = memo->TextLeft();
    // Column 8 falls inside "beta_2". A double-click selects the whole word, the underscore and
    // digit included.
    Send(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(left + 8 * cw, 3));
    EXPECT_EQ(memo->SelText(), "beta_2");
    // A double-click at x = 5 lands in the gutter and leaves the selection alone.
    Send(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 3));  // in the gutter: nothing
    EXPECT_EQ(memo->SelText(), "beta_2");

    // Files dropped on the editor reach OnFilesDropped with the drop point.
    std::vector<std::string> names;
    // The drop block is a DROPFILES header followed by NUL-separated ANSI names and a closing NUL.
    // pFiles gives the offset of the names, and the extra zeroed byte keeps the list ended.
    POINT where{};
    memo->OnFilesDropped = [&](TObject*, TStrings& files, POINT at) {
        for (int i = 0; i < files.Count(); ++i)
            names.push_back(files.Get(i));
        where = at;
    };
    // OnFilesDropped is only called while smoProcessDroppedFiles is set.
    memo->SetOptions(memo->Options() | smoProcessDroppedFiles);
    const char list[] = "C:\\a.txt\0C:\\b.txt\0";
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + sizeof list + 1);
    auto* df = static_cast<DROPFILES*>(GlobalLock(h));
    df->pFiles = sizeof(DROPFILES);
    df->pt = POINT{20, 30};
    std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), list, sizeof list);
    GlobalUnlock(h);
    Send(WM_DROPFILES, WPARAM(h));  // the editor frees the drop
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "C:\\b.txt");
    EXPECT_EQ(where.x, 20);
    EXPECT_EQ(where.y, 30);

    // Cut, copy and paste through the clipboard; read-only refuses cut and paste.
    memo->Select(0, 5);
    // "alpha" is copied and pasted at the end of the text. The cut of positions 0 to 6 then
    // removes "alpha ".
    Send(WM_COPY);
    EXPECT_TRUE(Send(EM_CANPASTE_, CF_TEXT));
    memo->SetSelStart(memo->Store().TextLength());
    Send(WM_PASTE);
    EXPECT_EQ(GetText(), "alpha beta_2 gamma\r\nsecondalpha");
    memo->Select(0, 6);
    Send(WM_CUT);
    EXPECT_EQ(GetText(), "beta_2 gamma\r\nsecondalpha");
    memo->ReadOnly = true;
    Send(WM_PASTE);
    Send(WM_CUT);
    EXPECT_EQ(GetText(), "beta_2 gamma\r\nsecondalpha");
    memo->ReadOnly = false;
    // While read-only, the paste and cut changed nothing and added no undo steps. The one undo
    // therefore brings back the earlier cut.
    Send(EM_UNDO);
    EXPECT_EQ(GetText(), "alpha beta_2 gamma\r\nsecondalpha");
}

}  // namespace
