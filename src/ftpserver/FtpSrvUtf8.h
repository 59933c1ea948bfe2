// Names in UTF-8 and UTF-16, converted strictly: input that is not well formed is
// refused, never repaired into another name.
#pragma once
#include <string>

// False (out unspecified) for anything but well-formed UTF-8: stray or missing
// continuation bytes, a sequence cut short, overlong forms (also of '.', '/', '\'),
// surrogates (U+D800..U+DFFF) encoded as characters, and values above U+10FFFF.
bool FtpUtf8ToUtf16(const std::string& in, std::u16string& out);
// False for a surrogate without its partner.
bool FtpUtf16ToUtf8(const std::u16string& in, std::string& out);
// True when s is well-formed UTF-8.
bool FtpIsUtf8(const std::string& s);
