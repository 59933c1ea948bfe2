/*
 * Builds the size and date texts of the detail columns from raw numbers.
 */
#include "shellctl/ShellItemTexts.h"

#include "rtl/DateTime.h"
#include "rtl/Format.h"

const char* const QShellSizeFormat = "%sKB";
const char* const QShellSystemFolder = "System Folder";

std::string ItemSizeText(uint64_t bytes) {
    // Rounds up: 1025 bytes give 1 plus 1 for the remainder, shown as "2KB"; 0 bytes give "0KB".
    uint64_t kb = bytes / 1024 + (bytes % 1024 ? 1 : 0);
    return Format(QShellSizeFormat, Format("%.0n", double(kb)));
}

std::string ItemDateText(uint64_t localFileTime) {
    return FormatDateTime("mm/dd/yyyy hh:nn", FileTimeToDateTime(localFileTime));
}
