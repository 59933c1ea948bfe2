#include "client/vxFTPPaths.h"

#include <cctype>
#include <cstring>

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

namespace {
bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IsDeviceName(std::string_view name) {
    // Windows takes the part before the first full stop, blanks trimmed, as the device.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* d : devices)
        if (SameTextAscii(base, d)) return true;
    if (base.size() == 4 && (SameTextAscii(base.substr(0, 3), "COM") || SameTextAscii(base.substr(0, 3), "LPT")))
        return base[3] >= '1' && base[3] <= '9';
    return false;
}
}  // namespace

bool IsSafeRemoteName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 32 || std::strchr("\\/:<>\"|?*", c)) return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    return !IsDeviceName(name);
}

bool SplitHostPort(std::string_view text, std::string& host, unsigned& port) {
    std::string_view h = text, p;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        h = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            p = rest.substr(1);
            if (p.empty()) return false;
        }
    } else if (size_t colon = text.find(':');
               colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
        if (p.empty()) return false;
    }
    if (h.empty()) return false;
    unsigned value = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
        if (value > 65535) return false;
    }
    if (!p.empty() && value == 0) return false;
    host = std::string(h);
    port = value;
    return true;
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
