/*
 * Exercises the string list's sorting, case handling, text splitting and name=value access, and
 * the memory stream's growth, reads, seeks and resizing, with each test building its own object.
 */
#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "rtl/StringList.h"
#include "rtl/Streams.h"

TEST(StringList, SortedCaseInsensitiveIgnoresDuplicates) {
    TStringList l;
    l.SetSorted(true);
    for (const char* s : {"pear", "Apple", "apple", "banana", "Banana", "10", "2"})
        l.Add(s);
    // Case-insensitive matching drops "apple" and "Banana" as duplicates of earlier entries, so 5
    // of the 7 are kept; "10" sorts before "2" because the comparison is by text, not by number.
    ASSERT_EQ(l.Count(), 5);
    EXPECT_EQ(l[0], "10");
    EXPECT_EQ(l[1], "2");
    EXPECT_EQ(l[2], "Apple");
    EXPECT_EQ(l[4], "pear");
    int i;
    EXPECT_TRUE(l.Find("BANANA", i));
    EXPECT_EQ(i, 3);
    // A sorted list refuses insertion at a chosen position.
    EXPECT_THROW(l.Insert(0, "x"), EStringListError);
}

TEST(StringList, CaseSensitiveOrdersLowerBeforeUpper) {
    TStringList l;
    l.SetCaseSensitive(true);
    l.SetSorted(true);
    l.Duplicates = dupError;
    for (const char* s : {"B", "a", "b", "A"})
        l.Add(s);
    // With case sensitivity on, the expected order puts each lowercase letter before its uppercase
    // form.
    EXPECT_EQ(l.CommaText(), "a,A,b,B");
    EXPECT_THROW(l.Add("a"), EStringListError);
}

TEST(StringList, TextSplitsEveryLineEndAndJoinsWithCrLf) {
    TStringList l;
    l.SetText("one\r\ntwo\nthree\rfour");
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(l.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n");
    l.SetValue("key", "v");
    EXPECT_EQ(l.Values("KEY"), "v");
    EXPECT_THROW(l.Get(5), EStringListError);
}

TEST(MemoryStream, GrowsReadsAndSeeks) {
    TMemoryStream m;
    m.WriteValue<uint32_t>(0x11223344);
    m.WriteShortString("abc");
    // The 4 bytes of the value plus one length byte and 3 characters give 8.
    EXPECT_EQ(m.Size(), 8);
    m.SetPosition(0);
    EXPECT_EQ(m.ReadValue<uint32_t>(), 0x11223344u);
    EXPECT_EQ(m.ReadShortString(), "abc");
    char c;
    // After reading all 8 bytes the position is at the end, so a one-byte read throws.
    EXPECT_THROW(m.ReadBuffer(&c, 1), EReadError);
    m.SetSize(2);
    // Shrinking the size below the position pulls the position back to the new size.
    EXPECT_EQ(m.Position(), 2);
}
