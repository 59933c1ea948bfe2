// The test FTP servers (ftp_test_servers.py), started once per test program as a
// Linux process beside Wine and stopped at its end.
#pragma once
#include <string>

struct TTestServer {
    int Port = 0;
    std::string Root;  // the server's folder, as a path this program can open
};

struct TTestServers {
    TTestServer Py;         // pyftpdlib, user "quorin" / "secret"
    TTestServer SlashPwd;   // pyftpdlib answering PWD with a trailing "/"
    TTestServer Vs;         // vsftpd, anonymous, writable "pub"; Port 0 when it could not start
    std::string VsFailure;  // why vsftpd did not start
    TTestServer Slow;       // pyftpdlib sending and taking at most 256 KB a second
    TTestServer Full;       // pyftpdlib on a full disk; Port 0 when it could not be made
    std::string FullFailure;
    TTestServer Endless;  // "endless.bin" never ends (100 MB at most)
    // Files that misbehave each in its own way (see ftp_test_servers.py); Root is
    // where "<name>.release" lets a held file go on.
    TTestServer Scripted;
    TTestServer Names;        // the same kind: names a receive must refuse or tell apart
    TTestServer Held2;        // the same kind: two files held back
    TTestServer EndlessList;  // the same kind: a listing that never ends
    TTestServer BigWelcome;   // the same kind: a greeting of 1 MB
    TTestServer Silent;       // the same kind: never answers USER
    TTestServer MuteCmd;      // the same kind: never answers CWD or DELE
    std::string LocalFull;    // a 1 MB disk for a client's folder; "" when it could not be made
};

// The data of the scripted server's files: n bytes made from seed.
std::string ScriptedData(size_t n, int seed);

// Starts the servers on first use (fails the test when they do not come up);
// they are stopped when the program's tests end.
const TTestServers& TestServers();
void StopTestServers();

// Whole-file helpers on paths this program can open.
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& data);
// A port on 127.0.0.1 that nothing listens on.
int ClosedPort();
