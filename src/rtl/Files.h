// File routines over the platform: one interface, a POSIX and a Win32 implementation
// (FilesPosix.cpp, FilesWin32.cpp). Names take the platform's separators.
#pragma once
#include <cstdint>
#include <string>

#include "rtl/DateTime.h"

using THandle = intptr_t;
constexpr THandle INVALID_FILE_HANDLE = -1;

// Open modes: access in the low nibble, sharing in the next one.
enum : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,  // create or truncate, read and write, exclusive
};

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// File attribute bits.
enum : int {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faNormal = 0x80,
    faAnyFile = 0x3F,
};

// Handle-level calls; failures return INVALID_FILE_HANDLE / -1 / false and leave
// the reason in LastOSErrorText().
THandle FileOpen(const std::string& name, unsigned mode);
THandle FileCreate(const std::string& name);  // create or truncate, exclusive
// Windows: the FILE_SHARE_* flags granted to other openers for an fmShare* mode. A
// read-only open in compatibility mode shares with readers; any other compatibility
// open is exclusive.
uint32_t FileShareFlags(unsigned mode);
int FileRead(THandle h, void* buffer, int count);
// Reads at offset from the file's start in one call; the file position afterwards is
// unspecified (kept on POSIX, moved past the bytes read on Win32). 0 at the end.
int FileReadAt(THandle h, int64_t offset, void* buffer, int count);
int FileWrite(THandle h, const void* buffer, int count);
int64_t FileSeek(THandle h, int64_t offset, TSeekOrigin origin);
bool FileTruncate(THandle h);  // ends the file at the present position
bool FileFlush(THandle h);     // writes through to the disk
void FileClose(THandle h);
int64_t FileGetSize(THandle h);
// A read-only view of the file's first size bytes (size > 0, at most the file's
// length), nullptr on failure. The view sees later writes to those bytes; the file
// must not be shortened while it is mapped (Windows refuses, POSIX faults).
const void* FileMapRead(THandle h, int64_t size);
void FileUnmap(const void* view, int64_t size);

// Name-level calls.
bool FileExists(const std::string& name);  // a file, not a folder
bool DirectoryExists(const std::string& name);
// Whether a folder is there, telling "not there" (nothing of that name, or not a
// folder) from "cannot look now" (the system is out of handles or memory, the
// drive is not ready); the reason is left in LastOSErrorText() unless present.
enum class TDirState { Present, Absent, Unknown };
TDirState DirectoryState(const std::string& name);
bool CreateDir(const std::string& name);
bool ForceDirectories(const std::string& name);
bool RemoveDir(const std::string& name);
bool RemoveFile(const std::string& name);
bool RenameFile(const std::string& from, const std::string& to);  // fails when `to` exists
// Replaces `target` by `source` in one step (the target may or may not exist);
// the new contents are on disk when this returns true.
bool ReplaceFileWith(const std::string& source, const std::string& target);
int FileGetAttr(const std::string& name);  // -1 when absent
bool FileSetAttr(const std::string& name, int attr);
bool FileIsReadOnly(const std::string& name);
int64_t FileSizeByName(const std::string& name);  // -1 when absent
// Last-write time as stored (UTC), or false when absent.
bool FileAge(const std::string& name, TDateTime& when);
bool FileSetDate(const std::string& name, TDateTime when);
std::string GetCurrentDir();
bool SetCurrentDir(const std::string& dir);
std::string ExpandFileName(const std::string& name);  // full path, "." and ".." resolved
std::string GetTempDir();                             // with a trailing separator
// Creates a new empty file with a unique name in dir (prefix + digits + ext) and
// returns its name, or "" on failure.
std::string CreateUniqueFile(const std::string& dir, const std::string& prefix, const std::string& ext);
// The program's own file (first command-line item), full path.
std::string ParamStr0();

std::string LastOSErrorText();
int LastOSError();
// True when the last failure is one of the moment (the system out of handles or
// memory, a drive not ready, a file locked): the same call may work later.
bool LastOSErrorIsTemporary();
[[noreturn]] void RaiseLastOSError();

// Directory search. Time is the last-write time as stored (UTC).
struct TSearchRec {
    std::string Name;
    int64_t Size = 0;
    int Attr = 0;
    TDateTime Time = 0;
    void* impl = nullptr;  // the platform's search state
};
// Pattern: a folder and a mask with '*' and '?' (the mask is matched case-insensitively).
// Returns 0 on the first match, else a non-zero error; FindClose ends any search.
int FindFirst(const std::string& pattern, int attr, TSearchRec& rec);
int FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);
// Mask matching as the platform's finder does it ('*', '?', case-insensitive).
bool MatchesMask(const std::string& name, const std::string& mask);
