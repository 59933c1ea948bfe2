/*
 * Checks and splits the text the FTP client gets from servers and users: remote path names,
 * host-and-port input and path joining. IsSafeRemoteName refuses any name Windows would read as
 * more than one plain file in a folder, with IsDeviceName catching reserved device names.
 * JoinLocalPath relies on it, so a refused name yields "" instead of a path. ParseHostText trims,
 * splits off a bracketed or single-colon port and checks a many-colon host with IsIPv6Text;
 * SplitHostPort only tests its result for emptiness.
 */
#include "client/vxFTPPaths.h"

#include <algorithm>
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
// Case-insensitive byte compare through toupper; different lengths never match.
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
    // Example: "COM1 .log" gives base "COM1 ", then "COM1" after trimming, so it counts as a
    // device.
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* d : devices)
        if (SameTextAscii(base, d)) return true;
    // COM and LPT take exactly one digit 1 to 9: "COM0" and "COM10" are not devices.
    if (base.size() == 4 && (SameTextAscii(base.substr(0, 3), "COM") || SameTextAscii(base.substr(0, 3), "LPT")))
        return base[3] >= '1' && base[3] <= '9';
    return false;
}
}  // namespace

bool IsSafeRemoteName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The c < 32 test comes first, so a zero byte is refused there; strchr would otherwise match
    // it against its own terminator.
    for (unsigned char c : name)
        if (c < 32 || std::strchr("\\/:<>\"|?*", c)) return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    return !IsDeviceName(name);
}

namespace {

bool AllOf(std::string_view t, int (*test)(int)) {
    return std::all_of(t.begin(), t.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

// An IPv6 address written out: groups of one to four hex digits, at most one
// "::", eight groups in all (fewer with "::"), the last two may be a dotted IPv4.
bool IsIPv6Text(std::string_view t) {
    if (t.size() < 2) return false;
    // Only the first "::" is remembered; a second one after it, an overlapping ":::" included,
    // refuses the text.
    const size_t gap = t.find("::");
    if (gap != std::string_view::npos && t.find("::", gap + 1) != std::string_view::npos) return false;
    int groups = 0;
    size_t i = 0;
    while (i < t.size()) {
        if (t[i] == ':') {
            // The "::" is stepped over whole and counts no group of its own.
            if (i == gap) {
                i += 2;
                continue;
            }
            if (i == 0 || i + 1 == t.size()) return false;  // a lone ":" at either end
            ++i;
            continue;
        }
        size_t end = t.find(':', i);
        if (end == std::string_view::npos) end = t.size();
        std::string_view group = t.substr(i, end - i);
        // Only the last group may be dotted; a dot in an earlier group fails the hex test below.
        if (end == t.size() && group.find('.') != std::string_view::npos) {
            // a dotted IPv4 tail: four decimal numbers up to 255
            int parts = 0;
            // After the last part k lands one past the group's end, which stops the loop; an empty
            // part from a leading, doubled or trailing dot fails.
            for (size_t k = 0; k <= group.size();) {
                size_t dot = group.find('.', k);
                if (dot == std::string_view::npos) dot = group.size();
                std::string_view n = group.substr(k, dot - k);
                if (n.empty() || n.size() > 3 || !AllOf(n, isdigit) || std::stoi(std::string(n)) > 255) return false;
                ++parts;
                k = dot + 1;
            }
            if (parts != 4) return false;
            groups += 2;
        } else {
            if (group.empty() || group.size() > 4 || !AllOf(group, isxdigit)) return false;
            ++groups;
        }
        i = end;
    }
    return gap == std::string_view::npos ? groups == 8 : groups < 8;
}

}  // namespace

std::string ParseHostText(std::string_view text, std::string& host, unsigned& port) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return "No host is given.";
    // find_last_not_of cannot miss here, since a non-blank was found.
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::string_view h = text, p;
    bool portGiven = false;
    if (text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return "The \"[\" before the address is not closed with \"]\".";
        // close is at least 1, so "[]" gives an empty h, which IsIPv6Text refuses.
        h = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return "Only \":\" and a port may follow the \"]\".";
            p = rest.substr(1);
            portGiven = true;
        }
        if (!IsIPv6Text(h)) return "\"" + std::string(h) + "\" in brackets is not an IPv6 address.";
    } else if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        // One colon splits host and port; several mean a bare IPv6 address, which keeps h as the
        // whole text and takes no port.
        if (text.find(':', colon + 1) == std::string_view::npos) {
            h = text.substr(0, colon);
            p = text.substr(colon + 1);
            portGiven = true;
        } else if (!IsIPv6Text(text)) {
            return "\"" + std::string(text) +
                   "\" has more than one \":\" and is no IPv6 address (an IPv6 address with a port is written in "
                   "brackets: [::1]:2121).";
        }
    }
    if (h.empty()) return "No host is given before the \":\".";
    if (h.find_first_of(" \t") != std::string_view::npos) return "The host \"" + std::string(h) + "\" holds a blank.";
    unsigned value = 0;
    if (portGiven) {
        if (p.empty()) return "The port is missing after the \":\".";
        if (!AllOf(p, isdigit)) return "The port \"" + std::string(p) + "\" is not a number.";
        // The loop stops once the value passes 65535, so a long run of digits cannot overflow:
        // "080" reads as 80, "99999" stops at 99999 and is refused.
        for (char c : p) {
            value = value * 10 + unsigned(c - '0');
            if (value > 65535) break;
        }
        if (value == 0 || value > 65535) return "The port " + std::string(p) + " is not one from 1 to 65535.";
    }
    // host and port are written only here, after every check passed; with no port given, port
    // becomes 0.
    host = std::string(h);
    port = value;
    return {};
}

bool SplitHostPort(std::string_view text, std::string& host, unsigned& port) {
    return ParseHostText(text, host, port).empty();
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
