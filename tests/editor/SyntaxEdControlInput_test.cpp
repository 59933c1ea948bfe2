// The editor control's keyboard, mouse, clipboard, files and silent find under Wine:
// key messages with the shift state set, clicks at character positions, the clipboard
// read back in both formats, saves that fail without harm.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "EdInput.h"
#include "EdTimeLimit.h"
#include "FormsTestUtil.h"
#include "editor/SyntaxEdControl.h"
#include "forms/Dialogs.h"
#include "forms/Forms.h"
#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace {

// Differs from TForm only in the ClassName string it reports.
class TInputForm : public TForm {
public:
    using TForm::TForm;
    const char* ClassName() const override { return "TEditorInputTestForm"; }
};

// Each test gets a fresh 640x400 form with one TCodeMemo filling its client area. The memo is
// created with the form as owner and is never deleted on its own, so deleting the form in TearDown
// is the whole cleanup. TearDown also releases Shift and Ctrl and clears MessageDlgHook, so a test
// that fails halfway leaves no held keys or dialog hook for the next one.
class CodeMemoInput : public ::testing::Test {
protected:
    void SetUp() override {
        form = new TInputForm(nullptr);
        form->SetCaption("Editor input");
        form->SetClientSize(640, 400);
        memo = new TCodeMemo(form);
        memo->SetParent(form);
        memo->SetAlign(alClient);
        form->Show();
        // Lets the show and paint messages run before any test sends messages to the memo.
        PumpFor(50);
        // The editor reads modifier state through GetKeyState, so a Shift or Ctrl left down by an
        // earlier test would change how the first keys here behave.
        SetShift(0);
    }
    void TearDown() override {
        SetShift(0);
        MessageDlgHook = nullptr;
        // The screenshot is taken only when a window handle already exists, so that TearDown does
        // not create one just to photograph it.
        if (form->HandleAllocated()) ScreenshotIfFailed(form->Handle());
        delete form;
    }
    // SendMessageA runs the control's window procedure synchronously on this thread and hands back
    // its result, so every check can follow its message at once.
    LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageA(memo->Handle(), msg, wp, lp); }
    void SetText(const char* text) { Send(WM_SETTEXT, 0, LPARAM(text)); }
    // Reads the store directly, so each line end comes back as the single '\r' the store keeps,
    // not the CR LF that WM_GETTEXT produces.
    std::string Text() { return memo->Store().Text(); }
    // The first value becomes the anchor and the second the caret, as the Anchor and Caret checks
    // below read them back.
    void Sel(int32_t a, int32_t c) { Send(EM_SETSEL, WPARAM(a), LPARAM(c)); }
    // Holds Shift and Ctrl as GetKeyState sees them.
    static void SetShift(uint16_t shift) {
        // The whole keyboard state is read first so that every other key keeps its value. 0x80 is
        // the "down" bit that GetKeyState reports, and Alt is always released.
        BYTE ks[256];
        GetKeyboardState(ks);
        ks[VK_SHIFT] = (shift & kKeyShift) ? 0x80 : 0;
        ks[VK_CONTROL] = (shift & kKeyCtrl) ? 0x80 : 0;
        ks[VK_MENU] = 0;
        SetKeyboardState(ks);
    }
    // A key as the message loop delivers it: WM_KEYDOWN, then WM_CHAR when it types one.
    void Key(UINT vk, uint16_t shift = 0, char ch = 0) {
        // The modifiers are held only for this one key and released afterwards, so later keys
        // start from a clean state. An lParam of 1 is a repeat count of one.
        SetShift(shift);
        Send(WM_KEYDOWN, vk, 1);
        if (ch) Send(WM_CHAR, WPARAM(uint8_t(ch)), 1);
        SetShift(0);
    }
    // Characters as typed: each key's WM_KEYDOWN, then its WM_CHAR.
    void Type(const std::string& s) {
        // Only the low byte of VkKeyScanA is used. That byte is the virtual key, and the shift
        // part is dropped, so no modifier is set while typing.
        for (char c : s) {
            Send(WM_KEYDOWN, WPARAM(VkKeyScanA(c) & 0xFF), 1);
            Send(WM_CHAR, WPARAM(uint8_t(c)), 1);
        }
    }
    // When the character is scrolled out of view the point comes back as (-1, -1), as the other
    // editor test checks.
    POINT PointOf(int32_t pos) {
        POINT pt{};
        Send(EM_POSFROMCHAR, WPARAM(&pt), LPARAM(pos));
        return pt;
    }
    TInputForm* form = nullptr;
    TCodeMemo* memo = nullptr;
};

TEST_F(CodeMemoInput, KeysTypeMoveAndRunChords) {
    // With auto-indent on, Enter starts the new row with the previous row's four leading spaces.
    memo->SetOptions(memo->Options() | smoAutoIndent);
    Type("    word");
    Key(VK_RETURN, 0, '\r');
    Type("x");
    EXPECT_EQ(Text(), "    word\r    x");
    Key('K', kKeyCtrl, 0x0B);  // Ctrl+K, then X: no such chord, nothing typed
    Key('X', 0, 'x');
    EXPECT_EQ(Text(), "    word\r    x");
    Key('K', kKeyCtrl, 0x0B);  // Ctrl+K 3: bookmark 3 on this row
    Key('3', 0, '3');
    // The low ten bits of a row's Marks hold bookmarks 0 to 9. After "Ctrl+K 3" only bit 3 is set,
    // on the row where the caret stood.
    EXPECT_EQ(memo->Store().LastRow()->Marks & 0x3FF, 1 << 3);
    // The caret sits at the end of "    x", which is 14. Home goes to 9, the very start of the row
    // after "    word\r", not to the x. Shift+Right then keeps 9 as the anchor and moves the caret
    // to 10.
    Key(VK_HOME);
    Key(VK_RIGHT, kKeyShift);
    EXPECT_EQ(memo->Store().Anchor(), 9);
    EXPECT_EQ(memo->Store().Caret(), 10);
    Key(VK_UP);
    Key('Q', kKeyCtrl, 0x11);  // Ctrl+Q 3 goes back there
    Key('3', 0, '3');
    // The bookmark recorded caret position 14 when it was set, so jumping to it from the first row
    // returns to 14.
    EXPECT_EQ(memo->Store().Caret(), 14);
    Key(VK_INSERT);
    EXPECT_TRUE(memo->Overwrite);
    // In overwrite mode, "ab" typed at 9 replaces two of the four spaces instead of pushing them
    // right.
    Key(VK_HOME);
    Type("ab");
    EXPECT_EQ(Text(), "    word\rab  x");
    Key('Z', kKeyCtrl, 0x1A);  // each typed key is one step
    EXPECT_EQ(Text(), "    word\ra   x");
    // Ctrl+Shift+Z redoes the single keystroke that Ctrl+Z took back.
    Key('Z', kKeyCtrl | kKeyShift, 0x1A);
    EXPECT_EQ(Text(), "    word\rab  x");
    // Read-only blocks typed characters and Delete alike, so the text is unchanged.
    memo->ReadOnly = true;
    Type("zz");
    Key(VK_DELETE);
    EXPECT_EQ(Text(), "    word\rab  x");
}

TEST_F(CodeMemoInput, MouseClicksShiftClicksAndDrags) {
    SetText("first line\rsecond line\rthird");
    SetForegroundWindow(form->Handle());
    memo->SetFocus();
    PumpFor(50);
    // Real presses and moves at character places, the pointer put there first: the
    // editor also reads where the pointer is, wherever the screen left it.
    auto mouse = [&](std::vector<std::pair<int32_t, DWORD>> events, bool shift = false) {
        // The screen points are worked out here, on the window's own thread, before the input
        // thread starts. Adding 1 to x and half a row height to y puts each point inside the
        // character cell rather than on its top-left corner.
        std::vector<POINT> at;
        for (const auto& e : events) {
            POINT pt = PointOf(e.first);
            pt.x += 1;
            pt.y += memo->RowHeight() / 2;
            ClientToScreen(memo->Handle(), &pt);
            at.push_back(pt);
        }
        // The input thread only injects events. This thread has to keep pumping messages so the
        // window actually processes them, and it stops once the flag says all the events have been
        // sent.
        std::atomic<bool> sent{false};
        std::thread hands([&] {
            INPUT key{};
            key.type = INPUT_KEYBOARD;
            key.ki.wVk = VK_SHIFT;
            // A keyboard INPUT with dwFlags 0 is a key press, so Shift is held across all the
            // mouse events and released after them.
            if (shift) SendInput(1, &key, sizeof key);
            for (size_t i = 0; i < events.size(); ++i) {
                MouseAt(at[i], events[i].second);
                // The pause between events lets each press or move be handled before the next one
                // arrives.
                Sleep(40);
            }
            key.ki.dwFlags = KEYEVENTF_KEYUP;
            if (shift) SendInput(1, &key, sizeof key);
            sent = true;
        });
        PumpUntil([&] { return sent.load(); }, 10000);
        hands.join();
        // Drains whatever the last events left in the queue, so the selection checked afterwards
        // is final.
        PumpFor(100);
    };
    mouse({{3, MOUSEEVENTF_LEFTDOWN}, {3, MOUSEEVENTF_LEFTUP}});
    EXPECT_EQ(memo->Store().Anchor(), 3);
    EXPECT_EQ(memo->Store().Caret(), 3);
    // A Shift-click keeps the earlier anchor at 3 and moves only the caret, to 15.
    mouse({{15, MOUSEEVENTF_LEFTDOWN}, {15, MOUSEEVENTF_LEFTUP}}, true);
    EXPECT_EQ(memo->Store().Anchor(), 3);
    EXPECT_EQ(memo->Store().Caret(), 15);
    // A drag that starts at 15 starts a new selection there, so the anchor is 15 and the caret
    // follows the pointer to 25.
    mouse({{15, MOUSEEVENTF_LEFTDOWN}, {20, MOUSEEVENTF_MOVE}, {25, MOUSEEVENTF_MOVE}, {25, MOUSEEVENTF_LEFTUP}});
    EXPECT_EQ(memo->Store().Anchor(), 15);
    EXPECT_EQ(memo->Store().Caret(), 25);
    // The mouse pointer: the arrow over the selection, the I-beam over other text.
    auto cursorAt = [&](int32_t pos) {
        // WM_SETCURSOR with HTCLIENT asks the memo to choose its pointer for the spot where the
        // real pointer now sits. GetCursor then returns whatever the memo chose.
        POINT pt = PointOf(pos);
        pt.x += 1;
        pt.y += memo->RowHeight() / 2;
        ClientToScreen(memo->Handle(), &pt);
        SetCursorPos(pt.x, pt.y);
        PumpUntil(
            [&] {  // the pointer reaches the point a little later under Wine
                POINT now{};
                GetCursorPos(&now);
                return now.x == pt.x && now.y == pt.y;
            },
            2000);
        Send(WM_SETCURSOR, WPARAM(memo->Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return GetCursor();
    };
    // (Cursor handles are compared by their hot spots: Wine may hand out copies.)
    auto hotSpot = [](HCURSOR c) {
        // GetIconInfo creates copies of the mask and colour bitmaps, so they are deleted here and
        // only the hot spot is kept.
        ICONINFO info{};
        GetIconInfo(c, &info);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        if (info.hbmColor) DeleteObject(info.hbmColor);
        return std::make_pair(info.xHotspot, info.yHotspot);
    };
    // If the arrow and the I-beam had the same hot spot, the two checks below could not tell them
    // apart, so the test stops here instead.
    ASSERT_NE(hotSpot(LoadCursor(nullptr, IDC_ARROW)), hotSpot(LoadCursor(nullptr, IDC_IBEAM)));
    // The selection is 15 to 25, so position 20 lies inside it and position 3 lies outside.
    EXPECT_EQ(hotSpot(cursorAt(20)), hotSpot(LoadCursor(nullptr, IDC_ARROW)));
    EXPECT_EQ(hotSpot(cursorAt(3)), hotSpot(LoadCursor(nullptr, IDC_IBEAM)));
    // A press inside the selection and a release without moving: the caret goes there.
    POINT d = PointOf(20);
    // Pressing inside the selection keeps all ten characters from 15 to 25 selected, ready for a
    // drag.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(d.x + 1, d.y + 1));
    EXPECT_EQ(memo->SelLength(), 10);  // armed for a drag, nothing moved yet
    Send(WM_LBUTTONUP, 0, MAKELPARAM(d.x + 1, d.y + 1));
    EXPECT_EQ(memo->Store().Anchor(), 20);
    EXPECT_EQ(memo->Store().Caret(), 20);
    int clicked = 0;
    // Position 13 lies on the second row, because "first line\r" takes positions 0 to 10. A press
    // at x = 2, inside the 40-pixel gutter, reports 2 to the handler for it.
    memo->SetGutter(40);
    memo->OnGutterClick = [&](TObject*, int row) { clicked = row; };
    POINT g = PointOf(13);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, g.y + 1));
    EXPECT_EQ(clicked, 2);
    EXPECT_TRUE(ShowsText(CheckedScreenshot(form->Handle(), "editor-mouse-selection.png",
                                            ClientOnScreen(memo->Handle(), memo->TextLeft())),
                          150))
        << "the text is not drawn";
    // Shift and a real click before the selection: the nearer end moves, the other anchors.
    SetForegroundWindow(form->Handle());
    // The selection is set to 3 to 15. A Shift-click at 1 is closer to 3, so that end moves to 1
    // and 15 becomes the anchor.
    memo->SetFocus();
    Sel(3, 15);
    POINT at = PointOf(1);
    at.x += 1;
    at.y += memo->RowHeight() / 2;
    ClientToScreen(memo->Handle(), &at);
    SetCursorPos(at.x, at.y);
    PumpFor(50);
    // Shift down, left button down, left button up, Shift up. All four go in one SendInput call,
    // so no other input can land between them.
    INPUT in[4] = {};
    in[0].type = in[3].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[3].ki.wVk = VK_SHIFT;
    in[3].ki.dwFlags = KEYEVENTF_KEYUP;
    in[1].type = in[2].type = INPUT_MOUSE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    std::thread([&] { SendInput(4, in, sizeof(INPUT)); }).join();
    // The caret reaching 1 shows that the click has been processed. The extra pump then lets
    // anything queued after it finish.
    PumpUntil([&] { return memo->Store().Caret() == 1; }, 3000);
    PumpFor(50);
    EXPECT_EQ(memo->Store().Anchor(), 15);
    EXPECT_EQ(memo->Store().Caret(), 1);
}

// Returns "<no clipboard>" when the clipboard cannot be opened, and an empty string when the
// format is absent. GlobalSize can exceed the text, so callers cut at the first NUL with c_str().
std::string ClipboardBlock(UINT format) {
    std::string r;
    if (!OpenClipboard(nullptr)) return "<no clipboard>";
    if (HANDLE h = GetClipboardData(format)) {
        if (const char* p = static_cast<const char*>(GlobalLock(h))) {
            r.assign(p, GlobalSize(h));
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return r;
}

TEST_F(CodeMemoInput, CopyPutsTextAndRtfAndPasteReadsTheText) {
    // The RTF format is registered by name, so it has the same format ID the editor puts on the
    // clipboard.
    UINT rtf = RegisterClipboardFormatA("Rich Text Format");
    SetText("caf\xe9 {x}\rnext");
    // In "caf\xe9 {x}\rnext", positions 2 to 10 are "f\xe9 {x}\rne". The copy writes that row
    // break as CR LF.
    Sel(2, 11);
    Send(WM_COPY);
    std::string text = ClipboardBlock(CF_TEXT);
    EXPECT_EQ(std::string(text.c_str()), "f\xe9 {x}\r\nne");
    std::string doc = ClipboardBlock(rtf);
    EXPECT_EQ(doc.substr(0, 6), "{\\rtf1");
    // In the RTF copy, \xe9 appears as \'e9, the braces are escaped, and the row break becomes
    // \line followed by CR LF.
    EXPECT_NE(doc.find("f\\'e9 \\{x\\}\\line \r\nne"), std::string::npos) << doc;
    // Position 16 lies past the 13-character text, so the paste lands at the end. The clipboard's
    // CR LF comes back into the store as a single '\r'.
    Sel(16, 16);
    Send(WM_PASTE);
    EXPECT_EQ(Text(), "caf\xe9 {x}\rnextf\xe9 {x}\rne");
    // An empty selection: an empty text and an RTF frame.
    Sel(3, 3);
    // Copying an empty selection still replaces both formats: the text is empty and the RTF is a
    // bare frame.
    Send(WM_COPY);
    EXPECT_EQ(std::string(ClipboardBlock(CF_TEXT).c_str()), "");
    doc = ClipboardBlock(rtf);
    EXPECT_EQ(doc.substr(0, 6), "{\\rtf1");
    EXPECT_NE(doc.find("}}"), std::string::npos);
}

// Another window holds the clipboard open (as clipboard managers do for a moment): cut
// and copy raise, and cut deletes nothing; once it lets go, both work.
TEST_F(CodeMemoInput, CutAndCopyFailLoudlyWhileTheClipboardIsHeld) {
    // Both events are manual-reset. "held" signals that the holder thread has made its attempt to
    // open the clipboard, and "release" tells it to close it again. The 20-second wait keeps a
    // failed test from hanging forever.
    HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr), release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        // The popup window belongs to the holder thread, so the clipboard stays opened by that
        // thread until it calls CloseClipboard.
        HWND w = CreateWindowA("STATIC", "holder", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        bool open = OpenClipboard(w) != 0;
        SetEvent(held);
        WaitForSingleObject(release, 20000);
        if (open) CloseClipboard();
        DestroyWindow(w);
    });
    EXPECT_EQ(WaitForSingleObject(held, 5000), WAIT_OBJECT_0);
    SetForegroundWindow(form->Handle());
    memo->SetFocus();
    SetText("keep this");
    Sel(0, 4);
    {
        TExceptionRecorder errors;
        PressKey('X', {VK_CONTROL});
        PressKey('C', {VK_CONTROL});
        // One exception for Ctrl+X and one for Ctrl+C.
        EXPECT_EQ(errors.Count(), 2u);
        if (errors.Count() > 0) {
            EXPECT_EQ(errors.Entries[0].Message, "Cannot open clipboard");
        }
    }
    // The cut failed before deleting anything, so the text is intact and nothing was added to the
    // undo stack.
    EXPECT_EQ(Text(), "keep this");
    EXPECT_EQ(Send(EM_CANUNDO), 0);
    // The holder thread uses the event handles, so it is released and joined before they are
    // closed.
    SetEvent(release);
    holder.join();
    CloseHandle(held);
    CloseHandle(release);
    PressKey('X', {VK_CONTROL});
    // With the clipboard free again, Ctrl+X removes the selected "keep" and puts it on the
    // clipboard.
    EXPECT_EQ(Text(), " this");
    EXPECT_EQ(std::string(ClipboardBlock(CF_TEXT).c_str()), "keep");
}

// Selections beyond the 24 bits a size takes in the selection message's wParam.
TEST_F(CodeMemoInput, SelectionsOverSixteenMegabytesComeOutWhole) {
    // 17415 lines of 1024 characters each (1023 plus '\r'), plus "end", make 17,832,963
    // characters. With CR LF they make 17,850,378. Both exceed 16,777,215, the largest value 24
    // bits can hold.
    std::string line(1023, 'x'), text, crlf;
    const int lines = (17 << 20) / 1024 + 7;
    for (int i = 0; i < lines; ++i) {
        // Each line starts with its own letter, so a dropped or repeated line changes the result.
        line[0] = char('a' + i % 26);
        text += line + '\r';
        crlf += line + "\r\n";
    }
    text += "end";
    crlf += "end";
    SetText(text.c_str());
    Sel(0, -1);
    // The comparison is wrapped in EXPECT_TRUE so that a failure prints two sizes instead of two
    // 17 MB strings.
    EXPECT_TRUE(memo->SelText() == crlf) << memo->SelText().size() << " of " << crlf.size();
    // The buffer has one extra byte for the terminating NUL. The returned count does not include
    // it.
    std::vector<char> buf(crlf.size() + 1);
    EXPECT_EQ(memo->GetSelTextBuf(buf.data(), int(buf.size())), int(crlf.size()));
    EXPECT_TRUE(std::string(buf.data()) == crlf);
    // The drag's data: the whole selection.
    auto* data = new TCodeMemoDataObject(memo);
    // Asks the drag source for plain text in global memory, as a drop target would.
    FORMATETC f{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    ASSERT_EQ(data->GetData(&f, &m), S_OK);
    const char* p = static_cast<const char*>(GlobalLock(m.hGlobal));
    EXPECT_EQ(std::strlen(p), crlf.size());
    GlobalUnlock(m.hGlobal);
    ReleaseStgMedium(&m);
    // The data object was created by new and is then let go through Release, not delete.
    data->Release();
    // Drops the 17 MB text before TearDown.
    SetText("");
}

std::string ReadFile(const std::string& path) {
    // Opened in binary mode so that line ends come back exactly as they were written.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(CodeMemoInput, SavesInEachFormatAndFailedSavesKeepTheOldFile) {
    // The "edinput" folder under the temp directory is created here and removed at the end of the
    // test.
    std::string dir = IncludeTrailingPathDelimiter(GetTempDir()) + "edinput";
    ForceDirectories(dir);
    std::string file = IncludeTrailingPathDelimiter(dir) + "doc.txt";
    SetText("a&b\rc");
    // The store's '\r' is written as LF in sfUNIX and as CR LF in sfTEXT.
    memo->SaveFormat = sfUNIX;
    memo->SaveToFile(file);
    EXPECT_EQ(ReadFile(file), "a&b\nc");
    memo->SaveFormat = sfTEXT;
    memo->SaveToFile(file);
    EXPECT_EQ(ReadFile(file), "a&b\r\nc");
    memo->SaveFormat = sfHTML;
    memo->Title = "doc";
    memo->SaveToFile(file);
    std::string html = ReadFile(file);
    // In HTML the '&' is written as the numeric entity &#38;, and Title becomes the page title.
    EXPECT_NE(html.find("a&#38;b"), std::string::npos) << html;
    EXPECT_NE(html.find("<TITLE>doc</TITLE>"), std::string::npos);
    // Saves as text again so the file holds "a&b\r\nc", the content the failed saves below must
    // leave alone.
    memo->SaveFormat = sfTEXT;
    memo->SaveToFile(file);
    // SaveToFile does not create missing folders: a path inside a folder that does not exist
    // raises EFCreateError.
    EXPECT_THROW(memo->SaveToFile(IncludeTrailingPathDelimiter(dir) + "missing\\doc.txt"), EFCreateError);
    ASSERT_TRUE(FileSetAttr(file, faReadOnly));
    SetText("new text");
    Sel(8, 8);
    Send(EM_REPLACESEL, 0, LPARAM("!"));
    // The read-only file cannot be replaced. Its old content is kept and the edited text stays
    // unsaved.
    EXPECT_THROW(memo->SaveToFile(file), EFCreateError);
    EXPECT_EQ(ReadFile(file), "a&b\r\nc");
    // Not saved: still modified, and the change can still be undone.
    EXPECT_TRUE(memo->Modified());
    // The failed save cleared neither the modified flag nor the undo history.
    EXPECT_EQ(Send(EM_CANUNDO), 1);
    FileSetAttr(file, faNormal);
    // A file held open without delete sharing cannot be replaced: the old text stays.
    HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // This handle was opened sharing read access only, and while it is open the save raises.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_THROW(memo->SaveToFile(file), EFCreateError);
    CloseHandle(held);
    EXPECT_EQ(ReadFile(file), "a&b\r\nc");
    EXPECT_TRUE(memo->Modified());
    // Once the handle is closed, the save succeeds and clears the modified flag.
    memo->SaveToFile(file);
    EXPECT_EQ(ReadFile(file), "new text!");
    EXPECT_FALSE(memo->Modified());
    // Loading a file another program holds without sharing, or one that is missing,
    // raises and leaves the text as it was.
    SetText("kept");
    // A share mode of 0 allows no other opens, and loading then raises EStreamError. A missing
    // file raises EFOpenError instead.
    held = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_THROW(memo->LoadFromFile(file), EStreamError);
    CloseHandle(held);
    EXPECT_THROW(memo->LoadFromFile(file + ".none"), EFOpenError);
    // Neither failed load touched the text.
    EXPECT_EQ(Text(), "kept");
    memo->LoadFromFile(file);
    EXPECT_EQ(Text(), "new text!");
    RemoveFile(file);
    RemoveDir(dir);
}

TEST_F(CodeMemoInput, SilentFind) {
    TTimeLimit limit("CodeMemoInput.SilentFind");
    // The text is "one two\rTwo two\r": "two" starts at 4 and 12, and "Two" at 8. The whole text
    // is 16 characters.
    SetText("one two\rTwo two\r");
    EXPECT_EQ(Send(SEM_FIND, 0x08 | 0x10, LPARAM("two")), 4);
    Sel(5, 5);
    // The caret is at 5, just past the start of the "two" at 4, so the search finds 8.
    EXPECT_EQ(Send(SEM_FIND, 0x08, LPARAM("TWO")), 8);  // without case, from the selection
    Sel(16, 16);
    // With the caret at 16, the end of the text, this call returns 12, the last "two".
    EXPECT_EQ(Send(SEM_FIND, 0x08 | 0x10 | 0x80, LPARAM("two")), 12);
    EXPECT_EQ(Send(SEM_FIND, 0x08 | 0x40, LPARAM("tw")), -1);  // whole words only
    // An empty pattern finds nothing rather than matching at the caret.
    EXPECT_EQ(Send(SEM_FIND, 0x08, LPARAM("")), -1);
    Sel(0, 0);
    EXPECT_GE(Send(SEM_FIND, 0x08 | 0x20, LPARAM("T[a-z]+")), 0);
    // The selection becomes 8 to 11, the "Two" at the start of the second row.
    EXPECT_EQ(memo->Store().Anchor(), 8);
    EXPECT_EQ(memo->Store().Caret(), 11);
    std::string shown;
    // The hook records the message instead of showing a dialog, and answers OK.
    MessageDlgHook = [&](const std::string& msg, TMsgDlgType, unsigned) {
        shown = msg;
        return int(mrOK);
    };
    EXPECT_EQ(Send(SEM_FIND, 0x08 | 0x20, LPARAM("ab**")), -1);
    // The error text shows the pattern, and under it a '^' after three spaces, pointing at the
    // second '*' at index 3.
    EXPECT_EQ(shown, "Nested repeat\r\nab**\r\n   ^");
}

TEST_F(CodeMemoInput, SilentFindMovesPastEmptyMatches) {
    TTimeLimit limit("CodeMemoInput.SilentFindMovesPastEmptyMatches");
    SetText("abc");
    Sel(0, 0);
    std::vector<LRESULT> found;
    // "x*" matches the empty string at every position, so each call must step past the previous
    // empty match. The 10-call cap ends the loop if it does not.
    for (int i = 0; i < 10; ++i) {
        LRESULT r = Send(SEM_FIND, 0x08 | 0x20, LPARAM("x*"));
        if (r < 0) break;
        found.push_back(r);
    }
    // Empty matches at 0, 1, 2 and 3, the end of "abc". After that the search returns -1.
    EXPECT_EQ(found, (std::vector<LRESULT>{0, 1, 2, 3}));
}

// Undo stacks handed between documents: installing the one in use, and a swap.
TEST_F(CodeMemoInput, UndoStacksCanBeReinstalledAndSwapped) {
    SetText("");
    Send(EM_REPLACESEL, 0, LPARAM("abc"));
    // With wParam 0 the message returns the current stack. With wParam 1 it installs the stack
    // given in lParam.
    LRESULT mine = Send(SEM_UNDOSTACK);
    ASSERT_NE(mine, 0);
    Send(SEM_UNDOSTACK, 1, mine);
    // Installing the stack the memo already uses keeps it, together with its undo step.
    EXPECT_EQ(Send(SEM_UNDOSTACK), mine);
    EXPECT_EQ(Send(EM_CANUNDO), 1);
    Send(EM_UNDO);
    EXPECT_EQ(Text(), "");
    auto* other = new TCodeMemo(form);
    other->SetParent(form);
    other->SetText("");
    SendMessageA(other->Handle(), EM_REPLACESEL, 0, LPARAM("xyz"));
    Send(EM_REPLACESEL, 0, LPARAM("abc"));
    LRESULT theirs = SendMessageA(other->Handle(), SEM_UNDOSTACK, 0, 0);
    mine = Send(SEM_UNDOSTACK);
    // The two memos exchange stacks, and each can still undo a step.
    Send(SEM_UNDOSTACK, 1, theirs);
    SendMessageA(other->Handle(), SEM_UNDOSTACK, 1, mine);
    EXPECT_EQ(Send(SEM_UNDOSTACK), theirs);
    EXPECT_EQ(SendMessageA(other->Handle(), SEM_UNDOSTACK, 0, 0), mine);
    EXPECT_EQ(Send(EM_CANUNDO), 1);
    EXPECT_EQ(SendMessageA(other->Handle(), EM_CANUNDO, 0, 0), 1);
    delete other;  // frees the stack it holds now; ours stays
    // After the one undo left on the stack taken from the other memo, nothing remains to undo.
    Send(EM_UNDO);
    EXPECT_EQ(Send(EM_CANUNDO), 0);
}

TEST_F(CodeMemoInput, FindAndReplaceSteps) {
    TTimeLimit limit("CodeMemoInput.FindAndReplaceSteps");
    // "red" occurs at 0, 10 and 14.
    SetText("red green red\rred");
    TFindRequest rq;
    rq.Text = "red";
    ASSERT_TRUE(memo->FindNext(rq));
    // The second FindNext moves on to the "red" at 10.
    ASSERT_TRUE(memo->FindNext(rq));
    EXPECT_EQ(memo->Store().Anchor(), 10);
    std::vector<std::string> asked;
    MessageDlgHook = [&](const std::string& msg, TMsgDlgType, unsigned buttons) {
        asked.push_back(msg);
        EXPECT_EQ(buttons, mbYes | mbNo | mbCancel | mbAll);
        // The first prompt is answered No, which skips the "red" at 0. The second is answered All,
        // which replaces it and everything after it without asking again. That makes two prompts
        // and two replacements.
        return asked.size() == 1 ? int(mrNo) : int(mrAll);
    };
    Sel(0, 0);
    rq.Replacement = "blue";
    EXPECT_EQ(memo->ReplaceMatches(rq, true), 2);
    EXPECT_EQ(Text(), "red green blue\rblue");
    EXPECT_EQ(asked.size(), 2u);
    // Each replacement made through the prompts is its own undo step, so it takes two undos to
    // restore the text.
    Send(EM_UNDO);
    Send(EM_UNDO);
    EXPECT_EQ(Text(), "red green red\rred");
    Sel(0, 0);
    // Without prompting, all three matches are replaced as a single undo step.
    EXPECT_EQ(memo->ReplaceMatches(rq, false), 3);
    EXPECT_EQ(Text(), "blue green blue\rblue");
    Send(EM_UNDO);  // one step for all of them
    EXPECT_EQ(Text(), "red green red\rred");
    EXPECT_TRUE(ShowsText(
        CheckedScreenshot(form->Handle(), "editor-after-replace.png", ClientOnScreen(memo->Handle(), memo->TextLeft())),
        100))
        << "the replaced text is not drawn";
}

// The system's find and replace dialogs drive the same steps.
TEST_F(CodeMemoInput, FindAndReplaceDialogs) {
    TTimeLimit limit("CodeMemoInput.FindAndReplaceDialogs");
    SetText("one two one\rtwo");
    Sel(0, 3);
    // With no search text in lParam, the message opens the Find dialog and fills it from the
    // current selection, "one".
    Send(SEM_FIND, 0x10);
    HWND dlg = nullptr;
    PumpUntil([&] { return (dlg = FindWindowA(nullptr, "Find")) != nullptr; }, 3000);
    ASSERT_NE(dlg, nullptr);
    char preset[64] = {};
    GetDlgItemTextA(dlg, 0x480, preset, sizeof preset);
    EXPECT_STREQ(preset, "one");                             // the selection
    EXPECT_EQ(IsDlgButtonChecked(dlg, 0x411), BST_CHECKED);  // match case preset
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(dlg, "editor-find-dialog.png", ClientOnScreen(dlg)), 400))
        << "the Find dialog shows no labels or buttons";
    SendMessageA(dlg, WM_COMMAND, IDOK, 0);  // Find Next: the selection itself first
    // In "one two one\rtwo" the second "one" starts at 8, so the second Find Next selects 8 to 11.
    EXPECT_EQ(memo->Store().Anchor(), 0);
    SendMessageA(dlg, WM_COMMAND, IDOK, 0);  // then the next one
    EXPECT_EQ(memo->Store().Anchor(), 8);
    EXPECT_EQ(memo->Store().Caret(), 11);
    // The replace dialog closes the find dialog.
    Sel(0, 0);
    // Opening the Replace dialog destroys the open Find dialog.
    Send(SEM_REPLACE, 0);
    HWND rep = nullptr;
    PumpUntil([&] { return (rep = FindWindowA(nullptr, "Replace")) != nullptr; }, 3000);
    ASSERT_NE(rep, nullptr);
    EXPECT_FALSE(IsWindow(dlg));
    SetDlgItemTextA(rep, 0x480, "two");
    SetDlgItemTextA(rep, 0x481, "2");
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(rep, "editor-replace-dialog.png", ClientOnScreen(rep)), 500))
        << "the Replace dialog shows no labels or buttons";
    int asked = 0;
    MessageDlgHook = [&](const std::string&, TMsgDlgType, unsigned) {
        ++asked;
        return int(mrYes);
    };
    SendMessageA(rep, WM_COMMAND, 0x401 /* Replace All */, 0);
    EXPECT_EQ(Text(), "one 2 one\r2");
    // Replace All changes both "two"s without calling the dialog hook.
    EXPECT_EQ(asked, 0);
    SetDlgItemTextA(rep, 0x480, "one");
    SetDlgItemTextA(rep, 0x481, "1");
    Sel(0, 0);
    SendMessageA(rep, WM_COMMAND, 0x400 /* Replace: asks each time */, 0);
    EXPECT_EQ(Text(), "1 2 1\r2");
    // Replace asks about each match. The hook answers Yes both times, so both "one"s become "1".
    EXPECT_EQ(asked, 2);
    SendMessageA(rep, WM_COMMAND, IDCANCEL, 0);
    PumpFor(50);
    // Cancel closes the Replace dialog.
    EXPECT_FALSE(IsWindow(rep));
}

}  // namespace
