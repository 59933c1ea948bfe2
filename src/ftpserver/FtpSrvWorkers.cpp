#include "ftpserver/FtpSrvWorkers.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Threads enough for a few clients' checks at once; more would only queue at the
// same system services.
constexpr int kWorkers = 4;
// A worker's stack: the checks call the system and keep names, nothing deep.
constexpr SIZE_T kWorkerStack = 256 * 1024;

struct TWork {
    std::function<void()> work;
    HWND window = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

void Finish(TWork& w) {
    try {
        w.work();
    } catch (...) {}
    PostMessage(w.window, w.msg, w.wParam, w.lParam);
}

// The queue and its threads live as long as the process: a worker may still run
// when the server that gave it work is gone (the message then finds no window).
class TWorkers {
public:
    void Run(TWork w) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(w));
            if (idle_ >= static_cast<int>(queue_.size()) || threads_ >= kWorkers) {
                ready_.notify_one();
                return;
            }
            ++threads_;
        }
        HANDLE h = CreateThread(nullptr, kWorkerStack, Entry, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (h) {
            CloseHandle(h);
            return;
        }
        TWork mine;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --threads_;
            // Another worker may be there to take it; with none, it is done here.
            if (threads_ > 0) {
                ready_.notify_one();
                return;
            }
            mine = std::move(queue_.front());
            queue_.pop_front();
        }
        Finish(mine);
    }

private:
    static DWORD WINAPI Entry(void* self) {
        try {
            static_cast<TWorkers*>(self)->Loop();
        } catch (...) {}
        return 0;
    }

    void Loop() {
        for (;;) {
            TWork w;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ++idle_;
                ready_.wait(lock, [this] { return !queue_.empty(); });
                --idle_;
                w = std::move(queue_.front());
                queue_.pop_front();
            }
            Finish(w);
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<TWork> queue_;
    int threads_ = 0;
    int idle_ = 0;
};

TWorkers& Workers() {
    static TWorkers* workers = new TWorkers;  // never freed: see TWorkers
    return *workers;
}

}  // namespace

void FtpRunOffThread(std::function<void()> work, HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    Workers().Run(TWork{std::move(work), window, msg, wParam, lParam});
}
