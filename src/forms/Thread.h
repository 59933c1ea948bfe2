// Worker thread over CreateThread. The thread entry is an exception boundary:
// an exception out of Execute is kept in FatalException and handed to
// Application->HandleException (which posts it to the main thread).
#pragma once
#include "forms/Win32.h"

#include <atomic>
#include <exception>
#include <functional>

#include "rtl/Component.h"

class TThread : public TObject {
public:
    // The thread is made suspended: set it up, then Start it.
    TThread();
    // Asks the thread to end and waits for it (unless FreeOnTerminate freed it).
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    bool Finished() const { return finished_; }
    // Waits for the end of the thread and returns its ReturnValue. On the main
    // thread, messages sent to it (Synchronize, OnTerminate) are handled meanwhile.
    DWORD WaitFor();

    HANDLE Handle() const { return handle_; }
    DWORD ThreadID() const { return threadId_; }
    bool FreeOnTerminate = false;
    // Runs on the main thread after Execute ends.
    TNotifyEvent OnTerminate;
    std::exception_ptr FatalException;

protected:
    virtual void Execute() = 0;
    // Runs fn on the main thread and waits; an exception comes back here.
    void Synchronize(const std::function<void()>& fn);
    DWORD ReturnValue = 0;

private:
    static DWORD WINAPI ThreadProc(void* param);

    HANDLE handle_ = nullptr;
    DWORD threadId_ = 0;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};
