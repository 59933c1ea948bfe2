// Password scrambler: exact round trips, the stored shape and the fixed table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "settings/encrypt.h"

namespace {
const std::string kForty = " .0123456789@_abcdefghijklmnopqrstuvwxyz";

std::string AllBytes() {
    std::string s;
    for (int c = 1; c < 256; ++c)
        s += static_cast<char>(c);
    return s;  // 255 characters
}
}  // namespace

TEST(Scrambler, RoundTripsEveryTextExactly) {
    const std::string texts[] = {
        "",
        "a",
        "Z",
        "Abc",
        "MiXeD.Case_Pass@Host",
        "0123456789",
        " leading and trailing ",
        "p,w;d=#!\"'[]",
        "\xE9t\xE9\xC9T\xC9",
        std::string(255, 'Q'),
        AllBytes(),
        kForty,
    };
    for (const auto& t : texts) {
        std::string stored = ScrambleText(t);
        EXPECT_EQ(UnscrambleText(stored), t) << t;
        ASSERT_EQ(stored.size(), 2 + 2 * t.size());
        // Reversed: two fillers, then substitute + filler per character.
        std::string work = ReverseText(stored);
        for (size_t i = 0; i < work.size(); ++i) {
            bool filler = i < 2 || i % 2 == 1;
            if (filler) {
                EXPECT_TRUE(work[i] >= 'a' && work[i] <= 'y') << "filler at " << i;
            } else {
                EXPECT_EQ(work[i], EncodeChar(t[(i - 2) / 2]));
            }
        }
    }
    // Fresh fillers each time, same text back.
    std::string a = ScrambleText("same password"), b = ScrambleText("same password");
    EXPECT_NE(a, b);
    EXPECT_EQ(UnscrambleText(a), UnscrambleText(b));
}

TEST(Scrambler, TableIsAPermutationOfTheForty) {
    std::set<char> images;
    for (int i = 0; i < 256; ++i) {
        char c = static_cast<char>(i);
        bool inside = kForty.find(c) != std::string::npos;
        char e = EncodeChar(c);
        EXPECT_EQ(DecodeChar(e), c) << i;
        EXPECT_EQ(kForty.find(e) != std::string::npos, inside) << i;
        if (inside) {
            images.insert(e);
        } else {
            EXPECT_EQ(e, c) << i;
        }
    }
    EXPECT_EQ(images.size(), 40u);
    for (char c = 'A'; c <= 'Z'; ++c)
        EXPECT_EQ(EncodeChar(c), c);  // case kept
}

TEST(Scrambler, StoredFormsReadBack) {
    // Pinned: settings files written earlier must keep reading the same way.
    EXPECT_EQ(EncodeChar('a'), 'i');
    EXPECT_EQ(EncodeChar('b'), 'f');
    EXPECT_EQ(UnscrambleText("yfyixx"), "ab");
    EXPECT_EQ(UnscrambleText("bFbixx"), "aF");
    EXPECT_EQ(ReverseText("abc"), "cba");
    EXPECT_EQ(ReverseText(""), "");
    // Too short to hold a character.
    for (const char* s : {"", "a", "ab", "abc"})
        EXPECT_EQ(UnscrambleText(s), "") << s;
}
