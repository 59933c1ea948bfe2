/*
 * Runs blocking calls on one long-lived thread while the window's thread keeps pumping messages.
 * Both sides share a TState through a shared_ptr, so a detached thread still holds it after the
 * worker is gone. call hands the work over under the mutex, busy tells Run whether the call is
 * still running, and the auto-reset done event reports each return.
 */
#include "client/vxFTPWorker.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "forms/Application.h"

struct TBlockingWorker::TState {
    std::mutex m;
    std::condition_variable cv;
    std::function<void()> call, cleanUp;
    bool busy = false, quit = false, givenUp = false;
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);  // a call returned
    ~TState() { CloseHandle(done); }
};

TBlockingWorker::TBlockingWorker() : state_(std::make_shared<TState>()) {
    thread_ = std::thread([s = state_] {
        for (;;) {
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> lock(s->m);
                s->cv.wait(lock, [&] { return s->quit || s->call; });
                if (!s->call) return;
                call = std::move(s->call);
                s->call = nullptr;
            }
            try {
                call();
            } catch (...) {}
            std::function<void()> cleanUp;
            {
                std::lock_guard<std::mutex> lock(s->m);
                // busy is cleared under the lock before done is set, so Run, on seeing busy false,
                // knows the event is set or about to be.
                s->busy = false;
                if (s->givenUp) cleanUp = std::move(s->cleanUp);
            }
            if (cleanUp) {
                try {
                    cleanUp();
                } catch (...) {}
                return;
            }
            SetEvent(s->done);
        }
    });
}

TBlockingWorker::~TBlockingWorker() {
    if (!thread_.joinable()) return;  // given up: the thread ends by itself
    {
        std::lock_guard<std::mutex> lock(state_->m);
        state_->quit = true;
    }
    state_->cv.notify_one();
    thread_.join();
}

bool TBlockingWorker::Run(std::function<void()> call, const std::function<bool(unsigned long)>& stop,
                          const std::function<std::function<void()>()>& giveUp) {
    TState& s = *state_;
    {
        std::lock_guard<std::mutex> lock(s.m);
        s.call = std::move(call);
        s.busy = true;
    }
    s.cv.notify_one();
    // Elapsed time is a DWORD subtraction, which stays right across the tick counter's wrap.
    const DWORD started = GetTickCount();
    for (;;) {
        if (MsgWaitForMultipleObjects(1, &s.done, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0) return true;
        Application->ProcessMessages();
        if (!stop(GetTickCount() - started)) continue;
        std::unique_lock<std::mutex> lock(s.m);
        if (!s.busy) break;  // it returned meanwhile
        s.givenUp = true;
        s.cleanUp = giveUp();
        lock.unlock();
        // After detaching, the destructor finds the thread not joinable and leaves it to end after
        // the clean-up.
        thread_.detach();
        return false;
    }
    WaitForSingleObject(s.done, INFINITE);
    return true;
}
