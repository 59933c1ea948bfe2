// Where a path really leads: links, junctions and mount points followed. The one
// confinement routine (FtpConfinePath) asks this before any command touches the
// disk, behind an interface so that tests can model links. The Windows build asks
// the system (FtpSrvRealPathWin32.cpp); elsewhere nothing resolves, so only the
// text rules apply (FtpSrvRealPathPosix.cpp).
#pragma once
#include <string>

#include "rtl/Files.h"

class TFtpRealPaths {
public:
    virtual ~TFtpRealPaths() = default;
    // The real path of an existing file or folder, as "X:\dir\name" or
    // "\\server\share\dir" with no trailing '\' except for a drive's root; false
    // when nothing by that name can be opened (absent, or a link to nothing).
    virtual bool Resolve(const std::string& path, std::string& real);
    // The real path of an open file ("" when the system fails to give it); false
    // when the system has no way to tell.
    virtual bool ResolveHandle(THandle handle, std::string& real);
    // False where the server's paths name no file at all (outside Windows): only the
    // text rules can apply there. Where they do, a path that cannot be resolved far
    // enough to prove it inside is refused.
    virtual bool Available();
};

// The system's real path of an open file or folder (never a test's model): false
// when the system cannot tell.
bool FtpFinalPathOfHandle(THandle handle, std::string& real);
// False on systems that have no way to tell where a handle leads (before Vista).
bool FtpSystemTellsFinalPaths();

// The implementation in force (the system's unless a test set its own).
TFtpRealPaths& FtpRealPaths();
// Sets the implementation (nullptr: the system's); returns the previous one.
TFtpRealPaths* SetFtpRealPaths(TFtpRealPaths* paths);

// The system's form of a real path ("\\?\X:\..." or "\\?\UNC\server\share\...")
// as the server writes paths; other forms are returned as they are.
std::string FtpFromSystemRealPath(std::string path);
