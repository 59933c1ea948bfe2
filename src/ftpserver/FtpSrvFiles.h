// The file calls of the FTP server: paths in UTF-8 (see FtpSrvWidePaths.h), passed
// to the system's wide-character calls, so that any name the file system holds can
// be used. A path that is not UTF-8 names nothing. Failures leave the system's
// reason in FtpLastErrorText().
#pragma once
#include <cstdint>
#include <string>

#include "rtl/Files.h"
#include "rtl/Streams.h"

bool FtpFileExists(const std::string& path);  // a file, not a folder
bool FtpDirectoryExists(const std::string& path);
bool FtpCreateDir(const std::string& path);
bool FtpRemoveDir(const std::string& path);
bool FtpRemoveFile(const std::string& path);
bool FtpRenameFile(const std::string& from, const std::string& to);  // fails when `to` exists
// The size of a file, or -1.
int64_t FtpFileSize(const std::string& path);
std::string FtpLastErrorText();

// A file opened as TFileStream opens one (fmOpen* and fmShare* modes, or fmCreate),
// with its texts: EFOpenError "Cannot open file "%s". %s", EFCreateError "Cannot
// create file "%s". %s".
class TFtpFileStream : public THandleStream {
public:
    TFtpFileStream(const std::string& path, unsigned mode);
    ~TFtpFileStream() override;
};

// Directory search as FindFirst/FindNext/FindClose do it, every entry included;
// names in UTF-8 (an entry whose name cannot be written in UTF-8 is passed over).
int FtpFindFirst(const std::string& pattern, TSearchRec& rec);
int FtpFindNext(TSearchRec& rec);
void FtpFindClose(TSearchRec& rec);
