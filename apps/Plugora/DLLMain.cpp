#include <windows.h>

extern "C" __declspec(dllexport) void __stdcall PlugoraRun(HWND) {}
