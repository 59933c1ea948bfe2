/*
 * Converts strictly between UTF-8 and UTF-16 with one decoder, NextCodePoint. FtpUtf8ToUtf16 and
 * FtpIsUtf8 both walk their input through it and stop at the first sequence it refuses. The
 * reverse direction pairs surrogates back into code points and writes each one in the fewest bytes
 * it needs.
 */
#include "ftpserver/FtpSrvUtf8.h"

namespace {

// The next code point of well-formed UTF-8 at i (moved past it), or -1.
long NextCodePoint(const std::string& in, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra;
    long cp, min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return -1;  // a continuation byte first, C0/C1 (overlong by themselves), or F5..FF
    }
    // The lead byte must be followed by at least extra more bytes. If i is at the last byte, size
    // - i is 1, so even a two-byte lead fails here and nothing is read past the end.
    if (in.size() - i <= static_cast<size_t>(extra)) return -1;  // cut short
    for (int k = 1; k <= extra; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Example: E0 80 AF builds cp 0x2F, which is below min 0x800, so this overlong '/' is refused.
    // ED A0 80 builds 0xD800, a surrogate, and F4 90 80 80 builds 0x110000; both are refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    // i moves only on success. After -1 it still points at the bad byte.
    i += extra + 1;
    return cp;
}

}  // namespace

bool FtpUtf8ToUtf16(const std::string& in, std::u16string& out) {
    out.clear();
    // Each UTF-8 byte yields at most one UTF-16 unit (four bytes give two units), so this reserve
    // always covers the output.
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        const long cp = NextCodePoint(in, i);
        if (cp < 0) return false;
        // Example: U+1F600 minus 0x10000 is 0xF600. The high unit is 0xD800 + 0x3D = 0xD83D and
        // the low unit is 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return true;
}

bool FtpUtf16ToUtf8(const std::u16string& in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        unsigned long cp = in[i];
        // A high surrogate needs a low one right after it. D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600, and ++i steps past the low unit.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        // Each value uses the shortest form for its range, so the output never holds overlong
        // sequences. The reserve above is only a first guess, since one unit can take three bytes.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return true;
}

bool FtpIsUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();)
        if (NextCodePoint(s, i) < 0) return false;
    return true;
}
