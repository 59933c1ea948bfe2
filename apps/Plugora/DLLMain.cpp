#include <windows.h>

// The host passes its application window handle in EAX (one register argument).
extern "C" __declspec(dllexport) __attribute__((regparm(1))) void PlugoraRun(HWND) {}
