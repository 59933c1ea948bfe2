/*
 * The default TDavPlatform forwards each call unchanged to the run-time library's file routines,
 * and a module-level pointer selects the implementation DavPlatform() returns. Only LastError does
 * work of its own: it folds the system's error numbers into the small set the header lists, so
 * callers can test the same codes on every platform. SetDavPlatform swaps the pointer, so a test
 * can install a subclass and later hand back the returned value to restore what was in force.
 */
#include "dav/DavPlatform.h"

#include <cerrno>

#include "rtl/Strings.h"

THandle TDavPlatform::Open(const std::string& name, bool write, bool exclusive) {
    // Access and sharing are separate flags joined with |: read-only or read-write, and exclusive
    // or deny-none sharing.
    return FileOpen(name, (write ? fmOpenReadWrite : fmOpenRead) | (exclusive ? fmShareExclusive : fmShareDenyNone));
}
THandle TDavPlatform::Create(const std::string& name) {
    return FileCreate(name);
}
int TDavPlatform::Read(THandle h, void* buffer, int count) {
    return FileRead(h, buffer, count);
}
int TDavPlatform::ReadAt(THandle h, int64_t offset, void* buffer, int count) {
    return FileReadAt(h, offset, buffer, count);
}
int TDavPlatform::Write(THandle h, const void* buffer, int count) {
    return FileWrite(h, buffer, count);
}
int64_t TDavPlatform::Seek(THandle h, int64_t offset, TSeekOrigin origin) {
    return FileSeek(h, offset, origin);
}
int64_t TDavPlatform::Size(THandle h) {
    return FileGetSize(h);
}
bool TDavPlatform::Truncate(THandle h) {
    return FileTruncate(h);
}
bool TDavPlatform::Flush(THandle h) {
    return FileFlush(h);
}
void TDavPlatform::Close(THandle h) {
    FileClose(h);
}
const void* TDavPlatform::MapRead(THandle h, int64_t size) {
    return FileMapRead(h, size);
}
void TDavPlatform::Unmap(const void* view, int64_t size) {
    FileUnmap(view, size);
}
std::string TDavPlatform::CreateTempFile(const std::string& dir, const std::string& prefix) {
    return CreateUniqueFile(dir, prefix, ".TMP");
}
bool TDavPlatform::Replace(const std::string& source, const std::string& target) {
    return ReplaceFileWith(source, target);
}
bool TDavPlatform::Remove(const std::string& name) {
    return RemoveFile(name);
}
bool TDavPlatform::Exists(const std::string& name) {
    return FileExists(name);
}
bool TDavPlatform::DirExists(const std::string& name) {
    return DirectoryExists(name);
}
bool TDavPlatform::LastWriteTime(const std::string& name, TDateTime& when) {
    return FileAge(name, when);
}
bool TDavPlatform::IsReadOnly(const std::string& name) {
    return FileIsReadOnly(name);
}
std::string TDavPlatform::ExpandName(const std::string& name) {
    return ExpandFileName(name);
}
std::string TDavPlatform::TempDir() {
    return GetTempDir();
}

int TDavPlatform::LastError() {
    const int e = LastOSError();
#ifdef _WIN32
    // Codes without a case are passed through unchanged.
    switch (e) {
        case 32:  // sharing violation
        case 33:  // lock violation
            return 5;
        case 39:   // handle disk full
        case 112:  // disk full
            return 101;
        case 21:  // device not ready
            return 3;
        default: return e;
    }
#else
    // POSIX errno values are translated: EMFILE and ENFILE both count as no handle left, and the
    // permission, busy and read-only-filesystem causes all count as access denied.
    switch (e) {
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM:
        case EBUSY:
        case ETXTBSY:
        case EROFS: return 5;
        case ENOSPC:
        case EDQUOT: return 101;
        default: return e;
    }
#endif
}

namespace {
TDavPlatform defaultPlatform;
// Never null, because SetDavPlatform falls back to defaultPlatform when given nullptr.
TDavPlatform* current = &defaultPlatform;
}  // namespace

TDavPlatform& DavPlatform() {
    return *current;
}

TDavPlatform* SetDavPlatform(TDavPlatform* platform) {
    TDavPlatform* old = current;
    current = platform ? platform : &defaultPlatform;
    // The default comes back as nullptr, so passing the result to SetDavPlatform again restores
    // the earlier implementation in either case.
    return old == &defaultPlatform ? nullptr : old;
}
