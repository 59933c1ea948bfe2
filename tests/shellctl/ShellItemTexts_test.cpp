/*
 * Checks the texts shown for shell items: byte sizes as whole kilobytes with thousands separators,
 * and file times as a short date with hours and minutes.
 */
#include "shellctl/ShellItemTexts.h"

#include <gtest/gtest.h>

TEST(ShellItemTexts, SizeInKilobytesRoundedUp) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0KB"},
        {1, "1KB"},
        {1024, "1KB"},
        {1025, "2KB"},
        {1024 * 999, "999KB"},
        {1024 * 1000, "1,000KB"},
        {5ull << 40, "5,368,709,120KB"},
    };
    // A partial kilobyte counts as a whole one, so 1025 bytes gives 2KB. 5<<40 bytes divided by
    // 1024 is exactly 5,368,709,120 KB.
    for (const auto& c : cases)
        EXPECT_EQ(ItemSizeText(c.bytes), c.text) << c.bytes;
}

TEST(ShellItemTexts, DateAsShortDateAndTime) {
    // 2024-03-05 14:07:09 as a file time.
    const uint64_t unixSecs = 1709647629;
    // The Unix seconds are moved to the 1601 epoch, which is 11644473600 s earlier, then scaled to
    // 100-nanosecond units, the FILETIME form.
    const uint64_t fileTime = (unixSecs + 11644473600ull) * 10000000ull;
    EXPECT_EQ(ItemDateText(fileTime), "03/05/2024 14:07");
}
