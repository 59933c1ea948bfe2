// Whole runs of the add-in manager: the test host (a separate process, as the
// terminal host is) loads Plugora.dll from a folder of the test's own and calls
// PlugoraRun; this test drives the manager's windows across processes and checks
// the host's verdict (registers kept, no window left) and the bytes of
// "DATA\ADDINS.DAV" with a reader of its own.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <vector>

#include "DavFileReader.h"
#include "FormsTestUtil.h"
#include "TestTimeLimit.h"
#include "rtl/Files.h"

namespace {

// A hang (a dialog nobody answers, a key never taken) ends the run naming its wait.
const bool limited = LimitEachTest(120);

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

// Real mouse input: the cursor moves to the screen point (absolute coordinates).
void MoveMouse(int x, int y) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = (x * 65535 + GetSystemMetrics(SM_CXSCREEN) / 2) / (GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = (y * 65535 + GetSystemMetrics(SM_CYSCREEN) / 2) / (GetSystemMetrics(SM_CYSCREEN) - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
}

// A left click with the real mouse in the middle of the window (its top-level
// window brought to the front first).
void ClickWithMouse(HWND wnd) {
    SetForegroundWindow(GetAncestor(wnd, GA_ROOT));
    RECT r;
    GetWindowRect(wnd, &r);
    MoveMouse((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Sleep(50);
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, in, sizeof in[0]);
}

// Polls cond until it holds or ms pass; false on the time limit.
bool WaitFor(const std::function<bool()>& cond, unsigned ms = 10000,
             std::source_location where = std::source_location::current()) {
    TWaitingFor waiting("a condition of the run (WaitFor, " + std::to_string(ms) + " ms)", where);
    for (DWORD start = GetTickCount(); !cond();) {
        if (GetTickCount() - start > ms) return false;
        Sleep(20);
    }
    return true;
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

// The band of a window's menu bar, on the screen.
RECT MenuBar(HWND wnd) {
    RECT client = ClientOnScreen(wnd);
    return RECT{client.left, client.top - GetSystemMetrics(SM_CYMENU), client.right, client.top};
}

// The Linux name of a Windows path (Wine's drive mapping).
std::string UnixName(const std::string& path) {
    using TUnixName = char*(CDECL*)(LPCWSTR);
    auto unixName =
        reinterpret_cast<TUnixName>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char* name = unixName ? unixName(wide) : nullptr;
    if (!name) return {};
    std::string r = name;
    HeapFree(GetProcessHeap(), 0, name);
    return r;
}

// Runs a shell command on the Linux side, as root does outside the test: Wine
// starts Unix programs but does not tell when they end, so the command leaves its
// exit code in a file. True when it ended with 0.
bool RunUnix(const std::string& command) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    static int n = 0;
    const std::string mark =
        std::string(temp) + "addins-unix-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++n);
    DeleteFileA(mark.c_str());
    const std::string unixMark = UnixName(mark);
    std::string line =
        "/bin/sh -c \"(" + command + "); echo $? > " + unixMark + ".tmp; mv " + unixMark + ".tmp " + unixMark + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const bool ended = WaitFor([&] { return GetFileAttributesA(mark.c_str()) != INVALID_FILE_ATTRIBUTES; }, 30000);
    const std::string code = ended ? ReadFile(mark) : "(no end)";
    DeleteFileA(mark.c_str());
    EXPECT_EQ(code.substr(0, 2), "0\n") << command;
    return code.substr(0, 2) == "0\n";
}

// A small disk (tmpfs) mounted on a folder for the scope, made read-only on demand.
class TMountedDisk {
public:
    TMountedDisk(const std::string& folder, const std::string& size) : unix_(UnixName(folder)) {
        mounted_ = !unix_.empty() && RunUnix("mount -t tmpfs -o size=" + size + " tmpfs '" + unix_ + "'");
    }
    ~TMountedDisk() {
        if (mounted_) RunUnix("umount -l '" + unix_ + "'");
    }
    TMountedDisk(const TMountedDisk&) = delete;
    TMountedDisk& operator=(const TMountedDisk&) = delete;
    bool Mounted() const { return mounted_; }
    bool MakeReadOnly() { return RunUnix("mount -o remount,ro '" + unix_ + "'"); }

private:
    std::string unix_;
    bool mounted_ = false;
};

// Types text with the real keyboard into the foreground window.
void TypeText(const std::string& text) {
    for (char c : text) {
        const SHORT scan = VkKeyScanA(c);
        const bool shift = (scan >> 8) & 1;
        std::vector<INPUT> in;
        auto key = [&](WORD vk, bool up) {
            INPUT i{};
            i.type = INPUT_KEYBOARD;
            i.ki.wVk = vk;
            i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            in.push_back(i);
        };
        if (shift) key(VK_SHIFT, false);
        key(WORD(scan & 0xFF), false);
        key(WORD(scan & 0xFF), true);
        if (shift) key(VK_SHIFT, true);
        SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
        Sleep(20);
    }
}

// A window's text, asked across the process boundary.
std::string WindowText(HWND wnd) {
    std::string text(size_t(SendMessageA(wnd, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
    text.resize(size_t(SendMessageA(wnd, WM_GETTEXT, WPARAM(text.size()), LPARAM(text.data()))));
    return text;
}

// One run of the test host in folder dir.
class THostRun {
public:
    // temp, when given, becomes the run's temporary folder (TEMP and TMP).
    explicit THostRun(const std::string& dir, const std::string& temp = {}) {
        std::string cmd = "\"" + dir + "\\plugora_host.exe\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        std::string env;
        if (!temp.empty()) {
            char* block = GetEnvironmentStringsA();
            for (const char* p = block; *p; p += std::strlen(p) + 1)
                if (_strnicmp(p, "TEMP=", 5) != 0 && _strnicmp(p, "TMP=", 4) != 0) env.append(p).push_back('\0');
            FreeEnvironmentStringsA(block);
            env += "TEMP=" + temp + '\0' + "TMP=" + temp + '\0' + '\0';
        }
        ok_ = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, env.empty() ? nullptr : env.data(),
                             dir.c_str(), &si, &pi_);
    }
    ~THostRun() {
        if (!ok_) return;
        if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 99);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    bool Started() const { return ok_; }
    // A visible top-level window of the run with the class name, waited for.
    HWND Window(const char* cls, unsigned ms = 15000, std::source_location where = std::source_location::current()) {
        TWaitingFor waiting(std::string("a window of class ") + cls + " from the run", where);
        return WaitProcessWindow(pi_.dwProcessId, cls, ms);
    }
    // The exit code (-1 when the run did not end in time).
    int Wait(unsigned ms = 15000, std::source_location where = std::source_location::current()) {
        TWaitingFor waiting("the run to end", where);
        if (WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0) {
            SaveScreenshot(nullptr, std::string("addin-run-did-not-end-") +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return int(code);
    }

    HANDLE Process() const { return pi_.hProcess; }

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
    int Count() const { return int(SendMessageA(tree, TVM_GETCOUNT, 0, 0)); }
    // A node's text, read through memory in the run's process.
    std::string Text(THostRun& run, HTREEITEM item) const {
        if (!item) return "(no node)";
        struct Remote {
            TVITEMA item;
            char text[260];
        };
        auto* remote = static_cast<Remote*>(
            VirtualAllocEx(run.Process(), nullptr, sizeof(Remote), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        Remote local{};
        local.item.mask = TVIF_TEXT | TVIF_HANDLE;
        local.item.hItem = item;
        local.item.pszText = remote->text;
        local.item.cchTextMax = sizeof local.text;
        WriteProcessMemory(run.Process(), remote, &local, sizeof local, nullptr);
        SendMessageA(tree, TVM_GETITEMA, 0, LPARAM(remote));
        ReadProcessMemory(run.Process(), remote, &local, sizeof local, nullptr);
        VirtualFreeEx(run.Process(), remote, 0, MEM_RELEASE);
        local.text[sizeof local.text - 1] = 0;
        return local.text;
    }
    void Select(HTREEITEM item) const {
        ASSERT_TRUE(item);
        SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(item));
    }
    // wait false: the edit ends by a posted message (its handler may show a box).
    void Rename(HTREEITEM item, const char* text, bool wait = true) const {
        ASSERT_TRUE(item);
        SetForegroundWindow(form);
        SetFocus(tree);
        auto edit = HWND(SendMessageA(tree, TVM_EDITLABELA, 0, LPARAM(item)));
        ASSERT_TRUE(edit);
        SendMessageA(edit, WM_SETTEXT, 0, LPARAM(text));
        if (wait)
            SendMessageA(tree, TVM_ENDEDITLABELNOW, FALSE, 0);
        else
            PostMessageA(tree, TVM_ENDEDITLABELNOW, FALSE, 0);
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

// The key of an item id in the file.
std::string FormatKey(int id) {
    char key[8];
    std::snprintf(key, sizeof key, "%05d", id);
    return key;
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
        DeleteFileA((dir + "\\plugora_host.log").c_str());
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
        // The user sees the items' captions in the tree and on the menu bar.
        TAreaInk tree = CheckedScreenshot(d.form, "addin-designer.png", ClientOnScreen(d.tree));
        EXPECT_TRUE(tree.LightBackground()) << std::hex << tree.Background;
        EXPECT_GT(tree.Ink, 200);
        HWND menuForm = run.Window("TMenuForm");
        TAreaInk bar = CheckedScreenshot(menuForm, "addin-menu.png", MenuBar(menuForm));
        EXPECT_GT(bar.Ink, 30) << "no caption on the menu bar";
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

// Opens the script editor of the leaf under the first menu-bar item, chosen from
// the keyboard (menus are not readable from another process): the menu bar, down
// into the first item's menu, Enter. Returns the editor (nullptr when none came).
HWND OpenScriptEditor(THostRun& run, HWND menuForm) {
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
    SaveScreenshot(nullptr, "addin-no-script-editor.png");
    return nullptr;
}

// Clicks a button of the first message dialog of the run; returns its text.
std::string AnswerDialog(THostRun& run, const char* button, HWND* dialog = nullptr) {
    HWND box = run.Window("TMessageDialog");
    if (dialog) *dialog = box;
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
    auto openScript = [&] { return OpenScriptEditor(run, menuForm); };
    HWND editor = openScript();
    ASSERT_TRUE(editor);
    char caption[256] = {};
    GetWindowTextA(editor, caption, sizeof caption);
    EXPECT_STREQ(caption, "Script to run when user selects \"New menu item\"");
    HWND memo = FindWindowExA(editor, nullptr, "TCodeMemo", nullptr);
    ASSERT_TRUE(memo);
    SendMessageA(memo, WM_SETTEXT, 0, LPARAM(script.c_str()));
    // The user sees the script: its three lines drawn on a light text area, more
    // ink in their rows than in as many empty rows below.
    {
        RECT text = ClientOnScreen(memo), lines = text, below = text;
        lines.bottom = lines.top + 48;
        below.top = lines.bottom + 8;
        below.bottom = below.top + 48;
        TScreenPixels shot;
        TAreaInk all = CheckedScreenshot(editor, "addin-script-editor.png", text, &shot), drawn = AreaInk(shot, lines),
                 empty = AreaInk(shot, below);
        EXPECT_TRUE(all.LightBackground()) << "text area " << std::hex << all.Background;
        // Both bands hold the same stretch of the gutter.
        EXPECT_GT(drawn.Ink - empty.Ink, 400) << "no script text drawn";
    }
    Press(FindWindowExA(FindWindowExA(editor, nullptr, "TPanel", nullptr), nullptr, "TButton", "&Save and exit"),
          false);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(editor); }));

    // Changed text left without saving: the editor asks, and "No" keeps it open.
    editor = openScript();
    ASSERT_TRUE(editor);
    memo = FindWindowExA(editor, nullptr, "TCodeMemo", nullptr);
    SendMessageA(memo, EM_REPLACESEL, TRUE, LPARAM("not to be kept"));  // as the user's input
    HWND exitButton =
        FindWindowExA(FindWindowExA(editor, nullptr, "TPanel", nullptr), nullptr, "TButton", "&Exit without saving");
    Press(exitButton, false);
    HWND question = nullptr;
    EXPECT_NE(AnswerDialog(run, "&No", &question).find("Discard the changes?"), std::string::npos);
    // The answer is in once the question is gone; a message sent then is handled
    // only after the editor has acted on it (closed or not).
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(question); }));
    DWORD_PTR ignored;
    ASSERT_TRUE(SendMessageTimeoutA(editor, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored));
    EXPECT_FALSE(WaitFor([&] { return !IsWindowVisible(editor); }, 1000)) << "the editor closed after \"No\"";
    Press(exitButton, false);
    AnswerDialog(run, "&Yes");
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(editor); }));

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

// The menu of the runs below: two items on the menu bar, the first with a child
// that has a child of its own.
std::string SmallMenu() {
    return WriteDavFile({{"00002", AddinFileRecord(0, "Top")},
                         {"00003", AddinFileRecord(2, "Child")},
                         {"00004", AddinFileRecord(3, "Grandchild", "run it")},
                         {"00005", AddinFileRecord(0, "Other")}});
}

TEST_F(AddinSession, HoveredToolbarLeavesNoWindowAndTheHostOutlivesTheUnload) {
    WriteFile(dav, WriteDavFile({{"00002", AddinFileRecord(0, "Tools")}, {"00003", AddinFileRecord(2, "Report")}}));
    THostRun run(dir);
    ASSERT_TRUE(run.Started());
    TDesigner d = FindDesigner(run);
    ASSERT_TRUE(d.form);
    HWND editor = OpenScriptEditor(run, run.Window("TMenuForm"));
    ASSERT_TRUE(editor);
    HWND dock = FindWindowExA(editor, nullptr, "TDock", nullptr);
    HWND toolbar = dock ? FindWindowExA(dock, nullptr, "TToolbar", nullptr) : nullptr;
    ASSERT_TRUE(toolbar);
    // The mouse rests on each toolbar button in turn (each lights up), then the
    // user leaves the editor and the manager.
    SetForegroundWindow(editor);
    RECT r;
    GetWindowRect(toolbar, &r);
    for (int x = r.left + 2; x < r.right - 2; x += 5) {
        MoveMouse(x, (r.top + r.bottom) / 2);
        Sleep(40);
    }
    TAreaInk buttons = CheckedScreenshot(editor, "addin-toolbar-hover.png", r);
    EXPECT_GT(buttons.Ink, 100) << "no button pictures on the toolbar";
    Press(FindWindowExA(FindWindowExA(editor, nullptr, "TPanel", nullptr), nullptr, "TButton", "&Exit without saving"),
          false);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(editor); }));
    d.Click("Sa&ve changes and exit");
    // The host unloads the library, then every window of its thread hears of a
    // setting change: a window left behind would run code that is gone.
    EXPECT_EQ(run.Wait(), 0) << "registers broken (1..16), windows left (32) or a crash";
    std::ifstream log(dir + "\\plugora_host.log");
    std::string line;
    while (std::getline(log, line))
        ADD_FAILURE() << line;
}

// The folder of the tmpfs the test's fixture mounts, as Wine names it.
std::string SmallDisk() {
    std::string path = "Z:" + std::string(QUORIN_ADDINS_TMPFS);
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// Writes a file until the disk takes no more byte.
void FillDisk(const std::string& file) {
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string chunk(65536, 'f');
    for (DWORD size = DWORD(chunk.size()); size > 0; size /= 2) {
        DWORD written = 0;
        while (::WriteFile(h, chunk.data(), size, &written, nullptr) && written == size) {}
    }
    CloseHandle(h);
}

TEST_F(AddinSession, FailedWritesChangeNothingAndASecondDeleteWorks) {
    // The work files lie on a small disk that the test fills while the manager runs.
    const std::string temp = SmallDisk() + "\\" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ForceDirectories(temp);
    const std::string filler = temp + "\\filler";
    DeleteFileA(filler.c_str());
    WriteFile(dav, SmallMenu());
    {
        THostRun run(dir, temp);
        ASSERT_TRUE(run.Started());
        TDesigner d = FindDesigner(run);
        ASSERT_TRUE(d.form && d.tree);
        ASSERT_EQ(d.Count(), 4);
        FillDisk(filler);

        // Delete an item with children: the error is shown, and all of it stays.
        d.Select(d.Root(0));
        ClickWithMouse(d.Button("&Delete menu item"));
        std::string text = AnswerMessageBox(run);
        EXPECT_NE(text.find("The drive is full"), std::string::npos) << text;
        EXPECT_EQ(d.Count(), 4);
        EXPECT_EQ(d.Text(run, d.Child(d.Child(d.Root(0), 0), 0)), "Grandchild");
        // Rename: the node keeps its name.
        d.Rename(d.Root(1), "Renamed", false);
        text = AnswerMessageBox(run);
        EXPECT_NE(text.find("The drive is full"), std::string::npos) << text;
        EXPECT_TRUE(WaitFor([&] { return d.Text(run, d.Root(1)) == "Other"; })) << d.Text(run, d.Root(1));
        // Add: a new record is appended, nothing is rewritten; in this small
        // file it fits the space the work file holds already, and goes through.
        d.Select(d.Root(1));
        ClickWithMouse(d.Button("Add &child menu item"));
        EXPECT_TRUE(WaitFor([&] { return d.Count() == 5; })) << AnswerMessageBox(run);
        TAreaInk tree = CheckedScreenshot(d.form, "addin-designer-after-failed-writes.png", ClientOnScreen(d.tree));
        EXPECT_TRUE(tree.LightBackground()) << std::hex << tree.Background;
        EXPECT_GT(tree.Ink, 200) << "the items are not drawn";

        // Room again: the same Delete goes through.
        ASSERT_TRUE(DeleteFileA(filler.c_str()));
        d.Select(d.Root(0));
        ClickWithMouse(d.Button("&Delete menu item"));
        EXPECT_TRUE(WaitFor([&] { return d.Count() == 2; })) << d.Count();
        EXPECT_EQ(d.Text(run, d.Root(0)), "Other");
        d.Click("Sa&ve changes and exit");
        EXPECT_EQ(run.Wait(), 0);
    }
    std::map<std::string, TDavFileEntry> items;
    std::string error;
    size_t dataLength = 0;
    ASSERT_TRUE(ReadDavFile(ReadFile(dav), items, error, &dataLength)) << error;
    ASSERT_EQ(items.size(), 2u);
    TAddinFileRecord other, added;
    ASSERT_TRUE(ParseAddinFileRecord(items["00005"].Bytes, other));
    EXPECT_EQ(other.Caption, "Other");
    ASSERT_TRUE(ParseAddinFileRecord(items["00006"].Bytes, added));
    EXPECT_EQ(added.ParentId, 5);
    EXPECT_EQ(dataLength, items["00005"].Bytes.size() + items["00006"].Bytes.size())
        << "dead bytes in the data section";
    RemoveDir(temp);
}

// "Save changes and exit" with DATA on a disk that is full: the user is told with
// the manager still open and the work kept, and goes back, saves again once there
// is room, or leaves without saving on purpose.
TEST_F(AddinSession, SaveAndExitOnAFullDataDiskKeepsTheWorkUntilSavedOrLeftOnPurpose) {
    TMountedDisk disk(dir + "\\DATA", "256k");
    ASSERT_TRUE(disk.Mounted());
    const std::string filler = dir + "\\DATA\\filler";
    const std::string before = SmallMenu();
    WriteFile(dav, before);
    // Adds a child under "Other", fills the disk and asks to save and exit:
    // the manager tells why it cannot.
    auto addAndSaveOnAFullDisk = [&](THostRun& run, TDesigner& d) {
        d.Select(d.Root(1));
        ClickWithMouse(d.Button("Add &child menu item"));
        ASSERT_TRUE(WaitFor([&] { return d.Count() == 5; })) << AnswerMessageBox(run);
        FillDisk(filler);
        ClickWithMouse(d.Button("Sa&ve changes and exit"));
        ASSERT_TRUE(run.Window("TMessageDialog")) << "no word of the failed save";
    };
    {
        THostRun run(dir);
        TDesigner d = FindDesigner(run);
        ASSERT_TRUE(d.form && d.tree);
        addAndSaveOnAFullDisk(run, d);
        std::string text = AnswerDialog(run, "Cancel");
        EXPECT_NE(text.find("could not be saved"), std::string::npos) << text;
        // Back in the manager, with the new item.
        EXPECT_FALSE(WaitFor([&] { return !IsWindowVisible(d.form); }, 1000)) << "the manager closed";
        EXPECT_EQ(d.Count(), 5);
        EXPECT_EQ(d.Text(run, d.Child(d.Root(1), 0)), "New menu item");
        EXPECT_TRUE(ReadFile(dav) == before);
        // Asked again; the disk has room by the time the user says "save again".
        ClickWithMouse(d.Button("Sa&ve changes and exit"));
        ASSERT_TRUE(run.Window("TMessageDialog")) << "no word of the failed save";
        ASSERT_TRUE(DeleteFileA(filler.c_str()));
        AnswerDialog(run, "&Yes");
        EXPECT_EQ(run.Wait(), 0);
    }
    auto r = Records(dav);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r["00006"].ParentId, 5);
    const std::string saved = ReadFile(dav);

    // Leaving without saving on purpose: the file stays as it was.
    {
        THostRun run(dir);
        TDesigner d = FindDesigner(run);
        ASSERT_TRUE(d.form && d.tree);
        d.Select(d.Root(1));
        ClickWithMouse(d.Button("&Delete menu item"));  // "Other" and its child
        ASSERT_TRUE(WaitFor([&] { return d.Count() == 3; })) << AnswerMessageBox(run);
        FillDisk(filler);
        ClickWithMouse(d.Button("Sa&ve changes and exit"));
        const std::string text = AnswerDialog(run, "&No");
        EXPECT_NE(text.find("without saving"), std::string::npos) << text;
        EXPECT_EQ(run.Wait(), 0);
    }
    EXPECT_TRUE(ReadFile(dav) == saved);
    DeleteFileA(filler.c_str());
}

// A read-only DATA folder: the user is told at the start, and every change is
// refused with a message before anything is done; the file stays as it was.
TEST_F(AddinSession, AReadOnlyDataFolderRefusesEveryChangeUpFront) {
    TMountedDisk disk(dir + "\\DATA", "256k");
    ASSERT_TRUE(disk.Mounted());
    const std::string menu = SmallMenu();
    WriteFile(dav, menu);
    ASSERT_TRUE(disk.MakeReadOnly());
    {
        THostRun run(dir);
        ASSERT_TRUE(run.Started());
        std::string text = AnswerMessageBox(run);
        EXPECT_NE(text.find("read-only"), std::string::npos) << text;
        TDesigner d = FindDesigner(run);
        ASSERT_TRUE(d.form && d.tree);
        ASSERT_EQ(d.Count(), 4);
        d.Select(d.Root(0));
        for (const char* button : {"Add &child menu item", "Add &sibling menu item", "&Delete menu item"}) {
            ClickWithMouse(d.Button(button));
            text = AnswerMessageBox(run);
            EXPECT_NE(text.find("read-only"), std::string::npos) << button << ": " << text;
            EXPECT_EQ(d.Count(), 4) << button;
        }
        d.Rename(d.Root(1), "Renamed", false);
        text = AnswerMessageBox(run);
        EXPECT_NE(text.find("read-only"), std::string::npos) << text;
        EXPECT_TRUE(WaitFor([&] { return d.Text(run, d.Root(1)) == "Other"; })) << d.Text(run, d.Root(1));
        // The script is shown, but the editor offers no save.
        HWND menuForm = run.Window("TMenuForm");
        SetForegroundWindow(menuForm);
        PostMessageA(menuForm, WM_SYSCOMMAND, SC_KEYMENU, 0);
        Sleep(150);
        for (WPARAM key : {WPARAM(VK_DOWN), WPARAM(VK_RIGHT), WPARAM(VK_RETURN)}) {
            PostMessageA(menuForm, WM_KEYDOWN, key, 0);
            PostMessageA(menuForm, WM_KEYUP, key, 0xC0000001);
            Sleep(150);
        }
        text = AnswerMessageBox(run);
        EXPECT_NE(text.find("read-only"), std::string::npos) << text;
        HWND editor = run.Window("TScriptForm");
        ASSERT_TRUE(editor);
        HWND panel = FindWindowExA(editor, nullptr, "TPanel", nullptr);
        EXPECT_FALSE(IsWindowEnabled(FindWindowExA(panel, nullptr, "TButton", "&Save and exit")));
        EXPECT_EQ(WindowText(FindWindowExA(editor, nullptr, "TCodeMemo", nullptr)), "run it");
        Press(FindWindowExA(panel, nullptr, "TButton", "&Exit without saving"), false);
        ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(editor); }));
        ClickWithMouse(d.Button("Sa&ve changes and exit"));
        EXPECT_EQ(run.Wait(), 0);
    }
    EXPECT_TRUE(ReadFile(dav) == menu);
}

// A script saved while the disk of the work files is full: the error is shown
// with the editor still open and the typed text in it; once there is room the
// same Save stores it.
TEST_F(AddinSession, AScriptSavedOnAFullDiskStaysInTheEditorUntilItIsStored) {
    const std::string temp = SmallDisk() + "\\" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ForceDirectories(temp);
    const std::string filler = temp + "\\filler";
    DeleteFileA(filler.c_str());
    WriteFile(dav, WriteDavFile({{"00002", AddinFileRecord(0, "Tools")}, {"00003", AddinFileRecord(2, "Report")}}));
    {
        THostRun run(dir, temp);
        TDesigner d = FindDesigner(run);
        ASSERT_TRUE(d.form);
        HWND editor = OpenScriptEditor(run, run.Window("TMenuForm"));
        ASSERT_TRUE(editor);
        HWND memo = FindWindowExA(editor, nullptr, "TCodeMemo", nullptr);
        ClickWithMouse(memo);
        TypeText("Print 42");
        ASSERT_TRUE(WaitFor([&] { return WindowText(memo) == "Print 42"; })) << WindowText(memo);
        FillDisk(filler);
        HWND save =
            FindWindowExA(FindWindowExA(editor, nullptr, "TPanel", nullptr), nullptr, "TButton", "&Save and exit");
        ClickWithMouse(save);
        const std::string text = AnswerMessageBox(run);
        EXPECT_NE(text.find("The drive is full"), std::string::npos) << text;
        EXPECT_FALSE(WaitFor([&] { return !IsWindowVisible(editor); }, 1000)) << "the editor closed";
        EXPECT_EQ(WindowText(memo), "Print 42");
        ASSERT_TRUE(DeleteFileA(filler.c_str()));
        ClickWithMouse(save);
        ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(editor); })) << AnswerMessageBox(run);
        d.Click("Sa&ve changes and exit");
        EXPECT_EQ(run.Wait(), 0);
    }
    auto r = Records(dav);
    EXPECT_EQ(r["00003"].Script, "Print 42");
    RemoveDir(temp);
}

TEST_F(AddinSession, MenuChainDeeperThanTheLimitIsNotShownAndStaysInTheFile) {
    std::map<std::string, std::string> records;
    for (int id = 1; id <= 20000; ++id)
        records[FormatKey(id)] = AddinFileRecord(id - 1, "Level " + std::to_string(id));
    const std::string file = WriteDavFile(records);
    WriteFile(dav, file);
    {
        THostRun run(dir);
        ASSERT_TRUE(run.Started());
        std::string text = AnswerMessageBox(run);
        EXPECT_NE(text.find("19000 menu item(s) lie deeper than 1000 levels"), std::string::npos) << text;
        TDesigner d = FindDesigner(run);
        ASSERT_TRUE(d.form && d.tree);
        EXPECT_EQ(d.Count(), 1000);
        // The deepest item shown takes no child.
        HTREEITEM deepest = d.Root(0);
        for (HTREEITEM next; (next = d.Child(deepest, 0)) != nullptr;)
            deepest = next;
        EXPECT_EQ(d.Text(run, deepest), "Level 1000");
        d.Select(deepest);
        d.Click("&Delete menu item");  // the 1000th level goes
        ASSERT_EQ(d.Count(), 999);
        HTREEITEM last = d.Root(0);
        for (HTREEITEM next; (next = d.Child(last, 0)) != nullptr;)
            last = next;
        d.Select(last);
        d.Click("Add &child menu item");  // level 1000 again: allowed
        EXPECT_EQ(d.Count(), 1000);
        ClickWithMouse(d.Button("Add &child menu item"));  // level 1001: refused
        text = AnswerMessageBox(run);
        EXPECT_NE(text.find("deeper than 1000 levels"), std::string::npos) << text;
        EXPECT_EQ(d.Count(), 1000);
        d.Click("Sa&ve changes and exit");
        EXPECT_EQ(run.Wait(), 0);
    }
    // The deleted level went with everything stored below it, shown or not:
    // nothing is left to come back under another item.
    auto r = Records(dav);
    EXPECT_EQ(r.size(), 1000u);
    EXPECT_EQ(r.count("01000") + r.count("01001") + r.count("20000"), 0u);
    EXPECT_EQ(r["00999"].Caption, "Level 999");
    EXPECT_EQ(r["20001"].ParentId, 999);
}

// What the file holds but the menu cannot show is counted at load, and stays in
// the file: a record that cannot be read (with its child), a key stored twice,
// an item whose parent is missing.
TEST_F(AddinSession, TheLoadTellsWhatTheFileHoldsButTheMenuCannotShow) {
    const std::string damaged("\x02\x00", 2);
    WriteFile(dav, WriteDavFileInOrder({{"00002", AddinFileRecord(0, "Top")},
                                        {"00002", AddinFileRecord(0, "Top again")},
                                        {"00003", damaged},
                                        {"00004", AddinFileRecord(3, "Below the damaged one")},
                                        {"00006", AddinFileRecord(5, "Parent missing")},
                                        {"00007", AddinFileRecord(2, "Shown")}}));
    {
        THostRun run(dir);
        ASSERT_TRUE(run.Started());
        const std::string text = AnswerMessageBox(run);
        for (const char* part : {"1 menu item record(s) cannot be read", "1 record(s) repeat the key",
                                 "2 menu item(s) belong under an item that is missing", "stay in the file"})
            EXPECT_NE(text.find(part), std::string::npos) << part << " in: " << text;
        TDesigner d = FindDesigner(run);
        ASSERT_TRUE(d.form && d.tree);
        EXPECT_EQ(d.Count(), 2);
        EXPECT_EQ(d.Text(run, d.Root(0)), "Top");
        EXPECT_EQ(d.Text(run, d.Root(1)), "(no node)");
        d.Click("Sa&ve changes and exit");
        EXPECT_EQ(run.Wait(), 0);
    }
    std::map<std::string, TDavFileEntry> items;
    std::string error;
    ASSERT_TRUE(ReadDavFile(ReadFile(dav), items, error)) << error;
    EXPECT_TRUE(items["00003"].Bytes == damaged);
    EXPECT_EQ(items.count("00004") + items.count("00006") + items.count("00007"), 3u);
}

TEST_F(AddinSession, ARecordAt65535BlocksNoNewItem) {
    WriteFile(dav, WriteDavFile({{"00002", AddinFileRecord(0, "Low")}, {"65535", AddinFileRecord(0, "Top id")}}));
    {
        THostRun run(dir);
        TDesigner d = FindDesigner(run);
        ASSERT_TRUE(d.form && d.tree);
        ClickWithMouse(d.Button("Add &sibling menu item"));  // nothing selected: the menu bar, lowest free id 1
        ASSERT_TRUE(WaitFor([&] { return d.Count() == 3; })) << AnswerMessageBox(run);
        d.Select(d.Root(0));
        ClickWithMouse(d.Button("Add &child menu item"));  // under 2: 3
        ASSERT_TRUE(WaitFor([&] { return d.Count() == 4; })) << AnswerMessageBox(run);
        d.Select(d.Root(1));
        ClickWithMouse(d.Button("Add &child menu item"));  // under 65535: no id above it
        const std::string text = AnswerMessageBox(run);
        EXPECT_NE(text.find("every item number above its own is in use"), std::string::npos) << text;
        EXPECT_EQ(text.find("all 65535"), std::string::npos) << text;
        d.Click("Sa&ve changes and exit");
        EXPECT_EQ(run.Wait(), 0);
    }
    auto r = Records(dav);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r["00001"].ParentId, 0);
    EXPECT_EQ(r["00001"].Caption, "New menu item");
    EXPECT_EQ(r["00003"].ParentId, 2);
}

// Files with more items than the menus can hold: the items that fit are shown,
// the rest counted in a message; an add is refused with a message and stores
// nothing; the host lives on. With every id in the file in use the add says so.
TEST_F(AddinSession, MoreItemsThanTheMenusHoldAreCountedAndAnAddStoresNothing) {
    struct Case {
        int items;
        const char* refusal;
    } cases[] = {{65535, "all 65535 item numbers are in use"}, {65400, "the menus hold no more items"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        std::map<std::string, std::string> records;
        for (int id = 1; id <= c.items; ++id)
            records[FormatKey(id)] = AddinFileRecord(id <= 100 ? 0 : 1 + id % 100, "Item " + std::to_string(id));
        const std::string file = WriteDavFile(records);
        WriteFile(dav, file);
        THostRun run(dir);
        ASSERT_TRUE(run.Started());
        std::string text = AnswerMessageBox(run);
        EXPECT_NE(text.find("menu item(s) are not shown: the menus hold at most"), std::string::npos) << text;
        TDesigner d = FindDesigner(run);
        ASSERT_TRUE(d.form && d.tree);
        const int shown = d.Count();
        EXPECT_GT(shown, 65000);
        EXPECT_LT(shown, c.items);
        d.Select(d.Root(0));
        ClickWithMouse(d.Button("Add &child menu item"));
        text = AnswerMessageBox(run);
        EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
        EXPECT_EQ(d.Count(), shown);
        d.Click("Sa&ve changes and exit");
        EXPECT_EQ(run.Wait(60000), 0) << "registers broken (1..16), windows left (32) or a crash";
        EXPECT_EQ(Records(dav).size(), size_t(c.items));
        std::ifstream log(dir + "\\plugora_host.log");
        for (std::string line; std::getline(log, line);)
            ADD_FAILURE() << line;
    }
}

// Two managers on one DATA folder: B saves while A is open. When A leaves, its
// user is asked (replace, keep both, go back), and told where A's menu goes.
TEST_F(AddinSession, TwoManagersOnOneFolderAskBeforeTheLaterSaveReplacesTheEarlier) {
    WriteFile(dav, WriteDavFile({{"00002", AddinFileRecord(0, "Shared")}}));
    const std::string beside = dir + "\\DATA\\1.ADDINS.DAV";
    DeleteFileA(beside.c_str());
    THostRun a(dir), b(dir);
    TDesigner da = FindDesigner(a), db = FindDesigner(b);
    ASSERT_TRUE(da.form && db.form);
    // Both designers open at the same place: B's goes below A's.
    RECT ra;
    GetWindowRect(da.form, &ra);
    SetWindowPos(db.form, nullptr, ra.left, 760 - (ra.bottom - ra.top), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    da.Select(da.Root(0));
    ClickWithMouse(da.Button("Add &child menu item"));  // A: 3 under 2
    ASSERT_TRUE(WaitFor([&] { return da.Count() == 2; })) << AnswerMessageBox(a);
    ClickWithMouse(db.Button("Add &sibling menu item"));  // B: 3 on the menu bar
    ASSERT_TRUE(WaitFor([&] { return db.Count() == 2; })) << AnswerMessageBox(b);
    ClickWithMouse(db.Button("Sa&ve changes and exit"));
    ASSERT_EQ(b.Wait(), 0);
    const std::string fromB = ReadFile(dav);

    ClickWithMouse(da.Button("Sa&ve changes and exit"));
    std::string text = AnswerDialog(a, "Cancel");
    EXPECT_NE(text.find("was changed by another program"), std::string::npos) << text;
    EXPECT_FALSE(WaitFor([&] { return !IsWindowVisible(da.form); }, 1000)) << "the manager closed";
    EXPECT_TRUE(ReadFile(dav) == fromB);
    ClickWithMouse(da.Button("Sa&ve changes and exit"));
    text = AnswerDialog(a, "&No");  // keep both
    EXPECT_NE(text.find("1.ADDINS.DAV"), std::string::npos) << text;
    EXPECT_EQ(a.Wait(), 0);
    auto r = Records(dav);
    EXPECT_EQ(r["00003"].ParentId, 0) << "B's menu was replaced";
    r = Records(beside);
    EXPECT_EQ(r["00003"].ParentId, 2) << "A's menu is not beside it";
}

// Real mouse input: one button change where the cursor is.
void MouseButton(DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
}

// A drag with the real mouse, in steps the drag loop can follow.
void DragWithMouse(POINT from, POINT to) {
    MoveMouse(from.x, from.y);
    Sleep(60);
    MouseButton(MOUSEEVENTF_LEFTDOWN);
    Sleep(60);
    for (int i = 1; i <= 10; ++i) {
        MoveMouse(from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10);
        Sleep(30);
    }
    Sleep(60);
    MouseButton(MOUSEEVENTF_LEFTUP);
}

// A left click with the real mouse at a screen point.
void ClickAt(POINT p) {
    MoveMouse(p.x, p.y);
    Sleep(60);
    MouseButton(MOUSEEVENTF_LEFTDOWN);
    Sleep(30);
    MouseButton(MOUSEEVENTF_LEFTUP);
}

// True when window a lies above window b (both top-level).
bool StackedAbove(HWND a, HWND b) {
    for (HWND w = GetWindow(b, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
        if (w == a) return true;
    return false;
}

// What a person sees of a floating bar: shown, owned by the editor, stacked above
// it, and the window under its middle.
std::string FloatingBarState(HWND bar, HWND editor) {
    RECT r;
    GetWindowRect(bar, &r);
    const POINT mid{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    std::string state;
    if (!IsWindowVisible(bar)) state += " hidden;";
    if (GetWindow(bar, GW_OWNER) != editor) state += " not owned by the editor;";
    if (!StackedAbove(bar, editor)) state += " stacked below the editor;";
    if (WindowFromPoint(mid) != bar) state += " covered;";
    return state.empty() ? "shown above the editor" : state;
}

// The editor's toolbar dragged out to float over the editor stays in sight: after
// the file dialog it opens, a click into the text, minimising and restoring, and
// closing and opening the editor again (where it comes back at the same place).
TEST_F(AddinSession, AFloatingToolbarStaysAboveTheEditorAfterAFileDialogAndWhenTheEditorComesBack) {
    TMouseRestore mouse;
    WriteFile(dav, WriteDavFile({{"00002", AddinFileRecord(0, "Tools")}, {"00003", AddinFileRecord(2, "Report")}}));
    THostRun run(dir);
    ASSERT_TRUE(run.Started());
    TDesigner d = FindDesigner(run);
    ASSERT_TRUE(d.form);
    HWND menuForm = run.Window("TMenuForm");
    HWND editor = OpenScriptEditor(run, menuForm);
    ASSERT_TRUE(editor);
    HWND dock = FindWindowExA(editor, nullptr, "TDock", nullptr);
    HWND docked = dock ? FindWindowExA(dock, nullptr, "TToolbar", nullptr) : nullptr;
    ASSERT_TRUE(docked);
    // Waits out the stacking the window system settles on after an action, then
    // tells how the bar looks (a failed check leaves a screenshot).
    auto settled = [&](HWND bar, const char* step) {
        Sleep(800);
        std::string state = FloatingBarState(bar, editor);
        if (state != "shown above the editor")
            SaveScreenshot(nullptr, std::string("addin-floating-toolbar-") + step + ".png");
        return state;
    };

    // The bar is dragged by its handle into the middle of the editor: it floats there.
    SetForegroundWindow(editor);
    Sleep(200);
    RECT r, e;
    GetWindowRect(docked, &r);
    GetWindowRect(editor, &e);
    DragWithMouse(POINT{r.left + 6, r.top + 12}, POINT{(e.left + e.right) / 2, e.top + 150});
    HWND bar = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        bar = AnyProcessWindow(GetProcessId(run.Process()), "TToolbar");
        return bar && IsWindowVisible(bar);
    })) << "the bar did not float";
    EXPECT_EQ(settled(bar, "floating"), "shown above the editor");

    // "Import script from file" on the floating bar opens the file dialog; Cancel.
    RECT floating;
    GetWindowRect(bar, &floating);
    POINT import{12, 12};
    ClientToScreen(bar, &import);
    ClickAt(import);
    HWND dialog = run.Window("#32770");
    ASSERT_TRUE(dialog) << "no file dialog";
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), editor);
    HWND cancel = FindWindowExA(dialog, nullptr, "Button", "Cancel");
    ASSERT_TRUE(cancel);
    ClickWithMouse(cancel);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
    EXPECT_EQ(settled(bar, "after-dialog"), "shown above the editor");

    // A click into the editor's text moves nothing.
    HWND memo = FindWindowExA(editor, nullptr, "TCodeMemo", nullptr);
    RECT m;
    GetWindowRect(memo, &m);
    ClickAt(POINT{m.left + 40, m.top + 20});
    EXPECT_EQ(settled(bar, "after-click"), "shown above the editor");

    // Minimised, the editor takes its bar along; restored, both come back.
    PostMessageA(editor, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(WaitFor([&] { return IsIconic(editor) && !IsWindowVisible(bar); }));
    PostMessageA(editor, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsIconic(editor); }));
    EXPECT_EQ(settled(bar, "after-restore"), "shown above the editor");

    // Closed, the editor leaves no bar on the screen; opened again, the bar is
    // where it was.
    Press(FindWindowExA(FindWindowExA(editor, nullptr, "TPanel", nullptr), nullptr, "TButton", "&Exit without saving"),
          false);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(editor); }));
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(bar); })) << "the bar stayed on the screen";
    ASSERT_EQ(OpenScriptEditor(run, menuForm), editor);
    EXPECT_EQ(settled(bar, "after-reopen"), "shown above the editor");
    RECT again;
    GetWindowRect(bar, &again);
    EXPECT_TRUE(EqualRect(&again, &floating))
        << again.left << "," << again.top << " was " << floating.left << "," << floating.top;
    EXPECT_GT(CheckedScreenshot(nullptr, "addin-floating-toolbar.png", again).Ink, 100)
        << "the floating bar shows no buttons";

    // Moved beside the editor, where the file dialog leaves it uncovered: while the
    // dialog is open the bar takes no click (a second click opens no second dialog).
    int fw, fh;
    fw = GetSystemMetrics(SM_CXSIZEFRAME);
    fh = GetSystemMetrics(SM_CYSIZEFRAME);
    DragWithMouse(POINT{again.left + fw + 10, again.top + fh + 5}, POINT{130, 680});
    ASSERT_TRUE(WaitFor([&] {
        RECT now;
        GetWindowRect(bar, &now);
        return now.left != again.left && IsWindowVisible(bar);
    })) << "the bar did not move";
    import = POINT{12, 12};
    ClientToScreen(bar, &import);
    ClickAt(import);
    dialog = run.Window("#32770");
    ASSERT_TRUE(dialog) << "no file dialog";
    EXPECT_FALSE(IsWindowEnabled(bar));
    ClickAt(import);
    Sleep(800);
    int dialogs = 0;
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        char cls[64] = {};
        GetClassNameA(w, cls, sizeof cls);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetProcessId(run.Process()) && std::string(cls) == "#32770" && IsWindowVisible(w)) ++dialogs;
    }
    EXPECT_EQ(dialogs, 1);
    if (dialogs != 1) SaveScreenshot(nullptr, "addin-floating-toolbar-second-dialog.png");
    // Cancelled (each dialog that came): the bar takes clicks again.
    for (HWND open; (open = run.Window("#32770", 1000)) != nullptr;) {
        ClickWithMouse(FindWindowExA(open, nullptr, "Button", "Cancel"));
        WaitFor([&] { return !IsWindow(open); });
    }
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(bar) != FALSE; }));

    Press(FindWindowExA(FindWindowExA(editor, nullptr, "TPanel", nullptr), nullptr, "TButton", "&Exit without saving"),
          false);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(editor); }));
    d.Click("Sa&ve changes and exit");
    EXPECT_EQ(run.Wait(), 0) << "registers broken (1..16), windows left (32) or a crash";
}

}  // namespace
