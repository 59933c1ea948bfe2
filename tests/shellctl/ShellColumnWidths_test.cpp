/*
 * Checks the two column-width readers: a stream from WriteColumnWidths reads back no more widths
 * than were asked for, stored, or fully present, and a directory block overwrites only as many
 * leading defaults as it holds.
 */
#include "shellctl/ShellColumnWidths.h"

#include <gtest/gtest.h>

TEST(ShellColumnWidths, ReadsNoMoreThanStoredColumnsOrBytes) {
    auto stream = WriteColumnWidths({200, 60, 100, 120});
    EXPECT_EQ(ReadColumnWidths(stream, 4), (std::vector<int>{200, 60, 100, 120}));
    EXPECT_EQ(ReadColumnWidths(stream, 2), (std::vector<int>{200, 60}));
    EXPECT_EQ(ReadColumnWidths(stream, 9), (std::vector<int>{200, 60, 100, 120}));
    // A count larger than the stream holds stops at its end.
    auto lying = stream;
    // Overwriting bytes 0 and 3 of the four-byte count makes it far larger than the four widths
    // actually stored.
    lying[0] = 0xFF;
    lying[3] = 0x7F;
    EXPECT_EQ(ReadColumnWidths(lying, 9).size(), 4u);
    // Fifteen bytes keep the count, two whole four-byte widths and three bytes of the third, which
    // is dropped.
    lying.resize(4 + 4 * 2 + 3);  // a cut width is not read
    EXPECT_EQ(ReadColumnWidths(lying, 9), (std::vector<int>{200, 60}));
    EXPECT_TRUE(ReadColumnWidths({1, 0}, 4).empty());
}

TEST(ShellColumnWidths, DirectoryColsReplaceDefaultsUpToTheirLength) {
    std::vector<int> widths{200, 60, 100, 120, 50};
    EXPECT_TRUE(ReadDirectoryCols({10, 0, 20, 1}, widths));
    // The block holds 16-bit little-endian widths: {10, 0} gives 10 and {20, 1} gives 20 + 256 =
    // 276, and the last three defaults stay.
    EXPECT_EQ(widths, (std::vector<int>{10, 276, 100, 120, 50}));
    std::vector<int> keep{1, 2};
    EXPECT_FALSE(ReadDirectoryCols(std::vector<uint8_t>(24, 1), keep));
    EXPECT_EQ(keep, (std::vector<int>{1, 2}));
}
