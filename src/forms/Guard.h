// The framework's single exception boundary. Every callback Windows makes into
// our code (window procedure, hook, timer, thread entry, COM method, DLL export)
// runs its body through GuardCallback: an exception thrown out of such a frame
// would end the process, so it is handed to Application->HandleException here.
#pragma once
#include <utility>

class TObject;

// Hands the exception being handled to Application->HandleException(sender).
// Call only inside a catch block. Never throws.
void HandleCallbackException(TObject* sender = nullptr) noexcept;

// Runs f; an exception goes to HandleException and fallback is returned.
template <class F, class R>
R GuardCallback(F&& f, R fallback) noexcept {
    try {
        return std::forward<F>(f)();
    } catch (...) {
        HandleCallbackException();
        return fallback;
    }
}

// Runs f; an exception goes to HandleException.
template <class F>
void GuardCallback(F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (...) {
        HandleCallbackException();
    }
}
