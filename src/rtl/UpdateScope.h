// RAII form of BeginUpdate/EndUpdate for whatever has the pair (string lists, list
// views): the update ends however the scope is left. A change event that throws
// from EndUpdate passes its exception on, unless the scope is already being left
// by another exception; then the event's is dropped.
#pragma once
#include <exception>

template <class T>
class TUpdateScope {
public:
    explicit TUpdateScope(T& target) : target_(target), exceptions_(std::uncaught_exceptions()) {
        target_.BeginUpdate();
    }
    ~TUpdateScope() noexcept(false) {
        if (std::uncaught_exceptions() == exceptions_) {
            target_.EndUpdate();
            return;
        }
        try {
            target_.EndUpdate();
        } catch (...) {}
    }
    TUpdateScope(const TUpdateScope&) = delete;
    TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
    T& target_;
    int exceptions_;
};
