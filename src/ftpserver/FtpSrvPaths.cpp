/*
 * Turns what a client names into a local Windows path and keeps it within the client's start
 * directory. Client text first goes through FtpChangeCurrentDir or FtpResolveClientPath, which
 * join it to the current directory as plain text. FtpConfinePath and FtpConfineDir then make it
 * canonical with FtpCanonicalPath, compare it with the start directory as text using
 * FtpIsPathInside, and finally check through FtpRealPaths() where the deepest existing part really
 * leads. FtpCheckStartDir and its helpers judge the start directory at login, and FtpPathForClient
 * maps local paths back into the client's "/" tree.
 */
#include "ftpserver/FtpSrvPaths.h"

#include <algorithm>
#include <vector>

#include "ftpserver/FtpSrvErrors.h"
#include "ftpserver/FtpSrvRealPath.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"

std::string FtpSlashesToBackslashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

std::string FtpBackslashesToSlashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

bool FtpIsUncPath(const std::string& path) {
    return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
}

// Both sides are compared with a trailing '\'. With startDir "C:\ftp", the path "C:\ftp\pub\"
// gives "/pub". The path "C:\ftp" leaves rest empty and gives "/".
std::string FtpPathForClient(const std::string& startDir, const std::string& path) {
    if (!FtpIsPathInside(path, startDir)) return FtpBackslashesToSlashes(path);
    std::string root = startDir;
    if (root.empty() || root.back() != '\\') root += '\\';
    std::string rest = path.size() > root.size() ? path.substr(root.size()) : std::string();
    if (!rest.empty() && rest.back() == '\\') rest.pop_back();
    return "/" + FtpBackslashesToSlashes(rest);
}

// The trailing '\' of startDir is dropped first, so "C:\ftp\" with "/pub/a" gives "C:\ftp\pub\a"
// without a doubled separator.
std::string FtpRootedClientPath(const std::string& startDir, const std::string& path) {
    std::string p = FtpSlashesToBackslashes(path);
    if (p.empty() || p[0] != '\\' || FtpIsUncPath(p)) return p;
    std::string root = startDir;
    if (!root.empty() && root.back() == '\\') root.pop_back();
    return root + p;
}

// For UNC paths the scan starts after "\\" and stops at the second separator. So "\\srv\share\a"
// gives "\\srv\share", and "\\srv" with no share gives the whole string.
std::string FtpExtractFileDrive(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    if (FtpIsUncPath(path)) {
        // "\\server\share": up to the separator after the share name.
        size_t i = 2;
        int seps = 0;
        while (i < path.size()) {
            if (path[i] == '\\' && ++seps == 2) break;
            ++i;
        }
        return path.substr(0, i);
    }
    return "";
}

namespace {

// Strips the drive prefix: "C:\a\" gives "\a\", and "\\srv\share\a\" gives "\a\".
std::string WithoutDrive(const std::string& dir) {
    return dir.substr(std::min(dir.size(), FtpExtractFileDrive(dir).size()));
}

char Up(char c) {
    return AnsiUpperChar(c);
}

}  // namespace

// Splits newDir into a drive and a rest, handles "..", relative and absolute rests, then rebuilds
// directory as drive + rest. Every refusal throws before directory is assigned, so a failed change
// leaves it as it was.
void FtpChangeCurrentDir(std::string& directory, const std::string& newDir, unsigned options) {
    if (newDir == directory) return;
    std::string drive = FtpExtractFileDrive(newDir);
    // A UNC argument replaces the directory whole, with only a trailing '\' added; the ':' and dot
    // checks below never see it.
    if (FtpIsUncPath(drive)) {
        if (!(options & ftpOptionAllowUnc)) throw FtpServerException("Cannot accept UNC path");
        directory = newDir;
        if (directory.empty() || directory.back() != '\\') directory += '\\';
        return;
    }
    std::string rest;
    if (!drive.empty()) {
        // "D:pub" leaves rest "pub", which is then handled as a relative name against the current
        // directory.
        rest = newDir.substr(2);
        if (rest.empty()) rest.assign(1, '\\');  // a bare drive: its root
    } else {
        // With no drive named, the current directory's drive is kept. For a UNC directory that
        // drive is "\\server\share".
        drive = FtpExtractFileDrive(directory);
        rest = newDir;
    }
    // A ':' left after the drive part is refused, as in "C:a:b".
    if (rest.find(':') != std::string::npos) throw FtpServerException("Invalid directory name syntax");
    const bool uncDir = FtpIsUncPath(directory);
    if (rest == "..") {
        // On a UNC directory ".." never cuts into the share. "\\srv\share\a\" becomes
        // "\\srv\share\". At "\\srv\share\" the cut falls inside the drive, so the directory stays
        // unchanged.
        if (uncDir) {
            std::string d = directory;
            if (!d.empty() && d.back() == '\\') d.pop_back();
            size_t cut = d.rfind('\\');
            if (cut != std::string::npos && cut + 1 > FtpExtractFileDrive(directory).size())
                directory = d.substr(0, cut + 1);
            return;
        }
        // ".." drops the last segment: "C:\a\b\" gives rest "\a\". At "C:\" the rest comes out
        // empty and is handled by the empty-rest step below.
        std::string d = WithoutDrive(directory);
        if (!d.empty() && d.back() == '\\') d.pop_back();
        size_t cut = d.rfind('\\');
        rest = cut == std::string::npos ? std::string() : d.substr(0, cut + 1);
    }
    // A relative rest is appended to the current directory. On a drive, it must name the current
    // drive, and any ".\" is refused; that catches "." and ".." segments followed by a separator,
    // such as "a\..\b". So "C:\ftp\" with "pub" gives "C:\ftp\pub\", and "." keeps "C:\ftp\".
    if (!rest.empty() && rest[0] != '\\') {
        if (uncDir) {
            directory += rest;
            if (directory.back() != '\\') directory += '\\';
            return;
        }
        if (drive.empty() || directory.empty() || Up(drive[0]) != Up(directory[0]))
            throw FtpServerException("Cannot accept path not relative to current directory");
        if (rest.find(".\\") != std::string::npos)
            throw FtpServerException("Cannot accept relative path using dot notation");
        rest = rest == "." ? WithoutDrive(directory) : WithoutDrive(directory) + rest;
    } else if (rest.find(".\\") != std::string::npos) {
        throw FtpServerException("Cannot accept relative path using dot notation");
    }
    // An empty rest, from ".." at the root or an empty argument, keeps the current directory's
    // path. When another drive was named, it gives that drive's root instead.
    if (rest.empty()) {
        if (!drive.empty() && !directory.empty() && Up(drive[0]) != Up(directory[0]))
            rest.assign(1, '\\');
        else
            rest = WithoutDrive(directory);
    }
    // The result always ends in '\', which the ".." handling and the relative-name joins rely on
    // the next time they run.
    if (!rest.empty() && rest.back() != '\\') rest += '\\';
    std::string result = drive;
    result.append(rest);
    directory = std::move(result);
}

// The directory must end in '\' for the plain joins to work. On a UNC directory, a name starting
// with '\' is taken from the share root. With directory "C:\ftp\", "x" gives "C:\ftp\x", "d:\x"
// gives "D:\x", and "d:x" throws "No current dir for 'D:'".
std::string FtpResolveClientPath(const std::string& directory, const std::string& name) {
    std::string n = FtpSlashesToBackslashes(name);
    if (FtpIsUncPath(n)) return n;
    if (FtpIsUncPath(directory)) {
        if (!n.empty() && n[0] == '\\') return FtpExtractFileDrive(directory) + n;
        return directory + n;
    }
    std::string drive, rest;
    if (n.size() >= 2 && n[1] == ':') {
        drive = UpperCase(n.substr(0, 2));
        rest = n.size() == 2 ? std::string(1, '\\') : n.substr(2);  // a bare drive: its root
    } else {
        drive = directory.substr(0, 2);
        rest = n;
    }
    if (!rest.empty() && rest[0] == '\\') return drive + rest;
    if (drive != directory.substr(0, 2)) throw FtpServerException("No current dir for '" + drive + "'");
    return directory + rest;
}

namespace {

// Matching ignores case and anything from the first dot on, so "nul.txt" and "Com3 .log" both
// count as devices.
bool IsDeviceName(const std::string& segment) {
    // The base name before the first dot, trailing blanks ignored, names a device.
    std::string base = segment.substr(0, segment.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    base = UpperCase(base);
    static const char* const fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* f : fixed)
        if (base == f) return true;
    // Exactly one digit must follow COM or LPT, so "COM10" is not matched while "COM0" is.
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '0' &&
        base[3] <= '9')
        return true;
    return false;
}

[[noreturn]] void Invalid() {
    throw FtpServerException("Invalid path name");
}

}  // namespace

// The 4096 limit bounds the work before parsing. The ftpMaxPath limit applies later, to the
// collapsed result.
std::string FtpCanonicalPath(const std::string& path, unsigned options, bool allowWildcards) {
    std::string p = FtpSlashesToBackslashes(path);
    if (p.size() > 4096) throw FtpServerException("Path name too long");
    for (unsigned char c : p) {
        if (c < 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '|') Invalid();
    }
    std::string root;
    size_t start;
    bool unc = false;
    if (FtpIsUncPath(p)) {
        if (!(options & ftpOptionAllowUnc)) throw FtpServerException("Cannot accept UNC path");
        if (p.size() > 2 && (p[2] == '?' || p[2] == '.')) throw FtpServerException("Cannot accept UNC path");
        // "\\server\share" is the root; both names must be plain.
        size_t s1 = p.find('\\', 2);
        if (s1 == std::string::npos || s1 == 2) throw FtpServerException("Cannot accept UNC path");
        size_t s2 = p.find('\\', s1 + 1);
        if (s2 == std::string::npos) s2 = p.size();
        if (s2 == s1 + 1) throw FtpServerException("Cannot accept UNC path");
        root = p.substr(0, s2);
        for (char c : root.substr(2))
            if (c == ':' || c == '*' || c == '?') throw FtpServerException("Cannot accept UNC path");
        unc = true;
        start = s2;
    } else {
        // Only "X:\" with a letter X passes here, so "C:x" and a bare "C:" are refused. Starting
        // at index 2 makes the first segment empty, and it is skipped.
        if (p.size() < 3 || p[1] != ':' || p[2] != '\\' ||
            !((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
            Invalid();
        root = std::string(1, Up(p[0])) + ":";
        start = 2;
    }
    std::vector<std::string> segs;
    size_t i = start;
    // ".." at the root pops nothing, so "C:\a\..\..\b" gives "C:\b".
    while (i < p.size()) {
        size_t j = p.find('\\', i);
        if (j == std::string::npos) j = p.size();
        std::string seg = p.substr(i, j - i);
        i = j + 1;
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (!segs.empty()) segs.pop_back();
            continue;
        }
        segs.push_back(seg);
    }
    // These checks see only segments that survived the collapse. Empty segments were skipped, so
    // back() is always valid here, and wildcards pass only in the last segment.
    for (size_t k = 0; k < segs.size(); ++k) {
        const std::string& seg = segs[k];
        if (seg.find(':') != std::string::npos) throw FtpServerException("Invalid directory name syntax");
        if (seg.back() == '.' || seg.back() == ' ') Invalid();
        if (seg.find_first_of("*?") != std::string::npos && !(allowWildcards && k + 1 == segs.size())) Invalid();
        if (IsDeviceName(seg)) throw FtpServerException("Cannot accept device name");
    }
    std::string out = root;
    for (const std::string& seg : segs)
        out += "\\" + seg;
    // A drive root becomes "C:\", but a UNC share root stays "\\srv\share" without a trailing '\'.
    if (segs.empty() && !unc) out += "\\";
    if (out.size() > ftpMaxPath) throw FtpServerException("Path name too long");
    return out;
}

// Appending '\' to both sides keeps "C:\ftp2" from matching root "C:\ftp", while a root still
// counts as inside itself.
bool FtpIsPathInside(const std::string& path, const std::string& root) {
    std::string r = root;
    if (r.empty()) return false;
    if (r.back() != '\\') r += '\\';
    std::string p = path;
    if (p.empty() || p.back() != '\\') p += '\\';
    if (p.size() < r.size()) return false;
    for (size_t i = 0; i < r.size(); ++i)
        if (Up(p[i]) != Up(r[i])) return false;
    return true;
}

std::string FtpCanonicalDir(const std::string& dir, unsigned options) {
    std::string d = FtpCanonicalPath(dir, options);
    // A UNC share root gets its '\' only here, so the length is checked again: a 259-character
    // canonical path becomes 260 and is refused.
    if (d.back() != '\\') d += '\\';
    if (d.size() > ftpMaxPath) throw FtpServerException("Path name too long");
    return d;
}

TFtpStartDir FtpCheckStartDir(const std::string& startDir, unsigned options, std::string& dir, std::string& why) {
    // Both outputs are cleared first, so dir stays empty on every outcome except Usable.
    dir.clear();
    why.clear();
    std::string d;
    try {
        d = FtpCanonicalDir(startDir, options);
    } catch (const Exception& e) {
        why = e.Message;
        return TFtpStartDir::Unusable;
    }
    // Only a present directory is usable. The Unknown state, where the system could not tell,
    // becomes Unavailable with the system's error text; any other state is Unusable.
    switch (DirectoryState(d)) {
        case TDirState::Present: dir = d; return TFtpStartDir::Usable;
        case TDirState::Unknown: why = LastOSErrorText(); return TFtpStartDir::Unavailable;
        default: why = "No such folder"; return TFtpStartDir::Unusable;
    }
}

std::string FtpStartDirRefusal(TFtpStartDir state) {
    // Every state other than Unavailable, Usable included, gets the 530 text.
    return state == TFtpStartDir::Unavailable
               ? "421 Cannot log in now; try again later."
               : "530 Your start directory cannot be used; ask the server's administrator.";
}

std::string FtpStartDirLogLine(const std::string& user, const std::string& startDir, TFtpStartDir state,
                               const std::string& why) {
    if (state == TFtpStartDir::Unavailable)
        return "User " + user + " cannot log in now: start directory " + startDir + " cannot be reached (" + why + ").";
    return "User " + user + " denied access: start directory " + startDir + " cannot be used (" + why + ").";
}

bool FtpUsableStartDir(const std::string& startDir, unsigned options, std::string& dir) {
    std::string why;
    return FtpCheckStartDir(startDir, options, dir, why) == TFtpStartDir::Usable;
}

// Both sides get a trailing '\' and are compared byte for byte, so real paths that differ only in
// case do not match.
bool FtpIsRealPathInside(const std::string& path, const std::string& root) {
    if (path.empty() || root.empty()) return false;
    std::string r = root, p = path;
    if (r.back() != '\\') r += '\\';
    if (p.back() != '\\') p += '\\';
    return p.compare(0, r.size(), r) == 0;
}

namespace {

// The folder above a canonical path ("X:\a\b" -> "X:\a", "X:\a" -> "X:\").
std::string ParentOf(const std::string& path) {
    // "X:\" returns itself because its cut equals the drive length; ConfineRealPath uses that to
    // stop climbing. "\\srv\share\a" gives "\\srv\share\".
    size_t cut = path.rfind('\\');
    const size_t driveLen = FtpExtractFileDrive(path).size();
    if (cut == std::string::npos || cut < driveLen) return path;
    if (cut == driveLen) return path.substr(0, cut + 1);
    return path.substr(0, cut);
}

// The text rules let path (canonical, inside root) through; where it really leads
// must be inside as well. The deepest part of it that exists decides: whatever lies
// below that part does not exist yet and is made inside it.
void ConfineRealPath(const std::string& root, const std::string& path) {
    TFtpRealPaths& paths = FtpRealPaths();
    if (!paths.Available()) return;  // the text rules are all there is
    std::string part = path, real;
    std::string rootReal;
    // The walk climbs until a part resolves. With root "C:\ftp\" and a missing "C:\ftp\new\f.txt",
    // the parts "C:\ftp\new\f.txt" and "C:\ftp\new" fail, then "C:\ftp" is resolved. If the climb
    // reaches the root's own name or a folder above it without resolving anything, the path is
    // refused.
    while (!paths.Resolve(part, real)) {
        // The start directory's name is reached: when it exists, a part of that name
        // that does not is some other folder (the text rules fold case byte by byte,
        // which can match two different UTF-8 names); when it does not, nothing can
        // be proven inside.
        if (FtpIsPathInside(root, part)) throw FtpServerException("No permission");
        const std::string up = ParentOf(part);
        if (up == part) throw FtpServerException("No permission");
        part = up;
    }
    // The root is resolved only after the walk succeeds, and failing to resolve it also refuses
    // the path.
    if (!paths.Resolve(root, rootReal) || !FtpIsRealPathInside(real, rootReal))
        throw FtpServerException("No permission");
}

}  // namespace

std::string FtpConfinePath(const std::string& startDir, const std::string& path, unsigned options,
                           bool allowWildcards) {
    // The text check runs first, so only paths already inside as text are passed on for
    // resolution.
    std::string root = FtpCanonicalDir(startDir, options);
    std::string p = FtpCanonicalPath(path, options, allowWildcards);
    if (!FtpIsPathInside(p, root)) throw FtpServerException("No permission");
    ConfineRealPath(root, p);
    return p;
}

std::string FtpConfineDir(const std::string& startDir, const std::string& dir, unsigned options) {
    std::string root = FtpCanonicalDir(startDir, options);
    std::string d = FtpCanonicalDir(dir, options);
    if (!FtpIsPathInside(d, root)) throw FtpServerException("No permission");
    ConfineRealPath(root, d);
    return d;
}

// A failed handle lookup, a start directory refused by the canonical form, or a start directory
// that cannot be resolved each give false rather than an exception.
bool FtpIsHandleInside(const std::string& startDir, THandle handle, unsigned options) {
    std::string real, rootReal;
    // Where the system cannot tell, the handle is not proven inside.
    if (!FtpRealPaths().ResolveHandle(handle, real)) return false;
    try {
        return FtpRealPaths().Resolve(FtpCanonicalDir(startDir, options), rootReal) &&
               FtpIsRealPathInside(real, rootReal);
    } catch (const Exception&) {
        return false;
    }
}
