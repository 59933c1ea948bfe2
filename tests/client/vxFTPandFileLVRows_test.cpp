/*
 * Tests the helpers that turn file listings into list-view rows and the rules the views build on.
 * It covers reading remote "name|size|date|kind" lines into a caption plus three sub-items (size,
 * date, type), row order under each sort key, column widths from visible-column flags, popup tag
 * visibility, sort-key lookup by header caption, fixed-width clipboard text, "Copy of" name
 * choice, and listing a real local folder. Every row builder gets the same TvxRegFileTypes from
 * Types(), backed by a small fixed registry, so type captions come out the same on any machine.
 */
#include "client/vxFTPandFileLVRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "rtl/Files.h"
#include "rtl/Strings.h"
#include "client/vxRegFileTypes.h"

namespace {
// Answers the two registry lookups the file-type table uses. Only .txt and .htm are root keys, and
// DefaultValue resolves in two steps, ".txt" → "txtfile" → "Text Document". Any other key returns
// false, and the tests show such extensions then get a "<ext> File" caption such as ".zip File".
class TypesRegistry : public TClassesRegistry {
public:
    bool RootSubKeys(std::vector<std::string>& names) override {
        names = {".txt", ".htm"};
        return true;
    }
    bool DefaultValue(const std::string& key, std::string& value) override {
        static const std::map<std::string, std::string> m = {
            {".txt", "txtfile"}, {"txtfile", "Text Document"}, {".htm", "htmlfile"}, {"htmlfile", "HTML Document"}};
        auto it = m.find(key);
        if (it == m.end()) return false;
        value = it->second;
        return true;
    }
};

// Built on the first call and kept for the rest of the run, so every test and every row shares one
// type table.
TvxRegFileTypes& Types() {
    static TvxRegFileTypes t(nullptr, std::make_unique<TypesRegistry>());
    return t;
}

// Takes the rows by value and sorts that copy. std::stable_sort keeps the input order of rows that
// CompareFileRows reports equal (result 0), so the expected lists stay fixed. Only the captions
// are returned.
std::vector<std::string> SortedCaptions(std::vector<TFileRow> rows, TFileSortType sort, bool dirsFirst) {
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const TFileRow& a, const TFileRow& b) { return CompareFileRows(a, b, sort, dirsFirst) < 0; });
    std::vector<std::string> r;
    for (auto& x : rows)
        r.push_back(x.Caption);
    return r;
}
}  // namespace

TEST(FileRows, RemoteRowsFromListingLines) {
    // The "..." up-entry gets three empty sub-items and image 2. A directory gets image 1, and a
    // file gets image 0.
    TFileRow up = RowFromListingLine("...|0|00/00/00|DIRECTORY", Types());
    EXPECT_EQ(up.SubItems, (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(RowImageIndex(up), 2);
    TFileRow dir = RowFromListingLine("sub dir|4096|01/02/2020 10:00:00|DIRECTORY", Types());
    EXPECT_EQ(dir.Caption, "sub dir");
    // A directory's listed size (4096) is shown as "0". The kind "DIRECTORY" stays in the type
    // column.
    EXPECT_EQ(dir.SubItems, (std::vector<std::string>{"0", "01/02/2020 10:00:00", "DIRECTORY"}));
    EXPECT_EQ(RowImageIndex(dir), 1);
    TFileRow f = RowFromListingLine("index.html|5000000000|01/02/2020|Normal", Types());
    // A size above 32 bits is kept digit for digit. The kind "Normal" is replaced by the type name
    // looked up from the extension.
    EXPECT_EQ(f.SubItems, (std::vector<std::string>{"5000000000", "01/02/2020", "HTML Document"}));
    EXPECT_EQ(RowImageIndex(f), 0);
}

TEST(FileRows, SortOrderUnderEveryKey) {
    std::vector<TFileRow> rows = {
        {"b.txt", {"20", "01/05/2020", "Text Document"}},  {"A.htm", {"3", "02/01/2019 08:00:00", "HTML Document"}},
        {"zdir", {"0", "01/01/2021", "DIRECTORY"}},        {"...", {"", "", ""}},
        {"c.bin", {"5000000000", "garbage", ".bin File"}},
    };
    // "..." comes first under every key. byName ignores case, so "A.htm" sorts before "b.txt".
    // With dirsFirst, "zdir" moves up to just after "...".
    EXPECT_EQ(SortedCaptions(rows, byName, false),
              (std::vector<std::string>{"...", "A.htm", "b.txt", "c.bin", "zdir"}));
    EXPECT_EQ(SortedCaptions(rows, byName, true), (std::vector<std::string>{"...", "zdir", "A.htm", "b.txt", "c.bin"}));
    // By extension, "zdir" has none and comes first, then .bin, .htm, .txt.
    EXPECT_EQ(SortedCaptions(rows, byExtension, false),
              (std::vector<std::string>{"...", "zdir", "c.bin", "A.htm", "b.txt"}));
    // Sizes compare as numbers: 0, 3, 20, 5000000000. Compared as text, "20" would sort before
    // "3".
    EXPECT_EQ(SortedCaptions(rows, bySize, false),
              (std::vector<std::string>{"...", "zdir", "A.htm", "b.txt", "c.bin"}));
    // An unreadable date sorts as the earliest, and does not throw.
    EXPECT_EQ(SortedCaptions(rows, byDate, false),
              (std::vector<std::string>{"...", "c.bin", "A.htm", "b.txt", "zdir"}));
    // The type column compares as text: ".bin File" < "DIRECTORY" < "HTML Document" < "Text
    // Document".
    EXPECT_EQ(SortedCaptions(rows, byType, false),
              (std::vector<std::string>{"...", "c.bin", "zdir", "A.htm", "b.txt"}));
    // Short rows compare equal on sub-item keys.
    EXPECT_EQ(CompareFileRows({"a", {}}, {"b", {"1", "x", "y"}}, bySize, true), 0);
}

TEST(FileRows, ColumnsMenusAndHeaders) {
    TColumnWidths all = ColumnWidthsFor(AllVisibleColumns);
    // With all columns shown the widths are 110/65/75/160. A hidden column gets width 0, and with
    // nothing else shown the name column widens to 160.
    EXPECT_EQ((std::vector<int>{all.Name, all.Size, all.Date, all.Type}), (std::vector<int>{110, 65, 75, 160}));
    TColumnWidths none = ColumnWidthsFor(0);
    EXPECT_EQ((std::vector<int>{none.Name, none.Size, none.Date, none.Type}), (std::vector<int>{160, 0, 0, 0}));
    TColumnWidths dateOnly = ColumnWidthsFor(vcFileDate);
    EXPECT_EQ((std::vector<int>{dateOnly.Name, dateOnly.Size, dateOnly.Date, dateOnly.Type}),
              (std::vector<int>{110, 0, 75, 0}));

    // Tag 0 follows vmSortBy, tag 1 follows vmCutCopyPasteDel and tag 5 follows vmClipboard. Tag 4
    // stays hidden under vmClipboard alone. Every flag except vmSortBy still hides tag 0.
    EXPECT_TRUE(PopupTagVisible(0, vmSortBy));
    EXPECT_FALSE(PopupTagVisible(0, AllVisibleMenus & ~vmSortBy));
    EXPECT_TRUE(PopupTagVisible(1, vmCutCopyPasteDel));
    EXPECT_FALSE(PopupTagVisible(1, vmSortBy));
    EXPECT_TRUE(PopupTagVisible(5, vmClipboard));
    EXPECT_FALSE(PopupTagVisible(4, vmClipboard));

    std::vector<std::string> caps = {"Filename", "Size", "Date", "Type"};
    // Header captions match whatever their case.
    EXPECT_EQ(SortTypeForColumn("FILENAME", caps), byName);
    EXPECT_EQ(SortTypeForColumn("size", caps), bySize);
    EXPECT_EQ(SortTypeForColumn("Date", caps), byDate);
    EXPECT_EQ(SortTypeForColumn("Type", caps), byType);
}

TEST(FileRows, ClipboardTextColumns) {
    // Columns start at 0, 31, 42 and 61, and each line ends in CRLF. For "a.txt": 5 characters
    // plus 26 spaces reach 31, "12" plus 9 spaces reach 42, and the 10-character date plus 9
    // spaces reach 61. A 35-character name overruns its column, and its size follows with no space
    // between.
    std::string t = FileListClipboardText(
        {{"a.txt", {"12", "01/02/2020", "Text Document"}}, {std::string(35, 'n'), {"1", "d", "t"}}});
    std::string head = "FILENAME                       FILESIZE   FILEDATE           FILETYPE\r\n";
    ASSERT_EQ(t.substr(0, head.size()), head);
    EXPECT_EQ(head.find("FILESIZE"), 31u);
    EXPECT_EQ(head.find("FILEDATE"), 42u);
    EXPECT_EQ(head.find("FILETYPE"), 61u);
    std::string line1 = "a.txt" + std::string(26, ' ') + "12" + std::string(9, ' ') + "01/02/2020" +
                        std::string(9, ' ') + "Text Document\r\n";
    EXPECT_EQ(t.substr(head.size(), line1.size()), line1);
    // A long value is not cut.
    EXPECT_NE(t.find(std::string(35, 'n') + "1"), std::string::npos);
}

TEST(FileRows, CopyNamesGrowThePrefix) {
    std::vector<std::string> taken = {std::string("d") + PathDelim + "x.txt",
                                      std::string("d") + PathDelim + "Copy of x.txt"};
    auto exists = [&](const std::string& p) { return std::find(taken.begin(), taken.end(), p) != taken.end(); };
    // "Copy of " is prepended until the exists callback says "d" + PathDelim + name is free. Here
    // x.txt and "Copy of x.txt" are taken, so two prefixes are needed. A name that is free comes
    // back as it is.
    EXPECT_EQ(FreeCopyName("d", "x.txt", exists), "Copy of Copy of x.txt");
    EXPECT_EQ(FreeCopyName("d", "y.txt", exists), "y.txt");
}

TEST(FileRows, LocalListingFiltersAndTypes) {
    // A folder of its own in the temporary folder, wherever the test is started from.
    const std::string lst = GetTempDir() + "file-rows-" + std::to_string(std::random_device{}());
    auto in = [&](const char* name) { return lst + PathDelim + name; };
    ASSERT_TRUE(ForceDirectories(in("sub.dir")));
    ASSERT_TRUE(ForceDirectories(in("plain")));
    for (const char* n : {"a.txt", ".hidden", "b.zip", "ro.htm"})
        std::ofstream(in(n)) << "12345";
    ASSERT_TRUE(FileSetAttr(in("ro.htm"), faReadOnly));
    ASSERT_TRUE(FileSetDate(in("a.txt"), EncodeDate(2020, 1, 2) + EncodeTime(3, 4, 5, 0)));

    // Sorted because the test does not rely on the order in which the listing returns entries.
    auto names = [](const std::vector<TFileRow>& rows) {
        std::vector<std::string> r;
        for (auto& x : rows)
            r.push_back(x.Caption);
        std::sort(r.begin(), r.end());
        return r;
    };
    auto rows = LocalFileRows(lst, "*.*", DefaultFileAttributes, dfDateOnly, Types());
    // The default attribute set lists plain and read-only files, but not ".hidden" or either
    // folder. The size "5" is the byte count written above.
    EXPECT_EQ(names(rows), (std::vector<std::string>{"a.txt", "b.zip", "ro.htm"}));
    for (auto& r : rows) {
        if (r.Caption == "a.txt") {
            EXPECT_EQ(r.SubItems, (std::vector<std::string>{"5", "01/02/2020", "Text Document"}));
        }
        if (r.Caption == "b.zip") {
            EXPECT_EQ(r.SubItems[2], ".zip File");
        }
    }
    // Adding aDirectory lists both folders. "plain" is typed DIRECTORY, while "sub.dir" is typed
    // by its extension, and dfDateTime adds the time to the date.
    rows = LocalFileRows(lst, "*.*", DefaultFileAttributes | aDirectory, dfDateTime, Types());
    EXPECT_EQ(names(rows), (std::vector<std::string>{"a.txt", "b.zip", "plain", "ro.htm", "sub.dir"}));
    for (auto& r : rows) {
        if (r.Caption == "plain") {
            EXPECT_EQ(r.SubItems[2], "DIRECTORY");
        }
        if (r.Caption == "sub.dir") {
            EXPECT_EQ(r.SubItems[2], ".dir File");
        }
        if (r.Caption == "a.txt") {
            EXPECT_EQ(r.SubItems[1], "01/02/2020 03:04:05");
        }
    }
    // Only read-only entries asked for.
    EXPECT_EQ(names(LocalFileRows(lst, "*.*", aReadOnly, dfDateOnly, Types())), (std::vector<std::string>{"ro.htm"}));
    // The mask filters by name as well.
    EXPECT_EQ(names(LocalFileRows(lst, "*.txt", DefaultFileAttributes, dfDateOnly, Types())),
              (std::vector<std::string>{"a.txt"}));
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(LocalFileRows("missing", "*.*", DefaultFileAttributes, dfDateOnly, Types()).empty());
    // Read-only is cleared first so the file can be removed. remove_all with an error_code reports
    // a failed cleanup without throwing.
    FileSetAttr(in("ro.htm"), 0);
    std::error_code gone;
    std::filesystem::remove_all(lst, gone);
}
