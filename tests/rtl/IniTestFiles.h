// The whole content of a file for the ini-file tests, "<absent>" when it cannot
// be opened.
#pragma once
#include <string>

#include "rtl/Files.h"

inline std::string Slurp(const std::string& name) {
    THandle h = FileOpen(name, fmOpenRead | fmShareDenyNone);
    if (h == INVALID_FILE_HANDLE) return "<absent>";
    std::string data(static_cast<size_t>(FileGetSize(h)), '\0');
    FileRead(h, data.data(), static_cast<int>(data.size()));
    FileClose(h);
    return data;
}
