// Strict UTF-8 <-> UTF-16 conversion of names: well-formed input round-trips, and
// every ill-formed input is refused rather than turned into some other name.
#include <gtest/gtest.h>

#include "ftpserver/FtpSrvUtf8.h"

namespace {

TEST(FtpUtf8, WellFormedRoundTrips) {
    const struct {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"plain.txt", u"plain.txt"},
        {"\x7f", u"\x7f"},
        {"\xc2\x80", u"\x0080"},                        // smallest two-byte
        {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},        // été
        {"\xdf\xbf", u"\u07ff"},                        // largest two-byte
        {"\xe0\xa0\x80", u"\u0800"},                    // smallest three-byte
        {"\xe6\x97\xa5\xe6\x9c\xac", u"\u65e5\u672c"},  // 日本
        {"\xed\x9f\xbf", u"\ud7ff"},                    // just below the surrogates
        {"\xee\x80\x80", u"\ue000"},                    // just above them
        {"\xef\xbc\x8e\xef\xbc\x8e", u"\uff0e\uff0e"},  // full-width dots: a name, not ".."
        {"\xef\xbf\xbf", u"\uffff"},
        {"\xf0\x90\x80\x80", u"\U00010000"},          // smallest four-byte
        {"\xf0\x9f\x98\x80.txt", u"\U0001F600.txt"},  // above U+FFFF: a surrogate pair
        {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},          // the largest code point
    };
    for (const auto& c : cases) {
        std::u16string w;
        ASSERT_TRUE(FtpUtf8ToUtf16(c.utf8, w)) << c.utf8;
        EXPECT_EQ(w, c.utf16) << c.utf8;
        std::string back;
        ASSERT_TRUE(FtpUtf16ToUtf8(w, back)) << c.utf8;
        EXPECT_EQ(back, c.utf8);
        EXPECT_TRUE(FtpIsUtf8(c.utf8)) << c.utf8;
    }
}

TEST(FtpUtf8, IllFormedIsRefused) {
    const char* cases[] = {
        "\x80",                      // a continuation byte alone
        "a\xbf",                     // a stray one after a character
        "\xc3",                      // cut short
        "\xe6\x97",                  // cut short
        "\xf0\x9f\x98",              // cut short
        "\xc3(",                     // continuation missing
        "\xc3\xc3\xa9",              // a stray lead byte before a whole character
        "\xe6\x97(",                 //
        "\xc0\xae",                  // overlong '.'
        "\xc0\xae\xc0\xae",          // overlong ".."
        "\xc0\xaf",                  // overlong '/'
        "\xc1\x9c",                  // overlong '\'
        "\xe0\x80\xae",              // overlong '.' in three bytes
        "\xf0\x80\x80\xaf",          // overlong '/' in four bytes
        "\xe0\x9f\xbf",              // overlong U+07FF
        "\xf0\x8f\xbf\xbf",          // overlong U+FFFF
        "\xed\xa0\x80",              // a lone high surrogate encoded
        "\xed\xbf\xbf",              // a lone low surrogate encoded
        "\xed\xa0\xbd\xed\xb8\x80",  // a surrogate pair encoded as two characters
        "\xf4\x90\x80\x80",          // above U+10FFFF
        "\xf5\x80\x80\x80",          //
        "\xfe",                      //
        "\xff",                      //
        "ok\xc0\xae\xc0\xae/x",      // bad in the middle of a good name
    };
    for (const char* c : cases) {
        std::u16string w;
        EXPECT_FALSE(FtpUtf8ToUtf16(c, w)) << testing::PrintToString(std::string(c));
        EXPECT_FALSE(FtpIsUtf8(c)) << testing::PrintToString(std::string(c));
    }
    const std::u16string lone[] = {u"\xd800", u"a\xdc00", std::u16string(1, 0xd83d) + u"x",
                                   std::u16string(1, 0xde00) + std::u16string(1, 0xd83d)};
    for (const auto& w : lone) {
        std::string out;
        EXPECT_FALSE(FtpUtf16ToUtf8(w, out));
    }
}

}  // namespace
