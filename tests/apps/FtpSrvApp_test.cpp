// The server program under Wine: its main window and dialogs in this process with
// a live server on 127.0.0.1, driven by window messages from a timer script
// (which also runs inside the dialogs' modal loops); curl logs in as the client;
// the real program is started a second time.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <fstream>

#include "forms/Application.h"
#include "QuorinFtpSrv/FTPDMain.h"
#include "rtl/Files.h"
#include "FormsTestUtil.h"
#include "FtpTestServers.h"
#include "rtl/IniFiles.h"
#include "settings/GetFTPSettings.h"
#include "rtl/Strings.h"

namespace {

// Listens on a port of its own choosing on 127.0.0.1, as another program holding it.
void HoldPort(SOCKET& holder, int& port) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder, 5), 0);
    int len = sizeof a;
    getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
}

bool CanConnect(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    closesocket(s);
    return ok;
}

// The Unix path of a path on Wine's Z: drive (curl is a Unix program).
std::string UnixPath(const std::string& winPath) {
    std::string p = ExpandFileName(winPath);
    if (p.size() > 2 && (p[0] == 'Z' || p[0] == 'z') && p[1] == ':') p = p.substr(2);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// Steps run from a timer, each once its condition holds; a step may open a modal
// dialog, whose loop keeps the timer going. Past the time limit every open
// dialog is cancelled so that the test can fail instead of hanging.
class TScript {
public:
    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::vector<Step> steps;
    void Then(std::string what, std::function<bool()> ready, std::function<void()> act) {
        steps.push_back({std::move(what), std::move(ready), std::move(act)});
    }
    // True when every step ran; failed names the step that never became ready.
    bool Run(unsigned timeoutMs = 10000) {
        size_t next = 0;
        bool timedOut = false;
        DWORD start = GetTickCount();
        TTimer timer;
        timer.SetInterval(20);
        timer.OnTimer = [&](TObject*) {
            if (timedOut) return;
            if (GetTickCount() - start > timeoutMs) {
                timedOut = true;
                for (TForm* f : OpenDialogs())
                    f->ModalResult = mrCancel;
                return;
            }
            if (next < steps.size() && steps[next].ready()) {
                Step& s = steps[next++];
                s.act();
            }
        };
        PumpUntil([&] { return (next == steps.size() && OpenDialogs().empty()) || timedOut; }, timeoutMs + 3000);
        if (next < steps.size()) failed = steps[next].what;
        return next == steps.size() && !timedOut;
    }
    std::string failed;
    static std::vector<TForm*> OpenDialogs() {
        std::vector<TForm*> open;
        for (int i = 0; i < Application->ComponentCount(); ++i)
            if (auto* f = dynamic_cast<TForm*>(Application->Components(i)))
                if (f->Modal()) open.push_back(f);
        return open;
    }
};

// True when curl's verbose output holds a reply line of the server with the code
// ("< 230 User bob logged in."), not merely the digits somewhere (a port number).
bool HasReply(const std::string& curlOutput, const std::string& code) {
    const std::string start = "< " + code + " ";
    for (size_t at = 0; at < curlOutput.size();) {
        size_t end = curlOutput.find('\n', at);
        if (end == std::string::npos) end = curlOutput.size();
        if (curlOutput.compare(at, start.size(), start) == 0) return true;
        at = end + 1;
    }
    return false;
}

bool Showing(TForm* f) {
    return f->HandleAllocated() && IsWindowVisible(f->Handle());
}
void PostClick(TButton* b) {
    PostMessageA(GetParent(b->Handle()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(b->Handle()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(b->Handle()));
}
void SetText(TWinControl* c, const std::string& text) {
    SendMessageA(c->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// A top-level window of the process with the class, or nullptr.
HWND ProcessWindow(DWORD pid, const char* cls) {
    HWND w = nullptr;
    while ((w = FindWindowExA(nullptr, w, cls, nullptr))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

class FtpSrvApp : public ::testing::Test {
protected:
    static TFTPDForm* form;
    static TDialogAnswerer* answers;
    static std::string dir;  // the scratch folder, with a trailing separator

    static void SetUpTestSuite() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        dir = IncludeTrailingPathDelimiter(GetCurrentDir());
        RemoveFile(dir + "QuorinProFTP.INI");
        TFtpSettings settings(dir + "QuorinProFTP.INI");
        settings.WriteServerPort(ClosedPort());
        answers = new TDialogAnswerer(IDOK, mrYes);
        Application->Initialize();
        form = CreateServerForms();
        form->SettingsFile = dir + "QuorinProFTP.INI";
        form->Server->Addr = "127.0.0.1";
        form->Show();
        form->FlushLog();
    }
    static void TearDownTestSuite() {
        delete form;
        form = nullptr;
        delete answers;
    }
    void SetUp() override { answers->Texts.clear(); }

    static int Port() { return StrToInt(form->Server->Port); }
    static std::string LogText() {
        form->FlushLog();
        return form->Emu->Lines.Text();
    }
    static void Command(TMenuItem* item) { PostMessageA(form->Handle(), WM_COMMAND, item->Command(), 0); }

    // Runs curl against the server (pumping the server's messages meanwhile);
    // returns curl's verbose output followed by the transfer's output.
    static std::string Curl(const std::string& user, const std::string& url, const std::string& options = "") {
        static int n = 0;
        std::string out = dir + "curl" + IntToStr(++n) + ".out", err = dir + "curl" + IntToStr(n) + ".err";
        RemoveFile(out);  // an earlier run's files must not answer for this one
        RemoveFile(err);
        // Through the shell, which notes curl's exit code at the end of its output.
        std::string cmd = "/bin/sh -c \"/usr/bin/curl -s -v --max-time 20 " + options + " --user " + user + " -o " +
                          UnixPath(out) + " --stderr " + UnixPath(err) + " ftp://127.0.0.1:" + IntToStr(Port()) + url +
                          "; echo curl-exit $? >>" + UnixPath(err) + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return "cannot start curl";
        // Wine does not signal the end of a Unix process: the shell's note tells.
        PumpUntil(
            [&] {
                return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0 ||
                       ReadWholeFile(err).find("curl-exit") != std::string::npos;
            },
            25000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        PumpFor(200);  // the server's last lines after curl's end
        return ReadWholeFile(err) + "\n--- output\n" + ReadWholeFile(out);
    }

    // Adds a user through the access and user dialogs.
    static bool AddUserByDialogs(const std::string& id, const std::string& pass, const std::string& startDir,
                                 bool enforce, std::string& failed) {
        TScript s;
        s.Then(
            "open access", [] { return true; }, [] { Command(form->FileAccess); });
        s.Then(
            "access shown", [] { return Showing(form->AccessForm); }, [] { PostClick(form->AccessForm->AddButton); });
        s.Then(
            "user shown", [] { return Showing(form->UserForm); },
            [=] {
                SetText(form->UserForm->Edit1, id);
                SetText(form->UserForm->Edit2, pass);
                SetText(form->UserForm->Edit3, startDir);
                SendMessageA(form->UserForm->CheckBox1->Handle(), BM_SETCHECK, enforce ? BST_CHECKED : BST_UNCHECKED,
                             0);
                PostClick(form->UserForm->OkButton);
            });
        s.Then(
            "user closed", [] { return !Showing(form->UserForm); }, [] {});
        s.Then(
            "listed", [=] { return form->AccessForm->ListBox1->Items.IndexOf(id) >= 0; },
            [] { PostClick(form->AccessForm->DoneButton); });
        s.Then(
            "access closed", [] { return !Showing(form->AccessForm); }, [] {});
        bool ok = s.Run();
        failed = s.failed;
        return ok;
    }
};
TFTPDForm* FtpSrvApp::form = nullptr;
TDialogAnswerer* FtpSrvApp::answers = nullptr;
std::string FtpSrvApp::dir;

}  // namespace

// Keys typed into whatever window has the focus (another process's too).
void TypeKeys(std::initializer_list<std::pair<WORD, bool>> keys) {
    for (auto [vk, down] : keys) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        SendInput(1, &in, sizeof in);
        PumpFor(60);
    }
}

// True while the notification area holds the icon of that taskbar window
// (modifying an icon that is not there fails).
bool TrayIconShown(HWND taskbarWindow) {
    NOTIFYICONDATAA d{};
    d.cbSize = sizeof d;
    d.hWnd = taskbarWindow;
    d.uID = 0;
    d.uFlags = NIF_TIP;
    lstrcpynA(d.szTip, "Quorin Pro FTP Server", sizeof d.szTip);
    return Shell_NotifyIconA(NIM_MODIFY, &d) != FALSE;
}

// The text of a control of another process (GetWindowText would read only its
// caption, not ask the control).
std::string WindowText(HWND w) {
    char text[4096] = {};
    DWORD_PTR n = 0;
    SendMessageTimeoutA(w, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &n);
    return text;
}

// The program itself from a prepared settings file whose port another program
// holds: the window comes up, then the error box; the log holds the error and
// what to do. Once the port is free, a start from the menu listens and brings
// the tray icon. Runs before the suite below makes its own main window.
TEST(FtpSrvProgram, StartsFromItsSettingsFileAndReportsABusyPort) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET holder = INVALID_SOCKET;
    int busy = 0;
    ASSERT_NO_FATAL_FAILURE(HoldPort(holder, busy));

    std::string progDir = IncludeTrailingPathDelimiter(GetCurrentDir()) + "prog\\";
    ASSERT_TRUE(ForceDirectories(progDir));
    std::string exe = progDir + "QuorinFtpSrv.exe";
    ASSERT_TRUE(CopyFileA(ExpandFileName(QUORIN_FTPSRV_EXE).c_str(), exe.c_str(), FALSE));
    RemoveFile(progDir + "QuorinProFTP.INI");
    TFtpSettings(progDir + "QuorinProFTP.INI").WriteServerPort(busy);

    std::string cmd = "\"" + exe + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    struct Ender {
        PROCESS_INFORMATION& pi;
        ~Ender() {
            if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    } ender{pi};
    HWND box = nullptr;
    PumpUntil([&] { return (box = ProcessWindow(pi.dwProcessId, "#32770")) != nullptr; }, 20000);
    ASSERT_NE(box, nullptr);
    HWND main = ProcessWindow(pi.dwProcessId, "TFTPDForm");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(IsWindowVisible(main)) << "the box came before the window";
    char text[256] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    EXPECT_STREQ(text, "Error 10048 in function Bind\r\nAddress already in use.");
    SaveScreenshot(nullptr, "ftpsrv_busy_port_box.png");
    PostMessageA(box, WM_COMMAND, IDOK, 0);

    HWND memo = FindWindowExA(main, nullptr, "TMemo", nullptr);
    ASSERT_NE(memo, nullptr);
    PumpFor(300);
    std::string log = WindowText(memo);
    EXPECT_EQ(log.find("started on port"), std::string::npos) << log;
    EXPECT_NE(log.find("Error 10048 in function Bind\r\nAddress already in use\r\n" + std::string(PortInUseAdvice)),
              std::string::npos)
        << log;
    HWND tray = AnyProcessWindow(pi.dwProcessId, "TWinTaskbarWindow");
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(TrayIconShown(tray));

    // The port is free again: File > Start FTP server from the keyboard.
    closesocket(holder);
    SetForegroundWindow(main);
    PumpFor(200);
    TypeKeys({{VK_MENU, true}, {'F', true}, {'F', false}, {VK_MENU, false}, {'S', true}, {'S', false}});
    EXPECT_TRUE(PumpUntil([&] { return WindowText(memo).find("started on port") != std::string::npos; }, 10000))
        << WindowText(memo);
    EXPECT_TRUE(CanConnect(busy));
    EXPECT_TRUE(PumpUntil([&] { return TrayIconShown(tray); }, 5000));
    SaveScreenshot(main, "ftpsrv_started_after_busy_port.png");

    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 10000));
}

// The server program itself, started from a folder of its own whose settings file
// the test prepares, and driven with real keys and mouse as a person does.
class TServerProgram {
public:
    std::string dir;  // the program's folder, with a trailing separator
    PROCESS_INFORMATION pi{};
    HWND main = nullptr;

    explicit TServerProgram(const std::string& folder) : dir(IncludeTrailingPathDelimiter(GetCurrentDir()) + folder) {
        ForceDirectories(dir);
        CopyFileA(ExpandFileName(QUORIN_FTPSRV_EXE).c_str(), (dir + "QuorinFtpSrv.exe").c_str(), FALSE);
    }
    ~TServerProgram() { End(); }
    std::string Ini() const { return dir + "QuorinProFTP.INI"; }
    TFtpSettings Settings() const { return TFtpSettings(Ini()); }

    // Starts the program and waits for its main window.
    bool Start() {
        std::string cmd = "\"" + dir + "QuorinFtpSrv.exe\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi))
            return false;
        PumpUntil([&] { return (main = ProcessWindow(pi.dwProcessId, "TFTPDForm")) != nullptr; }, 20000);
        return main != nullptr;
    }
    // Closes the program as File > Exit does, or ends it.
    void End() {
        if (!pi.hProcess) return;
        if (main && IsWindow(main)) PostMessageA(main, WM_CLOSE, 0, 0);
        if (!PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 10000))
            TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        pi = {};
        main = nullptr;
    }
    HWND Wait(const char* cls, unsigned ms = 10000) {
        HWND w = nullptr;
        PumpUntil([&] { return (w = ProcessWindow(pi.dwProcessId, cls)) != nullptr; }, ms);
        return w;
    }
    bool Gone(const char* cls, unsigned ms = 10000) {
        return PumpUntil([&] { return ProcessWindow(pi.dwProcessId, cls) == nullptr; }, ms);
    }
    // The text of the message dialog the program shows now ("" when none came):
    // its own message dialog, or the system's box for an exception.
    std::string Box(unsigned ms = 10000) {
        HWND box = nullptr;
        PumpUntil(
            [&] {
                return (box = ProcessWindow(pi.dwProcessId, MessageDlgClassName)) ||
                       (box = ProcessWindow(pi.dwProcessId, "#32770"));
            },
            ms);
        if (box && GetDlgItem(box, 0xFFFF)) return WindowText(GetDlgItem(box, 0xFFFF));
        std::string text;
        for (HWND c = FindWindowExA(box, nullptr, "Static", nullptr); box && c;
             c = FindWindowExA(box, c, "Static", nullptr))
            if (text.empty()) text = WindowText(c);
        return text;
    }
    std::string Log() { return WindowText(FindWindowExA(main, nullptr, "TMemo", nullptr)); }
    // File menu command by its underlined letter.
    void FileMenu(char letter) {
        Front(main);
        PressKey('F', {VK_MENU});
        PressKey(WORD(letter));
    }
    static void Front(HWND w) {
        SetForegroundWindow(w);
        PumpFor(150);
    }
};

// The lines a window shows on the screen, top to bottom (rows with anything drawn
// on the background): whether each holds pixels in the colour of plain menu text
// (a disabled item's text is drawn in other colours).
std::vector<bool> LinesInMenuTextColour(HWND wnd) {
    RECT r{};
    GetWindowRect(wnd, &r);
    HDC screen = GetDC(nullptr);
    const COLORREF plain = GetSysColor(COLOR_MENUTEXT), background = GetPixel(screen, r.left + 4, r.top + 4);
    std::vector<bool> lines;
    bool inLine = false;
    for (int y = r.top + 4; y < r.bottom - 4; ++y) {
        bool drawn = false, text = false;
        for (int x = r.left + 4; x < r.right - 4; ++x) {
            const COLORREF c = GetPixel(screen, x, y);
            drawn |= c != background;
            text |= c == plain;
        }
        if (drawn && !inLine) lines.push_back(false);
        if (drawn && text) lines.back() = true;
        inLine = drawn;
    }
    ReleaseDC(nullptr, screen);
    return lines;
}

// Types text into the focused window, key by key.
void TypeText(const std::string& text) {
    for (char ch : text) {
        const SHORT k = VkKeyScanA(ch);
        if (HIBYTE(k) & 1)
            PressKey(LOBYTE(k), {VK_SHIFT});
        else
            PressKey(LOBYTE(k));
    }
}

// A user types into the user dialog (opened from the access dialog) and presses
// Enter; the dialog's answer is returned ("" when it closed without one).
std::string AddUserByKeys(TServerProgram& p, const std::string& id, const std::string& pass,
                          const std::string& startDir) {
    PressKey('A', {VK_MENU});  // Add user...
    HWND user = p.Wait("TUserForm");
    if (!user) return "no user dialog";
    TServerProgram::Front(user);
    TypeText(id);
    PressKey(VK_TAB);
    TypeText(pass);
    PressKey(VK_TAB);
    TypeText(startDir);
    PressKey(VK_RETURN);
    PumpUntil([&] { return p.Wait(MessageDlgClassName, 50) || !IsWindowVisible(user); }, 10000);
    return p.Box(500);
}

// The user dialog refuses what a login could not use or the settings file could
// not hold, in plain words, and stays open; an ID that exists is replaced only
// when the user says so.
TEST(FtpSrvProgram, UserDialogRefusesWhatCannotBeUsedAndAsksBeforeReplacing) {
    TServerProgram p("prog-users\\");
    const std::string home = p.dir + "home\\";
    ASSERT_TRUE(ForceDirectories(home));
    RemoveFile(p.Ini());
    p.Settings().WriteServerPort(ClosedPort());
    p.Settings().WriteUser("bob", {"old", home, true});
    ASSERT_TRUE(p.Start());
    p.FileMenu('A');  // Access control...
    HWND access = p.Wait("TAccessForm");
    ASSERT_NE(access, nullptr);

    const struct {
        const char *id, *dir, *box;
    } refused[] = {
        {"a=b", "", "A user ID cannot contain \"=\""},
        {"carl", "/home/carl/ftp", "The starting directory \"/home/carl/ftp\" cannot be used (Invalid path name)"},
        {"carl", "missing\\", "cannot be used (No such folder)"},
    };
    for (const auto& r : refused) {
        const std::string dir = r.dir[0] == '/' ? r.dir : r.dir[0] ? p.dir + r.dir : home;
        const std::string box = AddUserByKeys(p, r.id, "pw", dir);
        EXPECT_NE(box.find(r.box), std::string::npos) << r.id << ": " << box;
        PressKey(VK_RETURN);  // the box's Ok
        HWND user = p.Wait("TUserForm", 3000);
        EXPECT_NE(user, nullptr) << "the user dialog closed after " << box;
        if (!user) continue;
        TServerProgram::Front(user);
        PressKey(VK_ESCAPE);
        ASSERT_TRUE(p.Gone("TUserForm"));
    }

    // bob exists: No keeps the dialog and the old record, Yes replaces it.
    EXPECT_EQ(AddUserByKeys(p, "bob", "new", home), "A user \"bob\" exists already. Replace that user?");
    PressKey(VK_ESCAPE);  // No
    HWND user = p.Wait("TUserForm", 3000);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(p.Settings().ReadUser("bob").Password, "old");
    TServerProgram::Front(user);
    PressKey(VK_RETURN);
    EXPECT_EQ(p.Box(), "A user \"bob\" exists already. Replace that user?");
    PressKey(VK_RETURN);  // Yes, the default
    EXPECT_TRUE(p.Gone("TUserForm"));
    EXPECT_EQ(p.Settings().ReadUser("bob").Password, "new");
    TServerProgram::Front(access);
    PressKey(VK_RETURN);  // Done
    EXPECT_TRUE(p.Gone("TAccessForm"));
    const std::vector<std::string> ids = p.Settings().UserIDs();
    EXPECT_EQ(ids, std::vector<std::string>{"bob"});
}

// After a start that failed on a busy port, the port dialog is the remedy: the
// port shown is selected, so typing replaces it, and Ok starts the server on the
// new port. A log file that cannot be created is said so and the dialog stays.
TEST(FtpSrvProgram, NewPortAfterAFailedStartStartsTheServer) {
    SOCKET holder = INVALID_SOCKET;
    int busy = 0;
    ASSERT_NO_FATAL_FAILURE(HoldPort(holder, busy));
    TServerProgram p("prog-port\\");
    RemoveFile(p.Ini());
    p.Settings().WriteServerPort(busy);
    ASSERT_TRUE(p.Start());
    EXPECT_NE(p.Box(20000).find("Error 10048"), std::string::npos);
    PressKey(VK_RETURN);
    ASSERT_TRUE(p.Gone("#32770"));

    const int port = ClosedPort();
    p.FileMenu('P');  // Set listening port...
    HWND dlg = p.Wait("TListenForm");
    ASSERT_NE(dlg, nullptr);
    TServerProgram::Front(dlg);
    TypeText("0");
    PressKey(VK_RETURN);
    EXPECT_EQ(p.Box(), "You must enter a port number from 1 to 65535");
    PressKey(VK_RETURN);
    PressKey(VK_ESCAPE);  // the dialog
    ASSERT_TRUE(p.Gone("TListenForm"));
    p.FileMenu('P');
    dlg = p.Wait("TListenForm");
    ASSERT_NE(dlg, nullptr);
    TServerProgram::Front(dlg);
    TypeText(IntToStr(port));
    PressKey(VK_RETURN);
    EXPECT_TRUE(p.Gone("TListenForm"));
    EXPECT_EQ(p.Box(300), "");
    EXPECT_EQ(p.Settings().ReadServerPort(), IntToStr(port));
    EXPECT_TRUE(PumpUntil([&] { return p.Log().find("started on port " + IntToStr(port) + ".") != std::string::npos; },
                          10000))
        << p.Log();
    EXPECT_TRUE(CanConnect(port));
    closesocket(holder);

    // A log file in a folder that does not exist.
    const std::string logName = p.dir + "no such folder\\server.log";
    p.FileMenu('L');  // Log to file...
    dlg = p.Wait("TLogNameForm");
    ASSERT_NE(dlg, nullptr);
    TServerProgram::Front(dlg);
    TypeText(logName);
    PressKey(VK_RETURN);
    const std::string box = p.Box();
    EXPECT_EQ(box.rfind("The log file \"" + logName + "\" cannot be created: ", 0), 0u) << box;
    PressKey(VK_RETURN);
    EXPECT_NE(p.Wait("TLogNameForm", 3000), nullptr) << "the dialog closed";
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(p.Gone("TLogNameForm"));
    // Logging stayed off: the menu item asks for a file again (it would close one).
    p.FileMenu('L');
    EXPECT_NE(p.Wait("TLogNameForm"), nullptr);
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(p.Gone("TLogNameForm"));
}

// The window comes back where the user moved it, and onto the screen when the
// place kept is off it.
TEST(FtpSrvProgram, KeepsItsWindowPlaceAcrossRestarts) {
    TServerProgram p("prog-place\\");
    RemoveFile(p.Ini());
    p.Settings().WriteServerPort(ClosedPort());
    ASSERT_TRUE(p.Start());
    RECT before{};
    GetWindowRect(p.main, &before);
    // Dragged by its caption.
    {
        TMouseRestore mouse;
        TServerProgram::Front(p.main);
        POINT grip{before.left + 60, before.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
        MoveMouseTo(grip);
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        SendInput(1, &in, sizeof in);
        PumpFor(100);
        for (int step = 1; step <= 10; ++step)
            MoveMouseTo(POINT{grip.x + 17 * step, grip.y + 11 * step});
        in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(1, &in, sizeof in);
        PumpFor(300);
    }
    RECT moved{};
    GetWindowRect(p.main, &moved);
    ASSERT_GT(moved.left - before.left, 100) << "the drag did not move the window";
    ASSERT_GT(moved.top - before.top, 60);
    p.End();
    ASSERT_TRUE(p.Start());
    RECT again{};
    GetWindowRect(p.main, &again);
    EXPECT_EQ(again.left, moved.left);
    EXPECT_EQ(again.top, moved.top);

    // While the server runs, the tray menu's "Start server" is disabled.
    HWND tray = FindWindowA(nullptr, "Wine System Tray");
    if (tray) {
        TMouseRestore mouse;
        POINT icon{8, 8};
        ClientToScreen(tray, &icon);
        MoveMouseTo(icon);
        INPUT in[2] = {};
        in[0].type = in[1].type = INPUT_MOUSE;
        in[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
        in[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
        SendInput(2, in, sizeof(INPUT));
        HWND popup = nullptr;
        PumpUntil([&] { return (popup = ProcessWindow(p.pi.dwProcessId, "#32768")) != nullptr; }, 5000);
        ASSERT_NE(popup, nullptr) << "no tray menu";
        // As a person sees it, once drawn: "Start server" (the first line) grey, "Stop
        // server" not.
        std::vector<bool> lines;
        PumpUntil([&] { return (lines = LinesInMenuTextColour(popup)).size() == 4; }, 5000);
        ASSERT_EQ(lines.size(), 4u);  // the two items, the separator, Exit
        EXPECT_FALSE(lines[0]);
        EXPECT_TRUE(lines[1]);
        PressKey(VK_ESCAPE);
    }
    p.End();

    // A place off every screen (a screen since removed).
    TIniFile(p.Ini()).WriteInteger("Server", "WindowLeft", 5000);
    TIniFile(p.Ini()).WriteInteger("Server", "WindowTop", -4000);
    ASSERT_TRUE(p.Start());
    RECT shown{};
    GetWindowRect(p.main, &shown);
    EXPECT_GE(shown.left, 0);
    EXPECT_GE(shown.top, 0);
    EXPECT_LE(shown.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_LE(shown.bottom, GetSystemMetrics(SM_CYSCREEN));
}

TEST_F(FtpSrvApp, StartsFromTheSettingsFile) {
    EXPECT_TRUE(form->Running());
    EXPECT_NE(LogText().find("Quorin Pro FTP Server started on port " + IntToStr(Port()) + "."), std::string::npos);
    EXPECT_FALSE(form->FileStart->Enabled());
    EXPECT_TRUE(form->ToolTray->IconAdded());
    EXPECT_TRUE(CanConnect(Port()));
}

TEST_F(FtpSrvApp, SecondCopyReportsAlreadyRunningAndEnds) {
    std::string cmd = std::string("\"") + QUORIN_FTPSRV_EXE + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // The copy's message box: a dialog window of that process.
    HWND box = nullptr;
    PumpUntil(
        [&] {
            HWND w = nullptr;
            while ((w = FindWindowExA(nullptr, w, "#32770", nullptr))) {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid == pi.dwProcessId && IsWindowVisible(w)) {
                    box = w;
                    return true;
                }
            }
            return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
        },
        20000);
    ASSERT_NE(box, nullptr) << "no message box from the second copy";
    char text[256] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    EXPECT_STREQ(text, "Quorin Pro FTP server is already running!");
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 10000));
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(form->Running());  // the first copy is untouched
}

TEST_F(FtpSrvApp, UserAddedThroughTheDialogsLogsInAndLandsInItsStartDirectory) {
    std::string home = dir + "bobhome\\";
    ASSERT_TRUE(ForceDirectories(home));
    { std::ofstream(home + "hello.txt") << "hello"; }
    std::string failed;
    ASSERT_TRUE(AddUserByDialogs("bob", "secret", home, true, failed)) << failed;
    TFtpUser u = TFtpSettings(form->SettingsFile).ReadUser("bob");
    EXPECT_EQ(u.Password, "secret");
    EXPECT_EQ(u.StartDir, home);

    std::string out = Curl("bob:secret", "/");
    EXPECT_TRUE(HasReply(out, "230")) << out;
    EXPECT_NE(out.find("hello.txt"), std::string::npos) << out;  // the listing of bob's start directory
    std::string log = LogText();
    EXPECT_NE(log.find("User bob logged in to " + home), std::string::npos) << log;
    EXPECT_NE(log.find("Command: \"PASS ***\" received."), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);

    // A file outside the start directory stays out of reach, by any spelling. curl
    // sends the path as it stands: walking up by CWD, or naming it in the command.
    { std::ofstream(dir + "outside.txt") << "private"; }
    const struct {
        const char* options;
        const char* url;
        const char* command;  // as the server logs it
    } escapes[] = {
        {"--ftp-method multicwd", "/../outside.txt", "CWD .."},
        {"--ftp-method nocwd", "/../outside.txt", "RETR ../outside.txt"},
        {"--ftp-method nocwd", "/..%5Coutside.txt", "RETR ..\\outside.txt"},
    };
    for (const auto& e : escapes) {
        const size_t logged = LogText().size();
        out = Curl("bob:secret", e.url, std::string("--path-as-is ") + e.options);
        EXPECT_EQ(out.find("private"), std::string::npos) << out;
        EXPECT_TRUE(HasReply(out, "230")) << out;  // logged in: the refusal is the path's
        EXPECT_TRUE(HasReply(out, "501")) << out;
        EXPECT_EQ(out.find("curl-exit 0"), std::string::npos) << out;
        const std::string added = LogText().substr(logged);
        EXPECT_NE(added.find(std::string("Command: \"") + e.command + "\" received."), std::string::npos) << added;
        EXPECT_NE(added.find("No permission"), std::string::npos) << added;
    }
}

TEST_F(FtpSrvApp, WrongPasswordIsRefusedAndLogged) {
    std::string home = dir + "carolhome\\";
    ASSERT_TRUE(ForceDirectories(home));
    std::string failed;
    ASSERT_TRUE(AddUserByDialogs("carol", "right", home, true, failed)) << failed;
    std::string out = Curl("carol:wrong", "/");
    EXPECT_TRUE(HasReply(out, "530")) << out;
    EXPECT_FALSE(HasReply(out, "230")) << out;
    EXPECT_NE(LogText().find("User carol denied access."), std::string::npos);
    out = Curl("nobody:x", "/");
    EXPECT_NE(LogText().find("User nobody denied access."), std::string::npos);
}

TEST_F(FtpSrvApp, UserDialogKeepsAWrongEntryOpen) {
    TScript s;
    s.Then(
        "open access", [] { return true; }, [] { Command(form->FileAccess); });
    s.Then(
        "access shown", [] { return Showing(form->AccessForm); }, [] { PostClick(form->AccessForm->AddButton); });
    s.Then(
        "user shown", [] { return Showing(form->UserForm); },
        [] {
            SetText(form->UserForm->Edit1, "dave");
            PostClick(form->UserForm->OkButton);  // no password, enforced
        });
    s.Then(
        "refused", [] { return !answers->Texts.empty(); }, [] {});
    s.Then(
        "still open", [] { return Showing(form->UserForm); }, [] { PostClick(form->UserForm->CancelButton); });
    s.Then(
        "user closed", [] { return !Showing(form->UserForm); }, [] { PostClick(form->AccessForm->DoneButton); });
    ASSERT_TRUE(s.Run()) << s.failed;
    ASSERT_EQ(answers->Texts.size(), 1u);
    EXPECT_EQ(answers->Texts[0], "You must supply a password if you are enforcing password usage");
    EXPECT_FALSE(TFtpSettings(form->SettingsFile).UserExists("dave"));
}

TEST_F(FtpSrvApp, LogFileGetsEveryLine) {
    std::string logName = dir + "server.log";
    TScript s;
    s.Then(
        "open log name", [] { return true; }, [] { Command(form->FileLog); });
    s.Then(
        "log name shown", [] { return Showing(form->LogNameForm); },
        [=] {
            SetText(form->LogNameForm->Edit1, logName);
            PostClick(form->LogNameForm->OkButton);
        });
    s.Then(
        "closed", [] { return !Showing(form->LogNameForm); }, [] {});
    ASSERT_TRUE(s.Run()) << s.failed;
    ASSERT_TRUE(form->FileLog->Checked());
    ASSERT_TRUE(form->ServerLog().Logging());
    std::string before = LogText();

    Curl("bob:secret", "/");
    Curl("bob:bad", "/");
    std::string after = LogText();
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    std::string added = after.substr(before.size());
    EXPECT_EQ(ReadWholeFile(logName), added);  // the same lines, each ending in CR LF
    EXPECT_NE(added.find("User bob denied access.\r\n"), std::string::npos);
    EXPECT_EQ(added.find("\n\r"), std::string::npos);

    Command(form->FileLog);  // unchecking closes the file
    PumpUntil([] { return !form->FileLog->Checked(); });
    EXPECT_FALSE(form->ServerLog().Logging());
    form->Log("not in the file");
    EXPECT_EQ(ReadWholeFile(logName), added);
}

TEST_F(FtpSrvApp, LogFileThatFailsClearsTheMark) {
    // Wine's drive Z: reaches the host's /dev/full: the file opens, every write fails.
    TScript s;
    s.Then(
        "open log name", [] { return true; }, [] { Command(form->FileLog); });
    s.Then(
        "log name shown", [] { return Showing(form->LogNameForm); },
        [] {
            SetText(form->LogNameForm->Edit1, "Z:\\dev\\full");
            PostClick(form->LogNameForm->OkButton);
        });
    s.Then(
        "closed", [] { return !Showing(form->LogNameForm); }, [] {});
    ASSERT_TRUE(s.Run()) << s.failed;
    ASSERT_TRUE(form->FileLog->Checked());
    ASSERT_TRUE(form->ServerLog().Logging());
    form->Log("the disk is full");
    EXPECT_FALSE(form->ServerLog().Logging());
    EXPECT_FALSE(form->FileLog->Checked());
    // The next click opens a new log file instead of closing the failed one.
    TScript again;
    again.Then(
        "open log name", [] { return true; }, [] { Command(form->FileLog); });
    again.Then(
        "log name shown", [] { return Showing(form->LogNameForm); },
        [] { PostClick(form->LogNameForm->CancelButton); });
    ASSERT_TRUE(again.Run()) << again.failed;
    EXPECT_FALSE(form->FileLog->Checked());
}

TEST_F(FtpSrvApp, StopAndStartThroughTheMenu) {
    Command(form->FileStop);
    ASSERT_TRUE(PumpUntil([] { return !form->Running(); }));
    EXPECT_NE(LogText().find("Quorin Pro FTP Server stopped."), std::string::npos);
    EXPECT_FALSE(CanConnect(Port()));
    EXPECT_TRUE(form->FileStart->Enabled());
    EXPECT_FALSE(form->FileStop->Enabled());
    Command(form->FileStop);  // stopped already: nothing
    PumpFor(100);
    Command(form->PopStart);  // the icon's menu does the same
    ASSERT_TRUE(PumpUntil([] { return form->Running(); }));
    EXPECT_TRUE(CanConnect(Port()));
    std::string log = LogText();
    EXPECT_NE(log.rfind("Quorin Pro FTP Server started on port "), std::string::npos);
    EXPECT_GT(log.rfind("Quorin Pro FTP Server started on port "), log.rfind("Quorin Pro FTP Server stopped."));
}

TEST_F(FtpSrvApp, BusyPortIsReportedAndLeavesTheServerStopped) {
    // Another program holds the port the user picks.
    SOCKET holder = INVALID_SOCKET;
    int busy = 0;
    ASSERT_NO_FATAL_FAILURE(HoldPort(holder, busy));

    TScript s;
    s.Then(
        "open port", [] { return true; }, [] { Command(form->FilePort); });
    s.Then(
        "port shown", [] { return Showing(form->ListenForm); },
        [=] {
            SetText(form->ListenForm->Edit1, "no number");
            PostClick(form->ListenForm->OkButton);
        });
    s.Then(
        "refused", [] { return !answers->Texts.empty(); },
        [=] {
            SetText(form->ListenForm->Edit1, IntToStr(busy));
            PostClick(form->ListenForm->OkButton);
        });
    s.Then(
        "closed", [] { return !Showing(form->ListenForm); }, [] {});
    ASSERT_TRUE(s.Run()) << s.failed;
    PumpUntil([] { return answers->Texts.size() >= 2; });
    ASSERT_EQ(answers->Texts.size(), 2u);
    EXPECT_EQ(answers->Texts[0], "You must enter a port number from 1 to 65535");
    EXPECT_EQ(answers->Texts[1], "Error 10048 in function Bind\r\nAddress already in use.");
    EXPECT_FALSE(form->Running());
    EXPECT_TRUE(form->FileStart->Enabled());
    EXPECT_EQ(TFtpSettings(form->SettingsFile).ReadServerPort(), IntToStr(busy));
    std::string log = LogText();
    EXPECT_EQ(log.find("started on port " + IntToStr(busy)), std::string::npos);

    closesocket(holder);
    Command(form->FileStart);
    ASSERT_TRUE(PumpUntil([] { return form->Running(); }));
    EXPECT_NE(LogText().find("Quorin Pro FTP Server started on port " + IntToStr(busy) + "."), std::string::npos);
}

TEST_F(FtpSrvApp, EditUnderANewIDRemovesTheOldKeyAndDeleteAsksFirst) {
    std::string home = dir + "evehome\\";
    ASSERT_TRUE(ForceDirectories(home));
    std::string failed;
    ASSERT_TRUE(AddUserByDialogs("eve", "pw", home, true, failed)) << failed;
    answers->Texts.clear();
    TScript s;
    s.Then(
        "open access", [] { return true; }, [] { Command(form->FileAccess); });
    s.Then(
        "access shown", [] { return Showing(form->AccessForm); },
        [] {
            form->AccessForm->ListBox1->SetItemIndex(form->AccessForm->ListBox1->Items.IndexOf("eve"));
            PostClick(form->AccessForm->EditButton);
        });
    s.Then(
        "user shown", [] { return Showing(form->UserForm); },
        [] {
            EXPECT_EQ(form->UserForm->Edit1->Text(), "eve");
            EXPECT_EQ(form->UserForm->Edit2->Text(), "pw");
            SetText(form->UserForm->Edit1, "eva");
            SendMessageA(form->UserForm->CheckBox1->Handle(), BM_SETCHECK, BST_UNCHECKED, 0);
            PostClick(form->UserForm->OkButton);
        });
    s.Then(
        "renamed", [] { return form->AccessForm->ListBox1->Items.IndexOf("eva") >= 0; },
        [] {
            form->AccessForm->ListBox1->SetItemIndex(form->AccessForm->ListBox1->Items.IndexOf("eva"));
            PostClick(form->AccessForm->DeleteButton);  // the question is answered Yes
        });
    s.Then(
        "deleted", [] { return form->AccessForm->ListBox1->Items.IndexOf("eva") < 0; },
        [] { PostClick(form->AccessForm->DoneButton); });
    s.Then(
        "access closed", [] { return !Showing(form->AccessForm); }, [] {});
    ASSERT_TRUE(s.Run()) << s.failed;
    TFtpSettings settings(form->SettingsFile);
    EXPECT_FALSE(settings.UserExists("eve"));
    EXPECT_FALSE(settings.UserExists("eva"));
    ASSERT_EQ(answers->Texts.size(), 1u);
    EXPECT_EQ(answers->Texts[0], "Are you sure you want to delete user \"eva\"?");
}

TEST_F(FtpSrvApp, PortChangedWhileStoppedDoesNotStartAndAboutBoxCloses) {
    Command(form->FileStop);
    ASSERT_TRUE(PumpUntil([] { return !form->Running(); }));
    int port = ClosedPort();
    TScript s;
    s.Then(
        "open port", [] { return true; }, [] { Command(form->FilePort); });
    s.Then(
        "port shown", [] { return Showing(form->ListenForm); },
        [=] {
            EXPECT_EQ(form->ListenForm->Edit1->Text(), form->Server->Port);
            SetText(form->ListenForm->Edit1, IntToStr(port));
            PostClick(form->ListenForm->OkButton);
        });
    s.Then(
        "port closed", [] { return !Showing(form->ListenForm); }, [] { Command(form->HelpAbout); });
    s.Then(
        "about shown", [] { return Showing(form->AboutForm); },
        [] {
            form->AboutForm->Repaint();
            SaveScreenshot(form->AboutForm->Handle(), dir + "ftpsrv_about_box.png");
            PostClick(form->AboutForm->OkButton);
        });
    s.Then(
        "about closed", [] { return !Showing(form->AboutForm); }, [] {});
    ASSERT_TRUE(s.Run()) << s.failed;
    EXPECT_FALSE(form->Running());
    EXPECT_EQ(form->Server->Port, IntToStr(port));
    EXPECT_EQ(TFtpSettings(form->SettingsFile).ReadServerPort(), IntToStr(port));
    Command(form->FileStart);
    ASSERT_TRUE(PumpUntil([] { return form->Running(); }));
    EXPECT_TRUE(CanConnect(port));
}

TEST_F(FtpSrvApp, SocketTroubleOfAClientGoesToTheLog) {
    answers->Texts.clear();
    try {
        throw ESocketException("Error 10054 in function Send\r\nConnection reset by peer");
    } catch (...) {
        Application->HandleException(nullptr);
    }
    EXPECT_TRUE(answers->Texts.empty());
    EXPECT_NE(LogText().find("Connection reset by peer"), std::string::npos);
    EXPECT_TRUE(form->Running());
}

// The server's hint is its icon's tip in the notification area: the mouse resting
// on the icon shows it (the area is the system's own window, here Wine's).
TEST_F(FtpSrvApp, TrayIconShowsItsHint) {
    TMouseRestore mouse;
    HWND tray = FindWindowA(nullptr, "Wine System Tray");
    if (!tray) GTEST_SKIP() << "no notification area window to point at";
    POINT icon{8, 8};  // the first icon
    ClientToScreen(tray, &icon);
    MoveMouseTo(POINT{icon.x + 1, icon.y});
    PumpFor(50);
    MoveMouseTo(icon);
    std::string tip;
    PumpUntil(
        [&] {
            for (HWND w = FindWindowExA(nullptr, nullptr, "tooltips_class32", nullptr); w;
                 w = FindWindowExA(nullptr, w, "tooltips_class32", nullptr))
                if (IsWindowVisible(w) && (tip = WindowText(w)) == "Quorin Pro FTP Server") return true;
            return false;
        },
        5000);
    EXPECT_EQ(tip, "Quorin Pro FTP Server");
    SaveScreenshot(nullptr, dir + "ftpsrv_tray_hint.png");
}

TEST_F(FtpSrvApp, TrayIconHidesAndRestoresTheWindow) {
    Command(form->FileHide);
    ASSERT_TRUE(PumpUntil([] { return !IsWindowVisible(form->Handle()); }));
    EXPECT_TRUE(form->Running());
    PostMessageA(form->ToolTray->WindowHandle(), WM_TASKBAR_NOTIFY, 0, WM_LBUTTONDBLCLK);
    PostMessageA(form->ToolTray->WindowHandle(), WM_TASKBAR_NOTIFY, 0, WM_LBUTTONUP);
    ASSERT_TRUE(PumpUntil([] { return IsWindowVisible(form->Handle()) != FALSE; }));
}

TEST_F(FtpSrvApp, ScreenshotOfTheMainWindow) {
    form->SetBounds(40, 40, 640, 360);
    form->Show();
    const size_t logged = LogText().size();
    std::string out = Curl("bob:secret", "/");  // a session in the log for the picture
    EXPECT_TRUE(HasReply(out, "230")) << out;
    EXPECT_NE(out.find("curl-exit 0"), std::string::npos) << out;
    EXPECT_NE(LogText().find("User bob logged in to ", logged), std::string::npos);
    PumpFor(300);
    EXPECT_TRUE(SaveScreenshot(form->Handle(), dir + "ftpsrv_main_window.png"));
}
