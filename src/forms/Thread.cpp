/*
 * Runs Execute on a new system thread and routes its results back to the main thread. ThreadProc
 * catches anything Execute throws and then runs OnTerminate on the main thread through
 * Synchronize. Synchronize sends a message to the application window and blocks until the main
 * thread has run the call. WaitFor on the main thread keeps handling sent messages, so a worker
 * that is blocked in Synchronize can still finish. finished_ is set last, and after that the
 * object may be deleted.
 */
#include "forms/Thread.h"

#include "forms/Application.h"
#include "rtl/Exceptions.h"
#include "forms/FormsMessages.h"
#include "forms/Guard.h"

TThread::TThread() = default;

TThread::~TThread() {
    if (handle_) {
        // When the destructor runs on the worker itself, as with FreeOnTerminate, waiting on its
        // own handle would never return, so it does not wait.
        if (GetCurrentThreadId() != threadId_ && !finished_) {
            Terminate();
            WaitFor();
        }
        CloseHandle(handle_);
    }
}

void TThread::Start() {
    if (handle_) throw EInvalidOperation("Thread already started");
    Application->Handle();  // exceptions and Synchronize calls are posted to it
    handle_ = CreateThread(nullptr, 0, ThreadProc, this, 0, &threadId_);
    if (!handle_) throw EOSError("Thread creation error: " + std::to_string(GetLastError()));
}

DWORD WINAPI TThread::ThreadProc(void* param) {
    auto* self = static_cast<TThread*>(param);
    try {
        self->Execute();
    } catch (...) {
        self->FatalException = std::current_exception();
        HandleCallbackException(self);
    }
    if (self->OnTerminate) {
        try {
            self->Synchronize([self] { self->OnTerminate(self); });
        } catch (...) {
            HandleCallbackException(self);
        }
    }
    // Both fields are copied before finished_ is set, because once it is set another thread's
    // destructor may free the object.
    DWORD result = self->ReturnValue;
    bool freeIt = self->FreeOnTerminate;
    self->finished_ = true;
    if (freeIt) delete self;
    return result;
}

void TThread::Synchronize(const std::function<void()>& fn) {
    // On the main thread the call runs directly, with no message.
    if (GetCurrentThreadId() == MainThreadID) {
        fn();
        return;
    }
    std::exception_ptr error;
    // The exception is caught inside the call, so it does not pass through message dispatch, and
    // it is thrown again on the calling thread.
    std::function<void()> call = [&] {
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
    };
    HWND app = Application->Handle();
    if (!app) throw EInvalidOperation("Synchronize needs the application window");
    // SendMessage returns only after the main thread has run call, so the locals call and error
    // stay alive until then.
    SendMessageA(app, QM_SYNCHRONIZE, reinterpret_cast<WPARAM>(&call), 0);
    if (error) std::rethrow_exception(error);
}

DWORD TThread::WaitFor() {
    // A thread that was never started returns the field as it stands.
    if (!handle_) return ReturnValue;
    if (GetCurrentThreadId() == MainThreadID) {
        // Sent messages are delivered inside PeekMessage; nothing else is taken.
        for (;;) {
            DWORD r = MsgWaitForMultipleObjects(1, &handle_, FALSE, INFINITE, QS_SENDMESSAGE);
            // WAIT_OBJECT_0 means the thread ended and WAIT_OBJECT_0 + 1 means a sent message is
            // waiting; any other result also ends the loop.
            if (r != WAIT_OBJECT_0 + 1) break;
            MSG msg;
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    } else {
        WaitForSingleObject(handle_, INFINITE);
    }
    DWORD code = 0;
    // The exit code is the ReturnValue that ThreadProc returned.
    GetExitCodeThread(handle_, &code);
    return code;
}
