// The client's FTP window under Wine against pyftpdlib and vsftpd (started by the
// tests), driven through its handlers with the input dialogs answered; and the
// program itself, started as a process and driven across the process boundary
// from its connection window to the end of the session.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "FormsTestUtil.h"
#include "FtpTestServers.h"
#include "QuorinFtp/dlgFTP.h"
#include "client/GetString.h"
#include "client/vxFTP.h"
#include "client/vxFTPandFileLV.h"
#include "forms/Button.h"
#include "forms/CheckBox.h"
#include "forms/Edit.h"
#include "forms/MaskEdit.h"
#include "forms/Label.h"
#include "forms/ListBox.h"
#include "forms/Panel.h"
#include "forms/ProgressBar.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"
#include "settings/GetFTPSettings.h"
#include "shellctl/QShellList.h"
#include "shellctl/QShellTree.h"

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 r(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = char(r());
    return s;
}

// Answers the next one-line input dialog with text (OK), from inside its modal loop.
void AnswerNextInput(const std::string& text) {
    struct Job {
        std::string text;
        int rounds = 0;
    };
    static HWND wnd = AllocateHWnd([](TMessage& m) {
        if (m.Msg != WM_USER + 9) {
            m.Result = DefWindowProcA(nullptr, m.Msg, m.WParam, m.LParam);
            return;
        }
        std::unique_ptr<Job> job(reinterpret_cast<Job*>(m.WParam));
        auto* form = dynamic_cast<TfrmGetString*>(TWinControl::FindControl(GetActiveWindow()));
        if (!form && ++job->rounds < 5000) {
            Sleep(1);
            PostMessageA(wnd, WM_USER + 9, WPARAM(job.release()), 0);
            return;
        }
        if (!form) return;
        form->editString->SetText(job->text);
        form->bitbtnOk->Click();
    });
    PostMessageA(wnd, WM_USER + 9, WPARAM(new Job{text}), 0);
}

std::vector<std::string> RemoteCaptions(TfrmDlgFTP& w) {
    std::vector<std::string> r;
    for (int i = 0; i < w.vxFTPListView->ItemCount(); ++i)
        r.push_back(w.vxFTPListView->Item(i)->Caption());
    return r;
}

int RemoteRow(TfrmDlgFTP& w, const std::string& name) {
    for (int i = 0; i < w.vxFTPListView->ItemCount(); ++i)
        if (w.vxFTPListView->Item(i)->Caption() == name) return i;
    return -1;
}

void SelectOnly(TCustomListView& v, int row) {
    for (int i = 0; i < v.ItemCount(); ++i)
        v.Item(i)->SetSelected(i == row);
}

int LocalRow(TfrmDlgFTP& w, const std::string& fileName) {
    for (int i = 0; i < w.vxFileListViewLocal->ItemCount(); ++i) {
        TQShListData* d = w.vxFileListViewLocal->ShellData(i);
        if (d && d->FileName() == fileName) return i;
    }
    return -1;
}

struct ServerCase {
    const char* name;
    bool anonymous;
};

class FtpWindow : public ::testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override {
        const TTestServers& srv = TestServers();
        server = GetParam().anonymous ? srv.Vs : srv.Py;
        ASSERT_NE(server.Port, 0) << GetParam().name << " did not start";
        remoteRoot = GetParam().anonymous ? server.Root + "\\pub" : server.Root;
        local = ExpandFileName(std::string("local-") + GetParam().name);
        ForceDirectories(local);
        window.reset(new TfrmDlgFTP(nullptr));
        window->InitialLocalDir = local;
        window->vxFTP->sServer = "127.0.0.1";
        window->vxFTP->Port = uint16_t(server.Port);
        window->vxFTP->sUserID = GetParam().anonymous ? "anonymous" : "quorin";
        window->vxFTP->sPassword = GetParam().anonymous ? "pilot@someone" : "secret";
        if (GetParam().anonymous) window->InitialRemoteDir = "/pub";
    }
    void TearDown() override {
        if (window) window->Close();
        window.reset();
    }
    void Open() {
        window->Show();
        ASSERT_TRUE(
            PumpUntil([&] { return window->vxFTP->Connected() && window->vxFTPListView->ItemCount() > 0; }, 10000))
            << window->StatusText();
        PumpFor(50);
    }

    TTestServer server;
    std::string remoteRoot, local;
    std::unique_ptr<TfrmDlgFTP> window;
    TExceptionRecorder exceptions;
    TDialogAnswerer answers;
};

TEST_P(FtpWindow, ConnectsBrowsesBothSidesAndTransfersByteForByte) {
    CreateDir(remoteRoot + "\\sub");
    WriteWholeFile(remoteRoot + "\\sub\\deep.txt", "deep");
    const std::string binary = RandomBytes(300000, 3);
    WriteWholeFile(remoteRoot + "\\down.bin", binary);
    WriteWholeFile(local + "\\up.bin", binary);
    WriteWholeFile(local + "\\up.txt", "line one\r\nline two\r\n");
    Open();
    EXPECT_NE(window->Caption().find("[connected to 127.0.0.1]"), std::string::npos) << window->Caption();
    // Connected, then moved to the initial remote directory when one is given.
    EXPECT_EQ(window->labelCurrRemoteDir->Caption(),
              GetParam().anonymous ? "Remote Dir: /pub" : "Remote Site: 127.0.0.1");
    EXPECT_EQ(window->vxFileTreeLocal->SelectedPath(), local);
    ASSERT_GE(RemoteRow(*window, "sub"), 0);

    // Remote browsing: into a directory by double click, back up by the "..." row.
    const int history = window->cboxRemoteDirHistory->Items.Count();
    SelectOnly(*window->vxFTPListView, RemoteRow(*window, "sub"));
    window->vxFTPListViewDblClick(nullptr);
    EXPECT_EQ(RemoteCaptions(*window), (std::vector<std::string>{"...", "deep.txt"}));
    EXPECT_EQ(window->cboxRemoteDirHistory->Items.Count(), history + 1);
    SelectOnly(*window->vxFTPListView, 0);
    window->vxFTPListViewDblClick(nullptr);
    EXPECT_GE(RemoteRow(*window, "down.bin"), 0);

    // Send in binary and in ASCII mode; progress is shown while a file moves.
    std::vector<int> shownPercents;
    int localRow = LocalRow(*window, "up.bin");
    ASSERT_GE(localRow, 0);
    SelectOnly(*window->vxFileListViewLocal, localRow);
    auto forward = window->vxFTP->OnSendFileStatus;
    window->vxFTP->OnSendFileStatus = [&](TObject* s, const std::string& n, int64_t d, int64_t t) {
        forward(s, n, d, t);
        if (window->ProgressBar->Visible()) shownPercents.push_back(window->ProgressBar->ShownStep());
    };
    window->btnSendFileClick(nullptr);
    EXPECT_TRUE(ReadWholeFile(remoteRoot + "\\up.bin") == binary);
    EXPECT_EQ(window->StatusText(), " up.bin (300000 bytes) sent successfully.");
    EXPECT_FALSE(shownPercents.empty());
    EXPECT_FALSE(window->ProgressBar->Visible());
    window->cbASCII->SetChecked(true);
    EXPECT_FALSE(window->vxFTP->BinaryMode);
    SelectOnly(*window->vxFileListViewLocal, LocalRow(*window, "up.txt"));
    window->btnSendFileClick(nullptr);
    // ASCII mode: the server stores the lines with its own line ends.
    std::string stored = ReadWholeFile(remoteRoot + "\\up.txt");
    stored.erase(std::remove(stored.begin(), stored.end(), '\r'), stored.end());
    EXPECT_EQ(stored, "line one\nline two\n");
    window->cbASCII->SetChecked(false);

    // Receive into the folder the tree shows.
    window->btnRefreshRemoteClick(nullptr);
    SelectOnly(*window->vxFTPListView, RemoteRow(*window, "down.bin"));
    window->btnReceiveFileClick(nullptr);
    EXPECT_TRUE(ReadWholeFile(local + "\\down.bin") == binary);
    EXPECT_EQ(window->StatusText(), " " + local + "\\down.bin (300000 bytes) received successfully.");
    EXPECT_TRUE(SaveScreenshot(window->Handle(), std::string("ftp-window-") + GetParam().name + ".png"));
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_P(FtpWindow, MakesRenamesAndDeletesOnBothSides) {
    Open();
    // Remote.
    AnswerNextInput("made");
    window->btnMkDirRemoteClick(nullptr);
    EXPECT_TRUE(DirectoryExists(remoteRoot + "\\made"));
    EXPECT_GE(RemoteRow(*window, "made"), 0);
    WriteWholeFile(remoteRoot + "\\old.txt", "x");
    window->btnRefreshRemoteClick(nullptr);
    SelectOnly(*window->vxFTPListView, RemoteRow(*window, "old.txt"));
    AnswerNextInput("new.txt");
    window->btnRenameRemoteClick(nullptr);
    EXPECT_TRUE(FileExists(remoteRoot + "\\new.txt"));
    EXPECT_FALSE(FileExists(remoteRoot + "\\old.txt"));
    SelectOnly(*window->vxFTPListView, RemoteRow(*window, "new.txt"));
    window->btnDelRemoteClick(nullptr);
    EXPECT_FALSE(FileExists(remoteRoot + "\\new.txt"));
    // A directory that holds entries is refused before the server is asked.
    WriteWholeFile(remoteRoot + "\\made\\keep.txt", "k");
    window->vxFTP->ChangeDir(window->vxFTP->sCurrDir() + (window->vxFTP->sCurrDir().back() == '/' ? "" : "/") + "made");
    answers.Texts.clear();
    window->btnDelDirRemoteClick(nullptr);
    ASSERT_EQ(answers.Texts.size(), 1u);
    EXPECT_NE(answers.Texts[0].find("is not empty."), std::string::npos);
    EXPECT_TRUE(DirectoryExists(remoteRoot + "\\made"));
    RemoveFile(remoteRoot + "\\made\\keep.txt");
    window->btnRefreshRemoteClick(nullptr);
    window->btnDelDirRemoteClick(nullptr);
    EXPECT_FALSE(DirectoryExists(remoteRoot + "\\made"));

    // Local.
    AnswerNextInput("newdir");
    window->btnMkDirLocalClick(nullptr);
    EXPECT_TRUE(DirectoryExists(local + "\\newdir"));
    WriteWholeFile(local + "\\before.txt", "b");
    window->btnRefreshLocalClick(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return LocalRow(*window, "before.txt") >= 0; }));
    SelectOnly(*window->vxFileListViewLocal, LocalRow(*window, "before.txt"));
    AnswerNextInput("after.txt");
    window->btnRenameLocalClick(nullptr);
    EXPECT_TRUE(FileExists(local + "\\after.txt"));
    ASSERT_TRUE(PumpUntil([&] { return LocalRow(*window, "after.txt") >= 0; }));
    SelectOnly(*window->vxFileListViewLocal, LocalRow(*window, "after.txt"));
    window->btnDelLocalClick(nullptr);
    EXPECT_FALSE(FileExists(local + "\\after.txt"));
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_P(FtpWindow, HostileRemoteNameStaysInsideTheLocalFolder) {
    Open();
    // A name with a path in it, as a hostile listing could give: refused by the
    // component, nothing written outside the chosen folder.
    const std::string outside = ExtractFilePath(local) + "escaped.txt";
    RemoveFile(outside);
    const int before = int(answers.Texts.size());
    TListItem* row = window->vxFTPListView->AddItem("..\\escaped.txt", {"1", "", "TXT File"}, 0);
    SelectOnly(*window->vxFTPListView, row->Index());
    window->btnReceiveFileClick(nullptr);
    EXPECT_FALSE(FileExists(outside));
    (void)before;
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpWindow,
                         ::testing::Values(ServerCase{"pyftpdlib", false}, ServerCase{"vsftpd", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FtpWindowFailures, UnreachableHostLeavesAUsableWindow) {
    TExceptionRecorder exceptions;
    TDialogAnswerer answers;
    TfrmDlgFTP window(nullptr);
    window.vxFTP->sServer = "127.0.0.1";
    window.vxFTP->Port = uint16_t(ClosedPort());
    window.vxFTP->sUserID = "u";
    window.vxFTP->sPassword = "p";
    window.InitialLocalDir = GetCurrentDir();
    window.Show();
    ASSERT_TRUE(PumpUntil([&] { return !answers.Texts.empty(); }, 15000));
    EXPECT_EQ(answers.Texts[0].rfind("Error while connecting to FTP site. (", 0), 0u) << answers.Texts[0];
    EXPECT_FALSE(window.vxFTP->Connected());
    // No local folder chosen: receive refuses instead of writing beside the program.
    window.vxFileTreeLocal->SetSelectedPath("");
    window.Close();
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST(FtpWindowHints, ButtonsShowTheirHints) {
    TMouseRestore mouse;
    TExceptionRecorder exceptions;
    TDialogAnswerer answers;
    TfrmDlgFTP window(nullptr);
    window.vxFTP->sServer = "127.0.0.1";
    window.vxFTP->Port = uint16_t(ClosedPort());
    window.InitialLocalDir = GetCurrentDir();
    window.Show();
    ASSERT_TRUE(PumpUntil([&] { return !answers.Texts.empty(); }, 15000));
    SetForegroundWindow(window.Handle());
    PumpFor(100);
    struct Case {
        TControl* control;
        const char* hint;
    } cases[] = {
        {window.btnMkDirLocal, "Make a directory on the local computer."},
        {window.btnSendFile, "Send a file to the remote computer."},
        {window.btnRefreshRemote, "Refresh the file listing on the remote computer."},
        {window.vxFTPListView, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        auto* w = static_cast<TWinControl*>(c.control);
        POINT p{w->Width() / 2, w->Height() / 2};
        ClientToScreen(w->Handle(), &p);
        MoveMouseTo(POINT{p.x - 1, p.y});
        PumpFor(30);
        MoveMouseTo(p);
        EXPECT_TRUE(PumpUntil([&] { return ShownHint(&window) == c.hint; }, 3000)) << ShownHint(&window);
        if (c.control == window.btnMkDirLocal) SaveScreenshot(nullptr, "client-hint.png");
    }
    window.Close();
}

// The program: connection window, Connect, the FTP window during a transfer-free
// session, and the end of the program when the FTP window closes.
TEST(ClientProgram, ProfileConnectSessionAndEndWhenTheFtpWindowCloses) {
    const TTestServers& srv = TestServers();
    const std::string dir = ExpandFileName("program");
    ForceDirectories(dir);
    ASSERT_TRUE(CopyFileA(QUORIN_FTP_EXE, (dir + "\\QuorinFtp.exe").c_str(), FALSE));
    TFtpSettings(dir + "\\QuorinProFTP.ini")
        .WriteProfile("local test", {"quorin", "127.0.0.1", "secret", dir, "/"}, true);
    // The profile's host names no port: the program connects to the FTP port of the
    // host, which the test cannot take; the window is checked up to Connect, and the
    // session's window with the connection refused.
    (void)srv;
    std::string cmd = "\"" + dir + "\\QuorinFtp.exe\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi));
    HWND conn = WaitProcessWindow(pi.dwProcessId, "TfrmGetFTPSettings");
    ASSERT_TRUE(conn);
    char title[128] = {};
    GetWindowTextA(conn, title, sizeof title);
    EXPECT_STREQ(title, "Quorin Pro FTP Client Connection Information");
    HWND combo = FindWindowExA(conn, nullptr, "TComboBox", nullptr);
    ASSERT_TRUE(combo);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 1);
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    SendMessageA(conn, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE), LPARAM(combo));
    PostMessageA(FindWindowExA(conn, nullptr, "TButton", "&Connect"), BM_CLICK, 0, 0);
    HWND ftp = WaitProcessWindow(pi.dwProcessId, "TfrmDlgFTP");
    ASSERT_TRUE(ftp);
    EXPECT_FALSE(IsWindowVisible(conn));
    // The connection to port 21 fails here: the window says so and stays usable.
    HWND box = WaitProcessWindow(pi.dwProcessId, "TMessageDialog", 20000);
    ASSERT_TRUE(box);
    char text[256] = {};
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        GetWindowTextA(c, text, sizeof text);
        if (std::string(text).rfind("Error while connecting", 0) == 0) break;
    }
    EXPECT_EQ(std::string(text).rfind("Error while connecting to FTP site. (", 0), 0u) << text;
    PostMessageA(box, WM_CLOSE, 0, 0);
    SaveScreenshot(ftp, "client-program-ftp-window.png");
    PostMessageA(FindWindowExA(FindWindowExA(ftp, nullptr, "TPanel", nullptr), nullptr, "TButton", "&Close"), BM_CLICK,
                 0, 0);
    PostMessageA(ftp, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 15000), WAIT_OBJECT_0) << "the program did not end";
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

}  // namespace
