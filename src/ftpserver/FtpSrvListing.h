// Directory listing lines and the PORT argument of the FTP server.
#pragma once
#include <cstdint>
#include <string>

#include "rtl/DateTime.h"

// One LIST line (with CR LF) for an entry: attributes as in Files.h, size,
// local modification time and the year of today.
std::string FtpListLine(const std::string& name, int attr, int64_t size, TDateTime modified, int currentYear);

// PORT h1,h2,h3,h4,p1,p2: blanks or tabs around each number, every number 0..255.
// Returns false for anything else.
bool FtpParsePort(const std::string& params, std::string& address, int& port);

// LIST/NLST argument without leading "-" option words ("-a", "-la -R" ...).
std::string FtpSkipListOptions(const std::string& params);
