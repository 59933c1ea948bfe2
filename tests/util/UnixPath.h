// Where a native (Linux) process sees a file that a program under Wine names.
#pragma once
#include <windows.h>

#include <string>

// The Linux path of a Windows path under Wine (empty when there is none).
inline std::string UnixPath(const std::string& windowsPath) {
    using TUnixName = char*(CDECL*)(LPCWSTR);
    auto unixName = reinterpret_cast<TUnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return {};
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH);
    char* name = unixName(wide);
    if (!name) return {};
    std::string r = name;
    HeapFree(GetProcessHeap(), 0, name);
    return r;
}
