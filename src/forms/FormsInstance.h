// The module (exe or DLL) this copy of the framework is linked into; our window
// classes are registered under it so an exe and a DLL can each carry the framework.
#pragma once
#include "forms/Win32.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;
inline HINSTANCE FormsInstance() {
    return reinterpret_cast<HINSTANCE>(&__ImageBase);
}

// Registers a class of ours under FormsInstance once; returns false on failure.
bool RegisterFormsClass(const char* name, WNDPROC proc, UINT style = 0, HBRUSH background = nullptr,
                        HICON icon = nullptr);
