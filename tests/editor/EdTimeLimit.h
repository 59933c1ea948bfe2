// A time limit for a test step that could loop for ever (a search that never advances):
// when the step has not ended in time, the run stops with a message naming it, rather
// than hanging until CTest's timeout kills it without one.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class TTimeLimit {
public:
    explicit TTimeLimit(std::string what, int seconds = 30) : what_(std::move(what)) {
        watch_ = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return ended_; })) return;
            std::fprintf(stderr, "FAILED: %s did not end within %d s (a loop that never ends?)\n", what_.c_str(),
                         seconds);
            std::fflush(stderr);
            std::_Exit(1);
        });
    }
    ~TTimeLimit() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        done_.notify_one();
        watch_.join();
    }
    TTimeLimit(const TTimeLimit&) = delete;
    TTimeLimit& operator=(const TTimeLimit&) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool ended_ = false;
    std::thread watch_;
};
