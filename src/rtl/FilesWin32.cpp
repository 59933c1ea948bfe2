// Win32 implementation of Files.h (the Windows build), over the ANSI API.
#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace {
// Holds the error code of this thread's most recent recorded failure. Only failures write it, so a
// later success leaves the old code in place. LastOSError, LastOSErrorText, LastOSErrorIsTemporary
// and RaiseLastOSError all read it.
thread_local DWORD lastError = 0;

// Returns false so callers can write "ok ? true : Fail()" and record the OS error in one
// expression.
bool Fail() {
    lastError = ::GetLastError();
    return false;
}

HANDLE H(THandle h) {
    return reinterpret_cast<HANDLE>(h);
}
THandle T(HANDLE h) {
    return reinterpret_cast<THandle>(h);
}

// Joins the two 32-bit halves; high 1 and low 2 give 0x100000002.
uint64_t FromFileTime(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

bool GetInfo(const std::string& name, WIN32_FILE_ATTRIBUTE_DATA& data) {
    if (::GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) return true;
    return Fail();
}
}  // namespace

THandle FileOpen(const std::string& name, unsigned mode) {
    // Only the low two bits of mode choose the access. Any value other than write or read-write, 3
    // included, opens read-only.
    DWORD access = (mode & 3) == fmOpenWrite       ? GENERIC_WRITE
                   : (mode & 3) == fmOpenReadWrite ? GENERIC_READ | GENERIC_WRITE
                                                   : GENERIC_READ;
    // OPEN_EXISTING makes this fail when the file is missing; the sharing comes from the high
    // nibble of mode through FileShareFlags.
    HANDLE h = ::CreateFileA(name.c_str(), access, FileShareFlags(mode), nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Fail();
        return INVALID_FILE_HANDLE;
    }
    return T(h);
}

THandle FileCreate(const std::string& name) {
    // CREATE_ALWAYS empties an existing file. Share mode 0 keeps every other open out while this
    // handle is held.
    HANDLE h = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Fail();
        return INVALID_FILE_HANDLE;
    }
    return T(h);
}

int FileRead(THandle h, void* buffer, int count) {
    // A negative count reads nothing. The result is the number of bytes read, 0 at end of file, or
    // -1 with lastError set.
    if (count < 0) count = 0;
    DWORD done = 0;
    if (!::ReadFile(H(h), buffer, static_cast<DWORD>(count), &done, nullptr)) {
        Fail();
        return -1;
    }
    return static_cast<int>(done);
}

int FileReadAt(THandle h, int64_t offset, void* buffer, int count) {
    if (count < 0) count = 0;
    // Splits the 64-bit offset into two halves; offset 0x100000010 gives Offset 0x10 and
    // OffsetHigh 1. The handle's own file pointer is not used for the position.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD done = 0;
    if (!::ReadFile(H(h), buffer, static_cast<DWORD>(count), &done, &at)) {
        // A read that starts past the end returns 0, as FileRead does at end of file, instead of
        // -1.
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        Fail();
        return -1;
    }
    return static_cast<int>(done);
}

const void* FileMapRead(THandle h, int64_t size) {
    // Maps the first size bytes read-only. size must be between 1 and SIZE_MAX, otherwise the
    // result is null with lastError unchanged. A mapped view is released with FileUnmap.
    if (size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX) return nullptr;
    const auto u = static_cast<uint64_t>(size);
    HANDLE section =
        ::CreateFileMappingA(H(h), nullptr, PAGE_READONLY, static_cast<DWORD>(u >> 32), static_cast<DWORD>(u), nullptr);
    if (!section) {
        Fail();
        return nullptr;
    }
    // The view keeps the section alive.
    const void* view = ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(u));
    if (!view) Fail();
    ::CloseHandle(section);
    return view;
}

// The size argument is ignored, and a null view is skipped, so a failed FileMapRead can be passed
// straight in.
void FileUnmap(const void* view, int64_t) {
    if (view) ::UnmapViewOfFile(view);
}

int FileWrite(THandle h, const void* buffer, int count) {
    // Same contract as FileRead: negative count means 0, and the result is the bytes written or
    // -1.
    if (count < 0) count = 0;
    DWORD done = 0;
    if (!::WriteFile(H(h), buffer, static_cast<DWORD>(count), &done, nullptr)) {
        Fail();
        return -1;
    }
    return static_cast<int>(done);
}

int64_t FileSeek(THandle h, int64_t offset, TSeekOrigin origin) {
    // Any origin other than soBeginning or soCurrent counts from the end. The result is the new
    // absolute position.
    DWORD method = origin == soBeginning ? FILE_BEGIN : origin == soCurrent ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER dist, pos;
    dist.QuadPart = offset;
    if (!::SetFilePointerEx(H(h), dist, &pos, method)) {
        Fail();
        return -1;
    }
    return pos.QuadPart;
}

bool FileTruncate(THandle h) {
    // Cuts the file at the current file pointer, so callers seek first.
    return ::SetEndOfFile(H(h)) ? true : Fail();
}

bool FileFlush(THandle h) {
    return ::FlushFileBuffers(H(h)) ? true : Fail();
}

void FileClose(THandle h) {
    // A failed open's INVALID_FILE_HANDLE can be passed here without effect.
    if (h != INVALID_FILE_HANDLE) ::CloseHandle(H(h));
}

int64_t FileGetSize(THandle h) {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(H(h), &size)) {
        Fail();
        return -1;
    }
    return size.QuadPart;
}

bool FileExists(const std::string& name) {
    DWORD a = ::GetFileAttributesA(name.c_str());
    // Neither this nor DirectoryExists records an error on failure.
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& name) {
    DWORD a = ::GetFileAttributesA(name.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

TDirState DirectoryState(const std::string& name) {
    DWORD a = ::GetFileAttributesA(name.c_str());
    if (a != INVALID_FILE_ATTRIBUTES) {
        if (a & FILE_ATTRIBUTE_DIRECTORY) return TDirState::Present;
        // A file at that path makes the directory Absent, and ERROR_DIRECTORY is recorded so
        // callers can tell why.
        lastError = ERROR_DIRECTORY;
        return TDirState::Absent;
    }
    Fail();
    // A failed lookup gives Unknown only for the transient errors in LastOSErrorIsTemporary, for
    // example a sharing violation; any other error gives Absent.
    return LastOSErrorIsTemporary() ? TDirState::Unknown : TDirState::Absent;
}

bool CreateDir(const std::string& name) {
    return ::CreateDirectoryA(name.c_str(), nullptr) ? true : Fail();
}

bool ForceDirectories(const std::string& name) {
    std::string dir = ExcludeTrailingPathDelimiter(name);
    // A bare drive ("C:") or an empty name needs nothing.
    if (dir.empty() || (dir.size() == 2 && dir[1] == ':') || DirectoryExists(dir)) return true;
    // Creates missing ancestors first, by recursion. For "C:\a\b\" the name is trimmed to
    // "C:\a\b", then "C:\a" is handled, then "C:", which stops at the bare-drive check. The parent
    // != dir test ends the recursion when ExtractFileDir returns the name unchanged.
    std::string parent = ExtractFileDir(dir);
    if (!parent.empty() && parent != dir && !ForceDirectories(parent)) return false;
    return CreateDir(dir);
}

bool RemoveDir(const std::string& name) {
    return ::RemoveDirectoryA(name.c_str()) ? true : Fail();
}

bool RemoveFile(const std::string& name) {
    return ::DeleteFileA(name.c_str()) ? true : Fail();
}

bool RenameFile(const std::string& from, const std::string& to) {
    // MoveFileA refuses an existing target.
    return ::MoveFileA(from.c_str(), to.c_str()) ? true : Fail();
}

bool ReplaceFileWith(const std::string& source, const std::string& target) {
    // Overwrites an existing target. MOVEFILE_WRITE_THROUGH makes the call return only after the
    // move has reached the disk.
    return ::MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? true
                                                                                                             : Fail();
}

int FileGetAttr(const std::string& name) {
    DWORD a = ::GetFileAttributesA(name.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        Fail();
        return -1;
    }
    // Returns the raw attribute bits, or -1 on failure.
    return static_cast<int>(a);
}

bool FileSetAttr(const std::string& name, int attr) {
    return ::SetFileAttributesA(name.c_str(), static_cast<DWORD>(attr)) ? true : Fail();
}

bool FileIsReadOnly(const std::string& name) {
    int a = FileGetAttr(name);
    // A lookup failure reads as not read-only.
    return a >= 0 && (a & faReadOnly);
}

int64_t FileSizeByName(const std::string& name) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    // Returns -1 for a directory as well as on failure.
    if (!GetInfo(name, d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    return (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

bool FileAge(const std::string& name, TDateTime& when) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetInfo(name, d)) return false;
    when = FileTimeToDateTime(FromFileTime(d.ftLastWriteTime));
    return true;
}

bool FileSetDate(const std::string& name, TDateTime when) {
    // FILE_FLAG_BACKUP_SEMANTICS lets directories be opened too. Only attribute-write access is
    // asked for.
    HANDLE h = ::CreateFileA(name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail();
    uint64_t t = DateTimeToFileTime(when);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(t);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    // Sets the last-access and last-write times to the same value and leaves the creation time as
    // it is.
    bool ok = ::SetFileTime(h, nullptr, &ft, &ft) ? true : Fail();
    ::CloseHandle(h);
    return ok;
}

std::string GetCurrentDir() {
    char buf[MAX_PATH + 1];
    DWORD n = ::GetCurrentDirectoryA(sizeof buf, buf);
    // When the buffer is too small, n is the needed size, which is larger than sizeof buf, so the
    // result is empty.
    if (n == 0 || n > sizeof buf) return {};
    return std::string(buf, n);
}

bool SetCurrentDir(const std::string& dir) {
    return ::SetCurrentDirectoryA(dir.c_str()) ? true : Fail();
}

std::string ExpandFileName(const std::string& name) {
    if (name.empty()) return {};
    std::string buf(MAX_PATH, '\0');
    char* filePart = nullptr;
    // If MAX_PATH is too small, n is the needed size including the NUL; the buffer is resized and
    // the call repeated. The repeated call returns the length without the NUL, so the resize at
    // the end cuts the spare byte.
    DWORD n = ::GetFullPathNameA(name.c_str(), static_cast<DWORD>(buf.size()), buf.data(), &filePart);
    if (n > buf.size()) {
        buf.resize(n);
        n = ::GetFullPathNameA(name.c_str(), n, buf.data(), &filePart);
    }
    // On failure the name comes back unexpanded.
    if (n == 0 || n > buf.size()) {
        Fail();
        return name;
    }
    buf.resize(n);
    return buf;
}

std::string GetTempDir() {
    char buf[MAX_PATH + 1];
    DWORD n = ::GetTempPathA(sizeof buf, buf);
    // Falls back to the current directory. Either way the result ends in a path delimiter.
    if (n == 0 || n > sizeof buf) return IncludeTrailingPathDelimiter(GetCurrentDir());
    return IncludeTrailingPathDelimiter(std::string(buf, n));
}

std::string CreateUniqueFile(const std::string& dir, const std::string& prefix, const std::string& ext) {
    // An empty dir means ".".
    std::string base = IncludeTrailingPathDelimiter(dir.empty() ? "." : dir) + prefix;
    // Candidates start from a value mixed from the process id and tick count and go up by one per
    // try. Each name takes the low 24 bits as 6 hex digits.
    unsigned n = static_cast<unsigned>(::GetCurrentProcessId()) * 7919u + ::GetTickCount();
    for (unsigned tries = 0; tries < 10000; ++tries, ++n) {
        std::string name = base + IntToHex(n & 0xFFFFFF, 6) + ext;
        // CREATE_NEW fails when the name already exists, so a name that succeeds belongs to this
        // call alone. The file is left created, empty and closed.
        HANDLE h = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
            return name;
        }
        DWORD e = ::GetLastError();
        // Taken (a file, a folder or a file being deleted): try the next name.
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS &&
            ::GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES) {
            // The error was something other than "exists" and nothing with that name is there, for
            // example a missing directory, so no later name would work either.
            lastError = e;
            return {};
        }
    }
    // All 10000 names were taken.
    lastError = ERROR_FILE_EXISTS;
    return {};
}

std::string ParamStr0() {
    char buf[MAX_PATH + 1];
    // The path of the running executable. A failure gives n of 0 and so an empty string.
    DWORD n = ::GetModuleFileNameA(nullptr, buf, MAX_PATH);
    return std::string(buf, n > MAX_PATH ? 0 : n);
}

int LastOSError() {
    return static_cast<int>(lastError);
}

bool LastOSErrorIsTemporary() {
    // Classifies the recorded error as transient, meaning resource shortages, sharing or lock
    // conflicts, a device that is not ready, or a busy network. DirectoryState and TIniFile::Load
    // use this.
    switch (lastError) {
        case ERROR_TOO_MANY_OPEN_FILES:
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NOT_READY:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_NETWORK_BUSY:
        case ERROR_NO_SYSTEM_RESOURCES:
        case ERROR_NONPAGED_SYSTEM_RESOURCES:
        case ERROR_PAGED_SYSTEM_RESOURCES:
        case ERROR_WORKING_SET_QUOTA:
        case ERROR_PAGEFILE_QUOTA:
        case ERROR_COMMITMENT_LIMIT: return true;
        default: return false;
    }
}

std::string LastOSErrorText() {
    char* text = nullptr;
    // The system allocates the message buffer, and LocalFree releases it below.
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                               nullptr, lastError, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s;
    if (n && text) s.assign(text, n);
    if (text) ::LocalFree(text);
    // Without the trailing line break and full stop.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) <= ' ' || s.back() == '.'))
        s.pop_back();
    // With no text from the system, the result is, for example, "Error 5".
    if (s.empty()) s = "Error " + std::to_string(lastError);
    return s;
}

void RaiseLastOSError() {
    // The message starts with "System Error.  Code: 5." and a line break, followed by the system
    // text.
    throw EOSError("System Error.  Code: " + std::to_string(lastError) + ".\r\n" + LastOSErrorText());
}

bool MatchesMask(const std::string& name, const std::string& mask) {
    // Matching ignores case through AnsiUpperChar. "*.*" matches every name, including one without
    // a dot.
    if (mask == "*.*" || mask == "*") return true;
    // Iterative '*' / '?' matcher; '*' backtracks to its last position.
    size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() && (mask[m] == '?' || AnsiUpperChar(mask[m]) == AnsiUpperChar(name[n]))) {
            ++m;
            ++n;
        } else if (starM != std::string::npos) {
            // On a mismatch after a '*', the star takes one more name character and matching
            // resumes right after it. For "ab.txt" against "*.txt", the star grows until it covers
            // "ab".
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest of the name.
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

namespace {
// State of one search: the find handle, the attribute bits to skip, and the current entry.
// rec.impl owns it from FindFirst until FindClose.
struct Win32Search {
    HANDLE find = INVALID_HANDLE_VALUE;
    int exclude = 0;
    WIN32_FIND_DATAA data;
};

// Skips entries whose attributes were not asked for, then fills rec from the entry.
int TakeMatch(TSearchRec& rec) {
    auto* s = static_cast<Win32Search*>(rec.impl);
    // An entry is skipped when it has any bit in exclude. When the search runs out, the error
    // code, usually ERROR_NO_MORE_FILES, is recorded and returned.
    while (static_cast<int>(s->data.dwFileAttributes) & s->exclude) {
        if (!::FindNextFileA(s->find, &s->data)) {
            lastError = ::GetLastError();
            return static_cast<int>(lastError);
        }
    }
    rec.Name = s->data.cFileName;
    rec.Attr = static_cast<int>(s->data.dwFileAttributes);
    // Directories report size 0.
    rec.Size = (s->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? 0
                   : (static_cast<int64_t>(s->data.nFileSizeHigh) << 32) | s->data.nFileSizeLow;
    rec.Time = FileTimeToDateTime(FromFileTime(s->data.ftLastWriteTime));
    return 0;
}
}  // namespace

// Returns 0 and fills rec, or a Windows error code. On that error rec.impl is null, so FindClose
// on rec does nothing.
int FindFirst(const std::string& pattern, int attr, TSearchRec& rec) {
    rec.impl = nullptr;
    auto* s = new Win32Search;
    // Directories, hidden, system and volume entries only when asked for.
    s->exclude = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    s->find = ::FindFirstFileA(pattern.c_str(), &s->data);
    if (s->find == INVALID_HANDLE_VALUE) {
        lastError = ::GetLastError();
        delete s;
        return static_cast<int>(lastError);
    }
    rec.impl = s;
    int r = TakeMatch(rec);
    // No entry passed the filter, so the search is closed before returning.
    if (r != 0) FindClose(rec);
    return r;
}

int FindNext(TSearchRec& rec) {
    auto* s = static_cast<Win32Search*>(rec.impl);
    // Returns ERROR_NO_MORE_FILES when no search is open. Reaching the end does not close the
    // search; the caller still calls FindClose.
    if (!s) return ERROR_NO_MORE_FILES;
    if (!::FindNextFileA(s->find, &s->data)) {
        lastError = ::GetLastError();
        return static_cast<int>(lastError);
    }
    return TakeMatch(rec);
}

void FindClose(TSearchRec& rec) {
    auto* s = static_cast<Win32Search*>(rec.impl);
    if (!s) return;
    ::FindClose(s->find);
    delete s;
    rec.impl = nullptr;
}

uint32_t FileShareFlags(unsigned mode) {
    // Reads the sharing bits from the high nibble of mode. Compat mode shares reading only for
    // read-only opens. Exclusive and unknown values share nothing.
    switch (mode & 0xF0) {
        case fmShareDenyWrite: return FILE_SHARE_READ;
        case fmShareDenyRead: return FILE_SHARE_WRITE;
        case fmShareDenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
        case fmShareCompat: return (mode & 3) == fmOpenRead ? FILE_SHARE_READ : 0;
        default: return 0;  // fmShareExclusive
    }
}
#endif
