// TChangeHandlerThread: the worker that waits on file-system change
// notifications for a shell control and posts one message to the control's
// window for each signalled watch (wParam = the watch's slot). The thread never
// touches a control. Commands (add, remove one, remove all, terminate) are handed
// over through an event and acknowledged, one at a time, from the main thread.
#pragma once
#include "forms/Win32.h"

#include <functional>
#include <string>

#include "forms/Thread.h"

constexpr UINT WM_QSHELLCHANGE = WM_USER + 101;
// Posted by a shell control to itself: a refresh asked for during a label edit
// runs once the edit has ended.
constexpr UINT WM_QSHELLPENDING = WM_USER + 103;
// Posted to a shell list: its folder's items, read on a worker thread (lParam
// owns them).
constexpr UINT WM_QSHELLREAD = WM_USER + 104;

class TChangeHandlerThread : public TThread {
public:
    static constexpr int SlotCount = 64;
    static constexpr int UsableSlots = 63;  // the command event takes the 64th wait entry
    static constexpr DWORD AckTimeout = 2000;
    static constexpr DWORD EndTimeout = 30000;
    // The wait the worker makes; tests replace it to make the wait fail.
    using TWaitFunction = std::function<DWORD(DWORD count, const HANDLE* handles)>;

    // Makes the events and the free slot table, then starts the thread.
    TChangeHandlerThread(HWND window, UINT message, TWaitFunction wait = nullptr);
    // Asks the worker to end, waits up to 30 s, closes every remaining handle.
    ~TChangeHandlerThread() override;

    // Watches path (subtree or not) for the filter (FILE_NOTIFY_CHANGE_*).
    // False for an empty or unwatchable path, a full table, or no answer within 2 s.
    bool AddWatch(const std::string& path, DWORD filter, int& slot, bool subtree);
    // The same for a UTF-16 path (a folder whose name the code page cannot show).
    bool AddWatch(const std::wstring& path, DWORD filter, int& slot, bool subtree);
    bool RemoveWatch(int slot);
    void RemoveAll();
    // Slots in use (read on the main thread between commands).
    int WatchCount() const;

protected:
    void Execute() override;

private:
    enum TCommand : uint8_t { cmdAdd = 0, cmdRemove = 1, cmdRemoveAll = 2, cmdTerminate = 3 };
    bool Send(TCommand command);
    void RunCommand();
    bool DropDeadHandles();
    void CloseSlot(int slot);

    HANDLE commandEvent_ = nullptr;
    HANDLE ackEvent_ = nullptr;
    HWND window_;
    UINT message_;
    TWaitFunction wait_;
    volatile TCommand command_ = cmdAdd;
    // The number of the last command sent, and of the last one answered.
    volatile LONG sent_ = 0, acked_ = 0;
    HANDLE pending_ = INVALID_HANDLE_VALUE;
    int removeSlot_ = -1;
    int resultSlot_ = -1;
    HANDLE slots_[SlotCount];
};
