/*
 * Parses and compares the numeric address texts and the EPRT and EPSV arguments, with no sockets
 * involved. IPv4 and IPv6 texts both become a 16-byte TFtpNetAddress: an IPv4 address is stored
 * after the IPv4-mapped prefix, so the two spellings of one host compare equal.
 * FtpParseHostAddress and the checks built on it try IPv4 first, then IPv6. The EPRT and EPSV
 * parsers only classify their arguments; the reply texts are built separately.
 */
#include "ftpserver/FtpSrvAddresses.h"

#include <cstring>

#include "rtl/Format.h"

namespace {

bool IsDigitChar(char ch) {
    return ch >= '0' && ch <= '9';
}

int HexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Four dotted numbers into b[0..3].
bool ParseDotted(const std::string& text, uint8_t* b) {
    size_t i = 0;
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
        size_t start = i;
        int v = 0;
        while (i < text.size() && IsDigitChar(text[i]) && i - start < 3)
            v = v * 10 + (text[i++] - '0');
        if (i == start || v > 255 || (i < text.size() && IsDigitChar(text[i]))) return false;
        b[k] = static_cast<uint8_t>(v);
    }
    // Trailing text after the fourth number, as in "1.2.3.4.5", fails here.
    return i == text.size();
}

// The first twelve bytes of an IPv4-mapped IPv6 address; FtpParseIPv4 writes them, and
// FtpParseHostAddress uses them to recognise a mapped IPv6 text.
const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

bool FtpParseIPv4(const std::string& text, TFtpNetAddress& out) {
    TFtpNetAddress a;
    a.family = ftpNetIPv4;
    std::memcpy(a.bytes.data(), kMappedPrefix, 12);
    if (!ParseDotted(text, a.bytes.data() + 12)) return false;
    out = a;
    return true;
}

bool FtpParseIPv6(const std::string& text, TFtpNetAddress& out) {
    if (text.size() < 2 || text.size() > 45) return false;
    uint16_t groups[8] = {};
    int count = 0, gap = -1;  // groups written; the place of "::"
    size_t i = 0;
    // A leading "::" puts the gap before every group. Any other leading ':' is refused, since a
    // single colon cannot start a group.
    if (text.compare(0, 2, "::") == 0) {
        gap = 0;
        i = 2;
        if (i == text.size()) {
            out = TFtpNetAddress{};
            out.family = ftpNetIPv6;
            return true;
        }
    } else if (text[0] == ':') {
        return false;
    }
    while (i < text.size()) {
        // Eight groups are already written and text remains, so there are too many groups.
        if (count == 8) return false;
        // A dotted IPv4 tail takes the last two groups.
        size_t end = text.find(':', i);
        std::string part = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (end == std::string::npos && part.find('.') != std::string::npos) {
            uint8_t b[4];
            // The dotted tail needs two free groups; with more than six already written, it cannot
            // fit.
            if (count > 6 || !ParseDotted(part, b)) return false;
            groups[count++] = static_cast<uint16_t>(b[0] << 8 | b[1]);
            groups[count++] = static_cast<uint16_t>(b[2] << 8 | b[3]);
            i = text.size();
            break;
        }
        if (part.empty() || part.size() > 4) return false;
        unsigned v = 0;
        for (char ch : part) {
            int h = HexValue(ch);
            if (h < 0) return false;
            v = v << 4 | static_cast<unsigned>(h);
        }
        groups[count++] = static_cast<uint16_t>(v);
        if (end == std::string::npos) {
            i = text.size();
        } else if (end + 1 < text.size() && text[end + 1] == ':') {
            // A "::" found after one group sets gap to the number of groups before it; for "1::2",
            // gap is 1.
            if (gap >= 0) return false;  // a second "::"
            gap = count;
            i = end + 2;
        } else {
            i = end + 1;
            if (i == text.size()) return false;  // a lone trailing ':'
        }
    }
    // Without "::" there must be exactly eight groups; with it, at most seven, since "::" stands
    // for at least one zero group.
    if (gap < 0 ? count != 8 : count > 7) return false;
    TFtpNetAddress a;
    a.family = ftpNetIPv6;
    int fill = 8 - count, at = 0;
    for (int k = 0; k < count; ++k) {
        // The groups after the gap move right by the zero groups it stands for. For "1::2", count
        // 2 and gap 1 give fill 6, so group 2 lands at position 7 and positions 1 to 6 stay zero.
        if (k == gap) at += fill;
        a.bytes[2 * at] = static_cast<uint8_t>(groups[k] >> 8);
        a.bytes[2 * at + 1] = static_cast<uint8_t>(groups[k] & 0xff);
        ++at;
    }
    out = a;
    return true;
}

bool FtpParseHostAddress(const std::string& text, TFtpNetAddress& out) {
    if (FtpParseIPv4(text, out)) return true;
    // Everything from '%' on, the zone index, is cut off before the IPv6 parse.
    std::string t = text.substr(0, text.find('%'));
    if (!FtpParseIPv6(t, out)) return false;
    if (std::memcmp(out.bytes.data(), kMappedPrefix, 12) == 0) out.family = ftpNetIPv4;
    return true;
}

bool FtpSameHost(const std::string& a, const std::string& b) {
    TFtpNetAddress x, y;
    return FtpParseHostAddress(a, x) && FtpParseHostAddress(b, y) && x == y;
}

bool FtpIsUnspecifiedAddress(const std::string& text) {
    TFtpNetAddress a;
    if (!FtpParseHostAddress(text, a)) return false;
    // For IPv4 only the last four bytes are checked, because the mapped prefix is not zero.
    for (size_t i = a.family == ftpNetIPv4 ? 12 : 0; i < 16; ++i)
        if (a.bytes[i] != 0) return false;
    return true;
}

TFtpEprtResult FtpParseEprt(const std::string& params, int& family, std::string& address, int& port) {
    size_t first = params.find_first_not_of(" \t");
    size_t last = params.find_last_not_of(" \t");
    // A blank or empty argument is a syntax error. Otherwise last is also found, so arg is never
    // empty and arg[0] exists.
    if (first == std::string::npos) return TFtpEprtResult::Syntax;
    const std::string arg = params.substr(first, last - first + 1);
    const char d = arg[0];
    if (d < 33 || d > 126 || IsDigitChar(d)) return TFtpEprtResult::Syntax;
    // Exactly four delimiters: at the start, between the fields and at the end.
    size_t p1 = arg.find(d, 1);
    size_t p2 = p1 == std::string::npos ? p1 : arg.find(d, p1 + 1);
    size_t p3 = p2 == std::string::npos ? p2 : arg.find(d, p2 + 1);
    if (p3 == std::string::npos || p3 + 1 != arg.size()) return TFtpEprtResult::Syntax;
    const std::string net = arg.substr(1, p1 - 1), addr = arg.substr(p1 + 1, p2 - p1 - 1),
                      portText = arg.substr(p2 + 1, p3 - p2 - 1);
    // With at most five digits, v stays within 99999, so the range check below cannot overflow.
    if (net.empty() || portText.empty() || portText.size() > 5) return TFtpEprtResult::Syntax;
    for (char ch : net + portText)
        if (!IsDigitChar(ch)) return TFtpEprtResult::Syntax;
    int v = 0;
    for (char ch : portText)
        v = v * 10 + (ch - '0');
    if (v < 1 || v > 65535) return TFtpEprtResult::Syntax;
    TFtpNetAddress a;
    if (net == "1") {
        if (!FtpParseIPv4(addr, a)) return TFtpEprtResult::Syntax;
        family = ftpNetIPv4;
    } else if (net == "2") {
        if (!FtpParseIPv6(addr, a)) return TFtpEprtResult::Syntax;
        family = ftpNetIPv6;
    } else {
        return TFtpEprtResult::Protocol;
    }
    address = addr;
    port = v;
    return TFtpEprtResult::Ok;
}

TFtpEpsvArg FtpParseEpsvArg(const std::string& params) {
    size_t first = params.find_first_not_of(" \t");
    if (first == std::string::npos) return TFtpEpsvArg::Any;
    size_t last = params.find_last_not_of(" \t");
    std::string arg = params.substr(first, last - first + 1);
    // The case-insensitive test works by setting bit 0x20, which turns only 'A', 'L' and 'L' into
    // their lower-case forms.
    if (arg.size() == 3 && (arg[0] | 0x20) == 'a' && (arg[1] | 0x20) == 'l' && (arg[2] | 0x20) == 'l')
        return TFtpEpsvArg::All;
    if (arg.size() > 5) return TFtpEpsvArg::Syntax;
    for (char ch : arg)
        if (!IsDigitChar(ch)) return TFtpEpsvArg::Syntax;
    if (arg == "1") return TFtpEpsvArg::IPv4;
    if (arg == "2") return TFtpEpsvArg::IPv6;
    return TFtpEpsvArg::Unknown;
}

std::string FtpEpsvReply(int port) {
    return Format("229 Entering Extended Passive Mode (|||%d|)", port);
}

std::string FtpNetProtocolReply(int supportedFamily) {
    return Format("522 Network protocol not supported, use (%d)", supportedFamily);
}
