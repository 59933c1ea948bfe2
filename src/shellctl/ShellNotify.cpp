#include "shellctl/ShellNotify.h"

#include "rtl/Exceptions.h"
#include "shellctl/ShellUtils.h"

TChangeHandlerThread::TChangeHandlerThread(HWND window, UINT message, TWaitFunction wait)
    : window_(window), message_(message), wait_(std::move(wait)) {
    for (HANDLE& h : slots_)
        h = INVALID_HANDLE_VALUE;
    commandEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ackEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!commandEvent_ || !ackEvent_) {
        if (commandEvent_) CloseHandle(commandEvent_);
        if (ackEvent_) CloseHandle(ackEvent_);
        throw EOSError("Cannot create the change-notification events");
    }
    FreeOnTerminate = false;
    Start();
}

TChangeHandlerThread::~TChangeHandlerThread() {
    if (Handle() && !Finished()) {
        command_ = cmdTerminate;
        Terminate();
        SetEvent(commandEvent_);
        WaitForSingleObject(Handle(), EndTimeout);
        if (!Finished()) WaitFor();  // as the framework's thread destruction would
    }
    CloseHandle(commandEvent_);
    CloseHandle(ackEvent_);
    for (int i = 0; i < SlotCount; ++i)
        CloseSlot(i);
    if (pending_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(pending_);
}

bool TChangeHandlerThread::Send(TCommand command) {
    command_ = command;
    LONG sent = sent_ + 1;
    sent_ = sent;  // after the command: the worker reads them the other way round
    ResetEvent(ackEvent_);
    SetEvent(commandEvent_);
    // A late answer to an earlier command that timed out is not this one's.
    DWORD start = GetTickCount();
    for (;;) {
        DWORD spent = GetTickCount() - start;
        if (WaitForSingleObject(ackEvent_, spent >= AckTimeout ? 0 : AckTimeout - spent) != WAIT_OBJECT_0) return false;
        if (acked_ == sent) return true;
    }
}

bool TChangeHandlerThread::AddWatch(const std::string& path, DWORD filter, int& slot, bool subtree) {
    return AddWatch(AnsiToWide(path), filter, slot, subtree);
}

bool TChangeHandlerThread::AddWatch(const std::wstring& path, DWORD filter, int& slot, bool subtree) {
    slot = -1;
    if (path.empty()) return false;
    HANDLE h = FindFirstChangeNotificationW(path.c_str(), subtree ? TRUE : FALSE, filter);
    if (h == INVALID_HANDLE_VALUE) return false;
    pending_ = h;
    if (!Send(cmdAdd)) {
        // Too late: the handle is taken back, so that the worker, when it gets
        // to the command at last, places nothing the caller was told failed.
        HANDLE back = InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&pending_), INVALID_HANDLE_VALUE);
        if (back != INVALID_HANDLE_VALUE) {
            FindCloseChangeNotification(back);
            return false;
        }
        // The worker took it at that very moment: placing it takes no time.
        if (WaitForSingleObject(ackEvent_, AckTimeout) != WAIT_OBJECT_0) return false;
    }
    slot = resultSlot_;
    return slot != -1;
}

bool TChangeHandlerThread::RemoveWatch(int slot) {
    if (slot < 0 || slot >= UsableSlots) return false;
    removeSlot_ = slot;
    return Send(cmdRemove);
}

void TChangeHandlerThread::RemoveAll() {
    Send(cmdRemoveAll);
}

int TChangeHandlerThread::WatchCount() const {
    int n = 0;
    for (HANDLE h : slots_)
        n += h != INVALID_HANDLE_VALUE;
    return n;
}

void TChangeHandlerThread::CloseSlot(int slot) {
    if (slots_[slot] == INVALID_HANDLE_VALUE) return;
    FindCloseChangeNotification(slots_[slot]);
    slots_[slot] = INVALID_HANDLE_VALUE;
}

void TChangeHandlerThread::RunCommand() {
    LONG sent = sent_;
    switch (command_) {
        case cmdAdd: {
            resultSlot_ = -1;
            // Gone when the caller stopped waiting and took it back.
            HANDLE h = InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&pending_), INVALID_HANDLE_VALUE);
            if (h == INVALID_HANDLE_VALUE) break;
            for (int i = 0; i < UsableSlots; ++i)
                if (slots_[i] == INVALID_HANDLE_VALUE) {
                    slots_[i] = h;
                    resultSlot_ = i;
                    break;
                }
            if (resultSlot_ == -1) FindCloseChangeNotification(h);
            break;
        }
        case cmdRemove:
            if (removeSlot_ >= 0 && removeSlot_ < SlotCount) CloseSlot(removeSlot_);
            break;
        case cmdRemoveAll:
            for (int i = 0; i < SlotCount; ++i)
                CloseSlot(i);
            break;
        case cmdTerminate: return;
    }
    acked_ = sent;
    SetEvent(ackEvent_);
}

// A failed wait means one of the handles went bad: the slots whose handle no
// longer waits are dropped. True when one was.
bool TChangeHandlerThread::DropDeadHandles() {
    bool dropped = false;
    for (int i = 0; i < SlotCount; ++i)
        if (slots_[i] != INVALID_HANDLE_VALUE && WaitForSingleObject(slots_[i], 0) == WAIT_FAILED) {
            slots_[i] = INVALID_HANDLE_VALUE;  // not a usable handle: nothing to close
            dropped = true;
        }
    return dropped;
}

void TChangeHandlerThread::Execute() {
    HANDLE handles[SlotCount];
    int slotOf[SlotCount];
    for (;;) {
        DWORD count = 1;
        handles[0] = commandEvent_;
        for (int i = 0; i < SlotCount && count < SlotCount; ++i)
            if (slots_[i] != INVALID_HANDLE_VALUE) {
                handles[count] = slots_[i];
                slotOf[count] = i;
                ++count;
            }
        DWORD r = wait_ ? wait_(count, handles) : WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (Terminated()) return;
        if (r == WAIT_FAILED || r >= WAIT_OBJECT_0 + count) {
            // Never spin on a wait that keeps failing: drop the bad watches, or,
            // when none is to blame, serve commands alone until the next one.
            if (DropDeadHandles()) continue;
            if (WaitForSingleObject(commandEvent_, INFINITE) != WAIT_OBJECT_0 || Terminated()) return;
            if (command_ == cmdTerminate) return;
            RunCommand();
            continue;
        }
        DWORD entry = r - WAIT_OBJECT_0;
        if (entry == 0) {
            if (command_ == cmdTerminate) return;
            RunCommand();
            continue;
        }
        int slot = slotOf[entry];
        if (window_) PostMessageA(window_, message_, WPARAM(slot), 0);
        if (!FindNextChangeNotification(slots_[slot])) CloseSlot(slot);
    }
}
