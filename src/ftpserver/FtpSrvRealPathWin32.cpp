// The system's answer to where a path really leads: the path opened (with no access
// to its data, folders too) and the final path of the handle asked for.
#include <windows.h>

#include "ftpserver/FtpSrvRealPath.h"
#include "ftpserver/FtpSrvWidePaths.h"

namespace {

using FinalPathFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

FinalPathFn FinalPathName() {
    static const FinalPathFn fn = reinterpret_cast<FinalPathFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleW")));
    return fn;
}

bool FinalPath(HANDLE h, std::string& real) {
    FinalPathFn fn = FinalPathName();
    if (!fn) return false;
    std::wstring buf(MAX_PATH + 1, L'\0');
    DWORD n = fn(h, &buf[0], static_cast<DWORD>(buf.size()), 0);
    if (n >= buf.size()) {
        buf.assign(n + 1, L'\0');
        n = fn(h, &buf[0], static_cast<DWORD>(buf.size()), 0);
    }
    if (n == 0 || n >= buf.size()) return false;
    buf.resize(n);
    real = FtpFromSystemRealPath(FtpNarrowPath(buf));
    return !real.empty();
}

}  // namespace

bool FtpSystemTellsFinalPaths() {
    return FinalPathName() != nullptr;
}

bool FtpFinalPathOfHandle(THandle handle, std::string& real) {
    return FinalPath(reinterpret_cast<HANDLE>(handle), real);
}

bool TFtpRealPaths::Resolve(const std::string& path, std::string& real) {
    std::wstring w;
    if (!FtpWidePath(path, w)) return false;
    if (!FinalPathName()) {
        // Systems before Vista cannot say where a handle leads: the path stands as
        // it is written.
        if (GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
        real = path;
        return true;
    }
    HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = FinalPath(h, real);
    CloseHandle(h);
    return ok;
}

bool TFtpRealPaths::ResolveHandle(THandle handle, std::string& real) {
    if (!FinalPathName()) return false;
    // A handle whose path the system cannot give leads nowhere allowed.
    if (!FinalPath(reinterpret_cast<HANDLE>(handle), real)) real.clear();
    return true;
}

bool TFtpRealPaths::Available() {
    return true;
}
