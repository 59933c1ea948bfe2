// Reading a shell link (.lnk) file: its target, texts, icon, hot key and,
// when asked, the target's item list.
#pragma once
#include "forms/Win32.h"
#include <shlobj.h>

#include <string>

struct TQShellLinkInfo {
    std::string Path;
    std::string Description;
    std::string Arguments;
    std::string IconLocation;
    int IconIndex = 0;
    std::string WorkingDirectory;
    int ShowCmd = 0;
    WORD HotKey = 0;
    LPITEMIDLIST IdList = nullptr;  // owned by the caller (shell allocator)
    WIN32_FIND_DATAA FindData{};
};

// Loads and resolves (without a window) the link; stops at the first failing
// step and returns its result, the fields filled so far staying. A file name
// longer than MAX_PATH - 1 characters fails with E_INVALIDARG.
HRESULT ReadShellLink(const std::string& fileName, TQShellLinkInfo& info, bool wantIdList);
