// Console test host of the FTP server: runs a TFtpServer on 127.0.0.1 (and on ::1 on
// the same port where the system has IPv6) with users from a settings file and the
// server program's access policy, so the server core can be driven by real clients
// without the program's windows.
//
//   ftpsrvhost PORT SETTINGS.INI [--user ID,PASSWORD,STARTDIR,1|0]... [--max-clients N] [--ceiling N]
//
// Users given on the command line are written to the settings file first (through
// the settings code, scrambled); logins read them back from it. PORT 0 picks a free
// port. Prints "listening on port N" once listening ("listening on IPv6 port N" too
// when that listener is up) and one line per event.
// The command XSTAT (answered by the host, not the server) reports the number of
// clients, socket components, windows and process handles, for leak tests, and of
// transfers on their way and of those stalled (the system refused part of what they
// sent, and they wait for the client to read), and the bytes all transfer blocks hold;
// XFAILBUF N makes the next N transfer blocks fail as if the memory had run out.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "forms/Application.h"
#include "rtl/Files.h"
#include "ftpserver/FtpSrv.h"
#include "ftpserver/FtpSrvBuffer.h"
#include "ftpserver/FtpSrvAccess.h"
#include "ftpserver/FtpSrvFiles.h"
#include "QuorinFtpSrv/FtpSrvLogin.h"
#include "settings/GetFTPSettings.h"
#include "rtl/Strings.h"

namespace {

void Log(const std::string& text) {
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

int ThreadWindowCount() {
    int n = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&n));
    return n;
}

DWORD HandleCount() {
    using Fn = BOOL(WINAPI*)(HANDLE, PDWORD);
    static Fn fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetProcessHandleCount")));
    DWORD n = 0;
    if (fn) fn(GetCurrentProcess(), &n);
    return n;
}

// Transfer blocks from the heap, or none while failures are asked for.
struct TFailingBlockSource : TFtpBlockSource {
    int failNext = 0;
    char* Take(size_t size) override {
        if (failNext > 0) {
            --failNext;
            return nullptr;
        }
        return TFtpBlockSource::Take(size);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: ftpsrvhost PORT SETTINGS.INI [--user ID,PASS,DIR,1|0]... [--max-clients N] [--ceiling N]\n",
                   stderr);
        return 2;
    }
    const std::string port = argv[1];
    const std::string iniName = ExpandFileName(argv[2]);
    TFtpSettings settings(iniName);
    int maxClients = 0, ceiling = ftpClientCeiling;
    try {
        for (int i = 3; i + 1 < argc; i += 2) {
            std::string opt = argv[i], val = argv[i + 1];
            if (opt == "--max-clients") {
                maxClients = StrToInt(val);
            } else if (opt == "--ceiling") {
                ceiling = StrToInt(val);
            } else if (opt == "--user") {
                size_t c1 = val.find(','), c3 = val.rfind(',');
                size_t c2 = val.rfind(',', c3 - 1);
                if (c1 == std::string::npos || c1 >= c2 || c2 >= c3) throw Exception("bad --user " + val);
                TFtpUser u;
                u.Password = val.substr(c1 + 1, c2 - c1 - 1);
                u.StartDir = val.substr(c2 + 1, c3 - c2 - 1);
                u.EnforcePassword = val.substr(c3 + 1) != "0";
                settings.WriteUser(val.substr(0, c1), u);
            } else {
                throw Exception("unknown option " + opt);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ftpsrvhost: %s\n", e.what());
        return 2;
    }

    Application->OnException = [](const std::exception_ptr& ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            Log(std::string("exception: ") + e.what());
        } catch (...) {
            Log("exception");
        }
    };

    TFailingBlockSource blocks;  // outlives the server, whose clients give their blocks back to it
    SetFtpBlockSource(&blocks);
    TFtpServer server(nullptr);
    server.Addr = "127.0.0.1";
    server.Port = port;
    server.Banner = "220 Quorin Pro FTP Server ready.";
    server.MaxClients = maxClients;
    server.ClientCeiling = ceiling;

    server.OnAuthenticate = [&](TObject*, TFtpCtrlSocket* c, const std::string& user, const std::string& pass,
                                bool& ok) {
        ok = false;  // also when reading the user fails
        std::string startDir, line;
        ok = FtpCheckLogin(settings, user, pass, c->Options, startDir, line, c->LoginRefusal);
        if (ok) c->StartDir = startDir;
        Log(line);
    };
    server.OnChangeDirectory = [](TObject*, TFtpCtrlSocket* c, const std::string& dir, bool& allowed) {
        allowed = FtpPathAllowed(c->StartDir, dir, c->Options) && FtpDirectoryExists(dir);
    };
    server.OnMakeDirectory = [](TObject*, TFtpCtrlSocket* c, const std::string& dir, bool& allowed) {
        allowed = FtpPathAllowed(c->StartDir, dir, c->Options);
    };
    server.OnValidateGet = [](TObject*, TFtpCtrlSocket* c, std::string& path, bool& allowed) {
        allowed = FtpPathAllowed(c->StartDir, path, c->Options);
    };
    server.OnValidatePut = server.OnValidateGet;
    server.OnClientConnect = [](TObject*, TFtpCtrlSocket* c, uint16_t) {
        Log("Connection from: " + c->PeerAddressText());
    };
    server.OnClientDisconnect = [](TObject*, TFtpCtrlSocket* c, uint16_t) {
        Log("Connection from: " + c->PeerAddressText() + " lost.");
    };
    server.OnClientCommand = [&](TObject*, TFtpCtrlSocket*, std::string& keyword, std::string& params,
                                 std::string& answer) {
        if (keyword == "XSTAT") {
            int transfers = 0, stalled = 0;
            for (int i = 0; i < server.ClientCount(); ++i) {
                const TFtpCtrlSocket* c = server.Client(i);
                if (!c->DataSessionActive) continue;
                ++transfers;
                if (c->SendRefused) ++stalled;
            }
            answer = "200 clients=" + IntToStr(server.ClientCount()) + " sockets=" + IntToStr(AsyncSocketCount()) +
                     " windows=" + IntToStr(ThreadWindowCount()) + " handles=" + IntToStr(HandleCount()) +
                     " transfers=" + IntToStr(transfers) + " stalled=" + IntToStr(stalled) +
                     " blockbytes=" + IntToStr(int64_t(TFtpTransferBuffer::HeldTotal()));
            return;
        }
        if (keyword == "XFAILBUF") {
            blocks.failNext = StrToInt(params);
            answer = "200 The next " + IntToStr(blocks.failNext) + " transfer blocks fail.";
            return;
        }
        Log("Command: \"" + FtpCommandLogText(keyword, params) + "\" received.");
    };
    server.OnDisplay = [](TObject*, const std::string& text) { Log(text); };

    try {
        server.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ftpsrvhost: %s\n", e.what());
        return 1;
    }
    Log("listening on port " + server.ServerSocket()->LocalPortText());
    if (server.ServerSocket6()->State() == wsListening)
        Log("listening on IPv6 port " + server.ServerSocket6()->LocalPortText());
    Application->Run();
    return 0;
}
