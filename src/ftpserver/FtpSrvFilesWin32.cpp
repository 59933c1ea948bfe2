/*
 * Keeps one Windows error code per thread and answers questions about it: whether the last failure
 * means a name is taken or missing, and a readable text for it. FtpSetLastError stores a code, and
 * the queries read whatever that thread stored last, so they belong right after the failing call.
 * It also tests whether a path is a directory, and it closes a file stream's handle when the
 * stream is destroyed.
 */
#include <windows.h>

#include "ftpserver/FtpSrvFiles.h"
#include "ftpserver/FtpSrvWidePaths.h"

namespace {

// Each thread sees only its own code, so one thread's failure never changes another thread's
// answer.
thread_local DWORD lastError = 0;

// The wide form of path; a path that is not UTF-8 is a name that cannot exist.
bool Wide(const std::string& path, std::wstring& w) {
    if (FtpWidePath(path, w)) return true;
    // A path that cannot be converted reads as an invalid name.
    lastError = ERROR_INVALID_NAME;
    return false;
}

DWORD Attributes(const std::string& path) {
    std::wstring w;
    if (!Wide(path, w)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(w.c_str());
}

}  // namespace

void FtpSetLastError(unsigned long error) {
    lastError = error;
}

bool FtpLastErrorWasNameTaken() {
    return lastError == ERROR_ALREADY_EXISTS || lastError == ERROR_FILE_EXISTS;
}

bool FtpLastErrorWasMissing() {
    return lastError == ERROR_FILE_NOT_FOUND || lastError == ERROR_PATH_NOT_FOUND;
}

bool FtpDirectoryExists(const std::string& path) {
    DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string FtpLastErrorText() {
    char* text = nullptr;
    DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, lastError, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s;
    if (n && text) s.assign(text, n);
    if (text) LocalFree(text);
    // Trailing spaces, control bytes and periods are trimmed, so a message ending ".\r\n" loses
    // all three.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) <= ' ' || s.back() == '.'))
        s.pop_back();
    // With no system text, the number stands alone, as in "Error 5".
    if (s.empty()) s = "Error " + std::to_string(lastError);
    return s;
}

TFtpFileStream::TFtpFileStream(THandle handle) : THandleStream(handle) {
}

TFtpFileStream::~TFtpFileStream() {
    if (handle_ != INVALID_FILE_HANDLE) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}
