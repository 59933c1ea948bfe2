// Calls an export the way the terminal host does: the window handle in EAX,
// garbage on the stack above the return address, and known values in the
// registers the callee must keep. Returns a mask of what the callee broke:
// 1 EBX, 2 ESI, 4 EDI, 8 EBP, 16 ESP (0: all kept).
#pragma once
#include <windows.h>

extern "C" unsigned CallPlugoraRun(void* entry, HWND window);
