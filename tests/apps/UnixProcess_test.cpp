// Starting a Linux program from a test under Wine leaves the test program's own
// handles alone: the listening socket of the server it runs in-process, the
// standard output that carries its report.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <cstdint>

#include "FtpSrvProgramUtil.h"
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
    SOCKET listener = INVALID_SOCKET;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(HoldPort(listener, port));

    const std::string mark = IncludeTrailingPathDelimiter(GetCurrentDir()) + "unix-process-ran";
    DeleteFileA(mark.c_str());
    LeaveOnStack(static_cast<uintptr_t>(listener));
    ASSERT_TRUE(StartUnixProcess("/bin/sh -c \"touch unix-process-ran\"")) << GetLastError();
    for (int i = 0; i < 500 && !FileExists(mark); ++i)
        Sleep(20);
    EXPECT_TRUE(FileExists(mark)) << "the program did not run";
    DeleteFileA(mark.c_str());

    // The listener still takes connections.
    EXPECT_TRUE(CanConnect(port));
    SOCKET taken = accept(listener, nullptr, nullptr);
    EXPECT_NE(taken, INVALID_SOCKET) << "accept failed: error " << WSAGetLastError();
    closesocket(taken);
    closesocket(listener);
}
