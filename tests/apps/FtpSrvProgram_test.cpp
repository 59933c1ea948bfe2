// The server program run as a person runs it: a process of its own started from a
// folder whose settings file the test prepares, driven with real keys and mouse.
#include <gtest/gtest.h>
#include <winsock2.h>

#include "FormsTestUtil.h"
#include "FtpSrvProgramUtil.h"
#include "FtpTestServers.h"
#include "forms/Dialogs.h"
#include "rtl/Files.h"
#include "rtl/IniFiles.h"
#include "rtl/Strings.h"
#include "settings/GetFTPSettings.h"

namespace {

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
    // Brings a window of the program to the front and waits until it is there: keys
    // typed before that would go elsewhere, which a busy machine makes likely.
    static void Front(HWND w) {
        PumpUntil(
            [&] {
                if (GetForegroundWindow() == w) return true;
                SetForegroundWindow(w);
                return false;
            },
            10000);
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

// A window other than the menu seen at one of the menu's corners or its middle
// (nullptr when the menu is seen whole).
HWND WindowOverMenu(HWND menu) {
    RECT r{};
    GetWindowRect(menu, &r);
    const POINT points[] = {{r.left + 2, r.top + 2},
                            {r.right - 3, r.top + 2},
                            {r.left + 2, r.bottom - 3},
                            {r.right - 3, r.bottom - 3},
                            {(r.left + r.right) / 2, (r.top + r.bottom) / 2}};
    for (POINT pt : points) {
        HWND seen = WindowFromPoint(pt);
        if (seen && seen != menu && GetAncestor(seen, GA_ROOT) != menu) return seen;
    }
    return nullptr;
}

// The class and caption of a window, for a message.
std::string WindowLabel(HWND wnd) {
    char cls[64] = "", caption[128] = "";
    GetClassNameA(wnd, cls, sizeof cls);
    GetWindowTextA(wnd, caption, sizeof caption);
    return std::string(cls) + " \"" + caption + "\"";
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

}  // namespace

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
    EXPECT_TRUE(
        PumpUntil([&] { return p.Log().find("started on port " + IntToStr(port) + ".") != std::string::npos; }, 10000))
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
        // The tray may also hold icons of other programs (or of a copy that was
        // ended without removing its icon): the icons are tried left to right.
        RECT trayArea{};
        GetClientRect(tray, &trayArea);
        const int step = GetSystemMetrics(SM_CXSMICON) + 4;
        HWND popup = nullptr;
        for (int x = 8; !popup && x < trayArea.right; x += step) {
            POINT icon{x, 8};
            ClientToScreen(tray, &icon);
            SendMouseAt(icon, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
            PumpUntil([&] { return (popup = ProcessWindow(p.pi.dwProcessId, "#32768")) != nullptr; }, 3000);
            if (!popup) {
                PressKey(VK_ESCAPE);  // another program's menu, if any
                PumpFor(200);
            }
        }
        ASSERT_NE(popup, nullptr) << "no tray menu";
        // As a person sees it, once drawn: "Start server" (the first line) grey, "Stop
        // server" not.
        // Read from the screen: only once no other window (another test's, on this
        // shared desktop) lies over the menu.
        std::vector<bool> lines;
        HWND over = nullptr;
        PumpUntil(
            [&] {
                over = WindowOverMenu(popup);
                return !over && (lines = LinesInMenuTextColour(popup)).size() == 4;
            },
            5000);
        if (lines.size() != 4u) SaveScreenshot(nullptr, "failed-tray-menu.png");
        ASSERT_EQ(over, nullptr) << "another window lies over the tray menu: " << WindowLabel(over);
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
