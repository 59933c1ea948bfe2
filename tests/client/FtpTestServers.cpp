/*
 * Starts the test FTP servers once per program as a Linux process through StartUnixProcess, and
 * reads their ports from a ports.txt file in a work folder. TestServers waits for that file, fills
 * the shared TTestServers record from its lines, and sets the started flag so later calls return
 * the same record. StopTestServers writes a stop file into the same folder and clears the flag; a
 * global test environment calls it when the program's tests end. UnixPath and WinPath convert
 * paths between the two forms through the Z: drive. The other helpers read and write whole files,
 * build the scripted servers' data and find a loopback port nothing listens on.
 */
#include "FtpTestServers.h"

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "rtl/Files.h"
#include "util/UnixProcess.h"

namespace {

// Z:\a\b -> /a/b (Wine maps Z: to the Linux root).
std::string UnixPath(const std::string& win) {
    std::string s = win;
    // Only a leading Z: or z: drive is stripped; any other drive letter is kept as it is.
    if (s.size() >= 2 && (s[0] == 'Z' || s[0] == 'z') && s[1] == ':') s.erase(0, 2);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// "/a/b" becomes "Z:\a\b"; the input is assumed to be an absolute Linux path.
std::string WinPath(const std::string& unix) {
    std::string s = "Z:" + unix;
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// Shared by TestServers and StopTestServers; workWin is the work folder in Windows form, used for
// every file the two exchange with the server process.
TTestServers servers;
bool started = false;
std::string workWin;

// Every test program that links the servers stops them when its tests end.
class ServersEnv : public ::testing::Environment {
public:
    void TearDown() override { StopTestServers(); }
};
::testing::Environment* const serversEnv = ::testing::AddGlobalTestEnvironment(new ServersEnv);

}  // namespace

const TTestServers& TestServers() {
    // Started servers are reused. If the launch itself failed, started stays false and the next
    // call tries again.
    if (started) return servers;
    workWin = GetCurrentDir() + "\\srv";
    std::string work = UnixPath(workWin);
    std::string cmd = "/bin/sh -c \"/usr/bin/python3 " QUORIN_TESTS_ROOT "/client/ftp_test_servers.py " + work +
                      " 900 >" + work + ".log 2>&1\"";
    // A ports file left by an earlier run is removed first, so the wait below only ends on the new
    // process's file.
    DeleteFileA((workWin + "\\ports.txt").c_str());
    if (!StartUnixProcess(cmd)) {
        ADD_FAILURE() << "cannot start the test servers: " << GetLastError();
        return servers;
    }
    std::string ports = workWin + "\\ports.txt";
    // Waits at most 300 × 50 ms, about 15 seconds; if the file never comes, the stream below reads
    // nothing and every port stays 0.
    for (int i = 0; i < 300 && !FileExists(ports); ++i)
        Sleep(50);
    std::ifstream in(ports);
    std::string name, root;
    int port;
    // Each line is a name, a port and a root folder. Unknown names are ignored, and a server whose
    // line is absent keeps Port 0.
    while (in >> name >> port >> root) {
        // LocalFull has no port of its own: a port of 0 means the disk could not be made, and the
        // text is left empty.
        if (name == "localfull") servers.LocalFull = port ? WinPath(root) : "";
        TTestServer s{port, WinPath(root)};
        if (name == "pyftpdlib") servers.Py = s;
        if (name == "slashpwd") servers.SlashPwd = s;
        if (name == "vsftpd") servers.Vs = s;
        if (name == "slow") servers.Slow = s;
        if (name == "full") servers.Full = s;
        if (name == "endless") servers.Endless = s;
        if (name == "scripted") servers.Scripted = s;
        if (name == "names") servers.Names = s;
        if (name == "held2") servers.Held2 = s;
        if (name == "endlesslist") servers.EndlessList = s;
        if (name == "bigwelcome") servers.BigWelcome = s;
        if (name == "silent") servers.Silent = s;
        if (name == "mutecmd") servers.MuteCmd = s;
    }
    if (!servers.Py.Port || !servers.SlashPwd.Port)
        ADD_FAILURE() << "test servers did not come up; see " << workWin << ".log";
    // For the full-disk server and vsftpd, a missing port is not a test failure; the reason is
    // read from "<name>.failed" or points to the log.
    if (!servers.Full.Port) {
        servers.FullFailure = ReadWholeFile(workWin + "\\full.failed");
        if (servers.FullFailure.empty()) servers.FullFailure = "no reason given; see " + workWin + ".log";
    }
    if (!servers.Vs.Port) {
        servers.VsFailure = ReadWholeFile(workWin + "\\vsftpd.failed");
        if (servers.VsFailure.empty()) servers.VsFailure = "no reason given; see " + workWin + ".log";
    }
    // Set even when some servers did not come up, so one program launches the servers at most once
    // after a successful start.
    started = true;
    return servers;
}

void StopTestServers() {
    if (!started) return;
    // The empty "stop" file is the signal the server process watches for; clearing the flag lets a
    // later TestServers start them again.
    WriteWholeFile(workWin + "\\stop", "");
    started = false;
}

std::string ScriptedData(size_t n, int seed) {
    std::string s(n, '\0');
    // Byte i is (i*7 + seed + i/251) mod 256. With seed 2, byte 0 is 2, byte 1 is 9 and byte 251
    // is (1757 + 2 + 1) mod 256 = 224.
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + size_t(seed) + i / 251) % 256);
    return s;
}

std::string ReadWholeFile(const std::string& path) {
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteWholeFile(const std::string& path, const std::string& data) {
    // The temporary stream is closed at the end of the statement; a file that cannot be made is
    // silently not written.
    std::ofstream(path, std::ios::binary) << data;
}

int ClosedPort() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(1, 1), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free loopback port; getsockname reads it back. Closing the
    // socket before returning leaves nothing listening there.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    closesocket(s);
    return ntohs(a.sin_port);
}
