// Hostile control-connection bytes: line assembly in receive-sized pieces, Telnet
// filtering, keyword splitting, then the path rules on the parameters. Checks that
// a confined path always lies inside the start directory and is canonical, and that
// lines held behind a command whose reply comes later (released at the input's
// whim, and whenever the buffer fills) come out as they would without the hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ftpserver/FtpSrvErrors.h"
#include "ftpserver/FtpSrvLines.h"
#include "ftpserver/FtpSrvPaths.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void PathRules(const std::string& params) {
    const std::string start = "C:\\ftp\\";
    std::string dir = "C:\\ftp\\sub\\";
    try {
        std::string p = FtpConfinePath(start, FtpResolveClientPath(dir, FtpRootedClientPath(start, params)), 0, true);
        Check(FtpIsPathInside(p, start));
        // As the client sees it: from its root "/", and back to the same place.
        const std::string shown = FtpPathForClient(start, p);
        Check(!shown.empty() && shown[0] == '/');
        const std::string back =
            FtpConfinePath(start, FtpResolveClientPath(dir, FtpRootedClientPath(start, shown)), 0, true);
        Check(FtpIsPathInside(back, p) && FtpIsPathInside(p, back));  // the same place (the start directory's case)
        Check(p.size() <= ftpMaxPath);
        for (size_t a = 0, b; a < p.size(); a = b + 1) {  // no "." or ".." segment left
            b = p.find('\\', a);
            if (b == std::string::npos) b = p.size();
            std::string seg = p.substr(a, b - a);
            Check(seg != "." && seg != "..");
        }
        Check(FtpCanonicalPath(p, 0, true) == p);  // canonical form is a fixed point
    } catch (const FtpServerException&) {}
    try {
        FtpChangeCurrentDir(dir, FtpRootedClientPath(start, params), 0);
        std::string d = FtpConfineDir(start, dir, 0);
        Check(FtpIsPathInside(d, start) && d.back() == '\\');
    } catch (const FtpServerException&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int bufSize = 16 + data[0] % 64;  // small buffers reach the overlong path often
    TFtpLineBuffer buf(bufSize);
    std::vector<std::string> lines;
    int overlong = 0;
    buf.OnLine = [&lines](const std::string& line) {
        std::string keyword, params;
        FtpSplitCommand(FtpTelnetFilter(line), keyword, params);
        Check(line.find('\n') == std::string::npos);
        PathRules(params);
        lines.push_back(line);
    };
    buf.OnLineTooLong = [&overlong] { ++overlong; };
    size_t i = 1;
    while (i < size) {
        int room = buf.Room();
        Check(room > 0);
        size_t n = std::min<size_t>(static_cast<size_t>(room), 1 + data[i] % 40);
        n = std::min(n, size - i);
        std::memcpy(buf.WritePtr(), data + i, n);
        buf.Commit(static_cast<int>(n));
        i += n;
    }

    // The same bytes with holds: a line of odd length holds the ones after it.
    TFtpLineBuffer held(bufSize);
    std::vector<std::string> heldLines;
    int heldOverlong = 0;
    held.OnLine = [&](const std::string& line) {
        heldLines.push_back(line);
        if (line.size() % 2) held.Hold();
    };
    held.OnLineTooLong = [&heldOverlong] { ++heldOverlong; };
    for (i = 1; i < size;) {
        // The reply comes when the input says, or when nothing more can be read.
        if (held.Held() && (held.Room() == 0 || (data[i] & 0x80))) held.Release();
        if (held.Room() == 0) continue;
        size_t n = std::min<size_t>(static_cast<size_t>(held.Room()), 1 + data[i] % 40);
        n = std::min(n, size - i);
        std::memcpy(held.WritePtr(), data + i, n);
        held.Commit(static_cast<int>(n));
        i += n;
    }
    while (held.Held())
        held.Release();
    Check(heldLines == lines);
    Check(heldOverlong == overlong);
    // The whole input once more as one parameter, without the line limits.
    PathRules(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
