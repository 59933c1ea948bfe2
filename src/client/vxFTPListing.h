// The remote listing: one line per entry, "name|size|date|kind", made from the
// platform's FTP find records, and read back by the component and the list view.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "rtl/DateTime.h"
#include "rtl/StringList.h"

class TObject;

// The fields of a find record that a listing line uses.
struct TFtpFindRecord {
    std::string Name;  // as found, whole
    uint32_t Attributes = 0;
    uint64_t Size = 0;           // high and low parts joined
    uint64_t LastWriteTime = 0;  // FILETIME, 100 ns since 1601, as the server gave it
};

constexpr uint32_t FtpAttrDirectory = 0x10;

// "DIRECTORY" for any value with the directory bit; otherwise the text of the
// exact value ("ReadOnly", "Hidden", "System", "Archive", "Normal", "Temporary",
// "Compressed"), or the value in decimal when it is none of them.
std::string AttributeKindText(uint32_t attributes);
std::string FindDataToLine(const TFtpFindRecord& rec);

struct TListingLine {
    std::string Name, Size, Date, Kind;
};
// Splits at "|" from the right, so the name keeps any "|" of its own.
TListingLine SplitListingLine(const std::string& line);

// The first line whose name equals name exactly gives its size and date; a date
// that cannot be read back gives 0 (unknown). False, outputs untouched, when absent.
bool FindListedFile(const TStrings& listing, const std::string& name, int64_t& size, TDateTime& date);

// Progress of a transfer: Sender, file name, bytes transferred, total bytes.
using TTransferStatusEvent =
    std::function<void(TObject* sender, const std::string& fileName, int64_t bytesTransferred, int64_t totalBytes)>;
// Whole percent of a transfer: 100 when the total is 0 or less.
int TransferPercent(int64_t transferred, int64_t total);
