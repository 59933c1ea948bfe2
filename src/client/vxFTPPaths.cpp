#include "client/vxFTPPaths.h"

std::string RemoteNameOf(std::string_view path) {
    size_t i = path.rfind('/');
    return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string TextBeforeLast(std::string_view text, char c) {
    size_t i = text.rfind(c);
    return std::string(i == std::string_view::npos ? text : text.substr(0, i));
}

std::string ReverseString(std::string_view text) {
    return std::string(text.rbegin(), text.rend());
}

bool IsSafeRemoteName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("\\/:") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string JoinPath(std::string_view dir, std::string_view name, char delim) {
    std::string r(dir);
    if (!r.empty() && r.back() != delim) r += delim;
    r += name;
    return r;
}

std::string JoinRemotePath(std::string_view dir, std::string_view name) {
    return JoinPath(dir, name, '/');
}

std::string JoinLocalPath(std::string_view dir, std::string_view name) {
    if (dir.empty() || !IsSafeRemoteName(name)) return {};
    return JoinPath(dir, name, '\\');
}
