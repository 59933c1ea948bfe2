// Runs a piece of a test on a helper thread and ends the whole test program when
// it does not finish in time: a hang fails fast instead of eating the CTest limit.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <thread>

// Runs fn, rethrowing what it throws; exits the process after `seconds`.
inline void RunWithin(double seconds, const std::function<void()>& fn) {
    std::packaged_task<void()> task(fn);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: did not finish within %.1f s (endless loop)\n", seconds);
        std::fflush(stderr);
        std::_Exit(3);
    }
    worker.join();
    done.get();
}
