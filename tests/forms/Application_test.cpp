// The exception boundary and the application core under Wine: exceptions thrown
// in utility-window handlers, timer handlers and thread bodies reach
// Application->HandleException and the process goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "forms/Application.h"
#include "rtl/Exceptions.h"
#include "FormsTestUtil.h"
#include "forms/Guard.h"
#include "forms/Screen.h"
#include "forms/Thread.h"
#include "forms/Timer.h"

TEST(Guard, ReturnsFallbackAndReportsException) {
    TExceptionRecorder rec;
    // GuardCallback runs the callable and, when it throws, hands the exception to the recorder and
    // returns the given fallback, here -7.
    int r = GuardCallback([]() -> int { throw EConvertError("bad number"); }, -7);
    EXPECT_EQ(r, -7);
    // A callable that does not throw passes its own result through, and the fallback is ignored.
    EXPECT_EQ(GuardCallback([] { return 3; }, -7), 3);
    // Callbacks without a result use the overload that takes no fallback; a std::exception that is
    // not one of the library's own classes still reports its what() text as the message.
    GuardCallback([] { throw std::runtime_error("plain"); });
    GuardCallback([] { throw 42; });
    ASSERT_EQ(rec.Count(), 3u);
    EXPECT_EQ(rec.Entries[0].ClassName, "EConvertError");
    EXPECT_EQ(rec.Entries[0].Message, "bad number");
    EXPECT_EQ(rec.Entries[1].Message, "plain");
    // A thrown value that is not an exception object at all is still caught and recorded, under
    // the class name "unknown".
    EXPECT_EQ(rec.Entries[2].ClassName, "unknown");
}

TEST(HandleException, DefaultShowsMessageBoxAndAbortIsSilent) {
    TDialogAnswerer answers;
    GuardCallback([] { throw EInOutError("Disk full"); });
    GuardCallback([] { throw EInOutError("Ends with a dot."); });
    GuardCallback([] { Abort(); });
    // Three throws but only two dialogs: the exception from Abort() is handled without showing
    // anything.
    ASSERT_EQ(answers.Texts.size(), 2u);
    // The default handler appends a full stop to a message that lacks one, and leaves a message
    // that already ends with one unchanged.
    EXPECT_EQ(answers.Texts[0], "Disk full.");
    EXPECT_EQ(answers.Texts[1], "Ends with a dot.");
    EXPECT_EQ(answers.Captions[0], Application->Title);
}

TEST(HandleException, FailingHandlerStaysInside) {
    // The global handler is swapped for this test and put back at 242, before the expectations, so
    // later tests get the original handler.
    auto saved = Application->OnException;
    std::vector<std::string> handled;
    Application->OnException = [&](const std::exception_ptr& e) {
        try {
            // Rethrowing the exception_ptr is how the handler reaches the message inside it.
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            handled.push_back(x.what());
        }
        // The handler itself throws after recording, so the boundary has to contain two exceptions
        // per callback.
        throw std::runtime_error("handler");
    };
    // Neither the callback's exception nor the handler's own leaves the boundary:
    // the guard returns its fallback and the next callback is handled the same way.
    const int first = GuardCallback([]() -> int { throw std::runtime_error("first"); }, -7);
    const int second = GuardCallback([]() -> int { throw std::runtime_error("second"); }, -8);
    const int fine = GuardCallback([] { return 3; }, -9);
    Application->OnException = saved;
    EXPECT_EQ(first, -7);
    EXPECT_EQ(second, -8);
    EXPECT_EQ(fine, 3);
    EXPECT_EQ(handled, (std::vector<std::string>{"first", "second"}));
}

TEST(UtilityWindow, HandlerGetsMessagesAndItsExceptionIsContained) {
    TExceptionRecorder rec;
    int seen = 0;
    HWND wnd = AllocateHWnd([&](TMessage& m) {
        if (m.Msg == WM_USER + 1) {
            ++seen;
            m.Result = 55;
        } else if (m.Msg == WM_USER + 2) {
            throw EInvalidOperation("from handler");
        }
    });
    ASSERT_TRUE(wnd);
    EXPECT_EQ(SendMessageA(wnd, WM_USER + 1, 0, 0), 55);
    // The handler throws before it sets Result, so the sent message returns 0, and the exception
    // is recorded inside the window procedure.
    EXPECT_EQ(SendMessageA(wnd, WM_USER + 2, 0, 0), 0);  // sent: thrown inside the window procedure
    // Posted messages are handled in order, so once seen reaches 2 the throwing message has been
    // dispatched too, which makes the second recorded entry.
    PostMessageA(wnd, WM_USER + 2, 0, 0);                // posted: thrown under DispatchMessage
    PostMessageA(wnd, WM_USER + 1, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return seen == 2; }));
    ASSERT_EQ(rec.Count(), 2u);
    EXPECT_EQ(rec.Entries[1].Message, "from handler");
    DeallocateHWnd(wnd);
    EXPECT_FALSE(IsWindow(wnd));
}

TEST(UtilityWindow, HandlerMayDeallocateItsOwnWindow) {
    // wnd is captured by reference, so the handler sees the value AllocateHWnd returns, assigned
    // before any message is posted.
    HWND wnd = nullptr;
    bool after = false;
    wnd = AllocateHWnd([&](TMessage& m) {
        if (m.Msg == WM_USER + 5) {
            DeallocateHWnd(wnd);
            after = true;  // the handler object is still alive here
        }
    });
    PostMessageA(wnd, WM_USER + 5, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return after; }));
    EXPECT_FALSE(IsWindow(wnd));
}

TEST(Timer, FiresAndThrowingHandlerKeepsTimerRunning) {
    TExceptionRecorder rec;
    TTimer timer;
    int ticks = 0;
    timer.SetInterval(20);
    timer.OnTimer = [&](TObject* sender) {
        EXPECT_EQ(sender, &timer);
        // Only the first tick throws, and waiting for three ticks shows that the exception did not
        // stop the timer.
        if (++ticks == 1) throw EConvertError("tick");
    };
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    ASSERT_GE(rec.Count(), 1u);
    EXPECT_EQ(rec.Entries[0].Message, "tick");
    timer.SetEnabled(false);
    // After disabling, 100 ms of pumping covers five 20 ms intervals; the tick count must not
    // move.
    int stopped = ticks;
    PumpFor(100);
    EXPECT_EQ(ticks, stopped);
}

namespace {
class FailingThread : public TThread {
protected:
    void Execute() override { throw EStreamError("worker failed"); }
};

class CountingThread : public TThread {
public:
    // loops is atomic because the worker increments it while the main thread polls it at 346.
    std::atomic<int> loops{0};
    DWORD mainSeen = 0;

protected:
    void Execute() override {
        while (!Terminated()) {
            ++loops;
            Sleep(1);
        }
        // The test expects this lambda to run on the main thread; mainSeen is read only after
        // WaitFor returns.
        Synchronize([this] { mainSeen = GetCurrentThreadId(); });
        // This value becomes the result of WaitFor, checked at 349.
        ReturnValue = 9;
    }
};
}  // namespace

TEST(Thread, ExceptionInExecuteReachesHandleExceptionOnMainThread) {
    // Threads rely on the application being initialised, and each thread test does this first.
    Application->Initialize();
    TExceptionRecorder rec;
    FailingThread t;
    DWORD terminatedOn = 0;
    t.OnTerminate = [&](TObject*) { terminatedOn = GetCurrentThreadId(); };
    t.Start();
    t.WaitFor();
    EXPECT_TRUE(t.FatalException);
    // OnTerminate is expected to run on the main thread even though Execute failed on the worker.
    EXPECT_EQ(terminatedOn, MainThreadID);
    // The report may arrive only while messages are pumped, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(PumpUntil([&] { return rec.Count() == 1; }));
    EXPECT_EQ(rec.Entries[0].ClassName, "EStreamError");
    EXPECT_EQ(rec.Entries[0].Message, "worker failed");
}

TEST(Thread, TerminateWaitForAndSynchronize) {
    Application->Initialize();
    CountingThread t;
    t.Start();
    while (t.loops < 3)
        Sleep(1);
    t.Terminate();
    EXPECT_EQ(t.WaitFor(), 9u);
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(t.mainSeen, MainThreadID);
}

TEST(Thread, FreeOnTerminateDeletesItself) {
    Application->Initialize();
    // A member function of a local class cannot use the test's automatic variables, so the flag is
    // static, and it is atomic because the destructor may run on another thread.
    static std::atomic<bool> destroyed{false};
    struct SelfFreeing : TThread {
        ~SelfFreeing() override { destroyed = true; }
        void Execute() override {}
    };
    auto* t = new SelfFreeing;
    t->FreeOnTerminate = true;
    t->Start();
    // The test never deletes t: with FreeOnTerminate set, the thread must free itself once Execute
    // ends.
    ASSERT_TRUE(PumpUntil([] { return destroyed.load(); }));
}

TEST(Application, OnMessageCanSwallowMessages) {
    int dispatched = 0, seen = 0;
    HWND wnd = AllocateHWnd([&](TMessage& m) {
        if (m.Msg == WM_USER + 3) ++dispatched;
    });
    Application->OnMessage = [&](MSG& msg, bool& handled) {
        if (msg.hwnd == wnd && msg.message == WM_USER + 3) {
            ++seen;
            // Only the message with wParam 1 is marked handled and swallowed, so of the two posted
            // messages exactly one reaches the window.
            handled = msg.wParam == 1;
        }
    };
    PostMessageA(wnd, WM_USER + 3, 1, 0);
    PostMessageA(wnd, WM_USER + 3, 0, 0);
    PumpUntil([&] { return seen == 2; });
    // The hook is cleared before the expectations, so the lambda's references never outlive this
    // test.
    Application->OnMessage = nullptr;
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(dispatched, 1);
    DeallocateHWnd(wnd);
}

TEST(Screen, CursorScopeRestoresAlsoOnException) {
    EXPECT_EQ(Screen->Cursor, crDefault);
    try {
        TCursorScope busy;
        EXPECT_EQ(Screen->Cursor, crHourGlass);
        // Leaving the scope by an exception must still run the scope's destructor and restore the
        // default cursor.
        throw EAbort("");
    } catch (const EAbort&) {}
    EXPECT_EQ(Screen->Cursor, crDefault);
}

TEST(Screenshot, PngOfTheScreenIsWritten) {
    // A 3 by 2 image at 3 bytes per pixel needs 18 bytes, all set to mid-grey.
    std::vector<unsigned char> rgb(3 * 2 * 3, 0x80);
    std::string png = EncodePng(3, 2, rgb);
    // Bytes 1 to 3 of the standard PNG signature spell "PNG".
    EXPECT_EQ(png.substr(1, 3), "PNG");
    ASSERT_TRUE(SaveScreenshot(nullptr, "screen.png"));
    FILE* f = fopen("screen.png", "rb");
    ASSERT_TRUE(f);
    fseek(f, 0, SEEK_END);
    // The written file must be larger than 1024 * 768 * 3 bytes.
    EXPECT_GT(ftell(f), 1024 * 768 * 3);
    fclose(f);
}
