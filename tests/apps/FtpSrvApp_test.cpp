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
#include "FtpSrvProgramUtil.h"
#include "FtpTestServers.h"
#include "settings/GetFTPSettings.h"
#include "util/UnixProcess.h"
#include "rtl/Strings.h"

namespace {

// The Unix path of a path on Wine's Z: drive (curl is a Unix program).
std::string UnixPath(const std::string& winPath) {
    // ExpandFileName first makes the path absolute, so a relative name also gets its drive letter
    // checked; for example "Z:\tmp\run\curl1.out" becomes "/tmp/run/curl1.out".
    std::string p = ExpandFileName(winPath);
    // Only a Z: prefix is cut off; a path on any other drive keeps its letter and colon, and only
    // its separators change.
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
    // The label in what is what Run reports in failed. ready is polled on every tick until it
    // returns true, and act then runs exactly once.
    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::vector<Step> steps;
    // Steps run in the order they were added, and each waits for all earlier ones. Its ready check
    // is not even asked before then.
    void Then(std::string what, std::function<bool()> ready, std::function<void()> act) {
        steps.push_back({std::move(what), std::move(ready), std::move(act)});
    }
    // True when every step ran; failed names the step that never became ready.
    bool Run(unsigned timeoutMs = 10000) {
        // next is the index of the first step not yet run. It only moves forward, and by at most
        // one per tick.
        size_t next = 0;
        bool timedOut = false;
        // GetTickCount returns a DWORD, so the unsigned subtraction below still gives the elapsed
        // time if the counter wraps during a run.
        DWORD start = GetTickCount();
        // The timer lives only inside Run, and its handler captures the locals by reference. The
        // timer is destroyed when Run returns, so the handler cannot fire on dead locals.
        TTimer timer;
        // At 20 ms the default limit of 10000 ms allows about 500 ticks.
        timer.SetInterval(20);
        timer.OnTimer = [&](TObject*) {
            // After the limit is hit, later ticks do nothing, so no step acts on dialogs that are
            // being cancelled.
            if (timedOut) return;
            if (GetTickCount() - start > timeoutMs) {
                timedOut = true;
                // Setting ModalResult ends each form's modal loop. Nested dialogs are all in the
                // list, so each loop unwinds in turn.
                for (TForm* f : OpenDialogs())
                    f->ModalResult = mrCancel;
                return;
            }
            // One step per tick at most. Posted clicks and commands therefore get at least one
            // tick (20 ms) to be handled before the next ready check.
            if (next < steps.size() && steps[next].ready()) {
                // next is advanced before act runs. When act opens a modal dialog, it does not
                // return until the dialog closes, but the timer keeps firing inside that dialog's
                // loop. Those nested ticks must see the following step, or they would run the same
                // step again.
                Step& s = steps[next++];
                s.act();
            }
        };
        // The wait ends when every step has run and no modal dialog is left, or on timeout. The
        // extra 3000 ms gives the cancelled dialogs time to close before control returns.
        PumpUntil([&] { return (next == steps.size() && OpenDialogs().empty()) || timedOut; }, timeoutMs + 3000);
        // If the last step ran before the limit, failed stays empty even when the run timed out
        // with dialogs still open.
        if (next < steps.size()) failed = steps[next].what;
        // A run that reached every step but had to cancel dialogs at the limit still counts as a
        // failure.
        return next == steps.size() && !timedOut;
    }
    std::string failed;
    // Only components owned by Application are searched, and of those only forms whose Modal() is
    // true are counted.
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
    // For code "230" the prefix is "< 230 ", so it can only match at the start of a line in curl's
    // verbose output.
    const std::string start = "< " + code + " ";
    // at always points at the first character of a line. Past the last line it becomes size + 1,
    // which ends the loop.
    for (size_t at = 0; at < curlOutput.size();) {
        size_t end = curlOutput.find('\n', at);
        if (end == std::string::npos) end = curlOutput.size();
        // compare returns nonzero when fewer characters remain than the prefix needs, so a short
        // last line simply does not match.
        if (curlOutput.compare(at, start.size(), start) == 0) return true;
        at = end + 1;
    }
    return false;
}

// A form whose window was never allocated counts as not showing.
bool Showing(TForm* f) {
    return f->HandleAllocated() && IsWindowVisible(f->Handle());
}
// This is the notification a button sends its parent when it is clicked. It is posted rather than
// sent so a script step returns at once, even when the click's handler opens a modal dialog.
void PostClick(TButton* b) {
    PostMessageA(GetParent(b->Handle()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(b->Handle()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(b->Handle()));
}
// WM_SETTEXT is sent synchronously, so the text is in the control before any click posted
// afterwards is handled.
void SetText(TWinControl* c, const std::string& text) {
    SendMessageA(c->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// All tests share one server form through static members, so state carries from test to test in
// declaration order. Users added by an earlier test, such as bob, are logged in again by later
// tests.
class FtpSrvApp : public ::testing::Test {
protected:
    static TFTPDForm* form;
    static TDialogAnswerer* answers;
    static std::string dir;  // the scratch folder, with a trailing separator

    // Runs once before the fixture's tests. It writes a fresh settings file with the port from
    // ClosedPort(), then creates and shows the forms against that file on 127.0.0.1.
    static void SetUpTestSuite() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        dir = IncludeTrailingPathDelimiter(GetCurrentDir());
        // Removing the file first keeps users and ports from earlier runs out of the new settings.
        RemoveFile(dir + "QuorinProFTP.INI");
        TFtpSettings settings(dir + "QuorinProFTP.INI");
        settings.WriteServerPort(ClosedPort());
        // The answerer is created before the forms, so a box shown while they start up is answered
        // too. Its Texts holds the message of each box, which the tests compare.
        answers = new TDialogAnswerer(IDOK, mrYes);
        Application->Initialize();
        form = CreateServerForms();
        form->SettingsFile = dir + "QuorinProFTP.INI";
        form->Server->Addr = "127.0.0.1";
        form->Show();
        form->FlushLog();
    }
    // The form is deleted before the answerer it may still call on, the reverse of the order in
    // which they were made.
    static void TearDownTestSuite() {
        delete form;
        form = nullptr;
        delete answers;
    }
    // Clearing the texts before each test makes counts like Texts.size() == 1 cover only that
    // test's boxes.
    void SetUp() override { answers->Texts.clear(); }

    // The port is read from the live server on each call, so it follows the changes made by the
    // port dialog tests.
    static int Port() { return StrToInt(form->Server->Port); }
    static std::string LogText() {
        form->FlushLog();
        return form->Emu->Lines.Text();
    }
    // This posts the menu item's own command id to the main form, just as choosing it from the
    // menu would. A dialog it opens then runs in the message loop, not inside the caller.
    static void Command(TMenuItem* item) { PostMessageA(form->Handle(), WM_COMMAND, item->Command(), 0); }

    // Runs curl against the server (pumping the server's messages meanwhile);
    // returns curl's verbose output followed by the transfer's output.
    static std::string Curl(const std::string& user, const std::string& url, const std::string& options = "") {
        // Each call gets its own pair of files, curl1.out and curl1.err, then curl2.out and
        // curl2.err, and so on.
        static int n = 0;
        std::string out = dir + "curl" + IntToStr(++n) + ".out", err = dir + "curl" + IntToStr(n) + ".err";
        RemoveFile(out);  // an earlier run's files must not answer for this one
        RemoveFile(err);
        // Through the shell, which notes curl's exit code at the end of its output.
        std::string cmd = "/bin/sh -c \"/usr/bin/curl -s -v --max-time 20 " + options + " --user " + user + " -o " +
                          UnixPath(out) + " --stderr " + UnixPath(err) + " ftp://127.0.0.1:" + IntToStr(Port()) + url +
                          "; echo curl-exit $? >>" + UnixPath(err) + "\"";
        // The returned text contains no reply lines, so every HasReply check on it fails.
        if (!StartUnixProcess(cmd)) return "cannot start curl";
        // The shell's note tells curl's end.
        PumpUntil([&] { return ReadWholeFile(err).find("curl-exit") != std::string::npos; }, 25000);
        PumpFor(200);  // the server's last lines after curl's end
        // The verbose log comes first, then the separator and the downloaded listing or file, so
        // one search covers replies and content alike.
        return ReadWholeFile(err) + "\n--- output\n" + ReadWholeFile(out);
    }

    // Adds a user through the access and user dialogs.
    static bool AddUserByDialogs(const std::string& id, const std::string& pass, const std::string& startDir,
                                 bool enforce, std::string& failed) {
        // Each step waits for the dialog the previous one opened. The user dialog runs inside the
        // access dialog's modal loop, and both are driven by the same timer.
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
                // The check mark is set directly on the control, without a click, to the value of
                // enforce.
                SendMessageA(form->UserForm->CheckBox1->Handle(), BM_SETCHECK, enforce ? BST_CHECKED : BST_UNCHECKED,
                             0);
                PostClick(form->UserForm->OkButton);
            });
        // The empty action only waits, so the list check below comes after the user dialog has
        // closed.
        s.Then(
            "user closed", [] { return !Showing(form->UserForm); }, [] {});
        // Waiting for the id in the list confirms the user was stored before the access dialog is
        // closed with Done.
        s.Then(
            "listed", [=] { return form->AccessForm->ListBox1->Items.IndexOf(id) >= 0; },
            [] { PostClick(form->AccessForm->DoneButton); });
        s.Then(
            "access closed", [] { return !Showing(form->AccessForm); }, [] {});
        bool ok = s.Run();
        // The step name is copied out for the caller's failure message.
        failed = s.failed;
        return ok;
    }
};
// These static members are defined once at namespace scope. They are null or empty until
// SetUpTestSuite fills them.
TFTPDForm* FtpSrvApp::form = nullptr;
TDialogAnswerer* FtpSrvApp::answers = nullptr;
std::string FtpSrvApp::dir;

}  // namespace

// Keys typed into whatever window has the focus (another process's too).
void TypeKeys(std::initializer_list<std::pair<WORD, bool>> keys) {
    // Each press or release is its own SendInput call, followed by 60 ms of pumping, so the
    // focused window handles one key before the next arrives.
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
    // The structure is zeroed, and only the tip is named in uFlags. The call therefore changes
    // nothing but the tip text of icon id 0 of that window.
    NOTIFYICONDATAA d{};
    d.cbSize = sizeof d;
    d.hWnd = taskbarWindow;
    d.uID = 0;
    d.uFlags = NIF_TIP;
    lstrcpynA(d.szTip, "Quorin Pro FTP Server", sizeof d.szTip);
    // Shell_NotifyIconA returns FALSE when there is no such icon to modify.
    return Shell_NotifyIconA(NIM_MODIFY, &d) != FALSE;
}

// The program itself from a prepared settings file whose port another program
// holds: the window comes up, then the error box; the log holds the error and
// what to do. Once the port is free, a start from the menu listens and brings
// the tray icon. Runs before the suite below makes its own main window.
TEST(FtpSrvProgram, StartsFromItsSettingsFileAndReportsABusyPort) {
    // The test sets up Winsock itself because it runs before the fixture's SetUpTestSuite.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET holder = INVALID_SOCKET;
    int busy = 0;
    // HoldPort fills holder and busy. ASSERT_NO_FATAL_FAILURE ends the test if the helper itself
    // failed an assertion.
    ASSERT_NO_FATAL_FAILURE(HoldPort(holder, busy));

    // The copied program gets a folder of its own, where the prepared settings file is written
    // beside it.
    std::string progDir = IncludeTrailingPathDelimiter(GetCurrentDir()) + "prog\\";
    ASSERT_TRUE(ForceDirectories(progDir));
    std::string exe = progDir + "QuorinFtpSrv.exe";
    ASSERT_TRUE(CopyFileA(ExpandFileName(QUORIN_FTPSRV_EXE).c_str(), exe.c_str(), FALSE));
    RemoveFile(progDir + "QuorinProFTP.INI");
    // The prepared settings file names the port that holder occupies.
    TFtpSettings(progDir + "QuorinProFTP.INI").WriteServerPort(busy);

    std::string cmd = "\"" + exe + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // cmd.data() is passed because CreateProcessA needs a writable command line.
    ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // Ender's destructor runs on every exit path, including an ASSERT that returns early. It ends
    // the program if it is still running and closes both handles.
    struct Ender {
        PROCESS_INFORMATION& pi;
        ~Ender() {
            if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    } ender{pi};
    HWND box = nullptr;
    // "#32770" is the dialog class that message boxes use, so this waits up to 20 s for the
    // program's error box.
    PumpUntil([&] { return (box = ProcessWindow(pi.dwProcessId, "#32770")) != nullptr; }, 20000);
    ASSERT_NE(box, nullptr);
    HWND main = ProcessWindow(pi.dwProcessId, "TFTPDForm");
    ASSERT_NE(main, nullptr);
    // The main window must already be visible when the box is found.
    EXPECT_TRUE(IsWindowVisible(main)) << "the box came before the window";
    char text[256] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    EXPECT_STREQ(text, "Error 10048 in function Bind\r\nAddress already in use.");
    EXPECT_TRUE(
        ShowsInk(CheckedScreenshot(box, "ftpsrv_busy_port_box.png", ClientOnScreen(GetDlgItem(box, 0xFFFF))), 150))
        << "the box shows no message";
    // OK is posted so the program's message box loop can end while this test keeps pumping.
    PostMessageA(box, WM_COMMAND, IDOK, 0);

    HWND memo = FindWindowExA(main, nullptr, "TMemo", nullptr);
    ASSERT_NE(memo, nullptr);
    // This gives the program time to write its log lines after the box closes.
    PumpFor(300);
    std::string log = WindowText(memo);
    // The log has no "started" line because the bind failed.
    EXPECT_EQ(log.find("started on port"), std::string::npos) << log;
    EXPECT_NE(log.find("Error 10048 in function Bind\r\nAddress already in use\r\n" + std::string(PortInUseAdvice)),
              std::string::npos)
        << log;
    HWND tray = AnyProcessWindow(pi.dwProcessId, "TWinTaskbarWindow");
    ASSERT_NE(tray, nullptr);
    // With the server not running, the program has no tray icon.
    EXPECT_FALSE(TrayIconShown(tray));

    // The port is free again: File > Start FTP server from the keyboard.
    closesocket(holder);
    // SendInput goes to the focused window, so the program's main window must be in front before
    // the keys are typed.
    SetForegroundWindow(main);
    PumpFor(200);
    TypeKeys({{VK_MENU, true}, {'F', true}, {'F', false}, {VK_MENU, false}, {'S', true}, {'S', false}});
    EXPECT_TRUE(PumpUntil([&] { return WindowText(memo).find("started on port") != std::string::npos; }, 10000))
        << WindowText(memo);
    // A successful connect proves the program now listens on the port that was busy before.
    EXPECT_TRUE(CanConnect(busy));
    EXPECT_TRUE(PumpUntil([&] { return TrayIconShown(tray); }, 5000));
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(main, "ftpsrv_started_after_busy_port.png", ClientOnScreen(memo)), 400))
        << "the log shows no lines";

    // A normal close is requested. Once the process has ended, Ender only closes the handles.
    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 10000));
}

TEST_F(FtpSrvApp, StartsFromTheSettingsFile) {
    // A running server also disables its own Start menu item.
    EXPECT_TRUE(form->Running());
    EXPECT_NE(LogText().find("Quorin Pro FTP Server started on port " + IntToStr(Port()) + "."), std::string::npos);
    EXPECT_FALSE(form->FileStart->Enabled());
    EXPECT_TRUE(form->ToolTray->IconAdded());
    EXPECT_TRUE(CanConnect(Port()));
}

TEST_F(FtpSrvApp, SecondCopyReportsAlreadyRunningAndEnds) {
    // The real program starts while this process's server is running.
    std::string cmd = std::string("\"") + QUORIN_FTPSRV_EXE + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // The copy's message box: a dialog window of that process.
    HWND box = nullptr;
    // Every top-level dialog window is searched for a visible one of the new process. The wait
    // also ends if the process exits without one, and the assertion below then reports it.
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
    // code starts at 1, so a failing GetExitCodeProcess cannot pass for a clean exit.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(form->Running());  // the first copy is untouched
}

TEST_F(FtpSrvApp, UserAddedThroughTheDialogsLogsInAndLandsInItsStartDirectory) {
    // The start directory holds hello.txt, whose name in the listing proves the session landed
    // there.
    std::string home = dir + "bobhome\\";
    ASSERT_TRUE(ForceDirectories(home));
    { std::ofstream(home + "hello.txt") << "hello"; }
    std::string failed;
    ASSERT_TRUE(AddUserByDialogs("bob", "secret", home, true, failed)) << failed;
    // Reading the user back from the settings file shows that the dialogs stored what was typed.
    TFtpUser u = TFtpSettings(form->SettingsFile).ReadUser("bob");
    EXPECT_EQ(u.Password, "secret");
    EXPECT_EQ(u.StartDir, home);

    std::string out = Curl("bob:secret", "/");
    EXPECT_TRUE(HasReply(out, "230")) << out;
    EXPECT_NE(out.find("hello.txt"), std::string::npos) << out;  // the listing of bob's start directory
    std::string log = LogText();
    EXPECT_NE(log.find("User bob logged in to " + home), std::string::npos) << log;
    // The log records the PASS command masked, and the password appears nowhere in it.
    EXPECT_NE(log.find("Command: \"PASS ***\" received."), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);

    // A file outside the start directory stays out of reach, by any spelling. curl
    // sends the path as it stands: walking up by CWD, or naming it in the command.
    { std::ofstream(dir + "outside.txt") << "private"; }
    // With multicwd, curl sends a CWD for each part of the path, so "/.." becomes "CWD ..". With
    // nocwd, the whole path goes into RETR. In the third entry, %5C decodes to a backslash.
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
        // logged marks the log's length before this attempt, so only the lines it adds are
        // searched.
        const size_t logged = LogText().size();
        out = Curl("bob:secret", e.url, std::string("--path-as-is ") + e.options);
        EXPECT_EQ(out.find("private"), std::string::npos) << out;
        EXPECT_TRUE(HasReply(out, "230")) << out;  // logged in: the refusal is the path's
        EXPECT_TRUE(HasReply(out, "501")) << out;
        // A nonzero curl exit confirms that the transfer did not succeed.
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
    // The user exists, but the password is wrong.
    std::string out = Curl("carol:wrong", "/");
    EXPECT_TRUE(HasReply(out, "530")) << out;
    EXPECT_FALSE(HasReply(out, "230")) << out;
    EXPECT_NE(LogText().find("User carol denied access."), std::string::npos);
    // An unknown user is denied and logged the same way.
    out = Curl("nobody:x", "/");
    EXPECT_NE(LogText().find("User nobody denied access."), std::string::npos) << out;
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
            // Only the id is typed. The password stays empty, and the enforce box keeps the state
            // the dialog opened with.
            SetText(form->UserForm->Edit1, "dave");
            PostClick(form->UserForm->OkButton);  // no password, enforced
        });
    // The step is ready once the answerer has answered a box, which here is the validation
    // message.
    s.Then(
        "refused", [] { return !answers->Texts.empty(); }, [] {});
    // The dialog still showing after that box shows that OK did not close it.
    s.Then(
        "still open", [] { return Showing(form->UserForm); }, [] { PostClick(form->UserForm->CancelButton); });
    s.Then(
        "user closed", [] { return !Showing(form->UserForm); }, [] { PostClick(form->AccessForm->DoneButton); });
    ASSERT_TRUE(s.Run()) << s.failed;
    ASSERT_EQ(answers->Texts.size(), 1u);
    EXPECT_EQ(answers->Texts[0], "You must supply a password if you are enforcing password usage");
    EXPECT_FALSE(TFtpSettings(form->SettingsFile).UserExists("dave"));
}

// This depends on bob having been added by an earlier test. "bob:bad" then gives the denied line
// checked below.
TEST_F(FtpSrvApp, LogFileGetsEveryLine) {
    std::string logName = dir + "server.log";
    TScript s;
    s.Then(
        "open log name", [] { return true; }, [] { Command(form->FileLog); });
    s.Then(
        "log name shown", [] { return Showing(form->LogNameForm); },
        [=] {
            SetText(form->LogNameForm->Edit1, logName);
            // An EXPECT inside a step runs within the timer handler. A failure there is still
            // recorded for this test.
            EXPECT_TRUE(ShowsInk(CheckedScreenshot(form->LogNameForm->Handle(), dir + "ftpsrv_log_dialog.png",
                                                   ClientOnScreen(form->LogNameForm->Edit1->Handle())),
                                 100))
                << "the log file's name is not shown";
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
    // The window's earlier text must be an unchanged prefix, so the difference is exactly what the
    // two sessions added.
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    std::string added = after.substr(before.size());
    // The file holds exactly the lines added since logging started, and nothing from before.
    EXPECT_EQ(ReadWholeFile(logName), added);  // the same lines, each ending in CR LF
    EXPECT_NE(added.find("User bob denied access.\r\n"), std::string::npos);
    // No "\n\r" means no line got a second break, as "\r\n" added after a line that already ends
    // in "\n" would give.
    EXPECT_EQ(added.find("\n\r"), std::string::npos);

    // The same menu command, given again while checked, turns logging off.
    Command(form->FileLog);  // unchecking closes the file
    PumpUntil([] { return !form->FileLog->Checked(); });
    EXPECT_FALSE(form->ServerLog().Logging());
    // A line logged after that must not reach the file, which stays as it was.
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
            // The path is typed as the Z: drive's view of /dev/full on the host.
            SetText(form->LogNameForm->Edit1, "Z:\\dev\\full");
            PostClick(form->LogNameForm->OkButton);
        });
    s.Then(
        "closed", [] { return !Showing(form->LogNameForm); }, [] {});
    ASSERT_TRUE(s.Run()) << s.failed;
    ASSERT_TRUE(form->FileLog->Checked());
    ASSERT_TRUE(form->ServerLog().Logging());
    // The first write fails, and it clears both the logging state and the menu mark.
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
    // A second Stop while stopped is expected to change nothing. PumpFor gives it time to be
    // handled.
    Command(form->FileStop);  // stopped already: nothing
    PumpFor(100);
    Command(form->PopStart);  // the icon's menu does the same
    ASSERT_TRUE(PumpUntil([] { return form->Running(); }));
    EXPECT_TRUE(CanConnect(Port()));
    std::string log = LogText();
    EXPECT_NE(log.rfind("Quorin Pro FTP Server started on port "), std::string::npos);
    // rfind finds the last line of each kind, so this shows the restart came after the stop.
    EXPECT_GT(log.rfind("Quorin Pro FTP Server started on port "), log.rfind("Quorin Pro FTP Server stopped."));
}

TEST_F(FtpSrvApp, BusyPortIsReportedAndLeavesTheServerStopped) {
    // Another program holds the port the user picks.
    SOCKET holder = INVALID_SOCKET;
    int busy = 0;
    // holder occupies a port that the user will then enter in the port dialog.
    ASSERT_NO_FATAL_FAILURE(HoldPort(holder, busy));

    TScript s;
    s.Then(
        "open port", [] { return true; }, [] { Command(form->FilePort); });
    s.Then(
        "port shown", [] { return Showing(form->ListenForm); },
        [=] {
            // Text that is not a number is refused with a box, and the dialog stays open, so the
            // next step types into it again.
            SetText(form->ListenForm->Edit1, "no number");
            PostClick(form->ListenForm->OkButton);
        });
    // The first answered box makes this step ready. It then enters the busy port in the same
    // dialog.
    s.Then(
        "refused", [] { return !answers->Texts.empty(); },
        [=] {
            SetText(form->ListenForm->Edit1, IntToStr(busy));
            PostClick(form->ListenForm->OkButton);
        });
    s.Then(
        "closed", [] { return !Showing(form->ListenForm); }, [] {});
    ASSERT_TRUE(s.Run()) << s.failed;
    // The bind error box can come after the dialog has closed, so the test waits for the second
    // text.
    PumpUntil([] { return answers->Texts.size() >= 2; });
    ASSERT_EQ(answers->Texts.size(), 2u);
    EXPECT_EQ(answers->Texts[0], "You must enter a port number from 1 to 65535");
    EXPECT_EQ(answers->Texts[1], "Error 10048 in function Bind\r\nAddress already in use.");
    EXPECT_FALSE(form->Running());
    EXPECT_TRUE(form->FileStart->Enabled());
    // The new port is saved even though the server could not start on it.
    EXPECT_EQ(TFtpSettings(form->SettingsFile).ReadServerPort(), IntToStr(busy));
    std::string log = LogText();
    EXPECT_EQ(log.find("started on port " + IntToStr(busy)), std::string::npos);

    closesocket(holder);
    // With the port free, a plain Start succeeds on the saved port.
    Command(form->FileStart);
    ASSERT_TRUE(PumpUntil([] { return form->Running(); }));
    EXPECT_NE(LogText().find("Quorin Pro FTP Server started on port " + IntToStr(busy) + "."), std::string::npos);
}

TEST_F(FtpSrvApp, EditUnderANewIDRemovesTheOldKeyAndDeleteAsksFirst) {
    std::string home = dir + "evehome\\";
    ASSERT_TRUE(ForceDirectories(home));
    std::string failed;
    ASSERT_TRUE(AddUserByDialogs("eve", "pw", home, true, failed)) << failed;
    // The texts are cleared again so that only the delete question is counted.
    answers->Texts.clear();
    TScript s;
    s.Then(
        "open access", [] { return true; }, [] { Command(form->FileAccess); });
    s.Then(
        "access shown", [] { return Showing(form->AccessForm); },
        [] {
            // eve is selected first so that Edit opens her entry.
            form->AccessForm->ListBox1->SetItemIndex(form->AccessForm->ListBox1->Items.IndexOf("eve"));
            EXPECT_TRUE(ShowsInk(CheckedScreenshot(form->AccessForm->Handle(), dir + "ftpsrv_access_dialog.png",
                                                   ClientOnScreen(form->AccessForm->ListBox1->Handle())),
                                 60))
                << "the user list shows no names";
            PostClick(form->AccessForm->EditButton);
        });
    s.Then(
        "user shown", [] { return Showing(form->UserForm); },
        [] {
            // The user dialog opens filled with the stored id and password.
            EXPECT_EQ(form->UserForm->Edit1->Text(), "eve");
            EXPECT_EQ(form->UserForm->Edit2->Text(), "pw");
            EXPECT_TRUE(ShowsInk(CheckedScreenshot(form->UserForm->Handle(), dir + "ftpsrv_user_dialog.png",
                                                   ClientOnScreen(form->UserForm->Edit3->Handle())),
                                 60))
                << "the start directory is not shown";
            // The id is changed to eva and the enforce mark is cleared before saving.
            SetText(form->UserForm->Edit1, "eva");
            SendMessageA(form->UserForm->CheckBox1->Handle(), BM_SETCHECK, BST_UNCHECKED, 0);
            PostClick(form->UserForm->OkButton);
        });
    s.Then(
        "renamed", [] { return form->AccessForm->ListBox1->Items.IndexOf("eva") >= 0; },
        [] {
            form->AccessForm->ListBox1->SetItemIndex(form->AccessForm->ListBox1->Items.IndexOf("eva"));
            // The answerer replies mrYes to the confirmation question.
            PostClick(form->AccessForm->DeleteButton);  // the question is answered Yes
        });
    s.Then(
        "deleted", [] { return form->AccessForm->ListBox1->Items.IndexOf("eva") < 0; },
        [] { PostClick(form->AccessForm->DoneButton); });
    s.Then(
        "access closed", [] { return !Showing(form->AccessForm); }, [] {});
    ASSERT_TRUE(s.Run()) << s.failed;
    TFtpSettings settings(form->SettingsFile);
    // Neither key is left: the rename removed eve, and the delete removed eva.
    EXPECT_FALSE(settings.UserExists("eve"));
    EXPECT_FALSE(settings.UserExists("eva"));
    ASSERT_EQ(answers->Texts.size(), 1u);
    EXPECT_EQ(answers->Texts[0], "Are you sure you want to delete user \"eva\"?");
}

TEST_F(FtpSrvApp, PortChangedWhileStoppedDoesNotStartAndAboutBoxCloses) {
    Command(form->FileStop);
    ASSERT_TRUE(PumpUntil([] { return !form->Running(); }));
    // The port is chosen while the server is stopped.
    int port = ClosedPort();
    TScript s;
    s.Then(
        "open port", [] { return true; }, [] { Command(form->FilePort); });
    s.Then(
        "port shown", [] { return Showing(form->ListenForm); },
        [=] {
            // The dialog opens showing the server's current port.
            EXPECT_EQ(form->ListenForm->Edit1->Text(), form->Server->Port);
            EXPECT_TRUE(ShowsInk(CheckedScreenshot(form->ListenForm->Handle(), dir + "ftpsrv_port_dialog.png",
                                                   ClientOnScreen(form->ListenForm->Edit1->Handle())),
                                 15))
                << "the port is not shown";
            SetText(form->ListenForm->Edit1, IntToStr(port));
            PostClick(form->ListenForm->OkButton);
        });
    // The about box is opened only once the port dialog has closed, so the two are never open
    // together.
    s.Then(
        "port closed", [] { return !Showing(form->ListenForm); }, [] { Command(form->HelpAbout); });
    s.Then(
        "about shown", [] { return Showing(form->AboutForm); },
        [] {
            EXPECT_TRUE(ShowsInk(CheckedScreenshot(form->AboutForm->Handle(), dir + "ftpsrv_about_box.png",
                                                   ClientOnScreen(form->AboutForm->Handle())),
                                 300))
                << "the about box shows no text";
            PostClick(form->AboutForm->OkButton);
        });
    s.Then(
        "about closed", [] { return !Showing(form->AboutForm); }, [] {});
    ASSERT_TRUE(s.Run()) << s.failed;
    // Changing the port while stopped saves it but does not start the server.
    EXPECT_FALSE(form->Running());
    EXPECT_EQ(form->Server->Port, IntToStr(port));
    EXPECT_EQ(TFtpSettings(form->SettingsFile).ReadServerPort(), IntToStr(port));
    // An explicit Start then listens on the new port.
    Command(form->FileStart);
    ASSERT_TRUE(PumpUntil([] { return form->Running(); }));
    EXPECT_TRUE(CanConnect(port));
}

TEST_F(FtpSrvApp, SocketTroubleOfAClientGoesToTheLog) {
    answers->Texts.clear();
    try {
        // The exception is thrown and caught so HandleException has a current exception to handle.
        // The sender is nullptr.
        throw ESocketException("Error 10054 in function Send\r\nConnection reset by peer");
    } catch (...) {
        Application->HandleException(nullptr);
    }
    // An empty list means no message box was shown; the text went to the log.
    EXPECT_TRUE(answers->Texts.empty());
    EXPECT_NE(LogText().find("Connection reset by peer"), std::string::npos);
    EXPECT_TRUE(form->Running());
}

// The server's hint is its icon's tip in the notification area: the mouse resting
// on the icon shows it (the area is the system's own window, here Wine's).
TEST_F(FtpSrvApp, TrayIconShowsItsHint) {
    TMouseRestore mouse;
    // Wine's notification area is found by its title. Without it, the test is skipped rather than
    // failed.
    HWND tray = FindWindowA(nullptr, "Wine System Tray");
    if (!tray) GTEST_SKIP() << "no notification area window to point at";
    POINT icon{8, 8};  // the first icon
    ClientToScreen(tray, &icon);
    // The pointer first rests one pixel beside the icon and then moves onto it, so the area sees a
    // movement at the icon's position.
    MoveMouseTo(POINT{icon.x + 1, icon.y});
    PumpFor(50);
    MoveMouseTo(icon);
    std::string tip;
    // Tooltip windows of any process are searched for a visible one with the expected text. tip
    // keeps the last text read.
    PumpUntil(
        [&] {
            for (HWND w = FindWindowExA(nullptr, nullptr, "tooltips_class32", nullptr); w;
                 w = FindWindowExA(nullptr, w, "tooltips_class32", nullptr))
                if (IsWindowVisible(w) && (tip = WindowText(w)) == "Quorin Pro FTP Server") return true;
            return false;
        },
        5000);
    EXPECT_EQ(tip, "Quorin Pro FTP Server");
    RECT shown{};
    // The visible tip's rectangle is taken for the screenshot. If none is found, shown stays all
    // zero.
    for (HWND w = FindWindowExA(nullptr, nullptr, "tooltips_class32", nullptr); w;
         w = FindWindowExA(nullptr, w, "tooltips_class32", nullptr))
        if (IsWindowVisible(w) && WindowText(w) == tip) GetWindowRect(w, &shown);
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(nullptr, dir + "ftpsrv_tray_hint.png", shown), 30))
        << "the tip shows no text";
}

TEST_F(FtpSrvApp, TrayIconHidesAndRestoresTheWindow) {
    // Hiding the window does not stop the server.
    Command(form->FileHide);
    ASSERT_TRUE(PumpUntil([] { return !IsWindowVisible(form->Handle()); }));
    EXPECT_TRUE(form->Running());
    // A tray notification carries the mouse message in lParam. A double click followed by a button
    // release is what brings the window back.
    PostMessageA(form->ToolTray->WindowHandle(), WM_TASKBAR_NOTIFY, 0, WM_LBUTTONDBLCLK);
    PostMessageA(form->ToolTray->WindowHandle(), WM_TASKBAR_NOTIFY, 0, WM_LBUTTONUP);
    ASSERT_TRUE(PumpUntil([] { return IsWindowVisible(form->Handle()) != FALSE; }));
}

TEST_F(FtpSrvApp, ScreenshotOfTheMainWindow) {
    // Fixed bounds keep the picture the same size on every run.
    form->SetBounds(40, 40, 640, 360);
    form->Show();
    // find starts at the old length, so the login line must come from this session.
    const size_t logged = LogText().size();
    std::string out = Curl("bob:secret", "/");  // a session in the log for the picture
    EXPECT_TRUE(HasReply(out, "230")) << out;
    EXPECT_NE(out.find("curl-exit 0"), std::string::npos) << out;
    EXPECT_NE(LogText().find("User bob logged in to ", logged), std::string::npos);
    // This gives the new log lines time to be painted before the picture is taken.
    PumpFor(300);
    EXPECT_TRUE(ShowsInk(
        CheckedScreenshot(form->Handle(), dir + "ftpsrv_main_window.png", ClientOnScreen(form->Emu->Handle())), 400))
        << "the log shows no lines";
}
