// What the editor control shows under Wine, checked the way a person sees it: the
// window's pixels copied from the screen after real key and mouse input, against
// the same window drawn afresh. Printing, resizing a wrapped text, deleting inside
// a wrapped line; hyperlinks, bookmarks and margin lines under the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "EdInput.h"
#include "EdTestParser.h"
#include "EdTimeLimit.h"
#include "FormsTestUtil.h"
#include "editor/SyntaxEdControl.h"
#include "forms/Forms.h"

namespace {

// Gives the test window its own class name; everything else is inherited from TForm.
class TViewForm : public TForm {
public:
    using TForm::TForm;
    const char* ClassName() const override { return "TEditorViewTestForm"; }
};

// A window's client area as the screen shows it, one 32-bit pixel each.
struct TShot {
    // w and h are the client size in pixels, and px holds w*h pixels row after row, top row first,
    // as Capture fills it.
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    // Equality needs the same size and every pixel equal, so one stray pixel makes
    // ExpectScreenIsCurrent fail.
    bool operator==(const TShot& o) const { return w == o.w && h == o.h && px == o.px; }
    // The first row of pixels that differs (-1: none).
    int FirstDifferentRow(const TShot& o) const {
        // Shots of different sizes report row 0, so a size change shows as a difference from the
        // top.
        if (w != o.w || h != o.h) return 0;
        // Compares a row at a time: row y starts at index y*w, and w*4 bytes are one row of 32-bit
        // pixels. For example, with w = 540, row 2 starts at index 1080 and is 2160 bytes long.
        for (int y = 0; y < h; ++y)
            if (std::memcmp(&px[size_t(y) * size_t(w)], &o.px[size_t(y) * size_t(w)], size_t(w) * 4) != 0) return y;
        return -1;
    }
};

// Copies the window's client area from its screen DC into a 32-bit DIB section and returns it as a
// TShot. Because it reads what the screen holds, anything covering the window is captured as well.
TShot Capture(HWND wnd) {
    TShot s;
    RECT r;
    GetClientRect(wnd, &r);
    s.w = r.right;
    s.h = r.bottom;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = s.w;
    // A negative height makes the DIB top-down, so px[0] is the top-left pixel; the row arithmetic
    // here and in the margin test depends on this.
    bi.bmiHeader.biHeight = -s.h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    HDC wdc = GetDC(wnd);
    HDC mem = CreateCompatibleDC(wdc);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    // BitBlt copies from the window DC. GdiFlush then makes sure the copy has reached bits before
    // they are read.
    BitBlt(mem, 0, 0, s.w, s.h, wdc, 0, 0, SRCCOPY);
    GdiFlush();
    // The pixels are copied out before DeleteObject, because bits belongs to the DIB section and
    // goes away with it.
    s.px.assign(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + size_t(s.w) * size_t(s.h));
    // Puts the DC's old bitmap back before the new one is deleted, so no bitmap is deleted while
    // it is selected into a DC.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(wnd, wdc);
    return s;
}

// Runs a person's actions on a helper thread while this thread's message loop runs.
void WhilePumping(const std::function<void()>& actions) {
    // The helper sets done only after actions return. Meanwhile this thread keeps dispatching
    // messages, so the input the helper sends is handled by this thread's windows as it arrives.
    std::atomic<bool> done{false};
    std::thread person([&] {
        actions();
        done = true;
    });
    // Stops pumping when done is set or after 20000 ms, whichever comes first.
    PumpUntil([&] { return done.load(); }, 20000);
    // join waits for the actions to finish even after a timeout; a std::thread destroyed while
    // still joinable would call std::terminate.
    person.join();
}

// Keys pressed and released by a helper thread, as a person types them.
void PressKeys(const std::vector<WORD>& keys) {
    WhilePumping([&] { SendKeys(keys); });
    // Gives the last key messages 100 ms to be handled before the caller checks the store.
    PumpFor(100);
}

// Each test gets a fresh 560x360 form at (30,30). A single TCodeMemo fills its client area and
// holds the keyboard focus.
class EditorView : public ::testing::Test {
protected:
    void SetUp() override {
        form = new TViewForm(nullptr);
        form->SetCaption("Editor view");
        form->SetBounds(30, 30, 560, 360);
        memo = new TCodeMemo(form);
        memo->SetParent(form);
        memo->SetAlign(alClient);
        form->Show();
        // The form is brought to the foreground and the memo focused so that synthesized keys
        // reach the memo and not another window.
        SetForegroundWindow(form->Handle());
        memo->SetFocus();
        // Lets the first paint finish before a test starts reading pixels.
        PumpFor(100);
    }
    void TearDown() override {
        // A failure screenshot is taken only while the window still exists; the form is deleted
        // after that.
        if (form->HandleAllocated()) ScreenshotIfFailed(form->Handle());
        delete form;
    }
    // The window as it stands, then drawn again from scratch: the two must agree.
    void ExpectScreenIsCurrent(const char* what) {
        // Pending paints are dispatched first, so shown is the window as the edits left it, not
        // half painted.
        PumpFor(100);
        TShot shown = Capture(memo->Handle());
        // Invalidates the whole client area and repaints it at once. A region that an incremental
        // redraw left stale then shows up as a differing row.
        RedrawWindow(memo->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        PumpFor(50);
        TShot fresh = Capture(memo->Handle());
        EXPECT_TRUE(shown == fresh) << what << ": the window differs from a fresh paint from pixel row "
                                    << shown.FirstDifferentRow(fresh);
    }
    // Shows n rows "row <i><tail>".
    void ShowRows(int n, const std::string& tail = "") {
        // Each row ends with a bare CR, the line break used throughout these tests. For example,
        // ShowRows(2, "x") sets "row 0x\rrow 1x\r".
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "row " + std::to_string(i) + tail + "\r";
        memo->SetText(text);
        PumpFor(100);
    }
    // Clicks at a character position (the left edge of its cell).
    void ClickAt(int32_t pos) {
        POINT pt{};
        // A POINT pointer goes in wParam and the character index in lParam. The call fills the
        // point with the character's top-left corner in client coordinates.
        SendMessageA(memo->Handle(), EM_POSFROMCHAR, WPARAM(&pt), pos);
        // One pixel right of the cell's left edge and half a row down lands inside the character's
        // cell, not on the border with its neighbour or the row above.
        pt.x += 1;
        pt.y += memo->RowHeight() / 2;
        // Screen coordinates are needed because the mouse input is given in them, as in every call
        // to MouseAt here.
        ClientToScreen(memo->Handle(), &pt);
        MouseAt(pt, MOUSEEVENTF_LEFTDOWN);
        MouseAt(pt, MOUSEEVENTF_LEFTUP);
        PumpFor(100);
    }
    TViewForm* form = nullptr;
    TCodeMemo* memo = nullptr;
};

// A device whose characters are wider or narrower than the screen's: a bitmap whose
// logical units are scaled (the font is made in logical units, so it measures
// differently). The scale is chosen so that the width really differs.
struct TOtherDevice {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    int charWidth = 0;
    // Builds a memory DC with an 800x1000 bitmap compatible with the screen. It then tries the
    // scales 3, 2, 5 and 7 in order until a font of this face and size measures a width other than
    // screenCharWidth.
    TOtherDevice(int screenCharWidth, const std::string& face, int points) {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bmp = CreateCompatibleBitmap(screen, 800, 1000);
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bmp);
        for (int scale : {3, 2, 5, 7}) {
            SetMapMode(dc, MM_ANISOTROPIC);
            // scale logical units map to scale+1 device units, 4/3 for the first try. The loop
            // measures the result instead of assuming the width changes.
            SetWindowExtEx(dc, scale, scale, nullptr);
            SetViewportExtEx(dc, scale + 1, scale + 1, nullptr);
            LOGFONTA lf{};
            // The height comes from points through LOGPIXELSY, and the minus sign asks for
            // character height. For example, 10 points at 96 dpi gives -13.
            lf.lfHeight = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
            lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
            // Copies at most LF_FACESIZE-1 bytes into a LOGFONT that was zeroed, so the face name
            // stays terminated even when cut short.
            std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
            HFONT f = CreateFontIndirectA(&lf);
            HGDIOBJ of = SelectObject(dc, f);
            SIZE sz{};
            // Measures two cells and halves the width. For example, sz.cx = 17 gives charWidth =
            // 8.
            GetTextExtentPoint32A(dc, "WW", 2, &sz);
            SelectObject(dc, of);
            DeleteObject(f);
            charWidth = sz.cx / 2;
            // Stops at the first scale that differs. If none differs, charWidth keeps the last
            // width measured, which equals the screen's, and the test's ASSERT_NE stops there.
            if (charWidth != screenCharWidth) break;
        }
    }
    ~TOtherDevice() {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
};

// Draws a page on a device with other character widths. The screen must then repaint exactly as
// before, so no width measured for the page can remain in the screen layout.
TEST_F(EditorView, AfterPrintingTheScreenKeepsItsCharacterSpacing) {
    ShowRows(30, " with a few words of text in it");
    TShot before = Capture(memo->Handle());
    TOtherDevice page(memo->CharWidth(), memo->Font.Name(), memo->Font.Size());
    ASSERT_NE(page.charWidth, memo->CharWidth()) << "no device with other character widths";
    // Draws page 1 on the 800x1000 device and expects a count of at least one.
    EXPECT_GE(memo->DrawPrintPage(page.dc, 800, 1000, 1), 1);
    // The window is covered and shown again: it paints itself as before.
    RedrawWindow(memo->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    PumpFor(100);
    TShot after = Capture(memo->Handle());
    EXPECT_TRUE(before == after) << "the window differs after printing from pixel row "
                                 << before.FirstDifferentRow(after);
    // The pixel comparison alone would also pass if both shots were blank, so the screenshot must
    // show text as well.
    EXPECT_TRUE(ShowsText(CheckedScreenshot(form->Handle(), "editor-after-printing.png",
                                            ClientOnScreen(memo->Handle(), memo->TextLeft())),
                          150))
        << "the text is not drawn after printing";
}

TEST_F(EditorView, ResizingAWrappedTextShowsTheNewLayout) {
    std::string text;
    for (int i = 0; i < 6; ++i)
        text += "a line of many words that goes on and on well past the window's right edge number " +
                std::to_string(i) + "\r";
    memo->SetText(text);
    memo->SetWordWrap(true);
    PumpFor(100);
    // RowCount counts wrapped rows, so a narrower window must give more of them than this.
    int32_t rowsBefore = memo->Store().RowCount();
    // The form's right edge is dragged to the left with the mouse.
    RECT wr;
    GetWindowRect(form->Handle(), &wr);
    POINT edge{wr.right - 1, (wr.top + wr.bottom) / 2};
    // Steps left from the frame's outer edge, by at most 11 pixels, until WM_NCHITTEST at that
    // screen point reports the right sizing border.
    while (edge.x > wr.right - 12 &&
           SendMessageA(form->Handle(), WM_NCHITTEST, 0, MAKELPARAM(edge.x, edge.y)) != HTRIGHT)
        --edge.x;
    ASSERT_EQ(SendMessageA(form->Handle(), WM_NCHITTEST, 0, MAKELPARAM(edge.x, edge.y)), HTRIGHT);
    // The helper presses on the border and moves 15 pixels at a time in ten steps with pauses, so
    // the window sees a real drag. It then lets go 150 pixels left of where it started.
    WhilePumping([edge] {
        MouseAt(edge, MOUSEEVENTF_LEFTDOWN);
        for (int i = 1; i <= 10; ++i) {
            Sleep(30);
            MouseAt(POINT{edge.x - 15 * i, edge.y}, MOUSEEVENTF_MOVE);
        }
        Sleep(60);
        MouseAt(POINT{edge.x - 150, edge.y}, MOUSEEVENTF_LEFTUP);
    });
    // Waits up to 3 s for the text to be wrapped again to the new width.
    PumpUntil([&] { return memo->Store().RowCount() > rowsBefore; }, 3000);
    ASSERT_GT(memo->Store().RowCount(), rowsBefore) << "the text was not wrapped again";
    ExpectScreenIsCurrent("after the resize");
    EXPECT_TRUE(ShowsText(CheckedScreenshot(form->Handle(), "editor-wrapped-after-resize.png",
                                            ClientOnScreen(memo->Handle(), memo->TextLeft())),
                          300))
        << "the wrapped rows are not drawn";
}

TEST_F(EditorView, DeletingInsideAWrappedLineRedrawsTheRowsBelow) {
    // Wraps at column 20 whatever the window's width is.
    memo->SetWrapAtColumn(20);
    memo->SetWordWrap(true);
    // The first line takes two rows until eight characters go.
    memo->SetText("alpha beta gamma delta eps\rsecond line\rthird line\rfourth line\r");
    PumpFor(100);
    int32_t rowsBefore = memo->Store().RowCount();
    // "alpha beta gamma delta eps" is 26 characters, so it takes two rows at column 20. With three
    // one-row lines after it, that makes 5 rows.
    ASSERT_EQ(rowsBefore, 5);
    ClickAt(6);
    // With the caret at 6, before "beta", eight deletes remove "beta gam". That leaves "alpha ma
    // delta eps", 18 characters, which fits on one row, so the total drops to 4.
    PressKeys(std::vector<WORD>(8, VK_DELETE));
    ASSERT_EQ(memo->Store().Text().substr(0, 10), "alpha ma d");
    ASSERT_EQ(memo->Store().RowCount(), rowsBefore - 1) << "the line did not lose a row";
    ExpectScreenIsCurrent("after the delete");
    EXPECT_TRUE(ShowsText(CheckedScreenshot(form->Handle(), "editor-wrapped-after-delete.png",
                                            ClientOnScreen(memo->Handle(), memo->TextLeft())),
                          300))
        << "the wrapped rows are not drawn";
}

// Numbers are hyperlinks here: a click gives the number, moving over one shows
// the hyperlink cursor; other text is clicked and selected as always.
TEST_F(EditorView, HyperlinkTextAnswersClicksAndHover) {
    TTestParser parser(form);
    // Gives style 2 the hotspot flag; the numbers the parser finds are in class 2.
    parser.Styles[2].Hotspot = 1;
    memo->SetParser(1, &parser);
    memo->HyperCursor = crHandPoint;
    std::vector<std::pair<std::string, int>> clicks;
    int hovers = 0;
    // Records the text and the class of each hyperlink that is clicked.
    memo->OnHyperlinkClick = [&](TObject*, const std::string& text, int type) { clicks.emplace_back(text, type); };
    memo->OnHyperlinkHover = [&](TObject*) { ++hovers; };
    memo->SetText("see 12345 here\rnext 678\r");
    PumpFor(100);
    // Position 6 lies inside "12345", which starts at 4. The click reports the whole number with
    // class 2, yet it still only places the caret: caret and anchor are both 6.
    ClickAt(6);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].first, "12345");
    EXPECT_EQ(clicks[0].second, 2);
    EXPECT_EQ(memo->Store().Caret(), 6);
    EXPECT_EQ(memo->Store().Anchor(), 6);
    // Position 1 lies inside "see", which is not a hyperlink, so no click is recorded.
    ClickAt(1);  // a word: the caret only
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_EQ(memo->Store().Caret(), 1);

    POINT pt{};
    // "see 12345 here\r" takes 15 characters, so "next 678" starts at 15 and its '7' is at 21.
    SendMessageA(memo->Handle(), EM_POSFROMCHAR, WPARAM(&pt), 21);  // "7" of "678"
    // Moves to the middle of the '7' cell horizontally.
    pt.x += memo->CharWidth() / 2;
    pt.y += memo->RowHeight() / 2;
    ClientToScreen(memo->Handle(), &pt);
    MouseAt(POINT{pt.x - 30, pt.y}, MOUSEEVENTF_MOVE);
    PumpFor(50);
    // hovers is zeroed after the first move, so only the short second move, still left of the
    // number, is counted. That move must raise no hover and must not show the hand cursor.
    hovers = 0;
    MouseAt(POINT{pt.x - 26, pt.y}, MOUSEEVENTF_MOVE);
    PumpFor(50);
    EXPECT_EQ(hovers, 0);
    EXPECT_NE(GetCursor(), CursorHandle(crHandPoint));
    MouseAt(pt, MOUSEEVENTF_MOVE);
    // Waits up to 2 s for the hover event over the digit.
    PumpUntil([&] { return hovers > 0; }, 2000);
    EXPECT_GT(hovers, 0);
    EXPECT_EQ(GetCursor(), CursorHandle(crHandPoint));

    // Highlighting again from a row gives back the classes that were wiped.
    std::vector<uint8_t> none(size_t(memo->Store().FirstRow()->Length), 0);
    // Passes one zero per character of the first row to wipe its classes. Attrs[5] lies inside
    // "12345", which the parser had marked with class 2.
    SendMessageA(memo->Handle(), SEM_SETATTRS, 0, LPARAM(none.data()));
    EXPECT_EQ(memo->Store().FirstRow()->Attrs[5], 0);
    memo->HighlightFrom(memo->Store().FirstRow());
    EXPECT_EQ(memo->Store().FirstRow()->Attrs[5], 2);
    // Detaches the parser, which lives on this test's stack, while the memo still exists.
    memo->SetParser(1, nullptr);
}

TEST_F(EditorView, BookmarkRemovedByItsKeysIsReported) {
    std::vector<std::string> seen;
    memo->OnBookmarkSet = [&](TObject*, int i) { seen.push_back("set " + std::to_string(i)); };
    memo->OnBookmarkClear = [&](TObject*, int i) { seen.push_back("clear " + std::to_string(i)); };
    memo->SetText("one\rtwo\r");
    // "one\r" takes 4 characters, so position 5 places the caret on the second line.
    ClickAt(5);
    // Sends Ctrl+K as a chord, then a plain 3, one event every 30 ms. Indexes 2, 3 and 5 are key
    // releases: K, Ctrl and 3.
    auto ctrlK3 = [] {
        WhilePumping([] {
            INPUT in[6] = {};
            WORD keys[6] = {VK_CONTROL, 'K', 'K', VK_CONTROL, '3', '3'};
            for (int i = 0; i < 6; ++i) {
                in[i].type = INPUT_KEYBOARD;
                in[i].ki.wVk = keys[i];
                in[i].ki.dwFlags = (i == 2 || i == 3 || i == 5) ? KEYEVENTF_KEYUP : 0;
                SendInput(1, &in[i], sizeof(INPUT));
                Sleep(30);
            }
        });
        PumpFor(100);
    };
    ctrlK3();
    // Bookmark 3 is bit 1<<3 = 8 in the second row's Marks. The 0x3FF mask keeps only the ten low
    // bits, so other flags in Marks do not affect the check.
    EXPECT_EQ(memo->Store().FirstRow()->Next->Marks & 0x3FF, 1 << 3);
    ctrlK3();
    EXPECT_EQ(memo->Store().FirstRow()->Next->Marks & 0x3FF, 0);
    // The toggle that removes the bookmark is logged as "set 3" followed by "clear 3".
    EXPECT_EQ(seen, (std::vector<std::string>{"set 3", "set 3", "clear 3"}));
}

// The right-margin and wrap-column lines are dragged with the mouse to a new column.
TEST_F(EditorView, MarginLinesAreDraggedToANewColumn) {
    // Column 30 lies well past the ends of these short rows, so the margin line stands on empty
    // space.
    memo->SetRightMargin(30);
    memo->SetText("short\rrows\rof text\r");
    PumpFor(100);
    int cw = memo->CharWidth(), rh = memo->RowHeight();
    auto drag = [&](int fromColumn, int toColumn) {
        // The press is on the line's own x, TextLeft + column*cw. The release is in the middle of
        // the target column's cell. For example, with cw = 8 and TextLeft = 40, a drag from 30 to
        // 40 goes from x = 280 to x = 364.
        POINT from{memo->TextLeft() + fromColumn * cw, rh / 2};  // on the line itself
        POINT to{memo->TextLeft() + toColumn * cw + cw / 2, rh / 2};
        ClientToScreen(memo->Handle(), &from);
        ClientToScreen(memo->Handle(), &to);
        // The mouse first hovers over the line, then presses, moves in five equal steps and lets
        // go, so the memo sees the whole drag.
        WhilePumping([=] {
            MouseAt(from, MOUSEEVENTF_MOVE);
            Sleep(50);
            MouseAt(from, MOUSEEVENTF_LEFTDOWN);
            for (int i = 1; i <= 5; ++i) {
                Sleep(30);
                MouseAt(POINT{from.x + (to.x - from.x) * i / 5, from.y}, MOUSEEVENTF_MOVE);
            }
            Sleep(50);
            MouseAt(to, MOUSEEVENTF_LEFTUP);
        });
        PumpFor(100);
    };
    drag(30, 40);
    EXPECT_EQ(memo->RightMargin(), 40);
    // The caret stays at 0, so pressing on the line only moves the margin.
    EXPECT_EQ(memo->Store().Caret(), 0) << "the drag placed no caret";
    TShot shot = Capture(memo->Handle());
    int x = memo->TextLeft() + 40 * cw;
    // Reads the pixel at half the first row's height in column 40's x, using the top-down layout
    // (index y*w + x). Only the low 24 bits are compared, as the top byte of the pixel is not part
    // of the colour.
    EXPECT_EQ(shot.px[size_t(rh / 2) * size_t(shot.w) + size_t(x)] & 0xFFFFFF, 0xC0C0C0u) << "the line at column 40";
    EXPECT_TRUE(ShowsText(CheckedScreenshot(form->Handle(), "editor-margin-dragged.png",
                                            ClientOnScreen(memo->Handle(), memo->TextLeft())),
                          100))
        << "the text and the margin line are not drawn";

    memo->SetWrapAtColumn(50);
    memo->SetWordWrap(true);
    PumpFor(100);
    // The wrap column has a line of its own; dragging it from 50 to 45 changes only WrapAtColumn
    // and leaves the margin at 40.
    drag(50, 45);
    EXPECT_EQ(memo->WrapAtColumn(), 45);
    EXPECT_EQ(memo->RightMargin(), 40);
}

// A click in the margin line's column but clear of the line itself, right of a row that
// stops short of it, places the caret at the row's end and leaves the margin where it is.
TEST_F(EditorView, AClickBesideTheMarginLinePlacesTheCaret) {
    memo->SetRightMargin(30);
    memo->SetText("short\rrows\rof text\r");
    PumpFor(100);
    // line is the margin line's x in client coordinates, at column 30.
    const int cw = memo->CharWidth(), rh = memo->RowHeight(), line = memo->TextLeft() + 30 * cw;
    // Each case clicks right of the line but within its column. The row ends are 5 for "short",
    // 6+4 = 10 for "rows" and 11+7 = 18 for "of text".
    struct Case {
        int row, dx;
        int32_t caret;
    } cases[] = {{1, cw / 2, 10}, {2, cw - 1, 18}, {0, 4, 5}};
    for (const Case& c : cases) {
        // Resets the caret before each case so that each result comes from its own click.
        memo->Select(0, 0);
        POINT pt{line + c.dx, c.row * rh + rh / 2};
        ClientToScreen(memo->Handle(), &pt);
        WhilePumping([=] {
            MouseAt(pt, MOUSEEVENTF_MOVE);
            Sleep(50);
            MouseAt(pt, MOUSEEVENTF_LEFTDOWN);
            Sleep(50);
            MouseAt(pt, MOUSEEVENTF_LEFTUP);
        });
        PumpFor(100);
        EXPECT_EQ(memo->Store().Caret(), c.caret) << "row " << c.row << ", " << c.dx << " px right of the line";
        EXPECT_EQ(memo->RightMargin(), 30);
    }
}

// Replace All in a big script of long lines, through the Replace dialog with real keys
// and mouse, then Ctrl+Z and Ctrl+Shift+Z: each takes one pass over the text (match by
// match it took minutes), and a row without a match keeps its bookmark and colour.
TEST_F(EditorView, ReplaceAllInLongLinesThenUndoAndRedo) {
    TTimeLimit limit("EditorView.ReplaceAllInLongLinesThenUndoAndRedo", 60);
    TMouseRestore mouse;
    std::string line, text;
    // The 31-character segment holds one 'b' and is repeated 3226 times, to 100006 characters.
    // Every long line therefore has 3226 matches, and "a quiet line" has none.
    while (line.size() < 100000)
        line += "Total := Total + b * Items[i]; ";
    for (int i = 0; i < 60; ++i)
        text += line + "\r" + (i == 30 ? "a quiet line\r" : "");
    std::string replaced;
    // The expected text doubles every 'b'. The typed virtual key 'B' without Shift types b, so the
    // dialog replaces "b" with "bb".
    for (char c : text)
        replaced += c == 'b' ? std::string("bb") : std::string(1, c);
    memo->SetText(text);
    memo->Select(0, 0);
    PumpFor(100);
    auto quiet = [&] {
        // Finds the quiet row again from its text each time, instead of holding a row pointer
        // across the edits.
        int32_t start = int32_t(memo->Store().Text().find("a quiet line")), index = 0;
        TMemoRow* row = memo->Store().FindRow(start, &index);
        return row;
    };
    // Gives the quiet row bookmark 3 and a background value. Both must survive each pass, since
    // the row has no match.
    quiet()->Marks = 1 << 3;  // bookmark 3
    quiet()->RowBack = 0x00FFFF;
    auto expectQuietRowKept = [&](const char* when) {
        EXPECT_EQ(quiet()->Marks & 0x3FF, 1 << 3) << when;
        EXPECT_EQ(quiet()->RowBack, 0x00FFFF) << when;
    };

    // Opens the Replace dialog, which is then found by its title within 3 s.
    SendMessageA(memo->Handle(), SEM_REPLACE, 0, 0);
    HWND rep = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (rep = FindWindowA(nullptr, "Replace")) != nullptr; }, 3000));
    RECT all;
    GetWindowRect(GetDlgItem(rep, 0x401), &all);  // Replace All
    const POINT button{(all.left + all.right) / 2, (all.top + all.bottom) / 2};
    WhilePumping([&] {
        // Types b in the find field, moves with TAB and types bb in the replace field, then
        // presses Replace All with the mouse.
        SendKeys({'B', VK_TAB, 'B', 'B'});
        MouseAt(button, MOUSEEVENTF_MOVE);
        Sleep(50);
        MouseAt(button, MOUSEEVENTF_LEFTDOWN);
        MouseAt(button, MOUSEEVENTF_LEFTUP);
    });
    // The replaced text is 60*3226 = 193560 characters longer than the original; the wait ends
    // when the length matches.
    ASSERT_TRUE(PumpUntil([&] { return memo->Store().TextLength() == int32_t(replaced.size()); }, 50000));
    EXPECT_TRUE(memo->Store().Text() == replaced) << "the text after Replace All";
    expectQuietRowKept("after Replace All");
    // Escape closes the dialog. The memo gets the focus back once the dialog is destroyed, so
    // Ctrl+Z reaches the memo.
    PressKeys({VK_ESCAPE});
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(rep); }, 3000));
    memo->SetFocus();
    WhilePumping([] { SendChord({VK_CONTROL}, 'Z'); });
    ASSERT_TRUE(PumpUntil([&] { return memo->Store().TextLength() == int32_t(text.size()); }, 50000));
    EXPECT_TRUE(memo->Store().Text() == text) << "the text after Ctrl+Z";
    expectQuietRowKept("after Ctrl+Z");
    WhilePumping([] { SendChord({VK_CONTROL, VK_SHIFT}, 'Z'); });
    ASSERT_TRUE(PumpUntil([&] { return memo->Store().TextLength() == int32_t(replaced.size()); }, 50000));
    EXPECT_TRUE(memo->Store().Text() == replaced) << "the text after Ctrl+Shift+Z";
    expectQuietRowKept("after Ctrl+Shift+Z");
    ExpectScreenIsCurrent("after Ctrl+Shift+Z");
}

// Dragging the scroll bar's thumb reaches rows past 65535 (the bar's 32-bit track
// position, not the message's 16 bits).
TEST_F(EditorView, ThumbDragReachesRowsPastSixteenBits) {
    // 70000 rows is more than 65535, so a position carried in 16 bits would wrap around.
    std::string text;
    for (int i = 0; i < 70000; ++i)
        text += "x\r";
    memo->SetText(text);
    PumpFor(100);
    SCROLLBARINFO sbi{};
    sbi.cbSize = sizeof sbi;
    ASSERT_TRUE(GetScrollBarInfo(memo->Handle(), OBJID_VSCROLL, &sbi));
    // xyThumbTop and xyThumbBottom are measured from the bar's top, so rcScrollBar.top is added to
    // reach screen coordinates.
    POINT thumb{(sbi.rcScrollBar.left + sbi.rcScrollBar.right) / 2,
                sbi.rcScrollBar.top + (sbi.xyThumbTop + sbi.xyThumbBottom) / 2};
    POINT end{thumb.x, sbi.rcScrollBar.bottom - 2};
    std::vector<int32_t> tops;
    WhilePumping([&] {
        MouseAt(thumb, MOUSEEVENTF_MOVE);
        Sleep(50);
        MouseAt(thumb, MOUSEEVENTF_LEFTDOWN);
        for (int i = 1; i <= 10; ++i) {
            Sleep(40);
            MouseAt(POINT{thumb.x, thumb.y + (end.y - thumb.y) * i / 10}, MOUSEEVENTF_MOVE);
        }
        Sleep(100);
        MouseAt(end, MOUSEEVENTF_LEFTUP);
    });
    PumpFor(100);
    // The top row must lie within the last two screens. A position cut to 16 bits would give about
    // 70000-65536 = 4464.
    EXPECT_GT(memo->TopRow(), 70000 - 2 * memo->VisibleRows()) << "the thumb was let go at the bar's end";
}

// A selection dragged below the window, and middle-button panning, go on scrolling
// while the mouse stands still.
TEST_F(EditorView, EdgeDragsAndPanningScrollWhileTheMouseStandsStill) {
    ShowRows(2000);
    // inside is 20 pixels into the third row; below is 30 pixels under the client area, at the
    // same x.
    POINT inside{memo->TextLeft() + 20, memo->RowHeight() * 2 + 3}, below{inside.x, memo->ClientHeight() + 30};
    ClientToScreen(memo->Handle(), &inside);
    ClientToScreen(memo->Handle(), &below);
    // The mouse goes below the window and stays there: the two readings differ.
    auto still = [&](POINT at) {
        MouseAt(at, MOUSEEVENTF_MOVE);
        // Reads TopRow 300 ms after the move and again after 600 ms more. A rise between the two
        // readings means scrolling went on while the mouse stood still.
        PumpFor(300);
        int32_t first = memo->TopRow();
        PumpFor(600);
        return std::make_pair(first, memo->TopRow());
    };
    MouseAt(inside, MOUSEEVENTF_MOVE);
    // The button stays down, so leaving the window below extends a selection.
    MouseAt(inside, MOUSEEVENTF_LEFTDOWN);
    PumpFor(100);
    auto [t1, t2] = still(below);
    EXPECT_GT(t2, t1) << "drag-selecting below the window";
    EXPECT_GT(memo->Store().Caret(), memo->Store().Anchor());
    // The caret must reach at least the second-to-last visible row, so the selection follows the
    // scroll.
    EXPECT_GE(memo->Store().Caret(), memo->Store().LineIndex(t2 + memo->VisibleRows() - 2));
    MouseAt(below, MOUSEEVENTF_LEFTUP);
    PumpFor(100);
    int32_t after = memo->TopRow();
    PumpFor(300);
    // After the release, TopRow must stay where it is for 300 ms.
    EXPECT_EQ(memo->TopRow(), after) << "scrolling stops with the button";

    memo->ScrollTo(0, 0);
    POINT middle{memo->TextLeft() + 100, memo->ClientHeight() / 3};
    ClientToScreen(memo->Handle(), &middle);
    // A middle click, press and release, starts panning, and panning stays on after the button is
    // released.
    MouseAt(middle, MOUSEEVENTF_MIDDLEDOWN);
    MouseAt(middle, MOUSEEVENTF_MIDDLEUP);
    ASSERT_TRUE(PumpUntil([&] { return memo->Panning(); }, 2000));
    POINT origin = memo->PanOrigin();
    ClientToScreen(memo->Handle(), &origin);
    // Holds the mouse 60 pixels below the pan origin, which must keep the view scrolling.
    auto [p1, p2] = still(POINT{origin.x, origin.y + 60});
    EXPECT_GT(p2, p1) << "panning";
    // A left click ends panning, and TopRow then stays put.
    MouseAt(POINT{origin.x, origin.y + 60}, MOUSEEVENTF_LEFTDOWN);
    MouseAt(POINT{origin.x, origin.y + 60}, MOUSEEVENTF_LEFTUP);
    PumpUntil([&] { return !memo->Panning(); }, 2000);
    EXPECT_FALSE(memo->Panning());
    after = memo->TopRow();
    PumpFor(300);
    EXPECT_EQ(memo->TopRow(), after) << "panning ended";
}

// While panning, the cursor shows the direction the view moves in.
TEST_F(EditorView, PanningCursorShowsTheDirection) {
    // Rows 200 dashes long, scrolled away from the start, leave room to pan in every direction.
    ShowRows(500, std::string(200, '-'));
    memo->ScrollTo(50, 200);
    PumpFor(100);
    POINT middle{memo->ClientWidth() / 2, memo->ClientHeight() / 2};
    ClientToScreen(memo->Handle(), &middle);
    MouseAt(middle, MOUSEEVENTF_MIDDLEDOWN);
    MouseAt(middle, MOUSEEVENTF_MIDDLEUP);
    ASSERT_TRUE(PumpUntil([&] { return memo->Panning(); }, 2000));
    POINT origin = memo->PanOrigin();
    ClientToScreen(memo->Handle(), &origin);
    // There are eight directions at 60 pixels, plus the origin itself and a (3,2) offset. The
    // offset is expected to show the start cursor.
    struct Case {
        int dx, dy, cursor;
    } cases[] = {
        {0, 0, TCodeMemo::crPanStart},         {0, -60, TCodeMemo::crPanNorth},
        {60, -60, TCodeMemo::crPanNorthEast},  {60, 0, TCodeMemo::crPanEast},
        {60, 60, TCodeMemo::crPanSouthEast},   {0, 60, TCodeMemo::crPanSouth},
        {-60, 60, TCodeMemo::crPanSouthWest},  {-60, 0, TCodeMemo::crPanWest},
        {-60, -60, TCodeMemo::crPanNorthWest}, {3, 2, TCodeMemo::crPanStart},
    };
    std::vector<HCURSOR> shown;
    for (const Case& c : cases) {
        MouseAt(POINT{origin.x + c.dx, origin.y + c.dy}, MOUSEEVENTF_MOVE);
        PumpFor(80);
        EXPECT_EQ(GetCursor(), TCodeMemo::PanCursor(c.cursor)) << c.dx << "," << c.dy;
        shown.push_back(GetCursor());
    }
    std::sort(shown.begin(), shown.end());
    // The ten cursors shown hold nine distinct values once sorted, because the (3,2) case repeats
    // the start cursor.
    EXPECT_EQ(std::unique(shown.begin(), shown.end()) - shown.begin(), 9) << "nine different cursors";
    // A right click ends panning in this test.
    MouseAt(origin, MOUSEEVENTF_RIGHTDOWN);
    MouseAt(origin, MOUSEEVENTF_RIGHTUP);
    PumpUntil([&] { return !memo->Panning(); }, 2000);
    EXPECT_FALSE(memo->Panning());
}

}  // namespace
