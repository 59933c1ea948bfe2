// The least a Win32 FTP server pays under Wine to move a file: a thread per client,
// blocking calls, 1 MiB blocks, nothing else (no checks, no log, no window). Just
// what curl's download and upload of one file need. Loopback only.
//
//   winsender PORT ROOT   (0 picks a free port; prints "listening on port N")
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Set in main from the second argument before any client thread starts; each thread only reads it
// through PathOf.
std::string gRoot;
constexpr int kBlock = 1024 * 1024;

// Appends CRLF and sends once; the send result is not checked.
void Reply(SOCKET s, const std::string& text) {
    const std::string line = text + "\r\n";
    send(s, line.data(), static_cast<int>(line.size()), 0);
}

// Hands back one line without its '\n' and a trailing '\r'; bytes after it stay in pending for the
// next call, so pending must persist per connection. Returns false on close or error even if a
// partial line is pending.
bool ReadLine(SOCKET s, std::string& pending, std::string& line) {
    for (;;) {
        const size_t lf = pending.find('\n');
        if (lf != std::string::npos) {
            line = pending.substr(0, lf);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pending.erase(0, lf + 1);
            return true;
        }
        char buf[1024];
        const int n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) return false;
        pending.append(buf, static_cast<size_t>(n));
    }
}

// Drops one leading '/', joins the name to the root with a backslash and turns every '/' into
// '\\', e.g. root C:\r and "/a/b.txt" give C:\r\a\b.txt.
std::string PathOf(const std::string& name) {
    std::string p = gRoot + "\\" + (name.rfind('/', 0) == 0 ? name.substr(1) : name);
    for (char& ch : p)
        if (ch == '/') ch = '\\';
    return p;
}

// Accepts one data connection and closes the passive listener at once, so each PASV or EPSV serves
// a single transfer.
void Transfer(SOCKET listener, SOCKET ctrl, bool sending, const std::string& path) {
    SOCKET d = accept(listener, nullptr, nullptr);
    closesocket(listener);
    // Download opens an existing file for reading; upload creates the file or truncates it.
    HANDLE f = sending ? CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)
                       : CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (d == INVALID_SOCKET || f == INVALID_HANDLE_VALUE) {
        Reply(ctrl, "550 no");
        if (d != INVALID_SOCKET) closesocket(d);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        return;
    }
    Reply(ctrl, "150 ok");
    std::vector<char> block(kBlock);
    DWORD n = 0;
    if (sending) {
        // send may take fewer bytes than asked, so off advances by what it took until the block is
        // out.
        while (ReadFile(f, block.data(), kBlock, &n, nullptr) && n > 0)
            for (DWORD off = 0; off < n;) {
                const int r = send(d, block.data() + off, static_cast<int>(n - off), 0);
                if (r <= 0) break;
                off += static_cast<DWORD>(r);
            }
    } else {
        int r;
        // Receives until the client closes the data connection (0) or an error occurs.
        while ((r = recv(d, block.data(), kBlock, 0)) > 0)
            WriteFile(f, block.data(), static_cast<DWORD>(r), &n, nullptr);
    }
    CloseHandle(f);
    // Shutting down the sending side before closing lets the client see the end of the data, then
    // 226 goes on the control connection.
    shutdown(d, SD_SEND);
    closesocket(d);
    Reply(ctrl, "226 ok");
}

// One thread per client; the socket arrives packed in the thread parameter.
DWORD WINAPI Client(void* param) {
    const SOCKET s = reinterpret_cast<SOCKET>(param);
    Reply(s, "220 ready");
    std::string pending, line;
    SOCKET listener = INVALID_SOCKET;
    while (ReadLine(s, pending, line)) {
        // The verb is the text before the first space; the argument is everything after it, empty
        // when there is no space.
        const std::string verb = line.substr(0, line.find(' '));
        const std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        if (verb == "USER") {
            Reply(s, "331 ok");
        } else if (verb == "PASS") {
            Reply(s, "230 ok");
        } else if (verb == "PWD") {
            Reply(s, "257 \"/\"");
        } else if (verb == "EPSV" || verb == "PASV") {
            // A new passive request drops a listener left unused by an earlier one.
            if (listener != INVALID_SOCKET) closesocket(listener);
            listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = inet_addr("127.0.0.1");
            int len = sizeof a;
            // The port stays 0 from the zero init, so the system picks a free one, which
            // getsockname reads back.
            bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
            listen(listener, 1);
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
            const int port = ntohs(a.sin_port);
            char text[128];
            if (verb == "EPSV")
                std::snprintf(text, sizeof text, "229 Entering Extended Passive Mode (|||%d|)", port);
            else
                std::snprintf(text, sizeof text, "227 Entering Passive Mode (127,0,0,1,%d,%d)", port >> 8, port & 255);
            Reply(s, text);
        } else if (verb == "SIZE") {
            WIN32_FILE_ATTRIBUTE_DATA fa;
            if (GetFileAttributesExA(PathOf(arg).c_str(), GetFileExInfoStandard, &fa))
                Reply(s, "213 " + std::to_string((static_cast<unsigned long long>(fa.nFileSizeHigh) << 32) |
                                                 fa.nFileSizeLow));
            else
                Reply(s, "550 no");
        } else if ((verb == "RETR" || verb == "STOR") && listener != INVALID_SOCKET) {
            Transfer(listener, s, verb == "RETR", PathOf(arg));
            // Transfer already closed the listener, so only the handle is reset here.
            listener = INVALID_SOCKET;
        } else if (verb == "QUIT") {
            Reply(s, "221 bye");
            break;
        } else {
            // Every other command, TYPE included, gets "200 ok".
            Reply(s, "200 ok");
        }
    }
    if (listener != INVALID_SOCKET) closesocket(listener);
    shutdown(s, SD_SEND);
    closesocket(s);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: winsender PORT ROOT\n", stderr);
        return 2;
    }
    gRoot = argv[2];
    WSADATA data;
    // Asks for Winsock 2.2.
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    a.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, SOMAXCONN) != 0) {
        std::fprintf(stderr, "winsender: cannot listen (%d)\n", WSAGetLastError());
        return 1;
    }
    int len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::printf("listening on port %d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    // The accept loop never ends; thread handles are closed at once since threads are never
    // joined, and a connection whose thread cannot start is closed.
    for (;;) {
        const SOCKET c = accept(listener, nullptr, nullptr);
        if (c == INVALID_SOCKET) continue;
        HANDLE t = CreateThread(nullptr, 0, Client, reinterpret_cast<void*>(c), 0, nullptr);
        if (t)
            CloseHandle(t);
        else
            closesocket(c);
    }
}
