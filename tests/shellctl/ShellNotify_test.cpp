/*
 * Tests the directory-change watcher thread through a hidden message-only window that records the
 * wParam of each WM_QSHELLCHANGE it receives. The tests add watches on fixture folders, change
 * files on disk and pump messages until a report arrives or a time limit passes. Other tests pass
 * a replacement wait function that fails or stalls, to show that watch commands are still handled.
 * gPosted is shared by the window procedure and the tests and is cleared before each check, so
 * reports of earlier changes don't count.
 */
#include "shellctl/ShellNotify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ShellTestUtil.h"

namespace {
// Only the test thread touches this vector, because the worker's posted messages are dispatched by
// PumpUntil on that thread.
std::vector<WPARAM> gPosted;

LRESULT CALLBACK RecordProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_QSHELLCHANGE) {
        gPosted.push_back(wp);
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

HWND RecordingWindow() {
    // The static initializer registers the window class once per process, and later calls reuse
    // it.
    static bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ShellNotifyRecorder";
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    // Giving HWND_MESSAGE as the parent makes a message-only window, which receives posted
    // messages but is never shown.
    return CreateWindowA("ShellNotifyRecorder", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr),
                         nullptr);
}

// Pumps until pred holds or ms pass; the time taken, or -1.
long PumpUntil(const std::function<bool()>& pred, DWORD ms) {
    // All queued messages are dispatched before pred is tested, so a report posted just before the
    // deadline still counts. Unsigned tick subtraction stays right across a GetTickCount wrap. The
    // result is -1 only once more than ms have passed.
    DWORD start = GetTickCount();
    for (;;) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        if (pred()) return long(GetTickCount() - start);
        if (GetTickCount() - start > ms) return -1;
        // Rounds are 10 ms apart, so the time taken is only accurate to about that.
        Sleep(10);
    }
}
}  // namespace

TEST(ChangeHandlerThread, ReportsChangesWithTheSlotAndStaysArmed) {
    std::string dir = MakeShellFixture("notify");
    HWND w = RecordingWindow();
    gPosted.clear();
    TChangeHandlerThread thread(w, WM_QSHELLCHANGE);
    int other = -1, slot = -1;
    ASSERT_TRUE(
        thread.AddWatch(dir + "\\sub", FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, other, false));
    // Slots are handed out from 0 in the order watches are added, and a report's wParam is the
    // slot index.
    ASSERT_TRUE(thread.AddWatch(dir, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    EXPECT_EQ(other, 0);
    EXPECT_EQ(slot, 1);

    WriteFileText(dir + "\\new1.txt", "1");
    long took = PumpUntil([] { return !gPosted.empty(); }, 2500);
    EXPECT_GE(took, 0) << "no change reported within 2.5 s";
    ASSERT_FALSE(gPosted.empty());
    // new1.txt is written in dir, not in sub, so the report must name slot 1 and not the other
    // watch.
    EXPECT_EQ(gPosted.front(), WPARAM(slot));
    // Still armed: a second change is reported too.
    PumpUntil([] { return false; }, 200);
    gPosted.clear();
    DeleteFileA((dir + "\\new1.txt").c_str());
    EXPECT_GE(PumpUntil([] { return !gPosted.empty(); }, 2500), 0);

    // After remove-all nothing more comes.
    thread.RemoveAll();
    EXPECT_EQ(thread.WatchCount(), 0);
    PumpUntil([] { return false; }, 200);
    gPosted.clear();
    WriteFileText(dir + "\\new2.txt", "2");
    // A full 700 ms with no report shows that RemoveAll left no watch armed.
    PumpUntil([] { return false; }, 700);
    EXPECT_TRUE(gPosted.empty());
    DestroyWindow(w);
}

TEST(ChangeHandlerThread, FillsSixtyThreeSlotsRefusesMoreAndEndsWithWatchesActive) {
    std::string dir = MakeShellFixture("slots");
    auto thread = std::make_unique<TChangeHandlerThread>(nullptr, WM_QSHELLCHANGE);
    int slot = -1;
    // A missing folder and an empty path are both refused and take no slot.
    EXPECT_FALSE(thread->AddWatch(dir + "\\missing", FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    EXPECT_FALSE(thread->AddWatch("", FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    EXPECT_EQ(thread->WatchCount(), 0);
    for (int i = 0; i < TChangeHandlerThread::UsableSlots; ++i) {
        ASSERT_TRUE(thread->AddWatch(dir, FILE_NOTIFY_CHANGE_DIR_NAME, slot, i % 2 == 0)) << i;
        EXPECT_EQ(slot, i);
    }
    EXPECT_FALSE(thread->AddWatch(dir, FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    // A refused add sets slot to -1 rather than leaving its old value.
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(thread->WatchCount(), 63);
    EXPECT_TRUE(thread->RemoveWatch(5));
    ASSERT_TRUE(thread->AddWatch(dir, FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    EXPECT_EQ(slot, 5);  // the freed slot is reused
    thread->RemoveAll();
    EXPECT_EQ(thread->WatchCount(), 0);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(thread->AddWatch(dir, FILE_NOTIFY_CHANGE_DIR_NAME, slot, true));

    // Ends promptly with watches in place and one change pending on them.
    CreateDirectoryA((dir + "\\pending").c_str(), nullptr);
    DWORD start = GetTickCount();
    thread.reset();
    EXPECT_LT(GetTickCount() - start, 2000u);
}

TEST(ChangeHandlerThread, AFailingWaitNeitherSpinsNorStopsCommands) {
    std::string dir = MakeShellFixture("failwait");
    std::atomic<int> waits{0};
    // The replacement wait receives the handle count and array and returns what
    // WaitForMultipleObjects would. Here it fails every time.
    auto thread = std::make_unique<TChangeHandlerThread>(nullptr, WM_QSHELLCHANGE, [&](DWORD, const HANDLE*) {
        ++waits;
        return DWORD(WAIT_FAILED);
    });
    Sleep(300);
    // After 300 ms of a wait that always fails, at most one wait has happened, so the worker does
    // not retry in a loop.
    EXPECT_LE(waits.load(), 1);
    int slot = -1;
    // The add still succeeds while every wait fails, and it costs at most one more wait.
    EXPECT_TRUE(thread->AddWatch(dir, FILE_NOTIFY_CHANGE_FILE_NAME, slot, false));
    EXPECT_EQ(slot, 0);
    Sleep(300);
    EXPECT_LE(waits.load(), 2);
    DWORD start = GetTickCount();
    thread.reset();
    EXPECT_LT(GetTickCount() - start, 2000u);
}

TEST(ChangeHandlerThread, AWatchReportedAsFailedAfterTheTimeOutIsNeverPlaced) {
    std::string dir = MakeShellFixture("lateack");
    HWND w = RecordingWindow();
    gPosted.clear();
    // The worker comes to its first command late, past the 2 s the caller waits.
    std::atomic<int> waits{0};
    // The first wait returns for the first command, which is handled at once. The second wait
    // (waits goes from 1 to 2) sleeps 2.6 s after returning, which is longer than the 2 s AddWatch
    // waits for an answer.
    auto thread = std::make_unique<TChangeHandlerThread>(w, WM_QSHELLCHANGE, [&](DWORD count, const HANDLE* handles) {
        DWORD r = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (waits++ == 1) Sleep(2600);
        return r;
    });
    int slot = -1;
    EXPECT_TRUE(thread->AddWatch(dir + "\\sub", FILE_NOTIFY_CHANGE_FILE_NAME, slot, false));  // the first wait
    EXPECT_FALSE(thread->AddWatch(dir, FILE_NOTIFY_CHANGE_FILE_NAME, slot, false));
    EXPECT_EQ(slot, -1);
    // 1.5 s more brings the total past the 2.6 s stall, so by now the late command has been
    // handled.
    PumpUntil([] { return false; }, 1500);  // the worker gets to the command at last
    // Only the sub watch counts, so the command that had already been answered as failed was
    // dropped and not placed.
    EXPECT_EQ(thread->WatchCount(), 1);
    WriteFileText(dir + "\\new.txt", "n");
    PumpUntil([] { return false; }, 700);
    EXPECT_TRUE(gPosted.empty());  // the folder reported as unwatched stays so
    // Commands still go through afterwards.
    EXPECT_TRUE(thread->AddWatch(dir, FILE_NOTIFY_CHANGE_FILE_NAME, slot, false));
    // Slot 1 is still free, which confirms that the dropped command never took it.
    EXPECT_EQ(slot, 1);
    thread.reset();
    DestroyWindow(w);
}
