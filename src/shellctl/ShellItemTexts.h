// Detail texts of a shell item, apart from the window system: the size column
// (kilobytes rounded up, thousands separated, "%sKB") and the modified column
// (short date, a blank, short time).
#pragma once
#include <cstdint>
#include <string>

extern const char* const QShellSizeFormat;    // "%sKB"
extern const char* const QShellSystemFolder;  // "System Folder"

// ceil(bytes / 1024) with thousands separators, placed into "%sKB".
std::string ItemSizeText(uint64_t bytes);
// A local file time (100 ns units since 1601-01-01) as "mm/dd/yyyy hh:nn".
std::string ItemDateText(uint64_t localFileTime);
