// Work that waits on the system for milliseconds, done off the window's thread: a
// checked open walks every name of a path and checks each again, and under Wine
// every check is a round trip through other processes. A few threads take such work
// in turn, so that one client's checks neither hold up the other clients' commands
// nor wait for them.
#pragma once
#include <windows.h>

#include <functional>

// Runs work on one of the threads, then posts msg (wParam, lParam) to window. When
// no thread can be had, work runs here, before the message is posted. work must not
// raise (what it raises is dropped); it owns what it needs, since its caller may be
// gone when it runs.
void FtpRunOffThread(std::function<void()> work, HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
