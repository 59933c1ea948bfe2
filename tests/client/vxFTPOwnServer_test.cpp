// TvxFTP against this project's own FTP server (the console host, a process of
// its own under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <random>

#include "forms/Dialogs.h"
#include "rtl/Files.h"
#include "FtpTestServers.h"
#include "rtl/Strings.h"
#include "client/vxFTP.h"
#include "client/vxFTPPaths.h"

namespace {

// The server process, stopped when the test program ends.
class OwnServer : public ::testing::Environment {
public:
    // Starts the server once for the whole program and reads its port from its output. The pipe is
    // inheritable, but its read end is made non-inheritable so the child holds only the write end.
    void SetUp() override {
        Root = GetCurrentDir() + "\\ownroot";
        ForceDirectories(Root);
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE readEnd, writeEnd;
        ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &sa, 0));
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        // FTPSRVHOST is a Linux path; the Z: prefix and backslashes make it a path Windows can
        // start.
        std::string exe = "Z:" FTPSRVHOST;
        for (char& c : exe)
            if (c == '/') c = '\\';
        // The user's root folder is passed on the command line so the tests can check server-side
        // effects directly in Root.
        std::string cmd = "\"" + exe + "\" 0 own.ini --user quorin,secret," + Root + ",1";
        std::vector<char> line(cmd.begin(), cmd.end());
        line.push_back('\0');
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = writeEnd;
        si.hStdError = writeEnd;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION pi{};
        BOOL ok = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        // Closing this process's copy of the write end leaves the child's as the only one, so
        // ReadFile below fails or returns 0 when the server exits before printing its port.
        CloseHandle(writeEnd);
        ASSERT_TRUE(ok) << GetLastError();
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        // "listening on port N"
        std::string out;
        char c;
        DWORD got;
        // Reads a byte at a time until the "listening on port " line is complete, ending in a
        // newline, so atoi sees the whole number.
        while (out.find("listening on port ") == std::string::npos || out.back() != '\n') {
            if (!ReadFile(readEnd, &c, 1, &got, nullptr) || got == 0) break;
            out += c;
        }
        CloseHandle(readEnd);  // the server's later lines go nowhere
        size_t at = out.find("listening on port ");
        ASSERT_NE(at, std::string::npos) << out;
        // 18 is the length of "listening on port ", so the number starts right after it.
        Port = atoi(out.c_str() + at + 18);
    }
    void TearDown() override {
        if (process_) {
            TerminateProcess(process_, 0);
            // Waits at most 5 seconds for the killed process before closing its handle.
            WaitForSingleObject(process_, 5000);
            CloseHandle(process_);
        }
    }
    // Shared with the fixture below; set before any test runs, because global environments are set
    // up first.
    static inline int Port = 0;
    static inline std::string Root;

private:
    HANDLE process_ = nullptr;
};
::testing::Environment* const ownServer = ::testing::AddGlobalTestEnvironment(new OwnServer);

class OwnServerClient : public ::testing::Test {
protected:
    void SetUp() override {
        // Every message box is answered with OK at once, so no test blocks on a dialog.
        MessageDlgHook = [](const std::string&, TMsgDlgType, unsigned) { return int(mrOK); };
        ftp.sServer = "127.0.0.1";
        ftp.Port = uint16_t(OwnServer::Port);
        ftp.sUserID = "quorin";
        ftp.sPassword = "secret";
    }
    void TearDown() override {
        ftp.Disconnect();
        MessageDlgHook = nullptr;
    }
    TvxFTP ftp;
};

}  // namespace

TEST_F(OwnServerClient, LoginDirectoriesAndItems) {
    ftp.sPassword = "wrong";
    EXPECT_FALSE(ftp.Connect());
    EXPECT_EQ(ftp.StatusMsg(), "Incorrect password used");
    ftp.sPassword = "secret";
    ASSERT_TRUE(ftp.Connect()) << ftp.StatusMsg();
    const std::string home = ftp.sCurrDir();
    // Leftovers are removed only after the login, once the server has started and made Root.
    RemoveDir(OwnServer::Root + "\\sub");  // what an earlier run left
    RemoveFile(OwnServer::Root + "\\b.txt");
    ASSERT_FALSE(home.empty());

    ASSERT_TRUE(ftp.MakeRemoteDir("sub"));
    EXPECT_TRUE(DirectoryExists(OwnServer::Root + "\\sub"));
    ASSERT_TRUE(ftp.ChangeDir("sub"));
    // sCurrDir may end in "/", so it is compared without the trailing delimiter.
    EXPECT_EQ(ExcludeTrailingPathDelimiter(ftp.sCurrDir()), JoinRemotePath(home, "sub"));
    // Up from "<home>sub/" (with its trailing "/") is the home directory again.
    ASSERT_TRUE(ftp.ChangeDirUp());
    EXPECT_EQ(ExcludeTrailingPathDelimiter(ftp.sCurrDir()), ExcludeTrailingPathDelimiter(home));
    EXPECT_FALSE(ftp.ChangeDir("no-such-dir"));

    WriteWholeFile(OwnServer::Root + "\\a.txt", "12345");
    // A listing is needed before FindListedFile can find the file written straight into Root.
    ftp.ListFiles("*.*");
    int64_t size = 0;
    TDateTime date;
    ASSERT_TRUE(ftp.FindListedFile("a.txt", size, date)) << ftp.Listing().Text();
    EXPECT_EQ(size, 5);
    ASSERT_TRUE(ftp.RenameRemoteFile("a.txt", "b.txt"));
    EXPECT_TRUE(FileExists(OwnServer::Root + "\\b.txt"));
    ASSERT_TRUE(ftp.DeleteRemoteFile("b.txt"));
    EXPECT_FALSE(FileExists(OwnServer::Root + "\\b.txt"));
    ASSERT_TRUE(ftp.RemoveRemoteDir("sub"));
    EXPECT_FALSE(DirectoryExists(OwnServer::Root + "\\sub"));
}

TEST_F(OwnServerClient, BinaryTransfersByteForByte) {
    ASSERT_TRUE(ftp.Connect()) << ftp.StatusMsg();
    const size_t block = TvxFTP::TransferBlockSize;
    // Covers an empty file, exactly one block and one byte past a block, plus a file of several
    // megabytes.
    for (size_t n : {size_t(0), block, block + 1, size_t(3000000)}) {
        SCOPED_TRACE(n);
        // Seeding with n makes each size's data the same on every run.
        std::mt19937 r{static_cast<unsigned>(n)};
        std::string data(n, '\0');
        for (char& c : data)
            c = char(r());
        WriteWholeFile("up.dat", data);
        std::string name = "t" + std::to_string(n) + ".dat";
        int outcomes = 0;
        ftp.OnSendFileSuccess = [&](TObject*, const std::string&, int64_t, int64_t) { ++outcomes; };
        // Both outcomes count into one counter, so exactly 2 means one send and one receive each
        // succeeded once.
        ftp.OnReceiveFileSuccess = ftp.OnSendFileSuccess;
        ASSERT_TRUE(ftp.SendFile("up.dat", name)) << ftp.StatusMsg();
        EXPECT_TRUE(ReadWholeFile(OwnServer::Root + "\\" + name) == data);
        ftp.ListFiles("*.*");
        // The old download is removed so the comparison cannot pass on a file from an earlier
        // round.
        RemoveFile("down.dat");
        ASSERT_TRUE(ftp.ReceiveFile("down.dat", name)) << ftp.StatusMsg();
        EXPECT_TRUE(ReadWholeFile("down.dat") == data);
        EXPECT_EQ(outcomes, 2);
    }
}
