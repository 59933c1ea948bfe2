/*
 * Keeps which path resolver is in force, by default the system's own instance, and turns the
 * system's long path forms into the paths the server writes.
 */
#include "ftpserver/FtpSrvRealPath.h"

namespace {
TFtpRealPaths systemPaths;
TFtpRealPaths* current = &systemPaths;
}  // namespace

TFtpRealPaths& FtpRealPaths() {
    return *current;
}

TFtpRealPaths* SetFtpRealPaths(TFtpRealPaths* paths) {
    // Gives nullptr instead of the system's instance, so passing the result back to
    // SetFtpRealPaths restores the system's.
    TFtpRealPaths* old = current == &systemPaths ? nullptr : current;
    current = paths ? paths : &systemPaths;
    return old;
}

std::string FtpFromSystemRealPath(std::string path) {
    if (path.compare(0, 8, "\\\\?\\UNC\\") == 0) return "\\\\" + path.substr(8);
    if (path.compare(0, 4, "\\\\?\\") == 0) path.erase(0, 4);
    // A drive root such as "C:\" is exactly three characters and keeps its backslash, while
    // "C:\dir\" loses it.
    if (path.size() > 3 && path.back() == '\\') path.pop_back();
    return path;
}
