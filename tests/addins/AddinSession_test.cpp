// Whole runs of the add-in manager: the test host (a separate process, as the
// terminal host is) loads Plugora.dll from a folder of the test's own and calls
// PlugoraRun; this test drives the manager's windows across processes and checks
// the host's verdict (registers kept, no window left) and the bytes of
// "DATA\ADDINS.DAV" with a reader of its own.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "DavFileReader.h"
#include "FormsTestUtil.h"
#include "rtl/Files.h"

namespace {

// A click as the button reports it to its parent. (BM_CLICK sent from another
// process presses and releases the button through mouse messages, which a
// capture change in between can swallow.)
void Press(HWND button, bool wait = true) {
    const WPARAM wp = MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED);
    if (wait)
        SendMessageA(GetParent(button), WM_COMMAND, wp, LPARAM(button));
    else
        PostMessageA(GetParent(button), WM_COMMAND, wp, LPARAM(button));
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// One run of the test host in folder dir.
class THostRun {
public:
    explicit THostRun(const std::string& dir) {
        std::string cmd = "\"" + dir + "\\plugora_host.exe\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        ok_ = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi_);
    }
    ~THostRun() {
        if (!ok_) return;
        if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 99);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    bool Started() const { return ok_; }
    // A visible top-level window of the run with the class name, waited for.
    HWND Window(const char* cls, unsigned ms = 15000) { return WaitProcessWindow(pi_.dwProcessId, cls, ms); }
    // The exit code (-1 when the run did not end in time).
    int Wait(unsigned ms = 15000) {
        if (WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0) {
            SaveScreenshot(nullptr, std::string("addin-run-did-not-end-") +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return int(code);
    }

private:
    PROCESS_INFORMATION pi_{};
    bool ok_ = false;
};

// The designer's controls, found across the process boundary.
struct TDesigner {
    HWND form, tree;
    HWND Button(const char* caption) const { return FindWindowExA(form, nullptr, "TButton", caption); }
    void Click(const char* caption) const {
        HWND b = Button(caption);
        ASSERT_TRUE(b) << caption;
        Press(b);
    }
    HTREEITEM Root(int i) const {
        auto item = HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        while (item && i-- > 0)
            item = HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(item)));
        return item;
    }
    HTREEITEM Child(HTREEITEM parent, int i) const {
        auto item = HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, LPARAM(parent)));
        while (item && i-- > 0)
            item = HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(item)));
        return item;
    }
    void Select(HTREEITEM item) const {
        ASSERT_TRUE(item);
        SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(item));
    }
    void Rename(HTREEITEM item, const char* text) const {
        ASSERT_TRUE(item);
        SetForegroundWindow(form);
        SetFocus(tree);
        auto edit = HWND(SendMessageA(tree, TVM_EDITLABELA, 0, LPARAM(item)));
        ASSERT_TRUE(edit);
        SendMessageA(edit, WM_SETTEXT, 0, LPARAM(text));
        SendMessageA(tree, TVM_ENDEDITLABELNOW, FALSE, 0);
    }
};

TDesigner FindDesigner(THostRun& run) {
    TDesigner d{run.Window("TAddinForm"), nullptr};
    if (d.form) d.tree = FindWindowExA(d.form, nullptr, "TTreeView", nullptr);
    return d;
}

// The text of the first message box of the run, which is then closed with OK.
std::string AnswerMessageBox(THostRun& run) {
    HWND box = run.Window("#32770");
    if (!box) return "(no message box)";
    std::string text;
    for (HWND c = FindWindowExA(box, nullptr, "Static", nullptr); c; c = FindWindowExA(box, c, "Static", nullptr)) {
        char buf[512] = {};
        GetWindowTextA(c, buf, sizeof buf);
        text += buf;
    }
    SendMessageA(box, WM_COMMAND, IDOK, 0);
    return text;
}

std::map<std::string, TAddinFileRecord> Records(const std::string& davFile) {
    std::map<std::string, TDavFileEntry> items;
    std::string error;
    EXPECT_TRUE(ReadDavFile(ReadFile(davFile), items, error)) << error;
    std::map<std::string, TAddinFileRecord> r;
    for (const auto& [key, e] : items) {
        EXPECT_EQ(e.Flags, 0u) << key;  // neither compressed nor admin
        EXPECT_TRUE(ParseAddinFileRecord(e.Bytes, r[key])) << key;
    }
    return r;
}

class AddinSession : public ::testing::Test {
protected:
    void SetUp() override {
        dir = ExpandFileName(std::string("run-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ForceDirectories(dir + "\\DATA");
        ASSERT_TRUE(CopyFileA(QUORIN_PLUGORA_HOST, (dir + "\\plugora_host.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(QUORIN_PLUGORA_DLL, (dir + "\\Plugora.dll").c_str(), FALSE));
        dav = dir + "\\DATA\\ADDINS.DAV";
        DeleteFileA(dav.c_str());
    }
    std::string dir, dav;
};

TEST_F(AddinSession, FirstRunCreatesTheFileAndTheDesignerStoresEachChange) {
    {
        THostRun run(dir);
        ASSERT_TRUE(run.Started());
        TDesigner d = FindDesigner(run);
        ASSERT_TRUE(d.form && d.tree);
        EXPECT_EQ(ReadFile(dav).size(), 21u);  // created empty
        d.Click("Add &child menu item");       // no selection: a top-level item, id 2
        d.Select(d.Root(0));
        d.Click("Add &child menu item");    // id 3 under 2
        d.Click("Add &sibling menu item");  // id 4 under 2
        d.Rename(d.Child(d.Root(0), 0), "Renamed");
        d.Select(d.Child(d.Root(0), 1));
        d.Click("Add &child menu item");  // id 5 under 4
        SaveScreenshot(d.form, "addin-designer.png");
        SaveScreenshot(run.Window("TMenuForm"), "addin-menu.png");
        // The database joins its work files into ADDINS.DAV when it closes.
        d.Select(d.Child(d.Root(0), 1));
        d.Click("&Delete menu item");  // 4 and its child 5
        d.Click("Sa&ve changes and exit");
        EXPECT_EQ(run.Wait(), 0) << "registers broken (1..16) or windows left (32)";
    }
    auto r = Records(dav);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r["00002"].ParentId, 0);
    EXPECT_EQ(r["00002"].Caption, "New menu item");
    EXPECT_EQ(r["00002"].ScriptLength, 0);
    EXPECT_EQ(r["00003"].ParentId, 2);
    EXPECT_EQ(r["00003"].Caption, "Renamed");

    // A second run continues above the ids in the file (5 was used and deleted:
    // ids go on from what the file holds, 3).
    {
        THostRun run(dir);
        TDesigner d = FindDesigner(run);
        ASSERT_TRUE(d.form && d.tree);
        d.Select(d.Root(0));
        d.Click("Add &child menu item");
        d.Click("Sa&ve changes and exit");
        EXPECT_EQ(run.Wait(), 0);
    }
    r = Records(dav);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r["00004"].ParentId, 2);
}

// Clicks a button of the first message dialog of the run; returns its text.
std::string AnswerDialog(THostRun& run, const char* button) {
    HWND box = run.Window("TMessageDialog");
    if (!box) return "(no dialog)";
    std::string text;
    for (HWND c = FindWindowExA(box, nullptr, "Static", nullptr); c; c = FindWindowExA(box, c, "Static", nullptr)) {
        char buf[512] = {};
        GetWindowTextA(c, buf, sizeof buf);
        text += buf;
    }
    Press(FindWindowExA(box, nullptr, "Button", button), false);
    return text;
}

TEST_F(AddinSession, ScriptsAreStoredExactlyRenamingKeepsThemAndUnsavedChangesAsk) {
    {
        THostRun run(dir);
        TDesigner d = FindDesigner(run);
        ASSERT_TRUE(d.form && d.tree);
        d.Click("Add &child menu item");  // 2, top level
        d.Select(d.Root(0));
        d.Click("Add &child menu item");  // 3 under 2: a leaf with a script
        d.Click("Sa&ve changes and exit");
        ASSERT_EQ(run.Wait(), 0);
    }
    const std::string script = "' add-in script\r\nDim x = \"text\" ' comment\r\nIf x Then Run 12.5\r\n";
    THostRun run(dir);
    TDesigner d = FindDesigner(run);
    ASSERT_TRUE(d.form && d.tree);
    HWND menuForm = run.Window("TMenuForm");
    ASSERT_TRUE(menuForm);
    // The leaf under the first menu-bar item, chosen from the keyboard (menus
    // are not readable from another process): the menu bar, down into the
    // first item's menu, Enter.
    auto openScript = [&]() -> HWND {
        // Keyboard menus depend on timing: a try that opens nothing closes what it
        // left open and tries again.
        for (int attempt = 0; attempt < 4; ++attempt) {
            SetForegroundWindow(menuForm);
            PostMessageA(menuForm, WM_SYSCOMMAND, SC_KEYMENU, 0);
            Sleep(150);
            for (WPARAM key : {WPARAM(VK_DOWN), WPARAM(VK_RETURN)}) {
                PostMessageA(menuForm, WM_KEYDOWN, key, 0);
                PostMessageA(menuForm, WM_KEYUP, key, 0xC0000001);
                Sleep(150);
            }
            if (HWND editor = run.Window("TScriptForm", 3000)) return editor;
            for (int i = 0; i < 2; ++i) {
                PostMessageA(menuForm, WM_KEYDOWN, VK_ESCAPE, 0);
                PostMessageA(menuForm, WM_KEYUP, VK_ESCAPE, 0xC0000001);
                Sleep(100);
            }
        }
        return nullptr;
    };
    HWND editor = openScript();
    if (!editor) SaveScreenshot(nullptr, "addin-no-script-editor.png");
    ASSERT_TRUE(editor);
    char caption[256] = {};
    GetWindowTextA(editor, caption, sizeof caption);
    EXPECT_STREQ(caption, "Script to run when user selects \"New menu item\"");
    HWND memo = FindWindowExA(editor, nullptr, "TCodeMemo", nullptr);
    ASSERT_TRUE(memo);
    SendMessageA(memo, WM_SETTEXT, 0, LPARAM(script.c_str()));
    SaveScreenshot(editor, "addin-script-editor.png");
    Press(FindWindowExA(FindWindowExA(editor, nullptr, "TPanel", nullptr), nullptr, "TButton", "&Save and exit"),
          false);
    for (int i = 0; i < 200 && IsWindowVisible(editor); ++i)
        Sleep(20);
    ASSERT_FALSE(IsWindowVisible(editor));

    // Changed text left without saving: the editor asks, and "No" keeps it open.
    editor = openScript();
    ASSERT_TRUE(editor);
    memo = FindWindowExA(editor, nullptr, "TCodeMemo", nullptr);
    SendMessageA(memo, EM_REPLACESEL, TRUE, LPARAM("not to be kept"));  // as the user's input
    HWND exitButton =
        FindWindowExA(FindWindowExA(editor, nullptr, "TPanel", nullptr), nullptr, "TButton", "&Exit without saving");
    Press(exitButton, false);
    EXPECT_NE(AnswerDialog(run, "&No").find("Discard the changes?"), std::string::npos);
    Sleep(100);
    EXPECT_TRUE(IsWindowVisible(editor));
    Press(exitButton, false);
    AnswerDialog(run, "&Yes");
    for (int i = 0; i < 200 && IsWindowVisible(editor); ++i)
        Sleep(20);
    EXPECT_FALSE(IsWindowVisible(editor));

    d.Rename(d.Child(d.Root(0), 0), "Run report");
    d.Click("Sa&ve changes and exit");
    EXPECT_EQ(run.Wait(), 0);
    auto r = Records(dav);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r["00003"].Caption, "Run report");
    EXPECT_EQ(r["00003"].ScriptLength, int32_t(script.size()));
    EXPECT_TRUE(r["00003"].Script == script) << r["00003"].Script;
}

TEST_F(AddinSession, MissingDataFolderIsNamedAndNotCreated) {
    RemoveDir(dir + "\\DATA");
    THostRun run(dir);
    ASSERT_TRUE(run.Started());
    std::string text = AnswerMessageBox(run);
    EXPECT_NE(text.find("does not exist"), std::string::npos) << text;
    EXPECT_NE(text.find("DATA"), std::string::npos) << text;
    TDesigner d = FindDesigner(run);
    ASSERT_TRUE(d.form);
    d.Click("Sa&ve changes and exit");
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_FALSE(DirectoryExists(dir + "\\DATA"));
}

TEST_F(AddinSession, ForeignFileGivesAMessageAndStaysAsItWas) {
    const std::string foreign = "not a database at all\r\n" + std::string(300, 'x');
    WriteFile(dav, foreign);
    THostRun run(dir);
    ASSERT_TRUE(run.Started());
    std::string text = AnswerMessageBox(run);
    EXPECT_NE(text.find("not a valid DAV file"), std::string::npos) << text;
    TDesigner d = FindDesigner(run);
    ASSERT_TRUE(d.form);
    d.Click("Sa&ve changes and exit");
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_TRUE(ReadFile(dav) == foreign);
}

}  // namespace
