// TMaskedText: parsing an edit mask, typing into it, and the text the program gets.
#include <gtest/gtest.h>

#include <string>

#include "rtl/EditMask.h"

namespace {
// Types keys from the start as a user would: '\b' empties the position before the
// caret; a refused character leaves the caret where it is.
void TypeKeys(TMaskedText& t, const std::string& keys) {
    int caret = t.NextInput(0);
    for (char ch : keys) {
        if (ch == '\b') {
            int p = t.PrevInput(caret);
            if (p >= 0) t.Clear(p, p + 1), caret = p;
        } else if (int after = t.Type(caret, ch); after >= 0) {
            caret = after;
        }
    }
}
}  // namespace

TEST(EditMask, TypingFillsTheInputPositions) {
    struct Case {
        const char *mask, *start, *keys, *display, *value;
        int missing;
    } cases[] = {
        {"000-000;0;_", "", "12a3-456", "123-456", "123456", -1},  // a letter and '-' refused; '-' skipped
        {"000-000;1;_", "", "12", "12_-___", "12 -   ", 2},        // literals kept, gaps are blanks
        {">LL<ll;1;*", "", "abCD", "ABcd", "ABcd", -1},            // case conversion
        {">L<>l", "", "aB", "AB", "AB", -1},                       // <> ends it
        {"\\(999\\) 000;1;_", "", "12", "(12_) ___", "(12 )    ", 6},
        {"0000;0; ", "", "12\b3", "13  ", "13  ", 2},  // Backspace empties the last one
        {"#00", "", "-12", "-12", "-12", -1},
        {"!a_c", "", "xy", "x y", "x y", -1},              // '_' a literal blank; '!' no position
        {"0\\;0;0", "", "12", "1;2", "12", -1},            // an escaped ';' is a literal
        {"00/00;1;_", "12/34", "", "12/34", "12/34", -1},  // a value with its literals
        {"00/00;0;_", "1234", "", "12/34", "1234", -1},    // a value without them
        {"00/00;0;_", "1x34", "", "1_/34", "1 34", 1},     // what does not fit stays empty
        {"LL", "a1", "", "a_", "a ", 1},
        {"CCc", "", "x", "x__", "x  ", 1},  // 'C' takes any character and must have one; 'c' may stay blank
        {"CCc", "", "xy", "xy_", "xy ", -1},
    };
    for (const auto& c : cases) {
        TMaskedText t(c.mask);
        ASSERT_TRUE(t.Active()) << c.mask;
        t.SetValue(c.start);
        TypeKeys(t, c.keys);
        EXPECT_EQ(t.Display(), c.display) << c.mask << " / " << c.keys;
        EXPECT_EQ(t.Value(), c.value) << c.mask << " / " << c.keys;
        EXPECT_EQ(t.FirstMissing(), c.missing) << c.mask << " / " << c.keys;
    }
}

TEST(EditMask, PositionsAndFields) {
    EXPECT_FALSE(TMaskedText("").Active());
    EXPECT_FALSE(TMaskedText(";0;_").Active());
    TMaskedText t("00/00;0;*");
    EXPECT_FALSE(t.SaveLiterals());
    EXPECT_EQ(t.Blank(), '*');
    EXPECT_EQ(t.Length(), 5);
    EXPECT_EQ(t.NextInput(2), 3);  // over the literal
    EXPECT_EQ(t.PrevInput(3), 1);
    EXPECT_EQ(t.PrevInput(0), -1);
    EXPECT_EQ(t.Type(2, '/'), 3);   // a literal's own character steps over it
    EXPECT_EQ(t.Type(2, '7'), 4);   // anything else goes to the next input position
    EXPECT_EQ(t.Type(5, '1'), -1);  // no room after the end
    EXPECT_EQ(t.Display(), "**/7*");
    t.SetValue("1234");
    t.Clear(1, 4);  // the literal stays
    EXPECT_EQ(t.Display(), "1*/*4");
    TMaskedText defaults("C");
    EXPECT_TRUE(defaults.SaveLiterals());
    EXPECT_EQ(defaults.Blank(), '_');
    EXPECT_EQ(defaults.Type(0, '\x01'), -1);  // control characters never fit
}
