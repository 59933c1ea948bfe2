// TEdStream over the rows, the non-copying buffer stream and the string cursor.
#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "editor/SyntaxEdCharTests.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdStreams.h"

namespace {

// The three rows come back joined by a single '\r' each, not the "\r\n" that was inserted. That
// makes 6 letters plus 2 separators = 8 bytes, so the 32-byte request is cut short. Once AtEnd
// holds, a further Read returns 0.
TEST(EdStream, ReadsAcrossRowsAndStopsAtTheEnd) {
    TTextStore st;
    st.InsertText("ab\r\ncd\r\nef", -1);
    TEdStream es(&st);
    es.Restart(st.FirstRow(), 0, 0);
    char buf[32] = {};
    EXPECT_EQ(es.Read(buf, 32), 8);
    EXPECT_EQ(std::string(buf, 8), "ab\rcd\ref");
    EXPECT_TRUE(es.AtEnd());
    EXPECT_EQ(es.Read(buf, 32), 0);
    // From the middle of a row, in small reads.
    es.Restart(st.FirstRow(), 1, 0);
    std::string got;
    int64_t n;
    while ((n = es.Read(buf, 2)) > 0)
        got.append(buf, size_t(n));
    EXPECT_EQ(got, "b\rcd\ref");
}

TEST(EdStream, CharacterStepsAndSeeks) {
    TTextStore st;
    st.InsertText("ab\rcd\ref", -1);
    TEdStream es(&st);
    // The third argument is 3, the offset at which row "cd" begins in "ab\rcd\ref". Pos and SeekTo
    // then work in offsets over the whole text, so one Retreat lands on offset 2.
    es.Restart(st.FirstRow()->Next, 0, 3);
    EXPECT_EQ(es.CurrentChar(), 'c');
    es.Retreat();
    EXPECT_EQ(es.CurrentChar(), '\r');
    EXPECT_EQ(es.Pos(), 2);
    es.SeekTo(7);
    EXPECT_EQ(es.CurrentChar(), 'f');
    // Offset 8 equals Size. CurrentChar there reads 0, and Advance will not move beyond it.
    es.Advance();  // past the last character
    EXPECT_EQ(es.Pos(), 8);
    EXPECT_EQ(es.CurrentChar(), 0);
    es.Advance();  // nothing further
    EXPECT_EQ(es.Pos(), 8);
    EXPECT_EQ(es.Seek(0, soBeginning), 0);
    // Retreat at offset 0 stays at 0.
    es.Retreat();
    EXPECT_EQ(es.Pos(), 0);
    EXPECT_EQ(es.Seek(4, soCurrent), 4);
    EXPECT_EQ(es.CurrentChar(), 'd');
    // soEnd counts back from the size, 8 - 3 = 5. Targets before the start clamp to 0.
    EXPECT_EQ(es.Seek(3, soEnd), 5);
    EXPECT_EQ(es.Seek(-100, soBeginning), 0);
    EXPECT_EQ(es.Size(), 8);
    EXPECT_THROW(es.Write("x", 1), EStreamError);
    // A stream restarted after an edit sees the new size.
    st.SetSelection(8, 8);
    st.InsertText("gh", -1);
    es.Restart(st.FirstRow(), 0, 0);
    EXPECT_EQ(es.Size(), 10);
}

// Size 5 excludes the terminating NUL, and Memory is the array's own address. An 8-byte Read
// therefore yields only the 5 bytes.
TEST(FastMemoryStream, WrapsWithoutCopying) {
    char text[] = "hello";
    TFastMemoryStream ms(text);
    EXPECT_EQ(ms.Size(), 5);
    EXPECT_EQ(ms.Memory(), static_cast<void*>(text));
    char buf[8] = {};
    EXPECT_EQ(ms.Read(buf, 8), 5);
    EXPECT_STREQ(buf, "hello");
    // SetBuffer also resets Position to 0.
    ms.SetBuffer("xy");
    EXPECT_EQ(ms.Size(), 2);
    EXPECT_EQ(ms.Position(), 0);
    try {
        ms.Write("a", 1);
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Cannot write to a read-only stream");
    }
}

// Index starts at 1 on the first character. Past "ab" it is 3 with Current reading 0, and another
// Next does not move it. Empty text gives Index 0.
TEST(StringScanner, WalksFromIndexOne) {
    TStringScanner sc("ab");
    EXPECT_EQ(sc.Index(), 1);
    EXPECT_EQ(sc.Current(), 'a');
    sc.Next();
    EXPECT_EQ(sc.Current(), 'b');
    sc.Next();
    EXPECT_TRUE(sc.AtEnd());
    EXPECT_EQ(sc.Current(), 0);
    sc.Next();
    EXPECT_EQ(sc.Index(), 3);
    sc.SetText("");
    EXPECT_EQ(sc.Index(), 0);
    EXPECT_TRUE(sc.AtEnd());
}

// By default, ASCII letters and '_' start a word, while digits, apostrophe and hyphen may only
// continue one. Space, control bytes, the high byte 0xE9 and '.' qualify for neither. The streamed
// int shows which character failed.
TEST(CharTests, DefaultsAndHooks) {
    TCharTests t;
    const struct {
        char c;
        bool starts, inWord;
    } cases[] = {{'a', true, true},      {'Z', true, true},  {'_', true, true},   {'7', false, true},
                 {'\'', false, true},    {'-', false, true}, {' ', false, false}, {'\x1f', false, false},
                 {'\xe9', false, false}, {'.', false, false}};
    for (const auto& k : cases) {
        EXPECT_EQ(t.StartsWord(k.c), k.starts) << int(k.c);
        EXPECT_EQ(t.IsInWord(k.c), k.inWord) << int(k.c);
    }
    // Once set, the hooks replace the default rules entirely, so 'a' no longer qualifies.
    t.fn_CharStartsWord = [](char c) { return c == '$'; };
    t.fn_CharIsInWord = [](char c) { return c == '.'; };
    EXPECT_TRUE(t.StartsWord('$'));
    EXPECT_FALSE(t.StartsWord('a'));
    EXPECT_TRUE(t.IsInWord('.'));
    EXPECT_FALSE(t.IsInWord('a'));
}

}  // namespace
