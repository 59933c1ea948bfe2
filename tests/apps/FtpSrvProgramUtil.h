// Helpers of the tests that drive the server program in a process of its own.
#pragma once
#include <winsock2.h>

#include <string>

// Listens on a port of its own choosing on 127.0.0.1, as another program holding it.
void HoldPort(SOCKET& holder, int& port);
bool CanConnect(int port);
// A visible top-level window of the process with the class, or nullptr.
HWND ProcessWindow(DWORD pid, const char* cls);
// The text of a control of another process (GetWindowText would read only its
// caption, not ask the control).
std::string WindowText(HWND w);
