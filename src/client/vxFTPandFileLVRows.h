// What the file list views show, apart from the window: rows, their order, the
// local listing, column widths, popup visibility and the clipboard text.
#pragma once
#include <functional>
#include <string>
#include <vector>

class TvxRegFileTypes;

enum TFileSortType { byName, byExtension, byDate, bySize, byType };
enum TDateFormat { dfDateOnly, dfDateTime };

// Sets are bit masks. File attributes use the platform's attribute bits.
using TFileAttributes = unsigned;
enum : unsigned {
    aReadOnly = 0x01,
    aHidden = 0x02,
    aSysFile = 0x04,
    aVolumeID = 0x08,
    aDirectory = 0x10,
    aArchive = 0x20
};
using TVisibleMenus = unsigned;  // bit n = element of ordinal n
enum : unsigned {
    vmSortBy = 1u << 0,
    vmCutCopyPasteDel = 1u << 1,
    vmFileMask = 1u << 2,
    vmDateOptions = 1u << 3,
    vmRefresh = 1u << 4,
    vmClipboard = 1u << 5,
};
using TVisibleColumns = unsigned;
enum : unsigned { vcFileSize = 1u << 0, vcFileDate = 1u << 1, vcFileType = 1u << 2 };

constexpr TFileAttributes DefaultFileAttributes = aReadOnly | aHidden | aSysFile | aVolumeID | aArchive;
constexpr TVisibleMenus AllVisibleMenus = 0x3F;
constexpr TVisibleColumns AllVisibleColumns = 0x07;

extern const char* const UpDirCaption;   // "..."
extern const char* const DirectoryType;  // "DIRECTORY"

// A row: caption (name) and the sub-items size, date, type.
struct TFileRow {
    std::string Caption;
    std::vector<std::string> SubItems;
};

// Image index of a row: 1 folder, 2 up-directory, 0 file.
int RowImageIndex(const TFileRow& row);

// A row's parts as the sort reads them, without copying them out of a list item.
struct TFileRowView {
    TFileRowView(const TFileRow& row) : Caption(row.Caption), SubItems(row.SubItems) {}
    TFileRowView(const std::string& caption, const std::vector<std::string>& subItems)
        : Caption(caption), SubItems(subItems) {}
    const std::string& Caption;
    const std::vector<std::string>& SubItems;
};

// The views' sort order (<0, 0, >0). Never raises: a size or date that cannot be
// read sorts as the smallest.
int CompareFileRows(TFileRowView a, TFileRowView b, TFileSortType sort, bool directoriesFirst);

// A column header click: the caption compared (ignoring case) with the first three
// columns' captions gives byName, bySize, byDate; anything else byType.
TFileSortType SortTypeForColumn(const std::string& clicked, const std::vector<std::string>& captions);

struct TColumnWidths {
    int Name, Size, Date, Type;
};
TColumnWidths ColumnWidthsFor(TVisibleColumns columns);

// A popup item of this tag is shown under the set: tag 0 needs vmSortBy, tags 1
// to 5 the element of that ordinal.
bool PopupTagVisible(int tag, TVisibleMenus menus);

// Heading and one padded line per row, CR LF after each.
std::string FileListClipboardText(const std::vector<TFileRow>& rows);

// A free name for a copy of name in dir: "Copy of " put in front while taken.
std::string FreeCopyName(const std::string& dir, const std::string& name,
                         const std::function<bool(const std::string& path)>& exists);

// The local listing of directory for mask: entries sharing a bit with attrs,
// folders only with aDirectory, names starting with "." left out.
std::vector<TFileRow> LocalFileRows(const std::string& directory, const std::string& mask, TFileAttributes attrs,
                                    TDateFormat dateFormat, const TvxRegFileTypes& types);

// A row from a remote listing line ("name|size|date|kind").
TFileRow RowFromListingLine(const std::string& line, const TvxRegFileTypes& types);
