// TvxFTP against real servers on 127.0.0.1: pyftpdlib and vsftpd.
#include "client/vxFTP.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <random>

#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "FtpTestServers.h"
#include "client/vxFTPPaths.h"

namespace {

// The same seed always gives the same bytes, so each round's data can be rebuilt and compared.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 r(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(r());
    return s;
}

enum class Server { Py, Vs };

// Records what the client reports: every message-box text, answered with OK, every status text in
// order, and every transfer event as "<what> <name> <done>/<total>".
class FtpClient : public ::testing::Test {
protected:
    void SetUp() override {
        MessageDlgHook = [this](const std::string& msg, TMsgDlgType, unsigned) {
            dialogs.push_back(msg);
            return int(mrOK);
        };
        ftp.OnStatusMsg = [this](TObject*) { statuses.push_back(ftp.StatusMsg()); };
        // Builds one recorder per event kind. RemoteNameOf keeps only the last part of the name,
        // so local and remote names read alike.
        auto rec = [this](const char* what) {
            return [this, what](TObject*, const std::string& name, int64_t done, int64_t total) {
                events.push_back(std::string(what) + " " + RemoteNameOf(name) + " " + std::to_string(done) + "/" +
                                 std::to_string(total));
            };
        };
        ftp.OnSendFileStatus = rec("send");
        ftp.OnSendFileSuccess = rec("sent");
        ftp.OnSendFileFailure = rec("send-failed");
        ftp.OnReceiveFileStatus = rec("recv");
        ftp.OnReceiveFileSuccess = rec("received");
        ftp.OnReceiveFileFailure = rec("recv-failed");
    }
    void TearDown() override {
        ftp.Disconnect();
        MessageDlgHook = nullptr;
    }

    // Connects and goes to the writable folder; returns that folder on disk.
    std::string ConnectTo(Server s) {
        // Returns an empty string when the chosen server has no port, that is, vsftpd did not
        // start; callers assert on that with VsNotStarted.
        const TTestServers& srv = TestServers();
        ftp.sServer = "127.0.0.1";
        if (s == Server::Py) {
            ftp.Port = uint16_t(srv.Py.Port);
            ftp.sUserID = "quorin";
            ftp.sPassword = "secret";
        } else {
            ftp.Port = uint16_t(srv.Vs.Port);
            ftp.sUserID = "anonymous";
            ftp.sPassword = "test@example.com";
        }
        if (!ftp.Port) return {};
        EXPECT_TRUE(ftp.Connect()) << ftp.StatusMsg();
        // On vsftpd only "pub" is writable, so the tests work inside it there.
        if (s == Server::Vs) {
            EXPECT_TRUE(ftp.ChangeDir("pub"));
            return srv.Vs.Root + "\\pub";
        }
        return srv.Py.Root;
    }

    // vsftpd runs as root under ./test.sh, so a server that did not start is a failure.
    static std::string VsNotStarted() { return "vsftpd did not start: " + TestServers().VsFailure; }

    // Clears the file on disk so a test cannot pass on what an earlier round left, and returns its
    // path for the checks.
    static std::string Clean(const std::string& diskDir, const std::string& name) {
        std::string p = diskDir + "\\" + name;
        RemoveFile(p);
        return p;
    }

    TvxFTP ftp;
    std::vector<std::string> statuses, events, dialogs;
};

}  // namespace

TEST_F(FtpClient, ConnectFailuresReportTheirCause) {
    const TTestServers& srv = TestServers();
    ftp.sServer = "127.0.0.1";
    ftp.sUserID = "quorin";
    ftp.sPassword = "wrong";
    ftp.Port = uint16_t(srv.Py.Port);
    EXPECT_FALSE(ftp.Connect());
    EXPECT_EQ(ftp.StatusMsg(), "Incorrect password used");
    EXPECT_FALSE(ftp.Connected());

    ftp.sPassword = "secret";
    // A port from ClosedPort has nothing listening, so the connect is refused.
    ftp.Port = uint16_t(ClosedPort());
    EXPECT_FALSE(ftp.Connect());
    EXPECT_EQ(ftp.StatusMsg(), "Connection refused");

    // A name that is not found: vxFTPNameLookup_test.cpp, in a network namespace of its own.

    // After failed attempts (each closing what the last one left) a good one works.
    ftp.sServer = "127.0.0.1";
    ftp.Port = uint16_t(srv.Py.Port);
    statuses.clear();
    int connected = 0;
    ftp.OnConnected = [&](TObject*) { ++connected; };
    ASSERT_TRUE(ftp.Connect());
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(ftp.sCurrDir(), "/");
    // A successful connect reports three statuses in this order and fires OnConnected once.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Connecting to 127.0.0.1...", "Directory changed to: /",
                                                  "Connection established to 127.0.0.1."}));
    statuses.clear();
    // Connecting while already connected first closes the old session, so its second status is the
    // disconnect.
    ASSERT_TRUE(ftp.Connect());
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], "Connecting to 127.0.0.1...");
    EXPECT_EQ(statuses[1], "Disconnected from 127.0.0.1...");
}

// Runs each test below against both pyftpdlib and vsftpd.
class FtpClientOnServer : public FtpClient, public ::testing::WithParamInterface<Server> {};

TEST_P(FtpClientOnServer, DirectoriesAndItems) {
    std::string disk = ConnectTo(GetParam());
    ASSERT_FALSE(disk.empty()) << VsNotStarted();
    std::string home = ftp.sCurrDir();
    // Removes a folder an earlier run may have left, so the first MakeRemoteDir succeeds.
    RemoveDir(disk + "\\sub");
    ASSERT_TRUE(ftp.MakeRemoteDir("sub"));
    EXPECT_EQ(ftp.StatusMsg(), "Directory \"sub\" created");
    EXPECT_TRUE(DirectoryExists(disk + "\\sub"));
    // A second MakeRemoteDir for the same name fails with its own message.
    EXPECT_FALSE(ftp.MakeRemoteDir("sub"));
    EXPECT_EQ(ftp.StatusMsg(), "Unable to create directory \"sub\"");

    // Relative, refused, "..", absolute, and up to the parent.
    ASSERT_TRUE(ftp.ChangeDir("sub"));
    EXPECT_EQ(ftp.sCurrDir(), JoinRemotePath(home, "sub"));
    EXPECT_FALSE(ftp.ChangeDir("no-such-dir"));
    // A failed change leaves the current directory as it was.
    EXPECT_EQ(ftp.sCurrDir(), JoinRemotePath(home, "sub"));
    EXPECT_TRUE(ftp.ChangeDir(".."));
    EXPECT_EQ(ftp.sCurrDir(), home);
    EXPECT_TRUE(ftp.ChangeDir(JoinRemotePath(home, "sub")));
    EXPECT_EQ(ftp.sCurrDir(), JoinRemotePath(home, "sub"));
    EXPECT_TRUE(ftp.ChangeDirUp());
    EXPECT_EQ(ftp.sCurrDir(), home);

    // Listing: whole names, sizes, directories.
    WriteWholeFile(disk + "\\a.txt", "12345");
    TStringList& l = ftp.ListFiles("*");
    int64_t size = 0;
    TDateTime date = 0;
    ASSERT_TRUE(ftp.FindListedFile("a.txt", size, date)) << l.Text();
    EXPECT_EQ(size, 5);
    // Checks only that the listed date was read and is not left at 0 or near it.
    EXPECT_GT(date, 40000);
    bool sawDir = false;
    for (int i = 0; i < l.Count(); ++i)
        if (l[i].rfind("sub|", 0) == 0) sawDir = l[i].size() > 10 && l[i].substr(l[i].size() - 10) == "|DIRECTORY";
    EXPECT_TRUE(sawDir) << l.Text();

    ASSERT_TRUE(ftp.RenameRemoteFile("a.txt", "b.txt"));
    EXPECT_EQ(ftp.StatusMsg(), "a.txt renamed to b.txt");
    EXPECT_TRUE(FileExists(disk + "\\b.txt"));
    // Renaming or deleting a file that is already gone fails, each with its own message.
    EXPECT_FALSE(ftp.RenameRemoteFile("a.txt", "c.txt"));
    EXPECT_EQ(ftp.StatusMsg(), "Unable to rename a.txt");
    ASSERT_TRUE(ftp.DeleteRemoteFile("b.txt"));
    EXPECT_EQ(ftp.StatusMsg(), "b.txt deleted successfully");
    EXPECT_FALSE(FileExists(disk + "\\b.txt"));
    EXPECT_FALSE(ftp.DeleteRemoteFile("b.txt"));
    EXPECT_EQ(ftp.StatusMsg(), "Unable to delete b.txt");
    ASSERT_TRUE(ftp.RemoveRemoteDir("sub"));
    EXPECT_EQ(ftp.StatusMsg(), "Directory \"sub\" deleted");
    EXPECT_FALSE(ftp.RemoveRemoteDir("sub"));
}

TEST_P(FtpClientOnServer, BinaryTransfersByteForByte) {
    std::string disk = ConnectTo(GetParam());
    ASSERT_FALSE(disk.empty()) << VsNotStarted();
    const size_t block = TvxFTP::TransferBlockSize;
    // 2 × block is included here so two whole blocks end with an empty read too.
    for (size_t n : {size_t(0), block, 2 * block, block + 1, size_t(3000000)}) {
        SCOPED_TRACE(n);
        std::string name = "bin" + std::to_string(n) + ".dat";
        std::string data = RandomBytes(n, unsigned(n));
        WriteWholeFile("up.dat", data);
        std::string onServer = Clean(disk, name);
        events.clear();
        int64_t serverSizeAtSuccess = -1;
        // Replaces the fixture's "sent" recorder to look at the server's copy at the moment
        // success is reported.
        ftp.OnSendFileSuccess = [&](TObject*, const std::string&, int64_t, int64_t) {
            // The outcome comes after the server has confirmed the whole file.
            serverSizeAtSuccess = FileSizeByName(onServer);
            events.push_back("sent");
        };
        ASSERT_TRUE(ftp.SendFile("up.dat", name)) << ftp.StatusMsg();
        EXPECT_EQ(serverSizeAtSuccess, int64_t(n));
        EXPECT_TRUE(ReadWholeFile(onServer) == data);
        // One status per block read, the last one short (empty for whole blocks).
        ASSERT_EQ(events.size(), n / block + 2);
        EXPECT_EQ(events[events.size() - 2], "send " + name + " " + std::to_string(n) + "/" + std::to_string(n));
        EXPECT_EQ(events.back(), "sent");

        ftp.ListFiles("*");
        events.clear();
        RemoveFile("down.dat");
        ASSERT_TRUE(ftp.ReceiveFile("down.dat", name)) << ftp.StatusMsg();
        EXPECT_TRUE(ReadWholeFile("down.dat") == data);
        // A status per block read (a read may bring less than a block), then the outcome.
        ASSERT_GE(events.size(), (n + block - 1) / block + 1);
        if (n) EXPECT_EQ(events[events.size() - 2], "recv down.dat " + std::to_string(n) + "/" + std::to_string(n));
        EXPECT_EQ(events.back(), "received down.dat " + std::to_string(n) + "/" + std::to_string(n));
        RemoveFile(onServer);
    }
}

// Gives each instance a readable suffix: pyftpdlib or vsftpd.
INSTANTIATE_TEST_SUITE_P(Servers, FtpClientOnServer, ::testing::Values(Server::Py, Server::Vs),
                         [](const auto& info) { return info.param == Server::Py ? "pyftpdlib" : "vsftpd"; });

TEST_F(FtpClient, ReceiveLeavesLocalFileAloneWhenNotListed) {
    ConnectTo(Server::Py);
    WriteWholeFile("keep.dat", "precious");
    ftp.ListFiles("*");
    // A remote name not in the last listing is refused before the local file is opened, so it
    // keeps its contents and no event fires.
    EXPECT_FALSE(ftp.ReceiveFile("keep.dat", "absent.dat"));
    EXPECT_EQ(ReadWholeFile("keep.dat"), "precious");
    EXPECT_TRUE(events.empty());
}

TEST_F(FtpClient, LocalFileErrorsRaiseAndLeaveRemoteFilesAlone) {
    std::string disk = ConnectTo(Server::Py);
    WriteWholeFile(disk + "\\keep.dat", "server copy");
    // A missing local file: nothing is sent, the remote file keeps its contents.
    EXPECT_THROW(ftp.SendFile("no-such-file.dat", "keep.dat"), EInOutError);
    EXPECT_EQ(ReadWholeFile(disk + "\\keep.dat"), "server copy");
    // A local file that cannot be made.
    ftp.ListFiles("*");
    EXPECT_THROW(ftp.ReceiveFile("no-such-dir\\keep.dat", "keep.dat"), EInOutError);
    // The component is not left busy.
    EXPECT_FALSE(ftp.Busy());
    ASSERT_TRUE(ftp.ReceiveFile("keep.dat", "keep.dat"));
    EXPECT_EQ(ReadWholeFile("keep.dat"), "server copy");
}

TEST_F(FtpClient, SendRefusedByServerShowsError) {
    ASSERT_FALSE(ConnectTo(Server::Vs).empty()) << VsNotStarted();
    WriteWholeFile("up.dat", "x");
    ASSERT_TRUE(ftp.ChangeDir("/"));  // the anonymous root is not writable
    // The server refuses the upload with a 553 reply.
    EXPECT_FALSE(ftp.SendFile("up.dat", "refused.dat"));
    EXPECT_EQ(ftp.StatusMsg(), "Access denied from remote host.");
    // The box and the failure event carry the server's own reply.
    ASSERT_EQ(dialogs.size(), 1u);
    // The dialog gives the status text, a "\r", then the server's reply. TransferError holds the
    // reply on its own, and one failure event reports 0 of the 1 local byte.
    EXPECT_EQ(dialogs[0].rfind("Access denied from remote host.\rThe server answered: 553 ", 0), 0u) << dialogs[0];
    EXPECT_EQ(ftp.TransferError().rfind("The server answered: 553 ", 0), 0u) << ftp.TransferError();
    EXPECT_EQ(events, (std::vector<std::string>{"send-failed refused.dat 0/1"}));
}

TEST_F(FtpClient, AsciiMode) {
    std::string disk = ConnectTo(Server::Py);
    ftp.BinaryMode = false;
    WriteWholeFile(disk + "\\t.txt", "a\nb\n");
    ftp.ListFiles("*");
    // The server sends CR LF line ends: more bytes than listed, which is no failure.
    EXPECT_TRUE(ftp.ReceiveFile("t.txt", "t.txt"));
    EXPECT_EQ(ReadWholeFile("t.txt"), "a\r\nb\r\n");
    ASSERT_FALSE(events.empty());
    // Six bytes came for four listed, and the receive still counts as a success.
    EXPECT_EQ(events.back(), "received t.txt 6/4");

    WriteWholeFile("u.txt", "x\r\ny\r\n");
    EXPECT_TRUE(ftp.SendFile("u.txt", "u.txt"));
    // On upload in ASCII mode, the server stores CR LF line ends as LF.
    EXPECT_EQ(ReadWholeFile(disk + "\\u.txt"), "x\ny\n");
}

// The scripted server holds "held.bin" back (a trickle) until the test lets it go:
// the transfer lasts until the posted message has run, however busy the machine.
class FtpClientHeld : public FtpClient {
protected:
    // With no release file, the scripted server holds "held.bin" back.
    void SetUp() override {
        FtpClient::SetUp();
        release = TestServers().Scripted.Root + "\\held.bin.release";
        RemoveFile(release);
    }
    void TearDown() override {
        // The release is written even when a test stops early, so the server never stays held.
        WriteWholeFile(release, "");
        FtpClient::TearDown();
    }
    void ConnectToScripted(TvxFTP& f) {
        f.sServer = "127.0.0.1";
        f.Port = uint16_t(TestServers().Scripted.Port);
        f.sUserID = "quorin";
        f.sPassword = "secret";
        ASSERT_TRUE(f.Connect()) << f.StatusMsg();
        // The listing lets ReceiveFile find "held.bin", and its size gives the transfer's total.
        f.ListFiles("*");
    }
    std::string release;
};

TEST_F(FtpClientHeld, SecondOperationDuringTransferIsRefused) {
    ASSERT_NO_FATAL_FAILURE(ConnectToScripted(ftp));
    WriteWholeFile("other.dat", "x");
    const int listed = ftp.Listing().Count();

    std::vector<bool> results;
    // This hidden window's handler runs while ReceiveFile is still going, as the expected results
    // show. Every other message goes to the default window procedure.
    HWND wnd = AllocateHWnd([&](TMessage& m) {
        if (m.Msg != WM_USER + 1) {
            m.Result = DefWindowProcA(nullptr, m.Msg, m.WParam, m.LParam);
            return;
        }
        // What another button or the history combo would start.
        results.push_back(ftp.ChangeDir("/"));
        results.push_back(ftp.ListFiles("*").Count() == listed);
        results.push_back(ftp.SendFile("other.dat", "other.dat"));
        results.push_back(ftp.ReceiveFile("other.dat", "held.bin"));
        results.push_back(ftp.MakeRemoteDir("x"));
        results.push_back(ftp.Connect());
        ftp.Disconnect();  // the window closing: held back until the transfer ends
        results.push_back(ftp.Connected());
        // Releasing the file here lets the held transfer finish once every refused call has been
        // made.
        WriteWholeFile(release, "");
    });
    int blocks = 0;
    ftp.OnReceiveFileStatus = [&](TObject*, const std::string&, int64_t, int64_t) {
        // Posted at the second status, so the transfer is well under way when the handler runs.
        if (++blocks == 2) PostMessageA(wnd, WM_USER + 1, 0, 0);
    };
    RemoveFile("down.dat");
    ASSERT_TRUE(ftp.ReceiveFile("down.dat", "held.bin")) << ftp.StatusMsg();
    DeallocateHWnd(wnd);
    // While the transfer runs, changing directory, sending, a second receive, making a folder and
    // connecting are refused. The listing is left as it was, and the disconnect is put off, so
    // Connected() is still true.
    EXPECT_EQ(results, (std::vector<bool>{false, true, false, false, false, false, true}));
    EXPECT_TRUE(ReadWholeFile("down.dat") == ScriptedData(3000000, 2));
    EXPECT_EQ(ReadWholeFile("other.dat"), "x");
    EXPECT_EQ(ftp.Listing().Count(), listed);
    // The disconnect asked for during the transfer takes place once the transfer ends.
    EXPECT_FALSE(ftp.Connected());
    EXPECT_EQ(ftp.StatusMsg(), "Disconnected from 127.0.0.1...");
}

// Freed by a handler mid-transfer: the transfer stops and leaves no file behind.
TEST_F(FtpClientHeld, FreedDuringTransferStopsIt) {
    ASSERT_NO_FATAL_FAILURE(ConnectToScripted(ftp));
    // An absolute folder, so the check below looks where the partial file was written.
    const std::string dir = ExpandFileName("freed-during-transfer");
    ForceDirectories(dir);
    RemoveFile(dir + "\\partial.dat");
    // A second client of its own, so that deleting it leaves the fixture's client connected for
    // the last check.
    auto* owned = new TvxFTP(nullptr);
    ASSERT_NO_FATAL_FAILURE(ConnectToScripted(*owned));
    bool freed = false;
    HWND wnd = AllocateHWnd([&](TMessage& m) {
        if (m.Msg != WM_USER + 2) {
            m.Result = DefWindowProcA(nullptr, m.Msg, m.WParam, m.LParam);
            return;
        }
        delete owned;  // as a form freed from its own handler would free it
        freed = true;
    });
    int blocks = 0;
    owned->OnReceiveFileStatus = [&](TObject*, const std::string&, int64_t, int64_t) {
        // After the second block, the posted message deletes the client inside its own
        // ReceiveFile; the call must then return false.
        if (++blocks == 2) PostMessageA(wnd, WM_USER + 2, 0, 0);
    };
    EXPECT_FALSE(owned->ReceiveFile(dir + "\\partial.dat", "held.bin"));
    DeallocateHWnd(wnd);
    EXPECT_TRUE(freed);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    // Any file left in the folder, which should hold nothing after the freed transfer, is a
    // failure.
    std::vector<std::string> left;
    if (h != INVALID_HANDLE_VALUE) {
        do
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) left.push_back(fd.cFileName);
        while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    EXPECT_TRUE(left.empty()) << "a partial file stayed: " << left[0];
    // The server is still fine for others.
    ftp.ListFiles("*");
    int64_t size;
    TDateTime date;
    EXPECT_TRUE(ftp.FindListedFile("held.bin", size, date));
}

TEST_F(FtpClient, LongRemoteDirectory) {
    ConnectTo(Server::Py);
    std::string remote;
    // Five parts of 60 letters, each with its "/", make 305 characters, past 255.
    for (int i = 0; i < 5; ++i) {
        std::string part = std::string(60, char('a' + i));
        remote += "/" + part;
        ASSERT_TRUE(ftp.MakeRemoteDir(part));
        ASSERT_TRUE(ftp.ChangeDir(part));
    }
    ASSERT_GT(remote.size(), 255u);
    EXPECT_EQ(ftp.sCurrDir(), remote);
    ASSERT_TRUE(ftp.ChangeDir("/"));
    ASSERT_TRUE(ftp.ChangeDir(remote));
    EXPECT_EQ(ftp.sCurrDir(), remote);
}

TEST_F(FtpClient, UpFromDirectoryWithTrailingSlash) {
    const TTestServers& srv = TestServers();
    CreateDir(srv.SlashPwd.Root + "\\a");
    CreateDir(srv.SlashPwd.Root + "\\a\\b");
    ftp.sServer = "127.0.0.1";
    ftp.Port = uint16_t(srv.SlashPwd.Port);
    ftp.sUserID = "quorin";
    ftp.sPassword = "secret";
    ASSERT_TRUE(ftp.Connect());
    ASSERT_TRUE(ftp.ChangeDir("/a/b"));
    // This server answers PWD with a trailing "/", and going up keeps that form until the root.
    EXPECT_EQ(ftp.sCurrDir(), "/a/b/");
    EXPECT_TRUE(ftp.ChangeDirUp());
    EXPECT_EQ(ftp.sCurrDir(), "/a/");
    EXPECT_TRUE(ftp.ChangeDirUp());
    EXPECT_EQ(ftp.sCurrDir(), "/");
}

TEST_F(FtpClient, HostileListedNamesMakeNoLocalPath) {
    ConnectTo(Server::Py);
    // A Linux server can hold a file whose name carries Windows separators.
    std::string evil = "..\\..\\evil.txt";
    WriteWholeFile("evil.src", "bad");
    ASSERT_TRUE(ftp.SendFile("evil.src", evil));
    ftp.ListFiles("*");
    int64_t size;
    TDateTime date;
    // The look-up matches the name as listed, backslashes and all.
    ASSERT_TRUE(ftp.FindListedFile(evil, size, date)) << ftp.Listing().Text();
    // The same listed name cannot become a local path; JoinLocalPath gives an empty result.
    EXPECT_EQ(JoinLocalPath(GetCurrentDir(), evil), "");
}
