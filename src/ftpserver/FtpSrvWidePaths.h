// The server's paths as the system's wide-character strings, and back.
#pragma once
#include <string>

// False when path cannot be converted.
bool FtpWidePath(const std::string& path, std::wstring& wide);
std::string FtpNarrowPath(const std::wstring& wide);
