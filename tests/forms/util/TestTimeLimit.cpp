/*
 * Arms a deadline for each test through a gtest listener and a detached watcher thread.
 * OnTestStart records the test's name and deadline and wakes the watcher, and OnTestEnd disarms
 * it. If the deadline passes while still armed, the watcher prints the test, the current wait and
 * the visible windows, then ends the process with exit code 1. All state lives in globals guarded
 * by gMutex. TWaitingFor scopes put a wait's description into gWaiting and restore the earlier one
 * when they end.
 */
#include "TestTimeLimit.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {
// Guards every global below; gChanged is notified on each arm and disarm so the watcher re-reads
// them.
std::mutex gMutex;
std::condition_variable gChanged;
std::string gTest, gWaiting;
std::chrono::steady_clock::time_point gDeadline;
bool gArmed = false;
unsigned gSeconds = 0;

// Titles are read without a message (InternalGetWindowText): the window's thread
// may be the one that hangs.
BOOL CALLBACK ListWindow(HWND wnd, LPARAM param) {
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    // Invisible windows are skipped; returning TRUE keeps the enumeration going.
    if (!IsWindowVisible(wnd)) return TRUE;
    char cls[128] = "";
    GetClassNameA(wnd, cls, sizeof cls);
    WCHAR title[256] = L"";
    InternalGetWindowText(wnd, title, 256);
    char text[512] = "";
    WideCharToMultiByte(CP_UTF8, 0, title, -1, text, sizeof text, nullptr, nullptr);
    // param is the std::string that Watch passes through LPARAM.
    auto& out = *reinterpret_cast<std::string*>(param);
    out += std::string("\n  ") + cls + " \"" + text + "\"" + (IsWindowEnabled(wnd) ? "" : " (disabled)") +
           (pid == GetCurrentProcessId() ? " of this program" : " of process " + std::to_string(pid));
    return TRUE;
}

void Watch() {
    std::unique_lock<std::mutex> lock(gMutex);
    for (;;) {
        if (!gArmed) {
            gChanged.wait(lock);
            continue;
        }
        // An early wake from a notify or a spurious wakeup is not a timeout. If the test ended, or
        // a new test re-armed with a later deadline, the loop waits again.
        if (gChanged.wait_until(lock, gDeadline) != std::cv_status::timeout || !gArmed ||
            std::chrono::steady_clock::now() < gDeadline)
            continue;
        // The message first: listing the windows asks the window system, which may be
        // what hangs.
        std::fprintf(stderr, "FAILED: %s did not end within %u s; it was waiting for %s\n", gTest.c_str(), gSeconds,
                     gWaiting.empty() ? "nothing named" : gWaiting.c_str());
        std::fflush(stderr);
        std::string windows;
        EnumWindows(ListWindow, LPARAM(&windows));
        std::fprintf(stderr, "visible windows:%s\n", windows.empty() ? " none" : windows.c_str());
        std::fflush(stderr);
        std::fflush(stdout);
        // _Exit skips atexit handlers and static destructors, so a hung thread cannot stall the
        // exit; that is why the streams are flushed by hand first.
        std::_Exit(1);
    }
}

class TLimitListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& t) override {
        std::lock_guard<std::mutex> lock(gMutex);
        gTest = std::string(t.test_suite_name()) + "." + t.name();
        gWaiting.clear();
        // With LimitEachTest(120), each test gets two minutes from its own start.
        gDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(gSeconds);
        gArmed = true;
        gChanged.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard<std::mutex> lock(gMutex);
        gArmed = false;
        gChanged.notify_all();
    }
};
}  // namespace

bool LimitEachTest(unsigned seconds) {
    gSeconds = seconds;
    ::testing::UnitTest::GetInstance()->listeners().Append(new TLimitListener);
    // Detached so the process never joins it; while disarmed it blocks on gChanged.
    std::thread(Watch).detach();
    return true;
}

TWaitingFor::TWaitingFor(std::string what, std::source_location where) {
    std::string file = where.file_name();
    // With no separator, find_last_of gives npos and npos + 1 wraps to 0, so the whole name is
    // kept.
    file = file.substr(file.find_last_of("/\\") + 1);
    std::lock_guard<std::mutex> lock(gMutex);
    // Saved even when not replaced, so the destructor restores exactly the earlier value; scopes
    // must end in reverse order of creation.
    saved_ = gWaiting;
    // A wait inside a named one (the pumping of PressKey) keeps the outer name.
    if (gWaiting.empty()) gWaiting = what + " (" + file + ":" + std::to_string(where.line()) + ")";
}

TWaitingFor::~TWaitingFor() {
    std::lock_guard<std::mutex> lock(gMutex);
    gWaiting = saved_;
}
