// POSIX implementation of Files.h (the native build).
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace {
// The error code of this thread's last failing call, read by the LastOSError functions. A
// successful call does not reset it.
thread_local int lastError = 0;

// Returns false so that callers can write "ok ? true : Fail()".
bool Fail() {
    lastError = errno;
    return false;
}

int OpenWithShare(const std::string& name, int flags, unsigned share) {
    // The 0644 mode matters only when O_CREAT creates the file. O_CLOEXEC keeps the descriptor out
    // of child processes.
    int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        lastError = errno;
        return -1;
    }
    // Sharing is advisory here: exclusive and deny-write opens take a lock that
    // conflicts with each other.
    int lock = 0;
    // Compatibility and exclusive modes take LOCK_EX and deny-write takes LOCK_SH. Deny-read and
    // deny-none take no lock, so nothing stops them. With LOCK_NB a held conflicting lock fails at
    // once. That failure is reported as EACCES, and the new descriptor is closed.
    if (share == fmShareExclusive || share == fmShareCompat)
        lock = LOCK_EX;
    else if (share == fmShareDenyWrite)
        lock = LOCK_SH;
    if (lock && flock(fd, lock | LOCK_NB) != 0) {
        lastError = EACCES;
        ::close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

THandle FileOpen(const std::string& name, unsigned mode) {
    // Access comes from the low two bits; the value 3 falls through to read-only.
    int acc = (mode & 3) == fmOpenWrite ? O_WRONLY : (mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    struct stat st;
    // A folder is refused up front with EISDIR.
    if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        lastError = EISDIR;
        return INVALID_FILE_HANDLE;
    }
    unsigned share = mode & 0xF0;
    // A read-only open in compatibility mode shares with readers.
    if (share == fmShareCompat && (mode & 3) == fmOpenRead) share = fmShareDenyWrite;
    int fd = OpenWithShare(name, acc, share);
    return fd < 0 ? INVALID_FILE_HANDLE : fd;
}

THandle FileCreate(const std::string& name) {
    int fd = OpenWithShare(name, O_RDWR | O_CREAT | O_TRUNC, fmShareExclusive);
    return fd < 0 ? INVALID_FILE_HANDLE : fd;
}

int FileRead(THandle h, void* buffer, int count) {
    ssize_t n;
    // A read cut short by a signal is retried. -1 is returned with lastError set, and 0 means the
    // end of the file.
    do
        n = ::read(static_cast<int>(h), buffer, static_cast<size_t>(count));
    while (n < 0 && errno == EINTR);
    if (n < 0) lastError = errno;
    return static_cast<int>(n);
}

int FileReadAt(THandle h, int64_t offset, void* buffer, int count) {
    ssize_t n;
    do
        n = ::pread(static_cast<int>(h), buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) lastError = errno;
    return static_cast<int>(n);
}

const void* FileMapRead(THandle h, int64_t size) {
    // Sizes that do not fit in size_t are refused.
    if (size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX) return nullptr;
    // MAP_SHARED is what lets the view see later writes to the file.
    void* view = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, static_cast<int>(h), 0);
    if (view == MAP_FAILED) {
        lastError = errno;
        return nullptr;
    }
    return view;
}

void FileUnmap(const void* view, int64_t size) {
    // size must be the one passed to FileMapRead; a null view is ignored.
    if (view) ::munmap(const_cast<void*>(view), static_cast<size_t>(size));
}

int FileWrite(THandle h, const void* buffer, int count) {
    ssize_t n;
    do
        n = ::write(static_cast<int>(h), buffer, static_cast<size_t>(count));
    while (n < 0 && errno == EINTR);
    if (n < 0) lastError = errno;
    // A short write returns the smaller count; the caller compares it with count.
    return static_cast<int>(n);
}

int64_t FileSeek(THandle h, int64_t offset, TSeekOrigin origin) {
    int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(static_cast<int>(h), static_cast<off_t>(offset), whence);
    if (r < 0) lastError = errno;
    return r;
}

bool FileTruncate(THandle h) {
    off_t pos = ::lseek(static_cast<int>(h), 0, SEEK_CUR);
    // The file is cut at the descriptor's current position, found with lseek.
    return pos >= 0 && ::ftruncate(static_cast<int>(h), pos) == 0 ? true : Fail();
}

bool FileFlush(THandle h) {
    return ::fsync(static_cast<int>(h)) == 0 ? true : Fail();
}

void FileClose(THandle h) {
    if (h != INVALID_FILE_HANDLE) ::close(static_cast<int>(h));
}

int64_t FileGetSize(THandle h) {
    struct stat st;
    if (::fstat(static_cast<int>(h), &st) != 0) {
        lastError = errno;
        return -1;
    }
    return st.st_size;
}

bool FileExists(const std::string& name) {
    struct stat st;
    // stat follows symbolic links, so a link to a file counts as a file.
    return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TDirState DirectoryState(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return TDirState::Present;
        // Something of that name that is not a folder counts as absent, with ENOTDIR.
        lastError = ENOTDIR;
        return TDirState::Absent;
    }
    lastError = errno;
    // The errno from stat decides the result: a temporary one gives Unknown, any other Absent.
    return LastOSErrorIsTemporary() ? TDirState::Unknown : TDirState::Absent;
}

bool CreateDir(const std::string& name) {
    return ::mkdir(name.c_str(), 0755) == 0 ? true : Fail();
}

bool ForceDirectories(const std::string& name) {
    // For "/a/b/c/" the trailing separator is dropped. The parents are then made first, from the
    // deepest one that exists down to "c". The parent != dir test stops the recursion when the
    // parent comes back unchanged.
    std::string dir = ExcludeTrailingPathDelimiter(name);
    if (dir.empty() || DirectoryExists(dir)) return true;
    std::string parent = ExtractFileDir(dir);
    if (!parent.empty() && parent != dir && !ForceDirectories(parent)) return false;
    return CreateDir(dir);
}

bool RemoveDir(const std::string& name) {
    return ::rmdir(name.c_str()) == 0 ? true : Fail();
}
bool RemoveFile(const std::string& name) {
    // A folder is refused with EISDIR before unlink is tried.
    if (DirectoryExists(name)) {
        lastError = EISDIR;
        return false;
    }
    return ::unlink(name.c_str()) == 0 ? true : Fail();
}

bool RenameFile(const std::string& from, const std::string& to) {
    struct stat st;
    // lstat makes a link at `to` count as existing even when it points nowhere.
    if (::lstat(to.c_str(), &st) == 0) {
        lastError = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? true : Fail();
}

bool ReplaceFileWith(const std::string& source, const std::string& target) {
    // rename replaces the target in one step when both names are on the same file system.
    if (::rename(source.c_str(), target.c_str()) != 0) return Fail();
    // Make the rename itself durable.
    std::string dir = ExtractFileDir(ExpandFileName(target));
    // The folder's fsync result is not checked; true follows once the rename has succeeded.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

int FileGetAttr(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) {
        lastError = errno;
        return -1;
    }
    // Every entry other than a folder gets faArchive. The owner's write bit decides faReadOnly.
    // For ".profile" the result is 0x20 | 0x02 = 0x22.
    int attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
    if (!(st.st_mode & S_IWUSR)) attr |= faReadOnly;
    std::string base = ExtractFileName(ExcludeTrailingPathDelimiter(name));
    if (!base.empty() && base[0] == '.' && base != "." && base != "..") attr |= faHidden;
    return attr;
}

bool FileSetAttr(const std::string& name, int attr) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return Fail();
    // Clearing read-only restores only the owner's write bit; setting it removes all three write
    // bits.
    mode_t mode = st.st_mode & 07777;
    if (attr & faReadOnly)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    return ::chmod(name.c_str(), mode) == 0 ? true : Fail();
}

bool FileIsReadOnly(const std::string& name) {
    int a = FileGetAttr(name);
    return a >= 0 && (a & faReadOnly);
}

int64_t FileSizeByName(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return st.st_size;
}

static TDateTime StatTime(const struct stat& st) {
    // Only whole milliseconds are kept: a tv_nsec of 999999999 adds 999 ms.
    return UnixToDateTime(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec / 1000000) / MSecsPerDay;
}

bool FileAge(const std::string& name, TDateTime& when) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return Fail();
    when = StatTime(st);
    return true;
}

bool FileSetDate(const std::string& name, TDateTime when) {
    int64_t secs = DateTimeToUnix(when);
    // The fraction of a second is dropped, and both the access and the modification times are set.
    struct timeval tv[2] = {{static_cast<time_t>(secs), 0}, {static_cast<time_t>(secs), 0}};
    return ::utimes(name.c_str(), tv) == 0 ? true : Fail();
}

std::string GetCurrentDir() {
    char buf[PATH_MAX];
    // Returns an empty string when getcwd fails, for example when the path is longer than the
    // buffer.
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool SetCurrentDir(const std::string& dir) {
    return ::chdir(dir.c_str()) == 0 ? true : Fail();
}

std::string ExpandFileName(const std::string& name) {
    if (name.empty()) return {};
    // The name is resolved as text only, so symbolic links are not followed. With cwd "/home",
    // "a/./b/../c" gives "/home/a/c", and a ".." at the root is dropped.
    std::string full = name[0] == '/' ? name : IncludeTrailingPathDelimiter(GetCurrentDir()) + name;
    std::vector<std::string> parts;
    size_t i = 0;
    // The <= also runs the last segment when the name ends in '/'. That segment is empty and is
    // skipped.
    while (i <= full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        std::string part = full.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    if (out.empty()) out = "/";
    // A trailing separator on the input is kept on the result, except for the root.
    if (full.size() > 1 && full.back() == '/' && out != "/") out += '/';
    return out;
}

std::string GetTempDir() {
    const char* t = std::getenv("TMPDIR");
    return IncludeTrailingPathDelimiter(t && *t ? t : "/tmp");
}

std::string CreateUniqueFile(const std::string& dir, const std::string& prefix, const std::string& ext) {
    std::string base = IncludeTrailingPathDelimiter(dir.empty() ? "." : dir) + prefix;
    // The names start from pid * 7919 and go on through up to 10000 consecutive numbers, using six
    // hex digits from the low 24 bits. O_EXCL makes the open fail when a name is already taken.
    for (unsigned n = static_cast<unsigned>(::getpid()) * 7919u, tries = 0; tries < 10000; ++tries, ++n) {
        std::string name = base + IntToHex(n & 0xFFFFFF, 6) + ext;
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Only a name already in use moves on to the next number; any other error ends the search.
        if (errno != EEXIST) {
            lastError = errno;
            return {};
        }
    }
    lastError = EEXIST;
    return {};
}

std::string ParamStr0() {
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so n is passed as the length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool LastOSErrorIsTemporary() {
    // EIO is counted among the errors of the moment, as a drive that is not ready.
    return lastError == EMFILE || lastError == ENFILE || lastError == ENOMEM || lastError == EAGAIN ||
           lastError == EINTR || lastError == EIO;
}

int LastOSError() {
    return lastError;
}
std::string LastOSErrorText() {
    return std::strerror(lastError);
}
void RaiseLastOSError() {
    throw EOSError("System Error.  Code: " + std::to_string(lastError) + ".\r\n" + LastOSErrorText());
}

bool MatchesMask(const std::string& name, const std::string& mask) {
    // These masks match every name, even names without a dot, which fnmatch would refuse for
    // "*.*".
    if (mask == "*.*" || mask == "*") return true;
    // FNM_NOESCAPE takes a backslash in the mask as a plain character.
    return ::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

namespace {
// Owned through TSearchRec::impl: FindFirst creates it and FindClose frees it.
struct PosixSearch {
    DIR* dir = nullptr;
    std::string folder;
    std::string mask;
    int attr = 0;
};

int NextMatch(TSearchRec& rec) {
    auto* s = static_cast<PosixSearch*>(rec.impl);
    while (dirent* e = ::readdir(s->dir)) {
        std::string name = e->d_name;
        if (!MatchesMask(name, s->mask)) continue;
        std::string full = s->folder + name;
        struct stat st;
        // Entries that stat cannot read, such as links to nothing, are skipped.
        if (::stat(full.c_str(), &st) != 0) continue;
        int a = FileGetAttr(full);
        if (a < 0) continue;
        // Directories, hidden and system entries only when asked for.
        if ((a & (faDirectory | faHidden | faSysFile)) & ~s->attr) continue;
        rec.Name = name;
        rec.Size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
        rec.Attr = a;
        rec.Time = StatTime(st);
        return 0;
    }
    // The search stays open after ENOENT until FindClose.
    return ENOENT;
}
}  // namespace

int FindFirst(const std::string& pattern, int attr, TSearchRec& rec) {
    rec.impl = nullptr;
    auto* s = new PosixSearch;
    // The folder part is joined directly to each entry name in NextMatch.
    s->folder = ExtractFilePath(pattern);
    s->mask = ExtractFileName(pattern);
    s->attr = attr;
    s->dir = ::opendir(s->folder.empty() ? "." : s->folder.c_str());
    if (!s->dir) {
        int e = errno;
        delete s;
        lastError = e;
        return e;
    }
    rec.impl = s;
    int r = NextMatch(rec);
    // When nothing matches, the search is closed here. The caller's FindClose then finds impl null
    // and does nothing.
    if (r != 0) FindClose(rec);
    return r;
}

int FindNext(TSearchRec& rec) {
    return rec.impl ? NextMatch(rec) : ENOENT;
}

void FindClose(TSearchRec& rec) {
    auto* s = static_cast<PosixSearch*>(rec.impl);
    // A null impl makes a second FindClose do nothing, as does one after a failed FindFirst.
    if (!s) return;
    ::closedir(s->dir);
    delete s;
    rec.impl = nullptr;
}
#endif
