/*
 * Checks the listing helpers of the FTP client: turning a found file into a "name|size|date|kind"
 * line, naming attribute kinds, splitting a line and looking a file up in a listing, and the
 * transfer percentage. FileTimeOf builds the file times the records carry.
 */
#include "client/vxFTPListing.h"

#include <gtest/gtest.h>

#include "rtl/DateTime.h"

namespace {
// Builds a FILETIME value from calendar parts through a TDateTime, as a found-file record holds
// it.
uint64_t FileTimeOf(int y, int mo, int d, int h, int mi, int s) {
    return DateTimeToFileTime(EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0));
}
}  // namespace

TEST(FtpListing, LineKeepsTheWholeNameAndFullSize) {
    TFtpFindRecord rec{"my file.txt", 0x80, 5000000000ull, FileTimeOf(2024, 3, 9, 14, 5, 7)};
    // The size is written in full past 32 bits. A time of midnight is left out, leaving only the
    // date.
    EXPECT_EQ(FindDataToLine(rec), "my file.txt|5000000000|03/09/2024 14:05:07|Normal");
    rec = {"name with  two blanks ", 0x20, 3, FileTimeOf(2001, 12, 31, 0, 0, 0)};
    EXPECT_EQ(FindDataToLine(rec), "name with  two blanks |3|12/31/2001|Archive");
}

TEST(FtpListing, KindText) {
    struct Case {
        uint32_t attr;
        const char* kind;
    } cases[] = {{1, "ReadOnly"},     {2, "Hidden"},       {4, "System"},        {16, "DIRECTORY"}, {32, "Archive"},
                 {128, "Normal"},     {256, "Temporary"},  {2048, "Compressed"}, {0x21, "33"},      {0, "0"},
                 {0x11, "DIRECTORY"}, {0x90, "DIRECTORY"}, {0x30, "DIRECTORY"}};
    // One known flag gives its name, and any mix with the directory flag gives "DIRECTORY". Other
    // mixes, such as 0x21, and 0 give the value in decimal.
    for (const Case& c : cases)
        EXPECT_EQ(AttributeKindText(c.attr), c.kind) << c.attr;
}

TEST(FtpListing, SplitAndLookUp) {
    TListingLine l = SplitListingLine("a|b.txt|12|01/02/2020 10:00:00|Normal");
    // The name keeps its own "|": the last three fields are split off from the right.
    EXPECT_EQ(l.Name, "a|b.txt");
    EXPECT_EQ(l.Size, "12");
    EXPECT_EQ(l.Date, "01/02/2020 10:00:00");
    EXPECT_EQ(l.Kind, "Normal");

    TStringList listing;
    listing.Add("Big.iso|5000000000|01/02/2020 10:00:00|Normal");
    listing.Add("big.iso|7|01/03/2020|Normal");
    listing.Add("odd|9|not a date|Normal");
    int64_t size = -1;
    TDateTime date = -1;
    // The look-up matches case-sensitively, and a miss leaves size and date unchanged.
    EXPECT_FALSE(FindListedFile(listing, "BIG.ISO", size, date));
    EXPECT_EQ(size, -1);
    ASSERT_TRUE(FindListedFile(listing, "Big.iso", size, date));
    EXPECT_EQ(size, 5000000000ll);
    EXPECT_EQ(DateTimeToStr(date), "01/02/2020 10:00:00");
    ASSERT_TRUE(FindListedFile(listing, "big.iso", size, date));
    EXPECT_EQ(size, 7);
    ASSERT_TRUE(FindListedFile(listing, "odd", size, date));
    // A date that cannot be read is given as 0, while the file is still found.
    EXPECT_EQ(date, 0);
}

TEST(FtpListing, PercentIsSixtyFourBit) {
    // A total of 0 or below counts as done.
    EXPECT_EQ(TransferPercent(0, 0), 100);
    EXPECT_EQ(TransferPercent(5, -1), 100);
    EXPECT_EQ(TransferPercent(1024, 2048), 50);
    // 30 MB: transferred x 100 passes 2^31.
    EXPECT_EQ(TransferPercent(30000000, 30000000), 100);
    EXPECT_EQ(TransferPercent(3000000000ll, 6000000000ll), 50);
}
