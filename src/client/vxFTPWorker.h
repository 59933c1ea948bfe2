// A thread of one transfer for the calls of the internet library that block as
// long as the peer likes (opening a file waits for the data connection, a read
// for data, closing for the final reply). The calls run there one at a time while
// the window's thread waits with its messages running, so the window answers and
// Cancel or Close take effect at once. Given up, a call is left to end by itself:
// its thread then runs the clean-up handed to it (closing the handles) and ends.
#pragma once
#include <functional>
#include <memory>
#include <thread>

class TBlockingWorker {
public:
    TBlockingWorker();
    ~TBlockingWorker();
    TBlockingWorker(const TBlockingWorker&) = delete;
    TBlockingWorker& operator=(const TBlockingWorker&) = delete;

    // Runs call on the thread and returns true once it returned. Meanwhile messages
    // run, and stop(ms) is asked after each round of them and every 50 ms, with the
    // milliseconds the call has run so far: when it holds, giveUp() (on this thread) hands over a clean-up for the
    // worker's thread to run after the call, and Run returns false. The call must touch nothing that this thread may
    // free; after false the worker takes no more calls.
    bool Run(std::function<void()> call, const std::function<bool(unsigned long)>& stop,
             const std::function<std::function<void()>()>& giveUp);

private:
    struct TState;
    std::shared_ptr<TState> state_;
    std::thread thread_;
};
