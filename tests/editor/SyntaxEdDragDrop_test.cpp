// Drag and drop, dropped files and the wheel of the editor control under Wine: the
// data object and drop target called directly with foreign data, real drags made
// by mouse input from a helper thread (within a control, between two controls),
// WM_DROPFILES with files, folders and files too large, and wheel messages.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <shlobj.h>

#include "FormsTestUtil.h"
#include "editor/SyntaxEdControl.h"
#include "forms/Forms.h"

namespace {

class TDropTestForm : public TForm {
public:
    using TForm::TForm;
    const char* ClassName() const override { return "TEditorDropTestForm"; }
};

// A data object from another program: offers the given formats with one text.
class TForeignData : public TComObject<IDataObject> {
public:
    // Keeps the offered formats and the text; the text is read as code page 1252 bytes whenever
    // wide text is asked for.
    TForeignData(std::vector<CLIPFORMAT> formats, std::string text)
        : formats_(std::move(formats)), text_(std::move(text)) {}
    // A format that is not offered, or a request without TYMED_HGLOBAL, fails in QueryGetData
    // before anything is allocated. CF_UNICODETEXT is converted from code page 1252. Every other
    // offered format gets the raw bytes and their terminator, including CF_HDROP in the files-only
    // case, which is therefore not a real DROPFILES block.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override {
        if (QueryGetData(f) != S_OK) return DV_E_FORMATETC;
        HGLOBAL h = nullptr;
        if (f->cfFormat == CF_UNICODETEXT) {
            // With length -1 the count includes the terminator: "\xE9t\xE9" gives n = 4, so the
            // block is 8 bytes.
            int n = MultiByteToWideChar(1252, 0, text_.c_str(), -1, nullptr, 0);
            h = GlobalAlloc(GMEM_MOVEABLE, size_t(n) * 2);
            MultiByteToWideChar(1252, 0, text_.c_str(), -1, static_cast<wchar_t*>(GlobalLock(h)), n);
        } else {
            h = GlobalAlloc(GMEM_MOVEABLE, text_.size() + 1);
            std::memcpy(GlobalLock(h), text_.c_str(), text_.size() + 1);
        }
        // The block goes out unlocked so that the receiver can lock it itself.
        GlobalUnlock(h);
        m->tymed = TYMED_HGLOBAL;
        m->hGlobal = h;
        // With no release object, ReleaseStgMedium on the receiver's side frees the HGLOBAL, so
        // the receiver owns it.
        m->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    // Only the clipboard format and the HGLOBAL bit are checked; aspect and lindex are ignored,
    // and a null FORMATETC is refused.
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override {
        for (CLIPFORMAT c : formats_)
            if (f && f->cfFormat == c && (f->tymed & TYMED_HGLOBAL)) return S_OK;
        return DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

protected:
    REFIID Iid() const override { return IID_IDataObject; }

private:
    std::vector<CLIPFORMAT> formats_;
    std::string text_;
};

// Sends a single injected event. Its dx and dy are zero and it is not absolute, so the position
// always comes from a SetCursorPos made beforehand. The data argument is the wheel amount.
void SendMouse(DWORD flags, DWORD data = 0) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    in.mi.mouseData = data;
    SendInput(1, &in, sizeof in);
}

class DragDropTest : public ::testing::Test {
protected:
    // The two memos sit side by side: memo at left 0 and other at left 330, each 320 wide. The
    // form must be in the foreground with memo focused, and PumpFor lets those messages be handled
    // before any input is sent.
    void SetUp() override {
        form = new TDropTestForm(nullptr);
        form->SetCaption("Drag and drop");
        form->SetBounds(40, 40, 660, 320);
        memo = MakeMemo(0);
        other = MakeMemo(330);
        form->Show();
        SetForegroundWindow(form->Handle());
        memo->SetFocus();
        PumpFor(50);
    }
    // Each memo gets form as its owner and parent, and is not deleted on its own in TearDown.
    TCodeMemo* MakeMemo(int left) {
        auto* m = new TCodeMemo(form);
        m->SetParent(form);
        m->SetBounds(left, 0, 320, 260);
        return m;
    }
    void TearDown() override {
        if (form->HandleAllocated()) ScreenshotIfFailed(form->Handle());
        delete form;
    }
    // The screen point in the middle of the row at a character position's left edge.
    static POINT ScreenPointOf(TCodeMemo* m, int32_t pos) {
        POINT pt{};
        // wParam points at the POINT to fill. The result is in client coordinates, at the top left
        // of the character.
        SendMessageA(m->Handle(), EM_POSFROMCHAR, WPARAM(&pt), pos);
        // One pixel in from the character's edge, so the point is not on the boundary with the
        // previous character.
        pt.x += 1;
        pt.y += m->RowHeight() / 2;
        ClientToScreen(m->Handle(), &pt);
        return pt;
    }
    // Drags source's selection with the real mouse: the button goes down at from,
    // a helper thread moves it to to in steps and lets go. (Copying with Ctrl held is
    // checked on the drop target directly: Wine's drag loop does not see keys sent here.)
    DWORD Drag(TCodeMemo* source, POINT from, POINT to) {
        // The press must happen before StartDrag. StartDrag runs the drag loop on this thread and
        // blocks, so the moves and the release have to come from another thread.
        SetCursorPos(from.x, from.y);
        SendMouse(MOUSEEVENTF_LEFTDOWN);
        // The drag loop reads the button's state: wait until the press is seen.
        PumpUntil([] { return GetAsyncKeyState(VK_LBUTTON) < 0; }, 2000);
        // Captures from and to by value. The cursor moves in eight linear steps with integer
        // division, e.g. x 20 to 100 goes 30, 40, and so on up to 100. The first sleep gives
        // StartDrag time to enter its loop, and the last lets the final move reach the target
        // before the release.
        std::thread mover([=] {
            Sleep(150);
            for (int i = 1; i <= 8; ++i) {
                SetCursorPos(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8);
                SendMouse(MOUSEEVENTF_MOVE);
                Sleep(40);
            }
            Sleep(100);
            SendMouse(MOUSEEVENTF_LEFTUP);
        });
        // Returns the effect the drag ended with. join makes sure the release was sent, and the
        // pump then handles anything posted after the drop.
        DWORD effect = source->StartDrag();
        mover.join();
        PumpFor(100);
        return effect;
    }
    TDropTestForm* form = nullptr;
    TCodeMemo* memo = nullptr;
    TCodeMemo* other = nullptr;
};

// Positions count a row break as one position, as the expected text shows. For "one\r\ntwo three",
// 2..9 covers e, the break and "two t", and the break comes back as \r\n.
TEST_F(DragDropTest, DataObjectOffersTheSelectionAsText) {
    memo->SetText("one\r\ntwo three");
    memo->Select(2, 9);
    auto* data = new TCodeMemoDataObject(memo);
    FORMATETC text = TextFormatEtc(CF_TEXT), wide = TextFormatEtc(CF_UNICODETEXT);
    EXPECT_EQ(data->QueryGetData(&text), S_OK);
    // Only CF_TEXT is offered.
    EXPECT_EQ(data->QueryGetData(&wide), DV_E_FORMATETC);
    STGMEDIUM m{};
    ASSERT_EQ(data->GetData(&text, &m), S_OK);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(m.hGlobal)), "e\r\ntwo t");
    GlobalUnlock(m.hGlobal);
    ReleaseStgMedium(&m);
    EXPECT_EQ(data->GetData(&wide, &m), DV_E_FORMATETC);

    // GetDataHere fills the caller's block or stream, or says why it cannot.
    struct Case {
        DWORD tymed;
        LONG lindex;
        DWORD aspect;
        SIZE_T blockSize;
        HRESULT expected;
    } cases[] = {
        {TYMED_HGLOBAL, -1, DVASPECT_CONTENT, 64, S_OK},
        {TYMED_HGLOBAL, -1, DVASPECT_CONTENT, 4, STG_E_MEDIUMFULL},
        {TYMED_ISTREAM, -1, DVASPECT_CONTENT, 0, S_OK},
        {TYMED_FILE, -1, DVASPECT_CONTENT, 64, DV_E_TYMED},
        {TYMED_HGLOBAL, 0, DVASPECT_CONTENT, 64, DV_E_LINDEX},
        {TYMED_HGLOBAL, -1, DVASPECT_ICON, 64, DV_E_DVASPECT},
    };
    // The cases run in order: a block that fits the 9 bytes, a 4-byte block that is too small, a
    // stream that grows, then a file medium, lindex 0 and the icon aspect, which are each refused.
    for (const Case& c : cases) {
        FORMATETC f{CF_TEXT, nullptr, c.aspect, c.lindex, c.tymed};
        STGMEDIUM here{};
        // Outside the stream case the caller always supplies an HGLOBAL, even in the TYMED_FILE
        // case, so that refusal must come from the FORMATETC's tymed.
        here.tymed = c.tymed == TYMED_ISTREAM ? TYMED_ISTREAM : TYMED_HGLOBAL;
        if (here.tymed == TYMED_ISTREAM)
            ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &here.pstm), S_OK);
        else
            here.hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, c.blockSize);
        EXPECT_EQ(data->GetDataHere(&f, &here), c.expected) << c.tymed << " " << c.blockSize;
        if (c.expected == S_OK) {
            HGLOBAL h = here.hGlobal;
            // For the stream case, reads the text from the memory block that backs the stream.
            if (here.tymed == TYMED_ISTREAM) GetHGlobalFromStream(here.pstm, &h);
            EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), "e\r\ntwo t");
            GlobalUnlock(h);
        }
        // Frees the block, or releases the stream and, since it was created with
        // delete-on-release, its memory.
        ReleaseStgMedium(&here);
    }

    IEnumFORMATETC* e = nullptr;
    // Asked for two formats while only one exists, Next returns S_FALSE and a count of 1. After
    // Reset the same single format can be fetched again, with no count pointer.
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &e), S_OK);
    FORMATETC got[2]{};
    ULONG n = 0;
    EXPECT_EQ(e->Next(2, got, &n), S_FALSE);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(got[0].cfFormat, CF_TEXT);
    e->Reset();
    EXPECT_EQ(e->Next(1, got, nullptr), S_OK);
    e->Release();
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &e), E_NOTIMPL);
    data->Release();
}

// Foreign drops go in where they land: the selection elsewhere neither moves them
// nor goes away. Formats the control cannot read, empty texts, read-only controls
// and effects with neither copy nor move leave the text as it was.
TEST_F(DragDropTest, ForeignDropsInsertAtThePointOrAreRefused) {
    // keys is passed as the key state, allowed is the effect the source offers, and answer is the
    // effect the target must report. In the unicode case the expected literal is split because a
    // hex escape would otherwise swallow the digits that follow.
    struct Case {
        const char* name;
        std::vector<CLIPFORMAT> formats;
        const char* dropped;
        DWORD keys, allowed;
        bool readOnly;
        const char* expected;
        DWORD answer;
    } cases[] = {
        {"ansi move", {CF_TEXT}, "xyz", 0, DROPEFFECT_COPY | DROPEFFECT_MOVE, false, "012345xyz6789", DROPEFFECT_MOVE},
        {"ctrl copies",
         {CF_TEXT},
         "xyz",
         MK_CONTROL,
         DROPEFFECT_COPY | DROPEFFECT_MOVE,
         false,
         "012345xyz6789",
         DROPEFFECT_COPY},
        {"unicode to ansi",
         {CF_UNICODETEXT},
         "\xE9t\xE9",
         0,
         DROPEFFECT_MOVE,
         false,
         "012345\xE9t\xE9"
         "6789",
         DROPEFFECT_MOVE},
        {"files only", {CF_HDROP}, "x", 0, DROPEFFECT_COPY | DROPEFFECT_MOVE, false, "0123456789", DROPEFFECT_NONE},
        {"empty text", {CF_TEXT}, "", 0, DROPEFFECT_COPY | DROPEFFECT_MOVE, false, "0123456789", DROPEFFECT_NONE},
        {"read-only", {CF_TEXT}, "xyz", 0, DROPEFFECT_COPY | DROPEFFECT_MOVE, true, "0123456789", DROPEFFECT_NONE},
        {"link only", {CF_TEXT}, "xyz", 0, DROPEFFECT_LINK, false, "0123456789", DROPEFFECT_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memo->SetText("0123456789");
        // Each case sets ReadOnly again, so a read-only case does not carry over. The selection
        // 0..3 lies away from the drop point.
        memo->ReadOnly = c.readOnly;
        memo->Select(0, 3);
        auto* data = new TForeignData(c.formats, c.dropped);
        // Position 6 is between '5' and '6'.
        POINT at = ScreenPointOf(memo, 6);
        // The effect is an in-out value, so it is reset before each call.
        DWORD effect = c.allowed;
        ASSERT_EQ(memo->DropTarget()->DragEnter(data, c.keys, POINTL{at.x, at.y}, &effect), S_OK);
        // Only the files-only case offers no text format, so no drop mark is shown. The read-only,
        // empty-text and link-only cases still show position 6 after DragEnter.
        bool offered = c.formats[0] != CF_HDROP;
        EXPECT_EQ(memo->DropPosition(), offered ? 6 : -1);
        effect = c.allowed;
        EXPECT_EQ(memo->DropTarget()->Drop(data, c.keys, POINTL{at.x, at.y}, &effect), S_OK);
        EXPECT_EQ(effect, c.answer);
        EXPECT_EQ(memo->Text(), c.expected);
        // The mark is gone after Drop, whether the drop went in or was refused.
        EXPECT_EQ(memo->DropPosition(), -1);
        data->Release();
    }
    DWORD effect = DROPEFFECT_MOVE;
    // A null data object, even without DragEnter first, must fail and report no effect.
    EXPECT_EQ(memo->DropTarget()->Drop(nullptr, 0, POINTL{0, 0}, &effect), E_FAIL);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
}

TEST_F(DragDropTest, DraggingAWordLaterInItsRowMovesItAsOneUndoStep) {
    memo->SetText("alpha beta gamma\r\nsecond row");
    memo->Select(0, 5);
    // From inside "alpha" to the start of "gamma". Removing 0..5 shifts the text, yet "alpha"
    // still lands right before "gamma".
    DWORD effect = Drag(memo, ScreenPointOf(memo, 2), ScreenPointOf(memo, 11));
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    EXPECT_EQ(memo->Text(), " beta alphagamma\r\nsecond row");
    // A single undo restores both the insert and the removal, so the move is one step.
    SendMessageA(memo->Handle(), WM_UNDO, 0, 0);
    EXPECT_EQ(memo->Text(), "alpha beta gamma\r\nsecond row");

    // Onto its own selection: nothing changes and the source removes nothing.
    memo->Select(6, 10);
    // From 7 to 9 stays inside the selection 6..10.
    effect = Drag(memo, ScreenPointOf(memo, 7), ScreenPointOf(memo, 9));
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(memo->Text(), "alpha beta gamma\r\nsecond row");
}

TEST_F(DragDropTest, DraggingBetweenTwoControlsMovesTheText) {
    memo->SetText("one two");
    other->SetText("three");
    // Selects " two". Position 5 in other is the end of "three", so the text is appended there.
    memo->Select(3, 7);
    DWORD effect = Drag(memo, ScreenPointOf(memo, 5), ScreenPointOf(other, 5));
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    EXPECT_EQ(memo->Text(), "one");
    EXPECT_EQ(other->Text(), "three two");

    // A read-only control refuses: both texts stay.
    other->ReadOnly = true;
    // other still holds "three two" from the first drag. Only memo is reset.
    memo->SetText("one two");
    memo->Select(3, 7);
    effect = Drag(memo, ScreenPointOf(memo, 5), ScreenPointOf(other, 2));
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(memo->Text(), "one two");
    EXPECT_EQ(other->Text(), "three two");
}

// An HDROP with the names as the shell makes it (ANSI).
HGLOBAL MakeDrop(const std::vector<std::string>& names) {
    // Each name is stored with its terminator. The two extra bytes are left zero by GMEM_ZEROINIT
    // and end the list, and fWide stays zero, meaning ANSI. With no names the block is the header
    // followed by an empty list.
    size_t size = sizeof(DROPFILES) + 2;
    for (const std::string& n : names)
        size += n.size() + 1;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* df = static_cast<DROPFILES*>(GlobalLock(h));
    // The names start right after the header.
    df->pFiles = sizeof(DROPFILES);
    df->pt = POINT{10, 10};
    char* p = reinterpret_cast<char*>(df + 1);
    for (const std::string& n : names) {
        std::memcpy(p, n.c_str(), n.size() + 1);
        p += n.size() + 1;
    }
    GlobalUnlock(h);
    return h;
}

// Names are resolved against the current directory, where the test files are created.
std::string FullPath(const std::string& name) {
    char buf[MAX_PATH];
    GetFullPathNameA(name.c_str(), MAX_PATH, buf, nullptr);
    return buf;
}

TEST_F(DragDropTest, DroppedFilesOpenTheFirstOrAreRefusedWithAMessage) {
    TDialogAnswerer answers;
    TExceptionRecorder errors;
    FILE* f = std::fopen("dropped.txt", "wb");
    std::fputs("from a file\r\n", f);
    std::fclose(f);
    CreateDirectoryA("a folder", nullptr);
    // Larger than the control takes (a sparse file).
    HANDLE big = CreateFileA("huge.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    LARGE_INTEGER at;
    // Moving past the end and calling SetEndOfFile makes the file kMaxLoad + 10 bytes long without
    // writing any data.
    at.QuadPart = TCodeMemo::kMaxLoad + 10;
    SetFilePointerEx(big, at, nullptr, FILE_BEGIN);
    SetEndOfFile(big);
    CloseHandle(big);

    // Held open by another program that shares nothing.
    f = std::fopen("locked.txt", "wb");
    std::fputs("locked", f);
    std::fclose(f);
    // Share mode 0 makes any other open of the file fail while this handle is held.
    HANDLE locked = CreateFileA("locked.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);

    // Without this option the control does not open dropped files.
    memo->SetOptions(memo->Options() | smoProcessDroppedFiles);
    struct Case {
        std::vector<std::string> names;
        const char* text;
        const char* message;  // part of the message shown, or none
    } cases[] = {
        {{FullPath("a folder")}, "kept", "is a folder"},
        {{FullPath("missing.txt")}, "kept", "cannot be opened"},
        {{FullPath("huge.txt")}, "kept", "too large"},
        {{FullPath("locked.txt")}, "kept", "locked.txt"},
        {{}, "kept", nullptr},
        {{FullPath("dropped.txt"), FullPath("a folder")}, "from a file\r\n", nullptr},
    };
    for (const Case& c : cases) {
        memo->SetText("kept");
        answers.Texts.clear();
        HGLOBAL drop = MakeDrop(c.names);
        // SendMessage handles the drop before it returns, so the text can be checked right away.
        // With two names only the first is opened, and the folder after it brings no message.
        SendMessageA(memo->Handle(), WM_DROPFILES, WPARAM(drop), 0);
        EXPECT_EQ(memo->Text(), c.text);
        if (c.message) {
            ASSERT_EQ(answers.Texts.size(), 1u);
            EXPECT_NE(answers.Texts[0].find(c.message), std::string::npos) << answers.Texts[0];
        } else {
            // The streamed text is evaluated only when the expectation fails, that is, only when
            // Texts is not empty.
            EXPECT_TRUE(answers.Texts.empty()) << answers.Texts[0];
        }
        // The handle was given back (DragFinish).
        EXPECT_EQ(GlobalFlags(drop), UINT(GMEM_INVALID_HANDLE));
    }
    EXPECT_EQ(errors.Count(), 0u);
    // The handle stays open through all the cases so that the locked case is seen as locked.
    CloseHandle(locked);

    // With the event set, the names go to it instead.
    std::vector<std::string> seen;
    // The event receives the names and the drop point. The memo's text is not checked here.
    memo->OnFilesDropped = [&](TObject*, TStrings& files, POINT) {
        for (int i = 0; i < files.Count(); ++i)
            seen.push_back(files.Get(i));
    };
    SendMessageA(memo->Handle(), WM_DROPFILES, WPARAM(MakeDrop({FullPath("dropped.txt")})), 0);
    EXPECT_EQ(seen, std::vector<std::string>{FullPath("dropped.txt")});
    DeleteFileA("huge.txt");
}

// The wide block Explorer sends: names in UTF-16, here one with a character above
// U+FFFF (a surrogate pair) that no ANSI code page holds.
HGLOBAL MakeWideDrop(const std::vector<std::wstring>& names) {
    // Sizes are in bytes, two per UTF-16 unit. The character above U+FFFF takes two units in the
    // wstring, and the extra 2 bytes end the list.
    size_t size = sizeof(DROPFILES) + 2;
    for (const std::wstring& n : names)
        size += (n.size() + 1) * 2;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* df = static_cast<DROPFILES*>(GlobalLock(h));
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    auto* p = reinterpret_cast<wchar_t*>(df + 1);
    for (const std::wstring& n : names) {
        std::memcpy(p, n.c_str(), (n.size() + 1) * 2);
        p += n.size() + 1;
    }
    GlobalUnlock(h);
    return h;
}

TEST_F(DragDropTest, WideDropWithANameAboveTheBasicPlaneOpensTheFile) {
    TDialogAnswerer answers;
    wchar_t dir[MAX_PATH];
    GetFullPathNameW(L".", MAX_PATH, dir, nullptr);
    // A full path, because the receiver gets nothing but names.
    const std::wstring name = std::wstring(dir) + L"\\note \U0001F600 \u00e9.txt";
    HANDLE f = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // Eight bytes with no terminator, since the file holds the text alone.
    WriteFile(f, "astral\r\n", 8, &written, nullptr);
    CloseHandle(f);
    memo->SetOptions(memo->Options() | smoProcessDroppedFiles);
    memo->SetText("kept");
    SendMessageA(memo->Handle(), WM_DROPFILES, WPARAM(MakeWideDrop({name})), 0);
    EXPECT_EQ(memo->Text(), "astral\r\n");
    EXPECT_TRUE(answers.Texts.empty()) << answers.Texts[0];
    DeleteFileW(name.c_str());
}

TEST(WheelLines, NotchesTurnIntoLinesAndRotationTowardsTheUserScrollsDown) {
    struct Case {
        std::vector<int> deltas;
        int perNotch;
        std::vector<int> lines;
    } cases[] = {
        {{-120}, 3, {3}},
        {{120}, 3, {-3}},
        {{-240}, 1, {2}},
        {{-60, -60, -60}, 3, {0, 3, 0}},
        {{40, 40, 40, -120}, 5, {0, 0, -5, 5}},
    };
    // The remainder is carried from one call to the next within a case and starts at zero in each
    // case. Three -60 deltas at 3 lines per notch give 0, then 3 once a whole notch adds up, then
    // 0. In the last case three +40 deltas make one notch upward (-5), and -120 then gives 5.
    for (const Case& c : cases) {
        int remainder = 0;
        for (size_t i = 0; i < c.deltas.size(); ++i)
            EXPECT_EQ(WheelLines(c.deltas[i], c.perNotch, remainder), c.lines[i]);
    }
}

// 200 rows, so there is room to scroll down by a page.
TEST_F(DragDropTest, WheelScrollsTheFocusedControlByTheSystemLines) {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "row " + std::to_string(i) + "\r\n";
    memo->SetText(text);
    memo->SetFocus();
    PumpFor(30);
    ASSERT_TRUE(memo->Wheel().Active());
    // The settings come from the system.
    UINT lines = 0;
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    EXPECT_EQ(memo->Wheel().Settings.Present, GetSystemMetrics(SM_MOUSEWHEELPRESENT) != 0);
    // WHEEL_PAGESCROLL means scroll by page, which has no line count to compare.
    if (lines != WHEEL_PAGESCROLL) EXPECT_EQ(memo->Wheel().Settings.Lines, int(lines));

    struct Case {
        bool present, page;
        int perNotch, delta, top;
    } cases[] = {
        {true, false, 3, -120, 3},  {true, false, 3, 120, 0},
        {true, false, 5, -240, 10}, {true, true, 1, -120, memo->VisibleRows()},
        {false, false, 3, -120, 0},
    };
    POINT mid{100, 100};
    ClientToScreen(memo->Handle(), &mid);
    for (const Case& c : cases) {
        memo->ScrollTo(0, 0);
        memo->Wheel().Settings = TWheelSettings{c.present, c.page, c.perNotch};
        // The signed delta goes in the high word of wParam, and the point in screen coordinates
        // goes in lParam.
        SendMessageA(memo->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, c.delta), MAKELPARAM(mid.x, mid.y));
        EXPECT_EQ(memo->TopRow(), c.top) << c.delta << " " << c.perNotch;
    }

    // Real wheel input over the control.
    memo->ScrollTo(0, 0);
    memo->Wheel().Settings = TWheelSettings{true, false, 3};
    SetCursorPos(mid.x, mid.y);
    // The negative mouseData is one notch towards the user. It arrives through the input queue,
    // hence the wait for the scroll.
    SendMouse(MOUSEEVENTF_WHEEL, DWORD(-WHEEL_DELTA));
    EXPECT_TRUE(PumpUntil([&] { return memo->TopRow() == 3; }, 2000));

    // Focus elsewhere: the form's procedure is its own again.
    other->SetFocus();
    // Lets the focus change be handled before Active is checked.
    PumpFor(20);
    EXPECT_FALSE(memo->Wheel().Active());
    EXPECT_TRUE(other->Wheel().Active());
}

}  // namespace

namespace {

TEST_F(DragDropTest, MiddleButtonPansFasterFurtherFromTheOrigin) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "row " + std::to_string(i) + "\r\n";
    memo->SetText(text);
    HWND h = memo->Handle();
    // A press and release of the middle button at (150, 120) starts panning.
    SendMessageA(h, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(150, 120));
    SendMessageA(h, WM_MBUTTONUP, 0, MAKELPARAM(150, 120));
    ASSERT_TRUE(memo->Panning());
    POINT o = memo->PanOrigin();
    // The expected origin is 16 pixels left of and above the click.
    EXPECT_EQ(o.x, 134);
    EXPECT_EQ(o.y, 104);
    // The origin glyph: its black centre dot on the white background.
    HDC dc = GetDC(h);
    // Masks off the high byte of the COLORREF, so 0 means black.
    EXPECT_EQ(GetPixel(dc, o.x, o.y) & 0xFFFFFF, 0u);
    ReleaseDC(h, dc);
    EXPECT_TRUE(ShowsText(
        CheckedScreenshot(form->Handle(), "panning.png", ClientOnScreen(memo->Handle(), memo->TextLeft())), 100))
        << "the text and the panning mark are not drawn";

    // Inside the dead zone nothing moves; further down more rows go by per move.
    SendMessageA(h, WM_MOUSEMOVE, 0, MAKELPARAM(o.x + 3, o.y + memo->RowHeight() - 1));
    EXPECT_EQ(memo->TopRow(), 0);
    SendMessageA(h, WM_MOUSEMOVE, 0, MAKELPARAM(o.x, o.y + 40));
    int closeRows = memo->TopRow();
    SendMessageA(h, WM_MOUSEMOVE, 0, MAKELPARAM(o.x, o.y + 140));
    int farRows = memo->TopRow() - closeRows;
    EXPECT_GT(closeRows, 0);
    EXPECT_GT(farRows, closeRows);
    SendMessageA(h, WM_MOUSEMOVE, 0, MAKELPARAM(o.x, o.y - 60));
    EXPECT_LT(memo->TopRow(), closeRows + farRows);

    // Any click ends it and does nothing else.
    memo->Select(3, 3);
    // The click must not move the selection from 3, and panning releases the mouse capture.
    SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 60));
    SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(60, 60));
    EXPECT_FALSE(memo->Panning());
    EXPECT_EQ(memo->SelStart(), 3);
    EXPECT_NE(GetCapture(), h);
}

}  // namespace
