// The least a Win32 server does per client, to show what the platform (Wine) costs
// by itself: one thread, one hidden window and WSAAsyncSelect per socket, as the
// FTP server works. It greets each connection with "220 ready", answers every line
// with "200 ok", and on the line STALL writes to that connection until the system
// refuses (a stalled transfer). Loopback only.
//
//   winfloor PORT        (0 picks a free port; prints "listening on port N")
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

constexpr UINT kSelect = WM_USER + 1;
const char kClass[] = "WinFloorSocket";

struct Conn {
    SOCKET s = INVALID_SOCKET;
    HWND wnd = nullptr;
    std::string line;
    bool stalled = false;
};

SOCKET gListener = INVALID_SOCKET;
std::unordered_map<HWND, Conn*> gConns;
char gBlock[65536];

void Fill(Conn* c) {
    while (send(c->s, gBlock, sizeof gBlock, 0) > 0) {}
}

void Drop(Conn* c) {
    closesocket(c->s);
    gConns.erase(c->wnd);
    DestroyWindow(c->wnd);
    delete c;
}

LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != kSelect) return DefWindowProcA(wnd, msg, wp, lp);
    SOCKET s = static_cast<SOCKET>(wp);
    WORD event = WSAGETSELECTEVENT(lp);
    if (s == gListener) {
        SOCKET a = accept(gListener, nullptr, nullptr);
        if (a == INVALID_SOCKET) return 0;
        auto* c = new Conn;
        c->s = a;
        c->wnd = CreateWindowExA(WS_EX_TOOLWINDOW, kClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        gConns[c->wnd] = c;
        WSAAsyncSelect(a, c->wnd, kSelect, FD_READ | FD_WRITE | FD_CLOSE);
        send(a, "220 ready\r\n", 11, 0);
        return 0;
    }
    auto it = gConns.find(wnd);
    if (it == gConns.end() || it->second->s != s) return 0;
    Conn* c = it->second;
    if (event & FD_READ) {
        char buf[4096];
        int n = recv(s, buf, sizeof buf, 0);
        for (int i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                c->line += buf[i];
                continue;
            }
            if (c->line.rfind("STALL", 0) == 0) {
                c->stalled = true;
                Fill(c);
            } else {
                send(s, "200 ok\r\n", 8, 0);
            }
            c->line.clear();
        }
    }
    if ((event & FD_WRITE) && c->stalled) Fill(c);
    if (event & FD_CLOSE) Drop(c);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    WNDCLASSA wc{};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassA(&wc);
    HWND listenWnd =
        CreateWindowExA(WS_EX_TOOLWINDOW, kClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    gListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    a.sin_port = htons(static_cast<u_short>(argc > 1 ? std::atoi(argv[1]) : 0));
    if (bind(gListener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(gListener, SOMAXCONN) != 0) {
        std::fprintf(stderr, "winfloor: cannot listen (%d)\n", WSAGetLastError());
        return 1;
    }
    int len = sizeof a;
    getsockname(gListener, reinterpret_cast<sockaddr*>(&a), &len);
    WSAAsyncSelect(gListener, listenWnd, kSelect, FD_ACCEPT);
    std::printf("listening on port %d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
