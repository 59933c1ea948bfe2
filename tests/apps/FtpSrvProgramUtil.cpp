/*
 * Helpers that let a test reach the server program as another process would: a loopback listener
 * that holds a port, a connect probe for a port, and lookup and reading of that process's windows.
 * A port from HoldPort stays busy until the caller closes the holder socket, so CanConnect can
 * reach it meanwhile.
 */
#include "FtpSrvProgramUtil.h"

#include <gtest/gtest.h>

void HoldPort(SOCKET& holder, int& port) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    holder = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves sin_port 0, so bind takes a free port of the system's choosing,
    // which getsockname then reads back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed ASSERT returns only from this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder, 5), 0);
    int len = sizeof a;
    getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
}

bool CanConnect(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    closesocket(s);
    return ok;
}

HWND ProcessWindow(DWORD pid, const char* cls) {
    HWND w = nullptr;
    // Walks every top-level window of the class in turn, skipping those of other processes or
    // hidden.
    while ((w = FindWindowExA(nullptr, w, cls, nullptr))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

std::string WindowText(HWND w) {
    char text[4096] = {};
    DWORD_PTR n = 0;
    // On timeout the buffer stays zeroed and "" is returned.
    SendMessageTimeoutA(w, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &n);
    return text;
}
