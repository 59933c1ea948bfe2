/*
 * Supports modal loops. The disabler's constructor walks the thread's top-level windows through
 * DisableOne, which records and disables every visible, enabled one except keep. The destructor
 * enables the recorded windows again, newest first, skipping any that were destroyed in the
 * meantime.
 */
#include "forms/Modal.h"

#include "forms/Application.h"
#include "forms/Guard.h"

namespace {
struct DisableState {
    HWND keep;
    std::vector<HWND>* list;
};

BOOL CALLBACK DisableOne(HWND wnd, LPARAM param) {
    return GuardCallback(
        [&] {
            auto* st = reinterpret_cast<DisableState*>(param);
            if (wnd != st->keep && IsWindowVisible(wnd) && IsWindowEnabled(wnd)) {
                st->list->push_back(wnd);
                EnableWindow(wnd, FALSE);
            }
            return TRUE;
        },
        FALSE);
}
}  // namespace

TTaskWindowsDisabler::TTaskWindowsDisabler(HWND keep) {
    DisableState st{keep, &disabled_};
    EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&st));
}

TTaskWindowsDisabler::~TTaskWindowsDisabler() {
    for (auto it = disabled_.rbegin(); it != disabled_.rend(); ++it)
        if (IsWindow(*it)) EnableWindow(*it, TRUE);
}

HWND ModalOwner() {
    HWND active = GetActiveWindow();
    return active ? active : Application->Handle();
}
