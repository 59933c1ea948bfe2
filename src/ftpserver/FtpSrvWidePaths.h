// The server's paths are UTF-8 (also for clients that speak the ANSI code page:
// their names are converted on the way in). Here they become the system's
// wide-character strings, and back; and text moves between UTF-8 and the ANSI code page.
#pragma once
#include <string>

// False when path is not well-formed UTF-8.
bool FtpWidePath(const std::string& path, std::wstring& wide);
// "" when wide holds a surrogate without its partner.
std::string FtpNarrowPath(const std::wstring& wide);
std::string FtpAnsiToUtf8(const std::string& ansi);
// False when text is not UTF-8 or holds a character the ANSI code page lacks
// (nothing is replaced by a look-alike).
bool FtpUtf8ToAnsi(const std::string& text, std::string& ansi);
