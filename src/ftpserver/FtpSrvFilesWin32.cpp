#include <windows.h>

#include "ftpserver/FtpSrvFiles.h"
#include "ftpserver/FtpSrvWidePaths.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace {

thread_local DWORD lastError = 0;

bool Fail() {
    lastError = GetLastError();
    return false;
}

// The wide form of path; a path that is not UTF-8 is a name that cannot exist.
bool Wide(const std::string& path, std::wstring& w) {
    if (FtpWidePath(path, w)) return true;
    lastError = ERROR_INVALID_NAME;
    return false;
}

DWORD Attributes(const std::string& path) {
    std::wstring w;
    if (!Wide(path, w)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(w.c_str());
}

struct TFind {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data;
};

// Fills rec from the current entry, passing over names UTF-8 cannot hold.
int TakeEntry(TSearchRec& rec) {
    auto* f = static_cast<TFind*>(rec.impl);
    for (;;) {
        std::string name = FtpNarrowPath(f->data.cFileName);
        if (!name.empty()) {
            rec.Name = name;
            rec.Attr = static_cast<int>(f->data.dwFileAttributes);
            rec.Size = (f->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                           ? 0
                           : (static_cast<int64_t>(f->data.nFileSizeHigh) << 32) | f->data.nFileSizeLow;
            const FILETIME& ft = f->data.ftLastWriteTime;
            rec.Time = FileTimeToDateTime((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
            return 0;
        }
        if (!FindNextFileW(f->find, &f->data)) {
            lastError = GetLastError();
            return static_cast<int>(lastError);
        }
    }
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

bool FtpFileExists(const std::string& path) {
    DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FtpDirectoryExists(const std::string& path) {
    DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FtpCreateDir(const std::string& path) {
    std::wstring w;
    return Wide(path, w) && (CreateDirectoryW(w.c_str(), nullptr) || Fail());
}

bool FtpRemoveDir(const std::string& path) {
    std::wstring w;
    return Wide(path, w) && (RemoveDirectoryW(w.c_str()) || Fail());
}

bool FtpRemoveFile(const std::string& path) {
    std::wstring w;
    return Wide(path, w) && (DeleteFileW(w.c_str()) || Fail());
}

bool FtpRenameFile(const std::string& from, const std::string& to) {
    std::wstring a, b;
    return Wide(from, a) && Wide(to, b) && (MoveFileW(a.c_str(), b.c_str()) || Fail());
}

int64_t FtpFileSize(const std::string& path) {
    std::wstring w;
    if (!Wide(path, w)) return -1;
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail(), -1;
    LARGE_INTEGER size;
    const bool ok = GetFileSizeEx(h, &size) || Fail();
    CloseHandle(h);
    return ok ? size.QuadPart : -1;
}

std::string FtpLastErrorText() {
    char* text = nullptr;
    DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, lastError, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s;
    if (n && text) s.assign(text, n);
    if (text) LocalFree(text);
    while (!s.empty() && (static_cast<unsigned char>(s.back()) <= ' ' || s.back() == '.'))
        s.pop_back();
    if (s.empty()) s = "Error " + std::to_string(lastError);
    return s;
}

TFtpFileStream::TFtpFileStream(const std::string& path, unsigned mode) : THandleStream(INVALID_FILE_HANDLE) {
    std::wstring w;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (Wide(path, w)) {
        if (mode == fmCreate) {
            h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        } else {
            DWORD access = (mode & 3) == fmOpenWrite       ? GENERIC_WRITE
                           : (mode & 3) == fmOpenReadWrite ? GENERIC_READ | GENERIC_WRITE
                                                           : GENERIC_READ;
            h = CreateFileW(w.c_str(), access, FileShareFlags(mode), nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        }
        if (h == INVALID_HANDLE_VALUE) Fail();
    }
    if (h == INVALID_HANDLE_VALUE) {
        if (mode == fmCreate) throw EFCreateError(Format("Cannot create file \"%s\". %s", path, FtpLastErrorText()));
        throw EFOpenError(Format("Cannot open file \"%s\". %s", path, FtpLastErrorText()));
    }
    handle_ = reinterpret_cast<THandle>(h);
}

TFtpFileStream::TFtpFileStream(THandle handle) : THandleStream(handle) {
}

TFtpFileStream::~TFtpFileStream() {
    if (handle_ != INVALID_FILE_HANDLE) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

int FtpFindFirst(const std::string& pattern, TSearchRec& rec) {
    rec.impl = nullptr;
    std::wstring w;
    if (!Wide(pattern, w)) return static_cast<int>(lastError);
    auto* f = new TFind;
    f->find = FindFirstFileW(w.c_str(), &f->data);
    if (f->find == INVALID_HANDLE_VALUE) {
        lastError = GetLastError();
        delete f;
        return static_cast<int>(lastError);
    }
    rec.impl = f;
    return TakeEntry(rec);
}

int FtpFindNext(TSearchRec& rec) {
    auto* f = static_cast<TFind*>(rec.impl);
    if (!f) return ERROR_NO_MORE_FILES;
    if (!FindNextFileW(f->find, &f->data)) {
        lastError = GetLastError();
        return static_cast<int>(lastError);
    }
    return TakeEntry(rec);
}

void FtpFindClose(TSearchRec& rec) {
    auto* f = static_cast<TFind*>(rec.impl);
    if (!f) return;
    FindClose(f->find);
    delete f;
    rec.impl = nullptr;
}
