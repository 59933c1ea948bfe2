// Support for modal loops: the other windows of the thread are disabled while
// a modal window runs, and enabled again afterwards.
#pragma once
#include "forms/Win32.h"

#include <vector>

class TTaskWindowsDisabler {
public:
    // Disables every visible, enabled top-level window of this thread except keep.
    explicit TTaskWindowsDisabler(HWND keep);
    ~TTaskWindowsDisabler();
    TTaskWindowsDisabler(const TTaskWindowsDisabler&) = delete;
    TTaskWindowsDisabler& operator=(const TTaskWindowsDisabler&) = delete;

private:
    std::vector<HWND> disabled_;
};

// The window a modal window is owned by: the active window of the thread, else
// the application window.
HWND ModalOwner();
