/*
 * Builds, orders and formats the rows that the file list views show, apart from any window: a row
 * is a caption plus size, date and type sub-items, and UpDirCaption and DirectoryType mark the
 * up-directory and folder rows. LocalFileRows reads a local folder and RowFromListingLine turns a
 * remote listing line into a row, both typing files through a TvxRegFileTypes table.
 * CompareFileRows keeps the up-directory row on top, and the other helpers map column and popup
 * bit sets to widths and visibility, and rows to clipboard text.
 */
#include "client/vxFTPandFileLVRows.h"

#include <limits>

#include "rtl/DateTime.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"
#include "client/vxFTPListing.h"
#include "client/vxFTPPaths.h"
#include "client/vxRegFileTypes.h"

const char* const UpDirCaption = "...";
const char* const DirectoryType = "DIRECTORY";

// The type is checked first, so a folder row gets 1 whatever its caption; the up-directory row
// from RowFromListingLine has an empty type and gets 2.
int RowImageIndex(const TFileRow& row) {
    if (row.SubItems.size() >= 3 && row.SubItems[2] == DirectoryType) return 1;
    if (row.Caption == UpDirCaption) return 2;
    return 0;
}

namespace {

int64_t SizeKey(const std::string& s) {
    int64_t v;
    // Example: " 120 " gives 120, while "" or "n/a" gives the smallest int64_t and sorts ahead of
    // every readable size.
    return TryStrToInt64(Trim(s), v) ? v : std::numeric_limits<int64_t>::min();
}

double DateKey(const std::string& s) {
    TDateTime t;
    return TryStrToDateTime(s, t) ? t : -std::numeric_limits<double>::infinity();
}

}  // namespace

int CompareFileRows(TFileRowView a, TFileRowView b, TFileSortType sort, bool directoriesFirst) {
    // The up-directory row sorts before every other row and ties only with itself; the
    // folder-first test and the size, date and type keys need three sub-items on both rows, else
    // they are skipped or give 0.
    if (a.Caption == UpDirCaption) return b.Caption == UpDirCaption ? 0 : -1;
    if (b.Caption == UpDirCaption) return 1;
    bool full = a.SubItems.size() >= 3 && b.SubItems.size() >= 3;
    if (directoriesFirst && full) {
        bool da = a.SubItems[2] == DirectoryType, db = b.SubItems[2] == DirectoryType;
        if (da != db) return da ? -1 : 1;
    }
    switch (sort) {
        case byName: return CompareText(a.Caption, b.Caption);
        case byExtension: return CompareText(ExtractFileExt(a.Caption), ExtractFileExt(b.Caption));
        case bySize: {
            if (!full) return 0;
            // Sizes compare as numbers: "9" sorts before "10", which a text compare would reverse.
            int64_t x = SizeKey(a.SubItems[0]), y = SizeKey(b.SubItems[0]);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        case byDate: {
            if (!full) return 0;
            double x = DateKey(a.SubItems[1]), y = DateKey(b.SubItems[1]);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        case byType: return full ? CompareText(a.SubItems[2], b.SubItems[2]) : 0;
    }
    return 0;
}

TFileSortType SortTypeForColumn(const std::string& clicked, const std::vector<std::string>& captions) {
    static const TFileSortType order[] = {byName, bySize, byDate};
    // Example: with captions Name, Size, Date, Type, a click on "size" gives bySize and one on
    // "Type" byType; byExtension never comes from a click.
    for (size_t i = 0; i < 3 && i < captions.size(); ++i)
        if (SameText(clicked, captions[i])) return order[i];
    return byType;
}

TColumnWidths ColumnWidthsFor(TVisibleColumns c) {
    // Name is 110 wide when any column is on and 160 when none is; e.g. vcFileSize | vcFileType
    // gives 110, 65, 0, 160.
    return {c ? 110 : 160, (c & vcFileSize) ? 65 : 0, (c & vcFileDate) ? 75 : 0, (c & vcFileType) ? 160 : 0};
}

bool PopupTagVisible(int tag, TVisibleMenus menus) {
    if (tag == 0) return (menus & vmSortBy) != 0;
    // Tag n tests bit n, matching the vm constants: tag 3 needs vmDateOptions; negative tags and
    // tags above 5 are always shown.
    if (tag >= 1 && tag <= 5) return (menus & (1u << tag)) != 0;
    return true;
}

namespace {
std::string PadTo(const std::string& s, size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}
}  // namespace

std::string FileListClipboardText(const std::vector<TFileRow>& rows) {
    std::string text = "FILENAME                       FILESIZE   FILEDATE           FILETYPE\r\n";
    for (const TFileRow& r : rows) {
        auto sub = [&](size_t i) { return i < r.SubItems.size() ? r.SubItems[i] : std::string(); };
        text += PadTo(r.Caption, 31) + PadTo(sub(0), 11) + PadTo(sub(1), 19) + sub(2) + "\r\n";
    }
    return text;
}

// Example: with "a.txt" and "Copy of a.txt" both taken, the result is "Copy of Copy of a.txt";
// after 64 prefixes the name is returned even if still taken.
std::string FreeCopyName(const std::string& dir, const std::string& name,
                         const std::function<bool(const std::string& path)>& exists) {
    std::string n = name;
    // Bounded: a folder cannot hold names of unbounded length.
    for (int i = 0; i < 64 && exists(JoinPath(dir, n, PathDelim)); ++i)
        n = "Copy of " + n;
    return n;
}

std::vector<TFileRow> LocalFileRows(const std::string& directory, const std::string& mask, TFileAttributes attrs,
                                    TDateFormat dateFormat, const TvxRegFileTypes& types) {
    std::vector<TFileRow> rows;
    TSearchRec rec;
    std::string dir = IncludeTrailingPathDelimiter(directory);
    if (FindFirst(dir + mask, faAnyFile, rec) != 0) {
        FindClose(rec);
        return rows;
    }
    struct Closer {
        TSearchRec& r;
        // FindClose runs whether the function leaves normally or by an exception.
        ~Closer() { FindClose(r); }
    } closer{rec};
    const char* fmt = dateFormat == dfDateTime ? "mm/dd/yyyy hh:nn:ss" : "mm/dd/yyyy";
    do {
        if (rec.Name.empty() || rec.Name[0] == '.') continue;
        // An entry needs an attribute bit in attrs, so one with no bits set is left out; a hidden
        // folder (aHidden | aDirectory) passes here under the default set, and the next line drops
        // it.
        if ((static_cast<unsigned>(rec.Attr) & attrs & 0x3F) == 0) continue;
        if ((rec.Attr & faDirectory) && !(attrs & aDirectory)) continue;
        std::string type = types.GetFileType(ExtractFileExt(rec.Name));
        // Only an empty or bare-dot extension gives "Unknown", so an extensionless folder becomes
        // DIRECTORY while a folder with an extension keeps that extension's type.
        if (type == "Unknown" && DirectoryExists(dir + rec.Name)) type = DirectoryType;
        rows.push_back({rec.Name, {IntToStr(rec.Size), FormatDateTime(fmt, rec.Time), type}});
    } while (FindNext(rec) == 0);
    return rows;
}

TFileRow RowFromListingLine(const std::string& line, const TvxRegFileTypes& types) {
    TListingLine l = SplitListingLine(line);
    if (l.Name == UpDirCaption) return {l.Name, {"", "", ""}};
    if (l.Kind == DirectoryType) return {l.Name, {"0", l.Date, DirectoryType}};
    return {l.Name, {l.Size, l.Date, types.GetFileType(ExtractFileExt(l.Name))}};
}
