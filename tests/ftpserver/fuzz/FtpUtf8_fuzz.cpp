// Fuzz target for the strict UTF-8 conversion of names: accepted input round-trips
// exactly, every ASCII character of the result was written as itself (no overlong
// '.', '/' or '\' gets through), and UTF-16 read from the same bytes converts back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ftpserver/FtpSrvUtf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    std::u16string w;
    const bool ok = FtpUtf8ToUtf16(in, w);
    if (ok != FtpIsUtf8(in)) std::abort();
    if (ok) {
        size_t asciiIn = 0, asciiOut = 0;
        for (unsigned char c : in)
            asciiIn += c < 0x80;
        for (char16_t u : w)
            asciiOut += u < 0x80;
        if (asciiIn != asciiOut) std::abort();
        std::string back;
        if (!FtpUtf16ToUtf8(w, back) || back != in) std::abort();
    }
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    std::string utf8;
    if (FtpUtf16ToUtf8(units, utf8)) {
        std::u16string again;
        if (!FtpUtf8ToUtf16(utf8, again) || again != units) std::abort();
    }
    return 0;
}
