/*
 * Checks Format's specifiers, widths, precisions, argument indexes and '*' widths; integer parsing
 * in decimal and '$' hex; file-name splitting; ANSI upper-casing; and TDateTime encoding and its
 * text and file-time round trips. Bad arguments and unparsable text must throw EConvertError.
 */
#include <gtest/gtest.h>

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

TEST(Format, Specifiers) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {Format("%d|%5d|%-5d|%.3d", 42, 7, 7, 5), "42|    7|7    |005"},
        {Format("%s and %s", "a", std::string("b")), "a and b"},
        {Format("%x %.4x", 255, 10u), "FF 000A"},
        {Format("%.2f %n", 3.14159, 1234567.0), "3.14 1,234,567.00"},
        {Format("%1:s %0:s", "x", "y"), "y x"},
        {Format("%*d", 4, 1), "   1"},
        {Format("100%%"), "100%"},
        {Format("%d", int64_t(5000000000)), "5000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
    // A string given for %d and a missing second argument both throw rather than print.
    EXPECT_THROW(Format("%d", "text"), EConvertError);
    EXPECT_THROW(Format("%s %s", "one"), EConvertError);
}

TEST(Strings, IntegerConversion) {
    EXPECT_EQ(StrToInt(" -12 "), -12);
    EXPECT_EQ(StrToInt("$1F"), 31);
    EXPECT_THROW(StrToInt("12a"), EConvertError);
    // 4294967296 is 2^32, outside StrToInt's range, though StrToInt64 accepts it.
    EXPECT_THROW(StrToInt("4294967296"), EConvertError);
    EXPECT_EQ(StrToInt64("4294967296"), 4294967296LL);
    EXPECT_EQ(StrToIntDef("", 9), 9);
}

TEST(Strings, FileNameParts) {
    EXPECT_EQ(ExtractFilePath("C:\\dir\\f.txt"), "C:\\dir\\");
    EXPECT_EQ(ExtractFileName("C:\\dir\\f.txt"), "f.txt");
    EXPECT_EQ(ExtractFileExt("a.b\\c"), "");
    EXPECT_EQ(ChangeFileExt("a\\b.c", ".d"), "a\\b.d");
    EXPECT_EQ(AnsiUpperCase("\xe9t\xe9"), "\xc9T\xc9");
}

TEST(DateTime, TextRoundTripsExactly) {
    TDateTime t = EncodeDate(2024, 2, 29) + EncodeTime(23, 5, 9, 0);
    EXPECT_EQ(DateTimeToStr(t), "02/29/2024 23:05:09");
    EXPECT_EQ(StrToDateTime(DateTimeToStr(t)), t);
    EXPECT_EQ(DateTimeToStr(EncodeDate(1999, 12, 31)), "12/31/1999");
    // Day zero of TDateTime is EncodeDate(1899, 12, 30).
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    int y, m, d;
    DecodeDate(EncodeDate(1, 1, 1), y, m, d);
    // The decoded parts are packed into one number: year 1, month 1, day 1 gives 10101.
    EXPECT_EQ(y * 10000 + m * 100 + d, 10101);
    EXPECT_THROW(StrToDateTime("13/01/2020"), EConvertError);
    EXPECT_EQ(FileTimeToDateTime(DateTimeToFileTime(t)), t);
}
