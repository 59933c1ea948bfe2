// Starting a Linux program from a test under Wine leaves the test program's own
// handles alone: the listening socket of the server it runs in-process, the
// standard output that carries its report.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <cstdint>

#include "rtl/Files.h"
#include "rtl/Strings.h"
#include "util/UnixProcess.h"

namespace {

// Leaves value in every word of the stack below the caller's frame. Wine's start of
// a Linux program hands back, as the thread handle, a word of its own frame that
// it never filled: what the caller's earlier calls left there. Here that is the
// number of a live socket, as it was in the server tests whose listener vanished.
__attribute__((noinline)) void LeaveOnStack(uintptr_t value) {
    volatile uintptr_t area[8192];
    for (auto& word : area)
        word = value;
}

}  // namespace

TEST(UnixProcess, StartingOneLeavesTheCallersSocketOpen) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 5), 0);
    int len = sizeof a;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);

    const std::string mark = IncludeTrailingPathDelimiter(GetCurrentDir()) + "unix-process-ran";
    DeleteFileA(mark.c_str());
    LeaveOnStack(static_cast<uintptr_t>(listener));
    ASSERT_TRUE(StartUnixProcess("/bin/sh -c \"touch unix-process-ran\"")) << GetLastError();
    for (int i = 0; i < 500 && !FileExists(mark); ++i)
        Sleep(20);
    EXPECT_TRUE(FileExists(mark)) << "the program did not run";
    DeleteFileA(mark.c_str());

    // The listener still takes connections.
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << WSAGetLastError();
    SOCKET taken = accept(listener, nullptr, nullptr);
    EXPECT_NE(taken, INVALID_SOCKET) << "accept failed: error " << WSAGetLastError();
    closesocket(taken);
    closesocket(client);
    closesocket(listener);
}
