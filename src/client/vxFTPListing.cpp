/*
 * Converts FTP find records to "name|size|date|kind" listing lines and back: FindDataToLine writes
 * a line, SplitListingLine takes it apart from the right, and FindListedFile splits each line in
 * turn to look a name up.
 */
#include "client/vxFTPListing.h"

#include "rtl/Strings.h"

std::string AttributeKindText(uint32_t attributes) {
    // Combined bits other than the directory bit fall to the decimal default: 33 (ReadOnly and
    // Archive) gives "33".
    if (attributes & FtpAttrDirectory) return "DIRECTORY";
    switch (attributes) {
        case 1: return "ReadOnly";
        case 2: return "Hidden";
        case 4: return "System";
        case 32: return "Archive";
        case 128: return "Normal";
        case 256: return "Temporary";
        case 2048: return "Compressed";
        default: return IntToStr(attributes);
    }
}

std::string FindDataToLine(const TFtpFindRecord& rec) {
    std::string date = DateTimeToStr(FileTimeToDateTime(rec.LastWriteTime));
    return rec.Name + "|" + IntToStr(static_cast<int64_t>(rec.Size)) + "|" + date + "|" +
           AttributeKindText(rec.Attributes);
}

TListingLine SplitListingLine(const std::string& line) {
    TListingLine r;
    std::string rest = line;
    std::string* fields[] = {&r.Kind, &r.Date, &r.Size};
    for (std::string* f : fields) {
        // Peels Kind, then Date, then Size; with fewer than three "|" the rest stay empty.
        // "a|b|10|d|Archive" leaves Name "a|b".
        size_t i = rest.rfind('|');
        if (i == std::string::npos) break;
        *f = rest.substr(i + 1);
        rest.erase(i);
    }
    r.Name = rest;
    return r;
}

bool FindListedFile(const TStrings& listing, const std::string& name, int64_t& size, TDateTime& date) {
    for (int i = 0; i < listing.Count(); ++i) {
        TListingLine l = SplitListingLine(listing.Get(i));
        if (l.Name != name) continue;
        size = StrToInt64Def(l.Size, 0);
        if (!TryStrToDateTime(l.Date, date)) date = 0;
        return true;
    }
    return false;
}

int TransferPercent(int64_t transferred, int64_t total) {
    if (total <= 0) return 100;
    // 512 of 2048 bytes gives 25; the division truncates.
    return static_cast<int>(transferred * 100 / total);
}
