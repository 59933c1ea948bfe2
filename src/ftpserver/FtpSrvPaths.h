// Client path rules of the FTP server: the directory-change rule, the mapping of a
// client's file name onto a local path, and the one routine that makes a path
// canonical and confines it to the client's start directory. Every path a client
// names goes through FtpConfinePath before any file-system call.
// Paths are Windows paths ("C:\dir\file" or "\\server\share\..."); the only
// file-system access is asking where a path really leads (FtpSrvRealPath.h).
#pragma once
#include <string>

#include "rtl/Files.h"

// Client option bits (TFtpCtrlSocket::Options).
enum : unsigned { ftpOptionAllowUnc = 1 };

// Longest canonical path accepted (the platform's MAX_PATH less the terminating NUL).
constexpr size_t ftpMaxPath = 259;

// Every '/' becomes '\'.
std::string FtpSlashesToBackslashes(std::string s);
// Every '\' becomes '/'.
std::string FtpBackslashesToSlashes(std::string s);

// Clients see the start directory as the root "/" of their tree: every path the
// server names to a client is absolute in that tree, so that a client that joins
// names onto it or walks it from "/" one name at a time stays inside.
// A local path inside startDir as clients see it: "/" for the start directory,
// "/sub/dir" below it (forward slashes, no trailing one). A path outside (never
// after confinement) keeps its local form.
std::string FtpPathForClient(const std::string& startDir, const std::string& path);
// A client's path with backslashes for slashes; one that starts with a separator
// (and is no UNC path) is taken below startDir. Drive paths stay as they are.
std::string FtpRootedClientPath(const std::string& startDir, const std::string& path);
// "C:" for "C:...", "\\server\share" for a UNC path, else "".
std::string FtpExtractFileDrive(const std::string& path);
bool FtpIsUncPath(const std::string& path);

// The directory-change rule: updates directory (absolute, ending in '\') from the
// client's argument (a bare drive "D:" names that drive's root); raises FtpServerException with the rule's texts. The
// result is not yet canonical nor confined: see FtpConfineDir.
void FtpChangeCurrentDir(std::string& directory, const std::string& newDir, unsigned options);

// The client's file name against its current directory (a bare drive names its
// root); raises FtpServerException "No current dir for '<drive>'". ".." parts are kept for FtpConfinePath.
std::string FtpResolveClientPath(const std::string& directory, const std::string& name);

// Canonical form of an absolute path: '/' as '\', "." and ".." collapsed (".." stops
// at the root), empty segments dropped, drive letter upper-cased, no trailing '\'
// except for a root. Refused (FtpServerException) are: control characters and NUL,
// '"' '<' '>' '|', wildcards except in the last segment when allowWildcards, ':'
// other than after the drive letter, a path that is neither "X:\..." nor UNC, UNC
// paths unless options allow them (and the "\\?\" and "\\.\" forms always), device
// names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, CLOCK$, also with an
// extension), segments ending in '.' or ' ' (other than "." and ".."), and results
// longer than ftpMaxPath.
std::string FtpCanonicalPath(const std::string& path, unsigned options, bool allowWildcards = false);

// True when canonical path lies inside (or is) the canonical directory root,
// compared case-insensitively on a path-segment boundary.
bool FtpIsPathInside(const std::string& path, const std::string& root);

// True when the real path (as the system gives it) lies inside (or is) the real path
// root, compared exactly on a segment boundary: both come from the same entries.
bool FtpIsRealPathInside(const std::string& path, const std::string& root);

// The confinement routine: makes path canonical and checks it lies inside startDir
// (itself made canonical), first as text, then where it really leads: the real path
// of the deepest part of it that exists (links followed) must lie inside the start
// directory's real path. Returns the canonical path; raises FtpServerException
// "No permission" when outside, or the canonical form's texts.
std::string FtpConfinePath(const std::string& startDir, const std::string& path, unsigned options,
                           bool allowWildcards = false);
// The same for a directory: the result ends in '\'.
std::string FtpConfineDir(const std::string& startDir, const std::string& dir, unsigned options);
// True when an open file really lies inside startDir (checked again on the handle:
// a link may have changed since the path was confined, or point at nothing yet).
// False when the system cannot tell where the handle or the start directory leads.
bool FtpIsHandleInside(const std::string& startDir, THandle handle, unsigned options);
// A directory made canonical, ending in '\' (start directories).
std::string FtpCanonicalDir(const std::string& dir, unsigned options);
// The directory a client logs in to: startDir made canonical, not refused and
// present. False (dir empty) when it cannot be used.
bool FtpUsableStartDir(const std::string& startDir, unsigned options, std::string& dir);
// The same, telling a start directory that cannot be used (refused by the canonical
// form, not there, not a folder) from one the system cannot look at now (out of
// handles or memory): why gets the reason in words.
enum class TFtpStartDir { Usable, Unusable, Unavailable };
TFtpStartDir FtpCheckStartDir(const std::string& startDir, unsigned options, std::string& dir, std::string& why);
// What a client with the right password hears when its start directory is not usable
// (421 while the system cannot look: the client comes back later on a new
// connection), and the log line naming the cause.
std::string FtpStartDirRefusal(TFtpStartDir state);
std::string FtpStartDirLogLine(const std::string& user, const std::string& startDir, TFtpStartDir state,
                               const std::string& why);
