// The client's FTP window under Wine against pyftpdlib and vsftpd (started by the
// tests), driven through its handlers with the input dialogs answered; and the
// program itself, started as a process and driven across the process boundary
// from its connection window to the end of the session.
#include "util/NetNamespace.h"  // winsock2.h before windows.h
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <shlobj.h>
#include <thread>

#include "FormsTestUtil.h"
#include "FtpTestServers.h"
#include "TestTimeLimit.h"
#include "QuorinFtp/dlgFTP.h"
#include "QuorinFtp/vxFTPDlg.h"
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

// A session that hangs (a dialog nobody answers, a transfer that never ends) ends
// the run naming what it waited for.
const bool limited = LimitEachTest(120);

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

// Real input through the system's queue, as a person gives it: the program's own
// message loop (also the one that runs between the blocks of a transfer) takes it.
// A checked screenshot of an FTP window (this process's or the program's): the local
// folder tree and file list show their rows, and so does the remote list when
// remoteRows (a session that never came up shows none).
void ExpectFtpWindowDrawn(HWND ftp, const std::string& file, bool remoteRows = true) {
    TScreenPixels shot;
    CheckedScreenshot(ftp, file, {}, &shot);
    for (auto [cls, what] : {std::pair<const char*, const char*>{"TQShellTree", "the local folders"},
                             {"TQShellList", "the local files"},
                             {"TvxFTPListView", "the remote files"}}) {
        if (!remoteRows && std::string(cls) == "TvxFTPListView") continue;
        HWND shown = FindChildWindow(ftp, cls);
        ASSERT_TRUE(shown) << file << ": no " << cls;
        EXPECT_TRUE(ShowsInk(AreaInk(shot, ClientOnScreen(shown)), 100)) << file << ": " << what << " are not drawn";
    }
}

// Its status bar shows text at its left (where the status text begins).
void ExpectStatusDrawn(TfrmDlgFTP& window, const std::string& file) {
    TScreenPixels shot;
    RECT text = ClientOnScreen(window.panelStatus->Handle());
    text.right = text.left + (text.right - text.left) / 3;
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(window.Handle(), file, text, &shot), 40))
        << file << ": no status text (" << window.StatusText() << ")";
}

void ClickAt(POINT p) {
    SendMouseAt(p, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
}

POINT CentreOf(HWND wnd) {
    RECT r{};
    GetWindowRect(wnd, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void ClickWindow(HWND wnd) {
    ClickAt(CentreOf(wnd));
}

void Key(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof in);
    Sleep(5);
}

void TapKey(WORD vk, WORD modifier = 0) {
    if (modifier) Key(modifier, false);
    Key(vk, false);
    Key(vk, true);
    if (modifier) Key(modifier, true);
}

void TypeText(const std::string& text) {
    for (char c : text) {
        INPUT in[2] = {};
        for (INPUT& i : in) {
            i.type = INPUT_KEYBOARD;
            i.ki.wScan = WORD(static_cast<unsigned char>(c));
            i.ki.dwFlags = KEYEVENTF_UNICODE;
        }
        in[1].ki.dwFlags |= KEYEVENTF_KEYUP;
        SendInput(2, in, sizeof(INPUT));
        Sleep(5);
    }
}

// Clicks on a row of a list view.
void ClickListRow(HWND list, int row) {
    RECT r{};
    r.left = LVIR_LABEL;
    SendMessageA(list, LVM_GETITEMRECT, WPARAM(row), LPARAM(&r));
    POINT p{r.left + 8, (r.top + r.bottom) / 2};
    ClientToScreen(list, &p);
    ClickAt(p);
}

// Runs a person's actions on a thread of their own while the test's thread
// pumps messages until they are done (or the time limit passes).
class TUser {
public:
    explicit TUser(std::function<void()> actions)
        : thread_([this, actions] {
              actions();
              done_ = true;
          }) {}
    ~TUser() {
        if (thread_.joinable()) thread_.join();
    }
    bool Done() const { return done_; }
    bool Wait(unsigned ms, std::source_location where = std::source_location::current()) {
        TWaitingFor waiting("the user's actions to end", where);
        return PumpUntil([this] { return Done(); }, ms);
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Polls cond from the user's thread for up to ms milliseconds.
bool WaitFor(const std::function<bool()>& cond, unsigned ms) {
    for (unsigned waited = 0; waited < ms; waited += 20) {
        if (cond()) return true;
        Sleep(20);
    }
    return cond();
}

int64_t FileSizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return -1;
    return (int64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// Files under dir (recursively) whose names start with prefix.
std::vector<std::string> FilesStartingWith(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> found;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return found;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            auto sub = FilesStartingWith(dir + "\\" + name, prefix);
            found.insert(found.end(), sub.begin(), sub.end());
        } else if (name.rfind(prefix, 0) == 0) {
            found.push_back(dir + "\\" + name);
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return found;
}

// What the folder's files hold together: a download shows there while it runs,
// whatever name it has until it is complete.
int64_t BytesIn(const std::string& dir) {
    int64_t sum = 0;
    for (const std::string& f : FilesStartingWith(dir, ""))
        sum += std::max<int64_t>(FileSizeOf(f), 0);
    return sum;
}

void EmptyFolder(const std::string& dir) {
    ForceDirectories(dir);
    for (const std::string& f : FilesStartingWith(dir, ""))
        RemoveFile(f);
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
    char cacheDir[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_INTERNET_CACHE, nullptr, 0, cacheDir);
    const std::string cache = cacheDir;
    for (const std::string& f : FilesStartingWith(cache, "down"))
        DeleteFileA(f.c_str());
    const std::string binary = RandomBytes(300000, 3);
    WriteWholeFile(remoteRoot + "\\down.bin", binary);
    WriteWholeFile(local + "\\up.bin", binary);
    WriteWholeFile(local + "\\up.txt", "line one\r\nline two\r\n");
    Open();
    EXPECT_NE(window->Caption().find("[connected to 127.0.0.1]"), std::string::npos) << window->Caption();
    EXPECT_EQ(window->vxFTPListView->Column(0).Caption, "Name");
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
    // No second copy of the download in the internet library's cache.
    EXPECT_TRUE(FilesStartingWith(cache, "down").empty()) << FilesStartingWith(cache, "down")[0];
    ExpectFtpWindowDrawn(window->Handle(), std::string("ftp-window-") + GetParam().name + ".png");
    ExpectStatusDrawn(*window, std::string("ftp-window-") + GetParam().name + "-status.png");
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

// One window on one of the test servers as user "quorin", receiving into a
// folder of the test's own.
class FtpSession : public ::testing::Test {
protected:
    // Makes the window for a session with srv (shown by the caller).
    void Make(const TTestServer& srv, const std::string& password = "secret") {
        ASSERT_NE(srv.Port, 0) << "the test server did not start";
        server = srv;
        if (local.empty())
            local =
                ExpandFileName(std::string("local-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ForceDirectories(local);
        window.reset(new TfrmDlgFTP(nullptr));
        window->InitialLocalDir = local;
        window->vxFTP->sServer = "127.0.0.1";
        window->vxFTP->Port = uint16_t(srv.Port);
        window->vxFTP->sUserID = "quorin";
        window->vxFTP->sPassword = password;
    }
    void Open(const TTestServer& srv, const std::string& password = "secret") {
        ASSERT_NO_FATAL_FAILURE(Make(srv, password));
        window->Show();
        if (password != "secret") return;
        ASSERT_TRUE(
            PumpUntil([&] { return window->vxFTP->Connected() && window->vxFTPListView->ItemCount() > 0; }, 10000))
            << window->StatusText();
        PumpFor(50);
        SetForegroundWindow(window->Handle());
    }
    // Opens the window on an empty local folder of the test's own.
    void OpenIn(const std::string& folder, const TTestServer& srv) {
        local = ExpandFileName(folder);
        EmptyFolder(local);
        Open(srv);
    }
    void TearDown() override {
        if (window && window->HandleAllocated()) ScreenshotIfFailed(window->Handle());
        if (window) window->Close();
        window.reset();
    }
    // Goes into a remote directory the way a person does: a double click on its row.
    void EnterRemoteDir(const std::string& name) {
        const int row = RemoteRow(*window, name);
        ASSERT_GE(row, 0) << name;
        TUser user([&] {
            ClickListRow(window->vxFTPListView->Handle(), row);
            RECT r{};
            r.left = LVIR_LABEL;
            SendMessageA(window->vxFTPListView->Handle(), LVM_GETITEMRECT, WPARAM(row), LPARAM(&r));
            POINT p{r.left + 8, (r.top + r.bottom) / 2};
            ClientToScreen(window->vxFTPListView->Handle(), &p);
            SendMouseAt(p, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
            SendMouseAt(p, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        });
        ASSERT_TRUE(user.Wait(5000));
        ASSERT_TRUE(PumpUntil([&] { return RemoteRow(*window, name) < 0; }, 5000)) << "still in the parent directory";
        PumpFor(50);
    }
    // Selects every remote row but "..." : a click on the first file, then Shift+End.
    void SelectAllRemoteFiles() {
        TUser user([&] {
            ClickListRow(window->vxFTPListView->Handle(), 1);
            TapKey(VK_END, VK_SHIFT);
        });
        ASSERT_TRUE(user.Wait(5000));
        PumpFor(50);
    }

    TTestServer server;
    std::string local;
    std::unique_ptr<TfrmDlgFTP> window;
    TExceptionRecorder exceptions;
    TDialogAnswerer answers;
};

// A listing with names that a Unix server holds and Windows must not take as
// they stand: each is refused with a message naming it, nothing lands outside
// the chosen folder, and the ordinary file among them is received.
TEST_F(FtpSession, HostileRemoteNamesAreRefusedAndTheRestIsReceived) {
    ASSERT_NO_FATAL_FAILURE(Open(TestServers().Py));
    const std::string outside = ExtractFilePath(local) + "escaped.txt";
    RemoveFile(outside);
    ASSERT_NO_FATAL_FAILURE(EnterRemoteDir("hostile"));
    const std::vector<std::string> hostile = {"..\\escaped.txt", "NUL.txt", "what?.txt"};
    for (const std::string& name : hostile)
        ASSERT_GE(RemoteRow(*window, name), 0) << name << " is not in the server's listing";
    ASSERT_NO_FATAL_FAILURE(SelectAllRemoteFiles());
    ASSERT_EQ(window->vxFTPListView->SelectedItems().size(), 4u);
    answers.Texts.clear();
    TUser user([&] { ClickWindow(window->btnReceiveFile->Handle()); });
    ASSERT_TRUE(user.Wait(5000));
    ASSERT_TRUE(PumpUntil([&] { return !window->Transferring() && FileExists(local + "\\good.txt"); }, 15000));
    EXPECT_FALSE(FileExists(outside)) << "a remote name wrote outside the chosen folder";
    EXPECT_EQ(ReadWholeFile(local + "\\good.txt"), "good data\n");
    // One message per refused name, and nothing else was written.
    ASSERT_EQ(answers.Texts.size(), hostile.size());
    for (const std::string& name : hostile) {
        const bool named = std::any_of(answers.Texts.begin(), answers.Texts.end(), [&](const std::string& t) {
            return t.find("\"" + name + "\" was not received") != std::string::npos;
        });
        EXPECT_TRUE(named) << name;
    }
    EXPECT_EQ(FilesStartingWith(local, "").size(), 1u);
    RemoveFile(outside);
    EXPECT_EQ(exceptions.Count(), 0u);
}

// Refresh, pressed while a receive of several files runs, must neither free the
// rows the receive works through nor stop it: every file arrives whole.
TEST_F(FtpSession, RefreshDuringAMultiFileReceive) {
    const TTestServers& srv = TestServers();
    std::vector<std::string> data;
    for (int i = 0; i < 3; ++i) {
        data.push_back(RandomBytes(600000, 10 + i));
        WriteWholeFile(srv.Slow.Root + "\\part" + IntToStr(i) + ".bin", data.back());
    }
    ASSERT_NO_FATAL_FAILURE(Open(srv.Slow));
    ASSERT_NO_FATAL_FAILURE(SelectAllRemoteFiles());
    ASSERT_EQ(window->vxFTPListView->SelectedItems().size(), 3u);
    HWND bar = window->ProgressBar->Handle();
    std::string progressText;
    TUser user([&] {
        ClickWindow(window->btnReceiveFile->Handle());
        // Once the first file moves: Refresh, then the list's own Refresh command
        // (right click, then the menu item by its accelerator).
        if (!WaitFor([&] { return IsWindowVisible(bar) != FALSE; }, 10000)) return;
        char text[512] = {};
        GetWindowTextA(window->panelStatus->Handle(), text, sizeof text);
        progressText = text;
        // Meanwhile the server's folder changed: a fresh listing has other rows.
        for (int i = 0; i < 4; ++i)
            WriteWholeFile(srv.Slow.Root + "\\added" + IntToStr(i) + ".bin", "x");
        ClickWindow(window->btnRefreshRemote->Handle());
        SendMouseAt(CentreOf(window->vxFTPListView->Handle()), MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
        Sleep(200);
        TapKey('R');
        TapKey(VK_ESCAPE);
    });
    ASSERT_TRUE(user.Wait(20000));
    ASSERT_TRUE(PumpUntil([&] { return !window->Transferring(); }, 30000));
    ExpectFtpWindowDrawn(window->Handle(), "ftp-window-refresh-during-receive.png");
    // The progress text shows whole, left of the percentage and the bar.
    EXPECT_NE(progressText.find(" Receiving file "), std::string::npos) << progressText;
    EXPECT_NE(progressText.find(" of 600000 bytes)"), std::string::npos) << progressText;
    {
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, window->panelStatus->Font.Handle());
        SIZE sz{};
        GetTextExtentPoint32A(dc, progressText.c_str(), int(progressText.size()), &sz);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        EXPECT_LE(sz.cx + 4, window->lblPctComplete->Left()) << progressText;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ReadWholeFile(local + "\\part" + IntToStr(i) + ".bin") == data[i]) << "part" << i;
    EXPECT_TRUE(FilesStartingWith(local, "added").empty()) << "a file that was not selected was received";
    EXPECT_EQ(exceptions.Count(), 0u);
    // After the transfer the list can be refreshed again.
    EXPECT_TRUE(window->btnRefreshRemote->Enabled());
}

// A server whose disk is full refuses the upload in its final reply: an error
// with the server's text, never "sent successfully"; the status bar is restored.
TEST_F(FtpSession, UploadRejectedByAServerWithAFullDisk) {
    const TTestServers& srv = TestServers();
    if (!srv.Full.Port) GTEST_SKIP() << "no server with a full disk: " << srv.FullFailure;
    local = ExpandFileName("local-full");
    ForceDirectories(local);
    // One small enough to be taken whole before the server fails to store it (only
    // the final reply tells), one that the server breaks off.
    const std::vector<std::string> names = {"small.bin", "big.bin"};
    WriteWholeFile(local + "\\small.bin", RandomBytes(5000, 4));
    WriteWholeFile(local + "\\big.bin", RandomBytes(400000, 5));
    ASSERT_NO_FATAL_FAILURE(Open(srv.Full));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        int row = -1;
        ASSERT_TRUE(PumpUntil([&] { return (row = LocalRow(*window, name)) >= 0; }));
        TUser select([&] {
            ClickWindow(window->btnRefreshLocal->Handle());
            Sleep(GetDoubleClickTime() + 50);
            ClickListRow(window->vxFileListViewLocal->Handle(), row);
        });
        ASSERT_TRUE(select.Wait(5000));
        ASSERT_TRUE(PumpUntil([&] { return window->vxFileListViewLocal->SelectedItems().size() == 1; }, 2000));
        TUser user([&] { ClickWindow(window->btnSendFile->Handle()); });
        ASSERT_TRUE(user.Wait(5000));
        ASSERT_TRUE(PumpUntil(
            [&] { return !window->Transferring() && window->StatusText().find(" Sending") == std::string::npos; },
            40000))
            << window->StatusText();
        const std::string status = window->StatusText();
        EXPECT_EQ(status.find("sent successfully"), std::string::npos) << status;
        EXPECT_EQ(status.rfind(" Error sending file " + name + ": The server answered: 4", 0), 0u) << status;
        EXPECT_FALSE(window->ProgressBar->Visible());
        EXPECT_FALSE(window->lblPctComplete->Visible());
        EXPECT_TRUE(window->btnClose->Visible());
        EXPECT_FALSE(window->btnCancelTransfer->Visible());
    }
    ExpectStatusDrawn(*window, "ftp-window-upload-rejected.png");
    EXPECT_EQ(exceptions.Count(), 0u);
}

// A server that never stops sending: Cancel stops the receive at its next block,
// the partial file goes, and the user is told; closing the window does the same.
TEST_F(FtpSession, EndlessDownloadStopsOnCancelAndOnClose) {
    const TTestServers& srv = TestServers();
    ASSERT_NO_FATAL_FAILURE(Open(srv.Endless, "secret"));
    EmptyFolder(local);
    char cacheDir[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_INTERNET_CACHE, nullptr, 0, cacheDir);
    const std::string cache = cacheDir;
    // The cache is the prefix's, kept from run to run: what an earlier run left there
    // goes first, so that what is found afterwards is this run's.
    for (const std::string& old : FilesStartingWith(cache, "endless"))
        DeleteFileA(old.c_str());
    ASSERT_TRUE(FilesStartingWith(cache, "endless").empty()) << "an earlier copy in the cache could not be removed";
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "closing the window" : "Cancel");
        ASSERT_GE(RemoteRow(*window, "endless.bin"), 0);
        answers.Texts.clear();
        bool sawCancel = false;
        const int row = RemoteRow(*window, "endless.bin");
        TUser user([&] {
            ClickListRow(window->vxFTPListView->Handle(), row);
            ClickWindow(window->btnReceiveFile->Handle());
            if (!WaitFor([&] { return BytesIn(local) > 3 * 1024 * 1024; }, 20000)) return;
            sawCancel = IsWindowVisible(window->btnCancelTransfer->Handle()) != FALSE;
            if (byClose) {
                SetForegroundWindow(window->Handle());
                TapKey(VK_F4, VK_MENU);
            } else {
                ClickWindow(window->btnCancelTransfer->Handle());
            }
        });
        ASSERT_TRUE(user.Wait(30000));
        ASSERT_TRUE(PumpUntil([&] { return !window->Transferring(); }, 30000)) << "the transfer did not stop";
        EXPECT_TRUE(sawCancel) << "no Cancel control during the transfer";
        EXPECT_TRUE(FilesStartingWith(local, "").empty())
            << "the partial file stayed: " << FilesStartingWith(local, "")[0] << ", " << BytesIn(local) << " bytes";
        EXPECT_TRUE(FilesStartingWith(cache, "endless").empty()) << "a copy stayed in the library's cache";
        EXPECT_TRUE(window->vxFTP->TransferCancelled());
        if (byClose) {
            EXPECT_FALSE(window->Visible());
            EXPECT_TRUE(answers.Texts.empty());
        } else {
            ASSERT_EQ(answers.Texts.size(), 1u);
            EXPECT_EQ(answers.Texts[0].rfind("The transfer was cancelled.", 0), 0u) << answers.Texts[0];
            EXPECT_NE(window->StatusText().find("Cancelled; the partial file was removed."), std::string::npos)
                << window->StatusText();
            EXPECT_TRUE(window->btnClose->Visible());
            EXPECT_FALSE(window->btnCancelTransfer->Visible());
            ExpectStatusDrawn(*window, "ftp-window-transfer-cancelled.png");
            // Whatever became of the session, the window is connected again.
            EXPECT_TRUE(window->vxFTP->Connected());
        }
    }
    EXPECT_EQ(exceptions.Count(), 0u);
}

// A file that grew on the server after it was listed arrives whole, as a success,
// and the local list shows it.
TEST_F(FtpSession, FileThatGrewAfterTheListingIsASuccess) {
    const TTestServers& srv = TestServers();
    WriteWholeFile(srv.Py.Root + "\\grew.bin", std::string(5000, 'a'));
    ASSERT_NO_FATAL_FAILURE(Open(srv.Py));
    const int row = RemoteRow(*window, "grew.bin");
    ASSERT_GE(row, 0);
    const std::string grown = RandomBytes(12000, 8);
    WriteWholeFile(srv.Py.Root + "\\grew.bin", grown);
    TUser user([&] {
        ClickListRow(window->vxFTPListView->Handle(), row);
        ClickWindow(window->btnReceiveFile->Handle());
    });
    ASSERT_TRUE(user.Wait(5000));
    ASSERT_TRUE(PumpUntil([&] { return !window->Transferring() && FileExists(local + "\\grew.bin"); }, 10000));
    EXPECT_TRUE(ReadWholeFile(local + "\\grew.bin") == grown);
    EXPECT_EQ(window->StatusText(), " " + local + "\\grew.bin (12000 bytes) received successfully.");
    EXPECT_TRUE(PumpUntil([&] { return LocalRow(*window, "grew.bin") >= 0; }, 3000));
}

// The files of a folder, without its sub-folders' contents: what the user sees.
std::vector<std::string> FolderFiles(const std::string& dir) {
    std::vector<std::string> names;
    for (const std::string& f : FilesStartingWith(dir, ""))
        names.push_back(ExtractFileName(f));
    std::sort(names.begin(), names.end());
    return names;
}

// A download onto a file the user has: the original stays until the new file has
// arrived whole and the server confirmed it; Cancel and a broken transfer leave it
// as it was, and nothing else is left in the folder.
TEST_F(FtpSession, DownloadOverAUsersFileKeepsTheOriginalUntilConfirmed) {
    const TTestServers& srv = TestServers();
    RemoveFile(srv.Scripted.Root + "\\held.bin.release");
    local = ExpandFileName("local-users-files");
    EmptyFolder(local);
    const std::string original = "the user's own document";
    const std::vector<std::string> names = {"held.bin", "report.doc", "whole.bin"};
    for (const std::string& name : names)
        WriteWholeFile(local + "\\" + name, original);
    ASSERT_NO_FATAL_FAILURE(Open(srv.Scripted));
    struct Case {
        const char* name;
        bool cancel, replaced;
        const char* said;  // in the one box shown; nullptr: no box
    } cases[] = {
        {"held.bin", true, false, "The transfer was cancelled."},
        {"report.doc", false, false, "The server answered: 426 "},
        {"whole.bin", false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.Texts.clear();
        const int row = RemoteRow(*window, c.name);
        ASSERT_GE(row, 0);
        TUser user([&] {
            ClickListRow(window->vxFTPListView->Handle(), row);
            ClickWindow(window->btnReceiveFile->Handle());
            if (!c.cancel) return;
            if (!WaitFor([&] { return IsWindowVisible(window->ProgressBar->Handle()) != FALSE; }, 10000)) return;
            ClickWindow(window->btnCancelTransfer->Handle());
        });
        ASSERT_TRUE(user.Wait(20000));
        ASSERT_TRUE(PumpUntil([&] { return !window->Transferring(); }, 30000)) << "the transfer did not end";
        const std::string now = ReadWholeFile(local + "\\" + c.name);
        if (c.replaced)
            EXPECT_TRUE(now == ScriptedData(200000, 6)) << now.size() << " bytes";
        else
            EXPECT_TRUE(now == original) << "the user's file now has " << now.size() << " bytes";
        EXPECT_EQ(FolderFiles(local), names);
        if (c.said) {
            ASSERT_EQ(answers.Texts.size(), 1u) << window->StatusText();
            EXPECT_NE(answers.Texts[0].find(c.said), std::string::npos) << answers.Texts[0];
        } else {
            EXPECT_TRUE(answers.Texts.empty()) << answers.Texts[0];
        }
    }
    EXPECT_EQ(exceptions.Count(), 0u);
}

// ASCII mode: a transfer the server breaks off (426 after half the file) and a
// local disk that fills up are failures with their reason, and leave no file.
TEST_F(FtpSession, AsciiReceiveReportsABrokenTransferAndAFullDisk) {
    const TTestServers& srv = TestServers();
    if (srv.LocalFull.empty()) GTEST_SKIP() << "no small disk for the local folder (mounting needs root)";
    struct Case {
        std::string folder;
        const char* name;
        const char* said;
    } cases[] = {
        {ExpandFileName("local-ascii"), "notes.txt", "The server answered: 426 "},
        {srv.LocalFull, "big.txt", "Is the disk full?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        local = c.folder;
        EmptyFolder(local);
        ASSERT_NO_FATAL_FAILURE(Open(srv.Scripted));
        answers.Texts.clear();
        const int row = RemoteRow(*window, c.name);
        ASSERT_GE(row, 0);
        TUser user([&] {
            ClickWindow(window->cbASCII->Handle());
            ClickListRow(window->vxFTPListView->Handle(), row);
            ClickWindow(window->btnReceiveFile->Handle());
        });
        ASSERT_TRUE(user.Wait(20000));
        ASSERT_TRUE(PumpUntil([&] { return !window->Transferring(); }, 30000)) << "the transfer did not end";
        EXPECT_FALSE(window->vxFTP->BinaryMode);
        const std::string status = window->StatusText();
        EXPECT_EQ(status.find("successfully"), std::string::npos) << status;
        ASSERT_EQ(answers.Texts.size(), 1u) << status;
        EXPECT_NE(answers.Texts[0].find("\"" + std::string(c.name) + "\" was not received"), std::string::npos)
            << answers.Texts[0];
        EXPECT_NE(answers.Texts[0].find(c.said), std::string::npos) << answers.Texts[0];
        EXPECT_TRUE(FolderFiles(local).empty()) << FolderFiles(local)[0];
        window->Close();
    }
    EXPECT_EQ(exceptions.Count(), 0u);
}

// One receive of several files: a name the server refuses (550), a name too long
// for a local path, and two names that differ only in case are each reported, the
// second of the pair naming both; the others arrive.
TEST_F(FtpSession, RefusedAndCollidingNamesAreReportedAndTheRestIsReceived) {
    const TTestServers& srv = TestServers();
    ASSERT_NO_FATAL_FAILURE(OpenIn("local-refused", srv.Names));
    // The listing brings the long name cut to what a find record holds (259
    // characters): still too long for a file in any folder.
    std::string longName;
    for (const std::string& caption : RemoteCaptions(*window))
        if (caption.rfind("LLLLLLLLLL", 0) == 0) longName = caption;
    ASSERT_GT(longName.size(), 200u);
    ASSERT_NO_FATAL_FAILURE(SelectAllRemoteFiles());
    ASSERT_EQ(window->vxFTPListView->SelectedItems().size(), 5u);
    answers.Texts.clear();
    TUser user([&] { ClickWindow(window->btnReceiveFile->Handle()); });
    ASSERT_TRUE(user.Wait(20000));
    ASSERT_TRUE(PumpUntil([&] { return !window->Transferring() && FileExists(local + "\\whole.bin"); }, 30000))
        << window->StatusText();
    EXPECT_TRUE(ReadWholeFile(local + "\\whole.bin") == ScriptedData(200000, 6));
    std::string all;
    for (const std::string& t : answers.Texts)
        all += t + "\n";
    const std::vector<std::string> got = FolderFiles(local);
    ASSERT_EQ(got.size(), 2u) << all;
    EXPECT_TRUE(got[0] == "README" || got[0] == "readme") << got[0];
    EXPECT_TRUE(ReadWholeFile(local + "\\" + got[0]) ==
                (got[0] == "README" ? ScriptedData(3000, 7) : ScriptedData(4000, 8)));
    const std::string other = got[0] == "README" ? "readme" : "README";
    auto said = [&](const std::vector<std::string>& parts) {
        return std::any_of(answers.Texts.begin(), answers.Texts.end(), [&](const std::string& t) {
            return std::all_of(parts.begin(), parts.end(),
                               [&](const std::string& p) { return t.find(p) != std::string::npos; });
        });
    };
    EXPECT_EQ(answers.Texts.size(), 3u) << all;
    EXPECT_TRUE(said({"\"secret.txt\" was not received", "The server answered: 550 "})) << all;
    EXPECT_TRUE(said({"\"" + longName + "\" was not received", "too long"})) << all;
    EXPECT_TRUE(said({"\"" + other + "\" was not received", "\"" + got[0] + "\""})) << all;
    EXPECT_EQ(exceptions.Count(), 0u);
}

// Past the listed size, or with a listed size of 0, the count of bytes received
// goes on while the file arrives.
TEST_F(FtpSession, ProgressCountsPastTheListedSize) {
    const TTestServers& srv = TestServers();
    ASSERT_NO_FATAL_FAILURE(OpenIn("local-progress", srv.Scripted));
    struct Case {
        const char* name;
        int seed;
    } cases[] = {{"zero.bin", 4}, {"grows.bin", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string release = srv.Scripted.Root + "\\" + c.name + ".release";
        RemoveFile(release);
        const int row = RemoteRow(*window, c.name);
        ASSERT_GE(row, 0);
        std::string seen;
        bool counted = false;
        TUser user([&] {
            ClickListRow(window->vxFTPListView->Handle(), row);
            ClickWindow(window->btnReceiveFile->Handle());
            // The server holds the rest back after 256 KB until it is let go.
            counted = WaitFor(
                [&] {
                    char text[512] = {};
                    GetWindowTextA(window->panelStatus->Handle(), text, sizeof text);
                    const std::string now = text;
                    const size_t open = now.rfind("... (");
                    if (open == std::string::npos) return false;
                    seen = now;
                    return atoll(now.c_str() + open + 5) >= 300000;
                },
                20000);
            WriteWholeFile(release, "");
        });
        ASSERT_TRUE(user.Wait(30000));
        EXPECT_TRUE(counted) << "the count stopped at: " << seen;
        ASSERT_TRUE(PumpUntil([&] { return !window->Transferring(); }, 30000)) << "the transfer did not end";
        EXPECT_TRUE(ReadWholeFile(local + "\\" + c.name) == ScriptedData(600000, c.seed));
        EXPECT_NE(window->StatusText().find("(600000 bytes) received successfully."), std::string::npos)
            << window->StatusText();
    }
    EXPECT_EQ(exceptions.Count(), 0u);
}

// The server closes the control connection: Refresh says the connection is lost,
// the window shows no session and offers Connect, which opens a new one.
TEST_F(FtpSession, LostConnectionIsReportedAndConnectOffered) {
    const TTestServers& srv = TestServers();
    const std::string hangup = srv.Scripted.Root + "\\scripted.hangup";
    RemoveFile(hangup);
    ASSERT_NO_FATAL_FAILURE(Open(srv.Scripted));
    ASSERT_NE(window->Caption().find("[connected to"), std::string::npos);
    WriteWholeFile(hangup, "");
    PumpFor(1000);  // the server closes every session within 0.2 s
    answers.Texts.clear();
    TUser user([&] { ClickWindow(window->btnRefreshRemote->Handle()); });
    ASSERT_TRUE(user.Wait(10000));
    PumpUntil([&] { return !answers.Texts.empty(); }, 10000);
    RemoveFile(hangup);
    ExpectStatusDrawn(*window, "ftp-window-connection-lost.png");
    ASSERT_EQ(answers.Texts.size(), 1u) << window->StatusText();
    EXPECT_EQ(answers.Texts[0].rfind("The connection to the FTP site was lost.", 0), 0u) << answers.Texts[0];
    EXPECT_FALSE(window->vxFTP->Connected());
    EXPECT_EQ(window->Caption().find("[connected to"), std::string::npos) << window->Caption();
    for (TButton* b : {window->btnChDirRemote, window->btnRefreshRemote, window->btnSendFile, window->btnReceiveFile})
        EXPECT_FALSE(IsWindowEnabled(b->Handle())) << b->Caption();
    ASSERT_TRUE(IsWindowVisible(window->btnConnectRemote->Handle()));
    TUser reconnect([&] { ClickWindow(window->btnConnectRemote->Handle()); });
    ASSERT_TRUE(reconnect.Wait(10000));
    EXPECT_TRUE(PumpUntil([&] { return window->vxFTP->Connected() && RemoteRow(*window, "whole.bin") >= 0; }, 10000));
    EXPECT_NE(window->Caption().find("[connected to 127.0.0.1]"), std::string::npos) << window->Caption();
    EXPECT_EQ(exceptions.Count(), 0u);
}

// A refused change of directory and a refused upload: each box shows the server's
// reply to the command that failed, and the status bar is restored.
TEST_F(FtpSession, RefusedCommandsShowTheServersReplyToThem) {
    const TTestServers& srv = TestServers();
    local = ExpandFileName("local-refused-commands");
    EmptyFolder(local);
    WriteWholeFile(local + "\\up.txt", "some text\r\n");
    ASSERT_NO_FATAL_FAILURE(Open(srv.Scripted));
    answers.Texts.clear();
    TUser chdir([&] {
        ClickWindow(window->btnChDirRemote->Handle());
        if (!WaitFor([&] { return FindWindowA("TfrmGetString", nullptr) != nullptr; }, 5000)) return;
        Sleep(100);
        TypeText("nowhere");
        TapKey(VK_RETURN);
    });
    ASSERT_TRUE(chdir.Wait(10000));
    ASSERT_TRUE(PumpUntil([&] { return !answers.Texts.empty(); }, 10000));
    EXPECT_EQ(answers.Texts[0],
              "Unable to change to directory \"nowhere\"\rThe server answered: 550 nowhere: No such directory.");
    EXPECT_EQ(window->vxFTP->sCurrDir(), "/");

    answers.Texts.clear();
    int row = -1;
    ASSERT_TRUE(PumpUntil([&] { return (row = LocalRow(*window, "up.txt")) >= 0; }));
    TUser send([&] {
        Sleep(GetDoubleClickTime() + 50);
        ClickListRow(window->vxFileListViewLocal->Handle(), row);
        ClickWindow(window->btnSendFile->Handle());
    });
    ASSERT_TRUE(send.Wait(10000));
    ASSERT_TRUE(PumpUntil([&] { return !answers.Texts.empty() && !window->Transferring(); }, 10000));
    EXPECT_EQ(answers.Texts[0],
              "Access denied from remote host.\rThe server answered: 553 up.txt: Could not create file.");
    const std::string status = window->StatusText();
    EXPECT_EQ(status.find("Sending file"), std::string::npos) << status;
    EXPECT_NE(status.find("553 up.txt: Could not create file."), std::string::npos) << status;
    EXPECT_TRUE(window->btnClose->Visible());
    EXPECT_FALSE(window->btnCancelTransfer->Visible());
    EXPECT_EQ(exceptions.Count(), 0u);
}

// Cancel in the first of two files received: the box names the file left out.
// Cancel of a send: the box says the server may keep a part of the file.
TEST_F(FtpSession, CancelBoxesNameWhatWasLeft) {
    const TTestServers& srv = TestServers();
    for (const char* name : {"first.bin", "second.bin"})
        RemoveFile(srv.Held2.Root + "\\" + name + ".release");
    ASSERT_NO_FATAL_FAILURE(OpenIn("local-cancel-boxes", srv.Held2));
    ASSERT_NO_FATAL_FAILURE(SelectAllRemoteFiles());
    ASSERT_EQ(window->vxFTPListView->SelectedItems().size(), 2u);
    const std::vector<std::string> both = {"first.bin", "second.bin"};
    auto cancelWhenMoving = [&](HWND button) {
        return [&, button] {
            ClickWindow(button);
            if (!WaitFor([&] { return IsWindowVisible(window->ProgressBar->Handle()) != FALSE; }, 15000)) return;
            ClickWindow(window->btnCancelTransfer->Handle());
        };
    };
    answers.Texts.clear();
    {
        TUser user(cancelWhenMoving(window->btnReceiveFile->Handle()));
        ASSERT_TRUE(user.Wait(30000));
    }
    ASSERT_TRUE(PumpUntil([&] { return !window->Transferring(); }, 30000));
    ASSERT_EQ(answers.Texts.size(), 1u);
    const std::string& received = answers.Texts[0];
    EXPECT_EQ(received.rfind("The transfer was cancelled. Cancelled; the partial file was removed.", 0), 0u)
        << received;
    EXPECT_NE(received.find("\rNot received: \""), std::string::npos) << received;
    EXPECT_TRUE(
        std::count_if(both.begin(), both.end(),
                      [&](const std::string& n) { return received.find("\"" + n + "\"") != std::string::npos; }) == 1)
        << received;
    EXPECT_TRUE(FolderFiles(local).empty());

    // Sending to a server that takes 256 KB a second (the local list selects one file).
    ASSERT_NO_FATAL_FAILURE(Open(srv.Slow));
    RemoveFile(srv.Slow.Root + "\\up.bin");
    WriteWholeFile(local + "\\up.bin", RandomBytes(16000000, 30));  // more than the sockets buffer
    int row = -1;
    ASSERT_TRUE(PumpUntil([&] { return (row = LocalRow(*window, "up.bin")) >= 0; }));
    TUser select([&] {
        Sleep(GetDoubleClickTime() + 50);
        ClickListRow(window->vxFileListViewLocal->Handle(), row);
    });
    ASSERT_TRUE(select.Wait(10000));
    ASSERT_TRUE(PumpUntil([&] { return window->vxFileListViewLocal->SelectedItems().size() == 1; }, 3000));
    answers.Texts.clear();
    {
        TUser user(cancelWhenMoving(window->btnSendFile->Handle()));
        ASSERT_TRUE(user.Wait(30000));
    }
    ASSERT_TRUE(PumpUntil([&] { return !window->Transferring(); }, 30000));
    ASSERT_EQ(answers.Texts.size(), 1u);
    // (When the server did not confirm the break in time, the box adds that its
    // session went: the window then connected again.)
    EXPECT_EQ(answers.Texts[0].rfind(
                  "The transfer was cancelled. Cancelled; the server may keep the part of \"up.bin\" it received.", 0),
              0u)
        << answers.Texts[0];
    EXPECT_TRUE(window->vxFTP->Connected());
    EXPECT_EQ(exceptions.Count(), 0u);
}

// Another local folder chosen in the tree with the keyboard: the label above it
// names the folder after its "Local Dir: " prefix, as it did at the start.
TEST_F(FtpSession, LocalDirLabelKeepsItsPrefix) {
    local = ExpandFileName("local-label");
    ForceDirectories(local + "\\inner");
    ASSERT_NO_FATAL_FAILURE(Open(TestServers().Scripted));
    EXPECT_EQ(window->labelCurrLocalDir->Caption(), "Local Dir: " + local);
    TUser user([&] {
        ClickWindow(window->vxFileTreeLocal->Handle());
        TapKey(VK_HOME);
        Sleep(300);
        TapKey(VK_DOWN);
    });
    ASSERT_TRUE(user.Wait(10000));
    ASSERT_TRUE(PumpUntil([&] { return window->vxFileTreeLocal->SelectedPath() != local; }, 5000));
    PumpFor(100);
    EXPECT_EQ(window->labelCurrLocalDir->Caption(), "Local Dir: " + window->vxFileTreeLocal->SelectedPath());
}

// A server that stops sending after 1000 bytes, and one that answers RETR but
// never opens the data connection: the window answers all the while, and Cancel
// ends the receive at once, leaving no file; the session, which the server keeps
// waiting, is opened again.
TEST_F(FtpSession, StalledReceiveAnswersAndEndsOnCancel) {
    const TTestServers& srv = TestServers();
    for (const char* name : {"stall.bin", "nodata.bin"}) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(OpenIn("local-stalled", srv.Scripted));
        const int row = RemoteRow(*window, name);
        ASSERT_GE(row, 0);
        answers.Texts.clear();
        bool answered = false;
        DWORD cancelledAt = 0;
        TUser user([&] {
            ClickListRow(window->vxFTPListView->Handle(), row);
            ClickWindow(window->btnReceiveFile->Handle());
            if (!WaitFor([&] { return IsWindowVisible(window->btnCancelTransfer->Handle()) != FALSE; }, 10000)) return;
            Sleep(1500);  // the server is silent by now
            DWORD_PTR r = 0;
            answered = SendMessageTimeoutA(window->Handle(), WM_NULL, 0, 0, SMTO_BLOCK, 2000, &r) != 0;
            cancelledAt = GetTickCount();
            ClickWindow(window->btnCancelTransfer->Handle());
        });
        ASSERT_TRUE(user.Wait(60000));
        // A wide limit: the server holds on for 120 s.
        ASSERT_TRUE(PumpUntil([&] { return !window->Transferring(); }, 60000)) << "the receive did not end";
        const DWORD took = GetTickCount() - cancelledAt;
        EXPECT_TRUE(answered) << "the window did not answer during the receive";
        EXPECT_LT(took, 20000u) << "the receive ended " << took << " ms after Cancel";
        EXPECT_TRUE(FolderFiles(local).empty()) << FolderFiles(local)[0];
        ASSERT_EQ(answers.Texts.size(), 1u);
        EXPECT_EQ(answers.Texts[0].rfind("The transfer was cancelled.", 0), 0u) << answers.Texts[0];
        EXPECT_TRUE(window->vxFTP->Connected()) << "the session did not go on";
    }
    EXPECT_EQ(exceptions.Count(), 0u);
}

// Asks the window from another thread whether it answers (within 2 s).
bool Answers(HWND wnd) {
    DWORD_PTR r = 0;
    return SendMessageTimeoutA(wnd, WM_NULL, 0, 0, SMTO_BLOCK, 2000, &r) != 0;
}

// The window waits for the server, from Show (or from a click on Connect when
// viaConnect): it answers meanwhile, with Cancel in place of Close; Cancel, or
// closing the window when close, ends the wait (within a wide limit: the servers
// hold on for 120 s and more) and cleans up as a cancel does: no box, no
// session, Connect offered.
void ExpectWaitEnds(TfrmDlgFTP& window, const TDialogAnswerer& answers, bool close, bool viaConnect,
                    const std::string& shot) {
    bool answered = false, cancelShown = false;
    DWORD stoppedAt = 0;
    // The handles are made here, on the window's thread: the user's thread only
    // uses them (asking for one there first would make it on that thread).
    const HWND form = window.Handle(), connect = window.btnConnectRemote->Handle(),
               cancel = window.btnCancelTransfer->Handle();
    TUser user([&] {
        if (viaConnect) ClickWindow(connect);
        cancelShown = WaitFor([&] { return IsWindowVisible(cancel) != FALSE; }, 10000);
        Sleep(1000);
        answered = Answers(form);
        stoppedAt = GetTickCount();
        if (close) {
            // The caption's close box.
            RECT r{};
            GetWindowRect(form, &r);
            const int frame = GetSystemMetrics(SM_CXSIZEFRAME), size = GetSystemMetrics(SM_CXSIZE);
            ClickAt({r.right - frame - size / 2 - 1,
                     r.top + GetSystemMetrics(SM_CYSIZEFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2});
        } else {
            ClickWindow(cancel);
        }
    });
    if (!viaConnect) {
        // The window connects once it is first activated.
        window.Show();
        SetForegroundWindow(window.Handle());
    }
    ASSERT_TRUE(user.Wait(60000));
    ASSERT_TRUE(PumpUntil([&] { return !window.vxFTP->Busy(); }, 60000)) << "the wait did not end";
    const DWORD took = GetTickCount() - stoppedAt;
    EXPECT_TRUE(cancelShown) << "no Cancel during the wait";
    EXPECT_TRUE(answered) << "the window did not answer during the wait";
    EXPECT_LT(took, 10000u) << "the wait ended " << took << " ms after " << (close ? "closing" : "Cancel");
    PumpFor(100);
    EXPECT_TRUE(answers.Texts.empty()) << answers.Texts[0];
    if (close) {
        EXPECT_FALSE(IsWindowVisible(window.Handle()));
        return;
    }
    EXPECT_NE(window.StatusText().find("cancelled"), std::string::npos) << window.StatusText();
    EXPECT_FALSE(window.vxFTP->Connected());
    EXPECT_TRUE(IsWindowVisible(window.btnConnectRemote->Handle()));
    EXPECT_TRUE(IsWindowEnabled(window.btnConnectRemote->Handle()));
    EXPECT_TRUE(IsWindowVisible(window.btnClose->Handle()));
    EXPECT_FALSE(IsWindowVisible(window.btnCancelTransfer->Handle()));
    ExpectStatusDrawn(window, shot);
}

// A listing that never ends, as the window opens and again after Connect.
TEST_F(FtpSession, EndlessListingAnswersAndEndsOnCancelAndOnClose) {
    ASSERT_NO_FATAL_FAILURE(Make(TestServers().EndlessList));
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "cancel");
        answers.Texts.clear();
        ExpectWaitEnds(*window, answers, close, close, "ftp-window-listing-cancelled.png");
    }
    EXPECT_EQ(exceptions.Count(), 0u);
}

// The connection and login as the window opens, against a server that never
// answers USER and one whose greeting is 1 MB long.
TEST_F(FtpSession, SilentLoginAndHugeGreetingAnswerAndEndOnCancelAndOnClose) {
    const TTestServers& srv = TestServers();
    for (const TTestServer* server : {&srv.Silent, &srv.BigWelcome})
        for (const bool close : {false, true}) {
            SCOPED_TRACE(std::string(server == &srv.Silent ? "silent" : "big greeting") +
                         (close ? ", close" : ", cancel"));
            ASSERT_NO_FATAL_FAILURE(Make(*server));
            answers.Texts.clear();
            ExpectWaitEnds(*window, answers, close, false, "ftp-window-connect-cancelled.png");
            if (!close) {
                EXPECT_EQ(window->StatusText(),
                          " Connecting to 127.0.0.1 cancelled. The server did not answer in "
                          "time: its connection was closed.");
            }
        }
    EXPECT_EQ(exceptions.Count(), 0u);
}

// A server that never answers CWD or DELE: ChDir and Delete wait with the
// window answering and Cancel shown; Cancel ends them, and Connect is offered.
TEST_F(FtpSession, SilentChDirAndDeleteAnswerAndEndOnCancel) {
    for (const bool chdir : {true, false}) {
        SCOPED_TRACE(chdir ? "ChDir" : "Delete");
        ASSERT_NO_FATAL_FAILURE(Open(TestServers().MuteCmd));
        const int row = RemoteRow(*window, "keep.txt");
        ASSERT_GE(row, 0);
        answers.Texts.clear();
        const HWND form = window->Handle(), list = window->vxFTPListView->Handle(),
                   command = (chdir ? window->btnChDirRemote : window->btnDelRemote)->Handle(),
                   cancel = window->btnCancelTransfer->Handle();
        bool answered = false, cancelShown = false;
        DWORD cancelledAt = 0;
        TUser user([&] {
            if (chdir) {
                ClickWindow(command);
                if (!WaitFor([&] { return FindWindowA("TfrmGetString", nullptr) != nullptr; }, 5000)) return;
                Sleep(100);
                TypeText("sub");
                TapKey(VK_RETURN);
            } else {
                ClickListRow(list, row);
                ClickWindow(command);
            }
            cancelShown = WaitFor([&] { return IsWindowVisible(cancel) != FALSE; }, 10000);
            Sleep(1000);
            answered = Answers(form);
            cancelledAt = GetTickCount();
            ClickWindow(cancel);
        });
        ASSERT_TRUE(user.Wait(60000));
        // A wide limit: the server never answers.
        ASSERT_TRUE(PumpUntil([&] { return !window->vxFTP->Busy(); }, 60000)) << "the wait did not end";
        const DWORD took = GetTickCount() - cancelledAt;
        PumpFor(100);
        EXPECT_TRUE(cancelShown) << "no Cancel during the wait";
        EXPECT_TRUE(answered) << "the window did not answer during the wait";
        EXPECT_LT(took, 10000u) << "the wait ended " << took << " ms after Cancel";
        EXPECT_TRUE(answers.Texts.empty()) << answers.Texts[0];
        EXPECT_NE(window->StatusText().find("cancelled"), std::string::npos) << window->StatusText();
        EXPECT_FALSE(window->vxFTP->Connected());
        EXPECT_TRUE(IsWindowVisible(window->btnConnectRemote->Handle()));
        EXPECT_TRUE(IsWindowEnabled(window->btnConnectRemote->Handle()));
    }
    EXPECT_EQ(exceptions.Count(), 0u);
}

// A server that takes an upload's data connection and then reads nothing: the
// window answers all the while, and Cancel ends the send at once; the session,
// which the server keeps waiting, is opened again.
TEST_F(FtpSession, StalledSendAnswersAndEndsOnCancel) {
    ASSERT_NO_FATAL_FAILURE(OpenIn("local-stalled-send", TestServers().Scripted));
    WriteWholeFile(local + "\\stall.up", RandomBytes(16000000, 31));  // more than the sockets take
    window->btnRefreshLocalClick(nullptr);
    int row = -1;
    ASSERT_TRUE(PumpUntil([&] { return (row = LocalRow(*window, "stall.up")) >= 0; }));
    const HWND form = window->Handle(), list = window->vxFileListViewLocal->Handle(),
               send = window->btnSendFile->Handle(), cancel = window->btnCancelTransfer->Handle();
    answers.Texts.clear();
    bool answered = false;
    DWORD cancelledAt = 0;
    TUser user([&] {
        Sleep(GetDoubleClickTime() + 50);
        ClickListRow(list, row);
        ClickWindow(send);
        if (!WaitFor([&] { return IsWindowVisible(cancel) != FALSE; }, 10000)) return;
        Sleep(3000);  // the sockets are full by now
        answered = Answers(form);
        cancelledAt = GetTickCount();
        ClickWindow(cancel);
    });
    ASSERT_TRUE(user.Wait(60000));
    // A wide limit: the server holds on for 120 s.
    ASSERT_TRUE(PumpUntil([&] { return !window->Transferring() && !window->vxFTP->Busy(); }, 60000))
        << "the send did not end";
    const DWORD took = GetTickCount() - cancelledAt;
    EXPECT_TRUE(answered) << "the window did not answer during the send";
    EXPECT_LT(took, 20000u) << "the send ended " << took << " ms after Cancel";
    ASSERT_EQ(answers.Texts.size(), 1u) << window->StatusText();
    EXPECT_EQ(
        answers.Texts[0].rfind(
            "The transfer was cancelled. Cancelled; the server may keep the part of \"stall.up\" it received.", 0),
        0u)
        << answers.Texts[0];
    EXPECT_TRUE(window->vxFTP->Connected()) << "the session did not go on";
    EXPECT_EQ(exceptions.Count(), 0u);
}

// A server that falls silent: the wait ends by itself once the component's limit
// passes (a minute; 3 s here), a box says so, and Connect is offered. At the
// login, and in a receive that stalls after 1000 bytes.
TEST_F(FtpSession, SilentServerIsGivenUpAfterTheLimitAndTheBoxSaysSo) {
    const TTestServers& srv = TestServers();
    for (const bool login : {true, false}) {
        SCOPED_TRACE(login ? "login" : "receive");
        if (login) {
            ASSERT_NO_FATAL_FAILURE(Make(srv.Silent));
            window->vxFTP->NoAnswerLimitMs = 3000;
            answers.Texts.clear();
            window->Show();
            SetForegroundWindow(window->Handle());
        } else {
            ASSERT_NO_FATAL_FAILURE(OpenIn("local-silent", srv.Scripted));
            window->vxFTP->NoAnswerLimitMs = 3000;
            answers.Texts.clear();
            const int row = RemoteRow(*window, "stall.bin");
            ASSERT_GE(row, 0);
            TUser user([&] {
                ClickListRow(window->vxFTPListView->Handle(), row);
                ClickWindow(window->btnReceiveFile->Handle());
            });
            ASSERT_TRUE(user.Wait(20000));
        }
        // A wide limit: the servers hold on for 120 s.
        ASSERT_TRUE(PumpUntil([&] { return !answers.Texts.empty() && !window->vxFTP->Busy(); }, 60000))
            << window->StatusText();
        PumpFor(100);
        ASSERT_EQ(answers.Texts.size(), 1u);
        EXPECT_NE(answers.Texts[0].find(login ? "Error while connecting to FTP site." : "was not received."),
                  std::string::npos)
            << answers.Texts[0];
        EXPECT_NE(answers.Texts[0].find("The server did not answer within 3 s: its connection was closed."),
                  std::string::npos)
            << answers.Texts[0];
        EXPECT_TRUE(FolderFiles(local).empty()) << FolderFiles(local)[0];
        EXPECT_FALSE(window->vxFTP->Connected());
        EXPECT_TRUE(IsWindowVisible(window->btnConnectRemote->Handle()));
        EXPECT_TRUE(IsWindowEnabled(window->btnConnectRemote->Handle()));
        EXPECT_FALSE(IsWindowVisible(window->btnCancelTransfer->Handle()));
    }
    EXPECT_EQ(exceptions.Count(), 0u);
}

// A refused login: nothing remote is offered, Connect is; once the server takes
// the login, Connect opens the session.
TEST_F(FtpSession, FailedLoginOffersOnlyReconnectAndClose) {
    ASSERT_NO_FATAL_FAILURE(Open(TestServers().Py, "wrong"));
    ASSERT_TRUE(PumpUntil([&] { return !answers.Texts.empty(); }, 15000));
    EXPECT_EQ(answers.Texts[0].rfind("Error while connecting to FTP site. (", 0), 0u) << answers.Texts[0];
    for (TButton* b : {window->btnChDirRemote, window->btnMkDirRemote, window->btnDelDirRemote, window->btnDelRemote,
                       window->btnRenameRemote, window->btnRefreshRemote, window->btnSendFile, window->btnReceiveFile})
        EXPECT_FALSE(IsWindowEnabled(b->Handle())) << b->Caption();
    EXPECT_TRUE(IsWindowVisible(window->btnConnectRemote->Handle()));
    EXPECT_TRUE(IsWindowEnabled(window->btnClose->Handle()));
    ExpectFtpWindowDrawn(window->Handle(), "ftp-window-login-refused.png", false);
    window->vxFTP->sPassword = "secret";
    TUser user([&] { ClickWindow(window->btnConnectRemote->Handle()); });
    ASSERT_TRUE(user.Wait(5000));
    ASSERT_TRUE(PumpUntil([&] { return window->vxFTP->Connected() && window->vxFTPListView->ItemCount() > 1; }, 10000));
    EXPECT_TRUE(IsWindowEnabled(window->btnDelDirRemote->Handle()));
    EXPECT_FALSE(IsWindowVisible(window->btnConnectRemote->Handle()));
}

// ChDir takes a path longer than 20 characters, typed; Enter is OK, Escape Cancel.
TEST_F(FtpSession, ChDirTakesALongPathTypedAndEnterConfirms) {
    const TTestServers& srv = TestServers();
    const std::string dir = "a-directory-name-of-forty-characters-ok";
    CreateDir(srv.Py.Root + "\\" + dir);
    ASSERT_NO_FATAL_FAILURE(Open(srv.Py));
    for (const bool confirm : {false, true}) {
        TUser user([&] {
            ClickWindow(window->btnChDirRemote->Handle());
            if (!WaitFor([&] { return FindWindowA("TfrmGetString", nullptr) != nullptr; }, 5000)) return;
            Sleep(100);
            TypeText("/" + dir);
            if (confirm) {
                // The typed path shows in the box.
                HWND box = FindWindowA("TfrmGetString", nullptr);
                HWND edit = FindChildWindow(box, "TMaskEdit");
                EXPECT_TRUE(edit);
                if (edit)
                    EXPECT_TRUE(ShowsInk(CheckedScreenshot(box, "input-box-long-path.png", ClientOnScreen(edit)), 100))
                        << "the typed path is not shown";
            }
            TapKey(confirm ? VK_RETURN : VK_ESCAPE);
            // A dialog that Enter did not close is closed with Escape (and the
            // directory then stays unchanged, which fails below).
            if (!WaitFor([&] { return FindWindowA("TfrmGetString", nullptr) == nullptr; }, 3000)) TapKey(VK_ESCAPE);
        });
        ASSERT_TRUE(user.Wait(10000));
        ASSERT_TRUE(PumpUntil([&] { return FindThreadWindow("TfrmGetString") == nullptr; }, 5000));
        PumpFor(100);
        EXPECT_EQ(window->vxFTP->sCurrDir(), confirm ? "/" + dir : "/");
    }
    EXPECT_TRUE(answers.Texts.empty()) << answers.Texts[0];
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
        if (c.control == window.btnMkDirLocal)
            EXPECT_TRUE(ShowsInk(CheckedHintScreenshot(&window, "client-hint.png"), 30)) << "the hint shows no text";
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
    // The program carries its own icon (the windows take it from the program's
    // resources; without one they show the system's blank application icon).
    HICON own = nullptr;
    EXPECT_EQ(ExtractIconExA(QUORIN_FTP_EXE, 0, &own, nullptr, 1), 1u) << "the program has no icon";
    if (own) DestroyIcon(own);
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
    ExpectFtpWindowDrawn(ftp, "client-program-ftp-window.png", false);
    PostMessageA(FindWindowExA(FindWindowExA(ftp, nullptr, "TPanel", nullptr), nullptr, "TButton", "&Close"), BM_CLICK,
                 0, 0);
    PostMessageA(ftp, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 15000), WAIT_OBJECT_0) << "the program did not end";
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

}  // namespace

namespace {

struct TChild {
    HWND Wnd;
    std::string Class, Text;
    RECT Rect;
};

BOOL CALLBACK AddChild(HWND w, LPARAM p) {
    TChild c{w, "", "", {}};
    char buf[256] = {};
    GetClassNameA(w, buf, sizeof buf);
    c.Class = buf;
    GetWindowTextA(w, buf, sizeof buf);
    c.Text = buf;
    GetWindowRect(w, &c.Rect);
    reinterpret_cast<std::vector<TChild>*>(p)->push_back(c);
    return TRUE;
}

std::vector<TChild> Children(HWND top) {
    std::vector<TChild> all;
    EnumChildWindows(top, AddChild, LPARAM(&all));
    return all;
}

// A visible control of the window by class and text; with several, the leftmost
// (or the rightmost when right is set).
HWND Control(HWND top, const std::string& cls, const std::string& text, bool right = false) {
    HWND found = nullptr;
    LONG x = 0;
    for (const TChild& c : Children(top)) {
        if (c.Class != cls || (!text.empty() && c.Text != text) || !IsWindowVisible(c.Wnd)) continue;
        if (!found || (right ? c.Rect.left > x : c.Rect.left < x)) {
            found = c.Wnd;
            x = c.Rect.left;
        }
    }
    return found;
}

// Clicks row 0 of a list view of another process (just below its header), then
// moves down to the row with the arrow keys: the list view selects as it goes.
void SelectRowOf(HWND list, int row) {
    HWND header = FindWindowExA(list, nullptr, "SysHeader32", nullptr);
    RECT h{}, l{};
    GetWindowRect(header, &h);
    GetWindowRect(list, &l);
    Sleep(GetDoubleClickTime() + 50);
    ClickAt({l.left + 30, h.bottom + 7});
    TapKey(VK_HOME);
    for (int i = 0; i < row; ++i)
        TapKey(VK_DOWN);
    Sleep(100);
}

HWND WaitInputBox(DWORD pid) {
    return WaitProcessWindow(pid, "TfrmGetString", 10000);
}

void AnswerInputBox(DWORD pid, const std::string& text) {
    HWND box = WaitInputBox(pid);
    if (!box) return;
    SetForegroundWindow(box);
    Sleep(150);
    TypeText(text);
    TapKey(VK_RETURN);
    for (int i = 0; i < 100 && IsWindow(box) && IsWindowVisible(box); ++i)
        Sleep(20);
}

// Any message box of the process: its text (the box is closed), "" when none.
std::string TakeMessageBox(DWORD pid, unsigned waitMs) {
    HWND box = WaitProcessWindow(pid, "TMessageDialog", waitMs);
    if (!box) return "";
    std::string text;
    for (const TChild& c : Children(box))
        if (c.Text.size() > text.size() && c.Class != "Button" && c.Class != "TButton") text = c.Text;
    PostMessageA(box, WM_CLOSE, 0, 0);
    Sleep(200);
    return text;
}

}  // namespace

// The program during a download that never ends: closing its window stops the
// transfer at the next block, removes the partial file, and the program ends.
TEST(ClientProgram, ClosingTheWindowEndsAnEndlessDownloadAndTheProgram) {
    const TTestServers& srv = TestServers();
    ASSERT_NE(srv.Endless.Port, 0);
    const std::string dir = ExpandFileName("endless-program"), localDir = dir + "\\local";
    EmptyFolder(localDir);
    ASSERT_TRUE(CopyFileA(QUORIN_FTP_EXE, (dir + "\\QuorinFtp.exe").c_str(), FALSE));
    RemoveFile(dir + "\\QuorinProFTP.ini");
    TFtpSettings(dir + "\\QuorinProFTP.ini")
        .WriteProfile("endless", {"quorin", "127.0.0.1:" + IntToStr(srv.Endless.Port), "secret", localDir, "/"}, true);
    std::string cmd = "\"" + dir + "\\QuorinFtp.exe\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi));
    const DWORD pid = pi.dwProcessId;
    HWND conn = WaitProcessWindow(pid, "TfrmGetFTPSettings");
    ASSERT_TRUE(conn);
    HWND ftp = nullptr;
    int64_t sizeWhenClosed = 0;
    TUser user([&] {
        SetForegroundWindow(conn);
        Sleep(200);
        TapKey(VK_DOWN);
        Sleep(200);
        ClickWindow(Control(conn, "TButton", "&Connect"));
        ftp = WaitProcessWindow(pid, "TfrmDlgFTP", 15000);
        if (!ftp) return;
        HWND remote = Control(ftp, "TvxFTPListView", "");
        if (!WaitFor([&] { return SendMessageA(remote, LVM_GETITEMCOUNT, 0, 0) == 2; }, 10000)) return;
        SelectRowOf(remote, 1);
        ClickWindow(Control(ftp, "TButton", "<<"));
        if (!WaitFor([&] { return BytesIn(localDir) > 3 * 1024 * 1024; }, 20000)) return;
        sizeWhenClosed = BytesIn(localDir);
        SetForegroundWindow(ftp);
        Sleep(50);
        TapKey(VK_F4, VK_MENU);
    });
    ASSERT_TRUE(user.Wait(60000));
    EXPECT_GT(sizeWhenClosed, 0) << "the download did not start";
    const bool ended = WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "the program still runs, its folder has " << BytesIn(localDir) << " bytes";
    if (!ended) TerminateProcess(pi.hProcess, 1);
    EXPECT_TRUE(FilesStartingWith(localDir, "").empty()) << "the partial file stayed";
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

#ifdef QUORIN_FTPSRV_EXE
// The program against this project's own server program, on a port the profile
// names: connect, download and upload byte for byte, MkDir, Rename, Del, DelCurDir,
// minimise to the taskbar and restore, Close ends the program. All by real input.
TEST(ClientProgram, SessionAgainstOurOwnServerOnAProfilePort) {
    const std::string base = ExpandFileName("own-e2e");
    const std::string srvDir = base + "\\server", cliDir = base + "\\client", root = base + "\\root",
                      localDir = base + "\\local";
    for (const std::string& d : {srvDir, cliDir, root, localDir})
        ForceDirectories(d);
    for (const std::string& f :
         {root + "\\down.bin", root + "\\renamed.bin", root + "\\up.bin", localDir + "\\down.bin"})
        RemoveFile(f);
    RemoveDir(root + "\\made");
    const std::string down = RandomBytes(700000, 21), up = RandomBytes(500000, 22);
    WriteWholeFile(root + "\\down.bin", down);
    WriteWholeFile(localDir + "\\up.bin", up);
    const int port = ClosedPort();
    ASSERT_TRUE(CopyFileA(QUORIN_FTPSRV_EXE, (srvDir + "\\QuorinFtpSrv.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(QUORIN_FTP_EXE, (cliDir + "\\QuorinFtp.exe").c_str(), FALSE));
    RemoveFile(srvDir + "\\QuorinProFTP.INI");
    TFtpSettings srvSettings(srvDir + "\\QuorinProFTP.INI");
    srvSettings.WriteServerPort(port);
    srvSettings.WriteUser("quorin", {"secret", root, true});
    RemoveFile(cliDir + "\\QuorinProFTP.ini");
    TFtpSettings(cliDir + "\\QuorinProFTP.ini")
        .WriteProfile("own", {"quorin", "127.0.0.1:" + IntToStr(port), "secret", localDir, "/"}, true);

    // One copy of the server runs at a time on a desktop: another test program's
    // server window is waited out.
    for (int i = 0; i < 600 && FindWindowA("TFTPDForm", nullptr); ++i)
        Sleep(200);
    ASSERT_EQ(FindWindowA("TFTPDForm", nullptr), nullptr) << "another copy of the server kept running";
    struct Process {
        PROCESS_INFORMATION pi{};
        ~Process() {
            if (pi.hProcess && WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
            if (pi.hProcess) CloseHandle(pi.hProcess);
            if (pi.hThread) CloseHandle(pi.hThread);
        }
        bool Start(const std::string& exe, const std::string& dir) {
            std::string cmd = "\"" + exe + "\"";
            STARTUPINFOA si{};
            si.cb = sizeof si;
            return CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi);
        }
    } server, client;
    ASSERT_TRUE(server.Start(srvDir + "\\QuorinFtpSrv.exe", srvDir));
    HWND srvWnd = nullptr;
    for (int i = 0; i < 300 && !(srvWnd = FindWindowA("TFTPDForm", nullptr)); ++i)
        Sleep(50);
    ASSERT_TRUE(srvWnd) << "the server program did not start";
    ASSERT_TRUE(client.Start(cliDir + "\\QuorinFtp.exe", cliDir));
    const DWORD pid = client.pi.dwProcessId;
    HWND conn = WaitProcessWindow(pid, "TfrmGetFTPSettings");
    ASSERT_TRUE(conn);
    HWND ftp = nullptr, remote = nullptr;
    TUser open([&] {
        SetForegroundWindow(conn);
        Sleep(200);
        TapKey(VK_DOWN);  // the combo has the focus: the first profile
        Sleep(200);
        ClickWindow(Control(conn, "TButton", "&Connect"));
        ftp = WaitProcessWindow(pid, "TfrmDlgFTP", 15000);
        if (!ftp) return;
        remote = Control(ftp, "TvxFTPListView", "");
        WaitFor([&] { return SendMessageA(remote, LVM_GETITEMCOUNT, 0, 0) == 4; }, 10000);
    });
    ASSERT_TRUE(open.Wait(40000));
    ASSERT_TRUE(ftp) << TakeMessageBox(pid, 100);
    ASSERT_EQ(SendMessageA(remote, LVM_GETITEMCOUNT, 0, 0), 4) << TakeMessageBox(pid, 100);
    HWND local = Control(ftp, "TQShellList", "");
    auto button = [&](const char* caption, bool right) { return Control(ftp, "TButton", caption, right); };
    // Our server lists "." and ".." too: the rows are "...", ".", "..", then the
    // directories and the files (files of one type in no fixed order).
    std::string box;
    bool downloaded = false, uploaded = false, renamed = false;
    std::string mkdirBox;
    TUser session([&] {
        SelectRowOf(remote, 3);
        ClickWindow(button("<<", false));
        downloaded = WaitFor([&] { return ReadWholeFile(localDir + "\\down.bin") == down; }, 15000);
        SelectRowOf(local, 0);
        ClickWindow(button(">>", false));
        uploaded = WaitFor([&] { return ReadWholeFile(root + "\\up.bin") == up; }, 15000);
        // The server program makes no directories: its refusal is shown with its text.
        ClickWindow(button("MkDir", true));
        AnswerInputBox(pid, "new");
        mkdirBox = TakeMessageBox(pid, 5000);
        CreateDir(root + "\\made");  // an empty directory, made beside the server
        ClickWindow(button("Refresh", true));
        Sleep(500);
        SelectRowOf(remote, 4);
        ClickWindow(button("Rename", true));
        AnswerInputBox(pid, "renamed.bin");
        renamed = WaitFor([&] { return FileExists(root + "\\renamed.bin"); }, 5000);
        Sleep(300);
        SelectRowOf(remote, 5);
        ClickWindow(button("Del", true));
        WaitFor([&] { return FilesStartingWith(root, "").size() == 1; }, 5000);
        // Into the new directory, and DelCurDir: its listing holds only "." and "..".
        ClickWindow(button("ChDir", true));
        AnswerInputBox(pid, "made");
        Sleep(800);
        ClickWindow(button("DelCurDir", true));
        WaitFor([&] { return !DirectoryExists(root + "\\made"); }, 5000);
        box = TakeMessageBox(pid, 300);
    });
    ASSERT_TRUE(session.Wait(120000));
    ExpectFtpWindowDrawn(ftp, "client-program-own-server.png");
    EXPECT_TRUE(downloaded);
    EXPECT_TRUE(uploaded);
    EXPECT_TRUE(renamed);
    EXPECT_EQ(FilesStartingWith(root, "").size(), 1u) << "Del did not delete";
    EXPECT_FALSE(DirectoryExists(root + "\\made")) << box;
    EXPECT_EQ(box, "");
    EXPECT_EQ(mkdirBox.rfind("Unable to create directory \"new\"\rThe server answered: 550 ", 0), 0u) << mkdirBox;

    // Minimise: the program goes to its taskbar button, no caption strip stays;
    // the taskbar's restore brings the FTP window back.
    POINT minimise{};
    RECT wr{};
    GetWindowRect(ftp, &wr);
    for (int x = wr.right - 2; x > wr.right - 120 && !minimise.x; --x)
        for (int y = wr.top + 2; y < wr.top + 24 && !minimise.x; ++y)
            if (SendMessageA(ftp, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTMINBUTTON) minimise = {x - 4, y + 4};
    ASSERT_NE(minimise.x, 0) << "no minimise button found";
    TUser minimiseClick([&] {
        SetForegroundWindow(ftp);
        Sleep(100);
        ClickAt(minimise);
        WaitFor([&] { return !IsWindowVisible(ftp); }, 3000);
    });
    ASSERT_TRUE(minimiseClick.Wait(10000));
    EXPECT_FALSE(IsWindowVisible(ftp));
    EXPECT_TRUE(IsWindowVisible(conn) && IsIconic(conn)) << "no taskbar button for the program";
    EXPECT_TRUE(GetWindowLongA(conn, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    SendMessageA(conn, WM_SYSCOMMAND, SC_RESTORE, 0);  // what a click on the taskbar button sends
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(ftp) && !IsIconic(ftp); }, 5000));
    EXPECT_FALSE(IsWindowVisible(conn));

    TUser close([&] { ClickWindow(Control(ftp, "TButton", "&Close")); });
    ASSERT_TRUE(close.Wait(10000));
    EXPECT_EQ(WaitForSingleObject(client.pi.hProcess, 15000), WAIT_OBJECT_0) << "the program did not end";
    PostMessageA(srvWnd, WM_CLOSE, 0, 0);
    WaitForSingleObject(server.pi.hProcess, 10000);
}
#endif

// Host texts as a user types them into a profile: blanks around a host do not
// count, and a malformed host or port goes to no connection or look-up, the window
// says what is wrong. Some texts are no numeric address (a client that handed them
// on would ask the resolver): the cases run only in a network namespace of their
// own (CTest ftpclient_app_netns_tests), where no resolver can be reached.
TEST(ClientHostText, MalformedHostIsRefusedBeforeAnyLookUp) {
    if (const std::string others = InterfacesBesideLoopback(); !others.empty())
        GTEST_SKIP() << NotInPrivateNetwork(others) << " (ftpclient_app_netns_tests runs it)";
    TExceptionRecorder exceptions;
    TDialogAnswerer answers;
    const std::string closed = IntToStr(ClosedPort());
    const struct {
        std::string text, said;
    } cases[] = {
        {"127.0.0.1:", "The port is missing after the \":\"."},
        {"127.0.0.1:0", "The port 0 is not one from 1 to 65535."},
        {"127.0.0.1:99999", "The port 99999 is not one from 1 to 65535."},
        {"127.0.0.1:abc", "The port \"abc\" is not a number."},
        {"[::1", "The \"[\" before the address is not closed with \"]\"."},
        {"127.0.0.1:21:22",
         "\"127.0.0.1:21:22\" has more than one \":\" and is no IPv6 address (an IPv6 address with "
         "a port is written in brackets: [::1]:2121)."},
        // Trimmed, the host is reached: nothing listens on the port.
        {"  127.0.0.1:" + closed + " ", "Connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        answers.Texts.clear();
        answers.Answered = 0;
        TvxFTPDlg dlg;
        dlg.Server = c.text;
        dlg.UserID = "u";
        dlg.Password = "p";
        dlg.InitialLocalDir = GetCurrentDir();
        HWND shown = nullptr;
        std::thread user([&] {
            // The person reads the box (answered as it opens), then closes the window.
            for (int i = 0; i < 300 && !(shown = FindWindowA("TfrmDlgFTP", nullptr)); ++i)
                Sleep(50);
            if (!shown) return;
            // The connection is tried once the window is up: the box comes then.
            for (int i = 0; i < 1200 && answers.Answered == 0; ++i)
                Sleep(50);
            Sleep(500);
            ClickWindow(Control(shown, "TButton", "&Close"));
        });
        dlg.Execute();
        user.join();
        ASSERT_TRUE(shown) << "no FTP window";
        ASSERT_EQ(answers.Texts.size(), 1u);
        EXPECT_EQ(answers.Texts[0], "Error while connecting to FTP site. (" + c.said + ")");
    }
    EXPECT_EQ(exceptions.Count(), 0u);
}
