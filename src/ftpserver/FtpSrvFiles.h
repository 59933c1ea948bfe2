// The file calls of the FTP server: paths in UTF-8 (see FtpSrvWidePaths.h), passed
// to the system's wide-character calls, so that any name the file system holds can
// be used. A path that is not UTF-8 names nothing. Failures leave the system's
// reason in FtpLastErrorText(). Commands reach files only through the handles
// below; a path by itself only answers whether a folder is there (for CWD).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Files.h"
#include "rtl/Streams.h"

bool FtpDirectoryExists(const std::string& path);
std::string FtpLastErrorText();
void FtpSetLastError(unsigned long error);  // the system's error code, for the calls here
// The last failure was a name that is taken (a create where something exists).
bool FtpLastErrorWasNameTaken();
// The last failure was a name (or a folder on the way) that does not exist.
bool FtpLastErrorWasMissing();

// A stream over a file handle opened by FtpOpenInside, which it takes over.
class TFtpFileStream : public THandleStream {
public:
    explicit TFtpFileStream(THandle handle);
    ~TFtpFileStream() override;
};

// ---- Files inside a start directory, reached through handles
// Nothing is used by name after it was checked: the start directory is opened, and
// every name below it is opened relative to the handle of its checked parent, one
// name at a time. A name that turns out to be a link (or that changed between the
// open and the check) is followed only by walking again from the start directory
// along where it leads, so that a link inside the tree works and one out of it, or
// one swapped in by a local user meanwhile, is refused. Every call takes startDir
// and a canonical path inside it (as FtpConfinePath returns them) and raises
// FtpServerException "No permission" when the walk leaves the start directory or
// cannot prove that it stays inside; other failures return false (or an invalid
// handle) with the reason in FtpLastErrorText().

// An open file or folder, closed with its owner.
class TFtpHandle {
public:
    TFtpHandle() = default;
    explicit TFtpHandle(THandle h) : h_(h) {}
    TFtpHandle(TFtpHandle&& o) noexcept : h_(o.Release()) {}
    TFtpHandle& operator=(TFtpHandle&& o) noexcept;
    ~TFtpHandle();
    THandle Get() const { return h_; }
    THandle Release();
    explicit operator bool() const { return h_ != INVALID_FILE_HANDLE; }

private:
    THandle h_ = INVALID_FILE_HANDLE;
};

enum class TFtpOpen {
    ReadFile,      // a file, for reading
    WriteFile,     // an existing file, for writing (never emptied here)
    CreateFile,    // a new file, for writing; fails when the name exists (also as a link)
    ListDir,       // a folder, for listing
    Facts,         // a file or folder, for its facts
    DeleteFile,    // a file, to be deleted
    DeleteDir,     // a folder, to be removed
    RenameSource,  // a file, to be renamed
};

TFtpHandle FtpOpenInside(const std::string& startDir, const std::string& path, TFtpOpen how);

// What a handle says about its file or folder.
struct TFtpFileFacts {
    int attr = 0;  // fa* bits
    int64_t size = 0;
    TDateTime modifiedUtc = 0;
    std::string unique;  // volume and file number (FtpListDir and FtpUniqueOf fill it)
};
bool FtpFactsOf(THandle handle, TFtpFileFacts& facts);
// The volume and file number of a handle, as the "unique" fact: asking the system for
// the volume costs more than the other facts together, so only what shows it asks.
bool FtpUniqueOf(THandle handle, std::string& unique);

// The entries of a folder opened with TFtpOpen::ListDir that match mask ('*' and
// '?', case-insensitive; "" for all), read from its handle.
struct TFtpDirEntry {
    std::string name;  // UTF-8 (entries whose names UTF-8 cannot hold are passed over)
    TFtpFileFacts facts;
};
bool FtpListDir(THandle dir, const std::string& mask, std::vector<TFtpDirEntry>& entries);

// Delete, remove and rename through handles: the file or folder is opened inside and
// marked on its handle; a rename names its target relative to the checked handle of
// the target's folder and never replaces anything.
enum class TFtpResult { Done, Absent, Failed };
TFtpResult FtpDeleteInside(const std::string& startDir, const std::string& path, bool dir);
TFtpResult FtpRenameInside(const std::string& startDir, const std::string& from, const std::string& to);
// A new folder, made under the checked handle of its parent.
bool FtpCreateDirInside(const std::string& startDir, const std::string& path);
