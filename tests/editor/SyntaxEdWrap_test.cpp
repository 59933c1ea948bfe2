// Word wrap: where lines are cut, and rewrapping the store's rows on and off.
#include <gtest/gtest.h>

#include <cstring>

#include <string>

#include "util/TimeLimit.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdWrap.h"

namespace {

std::string Rows(TTextStore& st) {
    std::string s;
    for (TMemoRow* r = st.FirstRow(); r; r = r->Next) {
        s.append(r->Text, r->Length);
        s += (r->Marks & kMarkWrapped) ? "|+" : "|";
    }
    return s;
}

std::vector<int32_t> Cuts(const std::string& s, int32_t width) {
    TTabStops t;
    return WrapCuts(s.data(), int32_t(s.size()), s.find('\t') != std::string::npos, width, t);
}

TEST(EdWrap, CutTable) {
    struct {
        std::string text;
        int32_t width;
        std::vector<int32_t> cuts;
    } cases[] = {
        {std::string(100, 'a'), 40, {40, 40, 20}},
        {std::string(100, 'a') + "\r", 40, {40, 40, 21}},
        {std::string(40, 'a') + "\r", 40, {41}},        // the CR takes no column
        {"the quick brown fox", 9, {10, 9}},            // "the quick " "brown fox"
        {"the quick brown fox jumps", 9, {10, 10, 5}},  // a blank at the width stays up
        {"the quick   brown", 9, {12, 5}},              // every blank stays on the upper row
        {"aaaa bbbbbbbbbbbbbbbbbbbb", 20, {5, 20}},
        {"", 20, {}},
        {"x", 20, {1}},
        // With TABs: counted by column up to width - TabDefault, then back to a blank.
        {"\tab cd ef gh ij", 10, {1, 6, 6, 2}},   // "\t" "ab cd " "ef gh " "ij"
        {"\t\t\t\t\t\t", 5, {1, 1, 1, 1, 1, 1}},  // always a character per row
    };
    for (auto& c : cases)
        EXPECT_EQ(Cuts(c.text, c.width), c.cuts) << c.text << " @" << c.width;
}

TEST(EdWrap, RewrapOnAndOffKeepsTextAndMarks) {
    TTextStore st;
    std::string line = std::string(100, 'a') + "\r";
    st.InsertText((line + "short\r" + line).c_str(), -1);
    st.FirstRow()->Marks = 0x0002;  // bookmark 1 on the first line
    TWrapSettings s;
    s.WordWrap = true;
    s.Width = 40;
    EXPECT_TRUE(Rewrap(st, nullptr, nullptr, s));
    std::string a40(40, 'a'), a20(20, 'a');
    EXPECT_EQ(Rows(st), a40 + "|" + a40 + "|+" + a20 + "\r|+short\r|" + a40 + "|" + a40 + "|+" + a20 + "\r|+");
    EXPECT_EQ(st.RowCount(), 7);
    EXPECT_EQ(st.FirstRow()->Marks, 0x0002);
    EXPECT_EQ(st.Text(), line + "short\r" + line);
    EXPECT_EQ(st.LongestLength(), 40);
    // Lookups still agree with the text after the rows moved.
    int32_t index = 0, start = 0;
    TMemoRow* r = st.FindRow(101 + 6 + 45, &index, &start);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(start, 101 + 6 + 40);
    EXPECT_EQ(r->Text[0], 'a');

    s.WordWrap = false;
    EXPECT_TRUE(Rewrap(st, nullptr, nullptr, s));
    EXPECT_EQ(Rows(st), line + "|short\r|" + line + "|");
    EXPECT_EQ(st.FirstRow()->Marks, 0x0002);
    EXPECT_EQ(st.LongestLength(), 101);
    EXPECT_FALSE(Rewrap(st, nullptr, nullptr, s));  // nothing to do
}

TEST(EdWrap, EditsRewrapTheirLineThroughTheStoreHook) {
    TTextStore st;
    TWrapSettings s;
    s.WordWrap = true;
    s.Width = 20;
    st.OnRewrap = [&](TMemoRow* from, TMemoRow* to) { Rewrap(st, from, to, s); };
    st.InsertText("one two three four five six seven\rnext", -1);
    EXPECT_EQ(Rows(st), "one two three four |five six seven\r|+next|");
    // Typing at the start pushes a word down; deleting pulls it back.
    st.SetSelection(0, 0);
    st.InsertText("X", 1);
    EXPECT_EQ(Rows(st), "Xone two three four |five six seven\r|+next|");
    st.InsertText("YYYYY", -1);
    EXPECT_EQ(Rows(st), "XYYYYYone two three |four five six seven\r|+next|");
    st.SetSelection(0, 6);
    st.DeleteSelection();
    EXPECT_EQ(Rows(st), "one two three four |five six seven\r|+next|");
    EXPECT_EQ(st.Text(), "one two three four five six seven\rnext");
}

TEST(EdWrap, OverrideSetKeepsALineWhole) {
    TTextStore st;
    st.InsertText((";" + std::string(50, 'x') + "\r" + std::string(50, 'y')).c_str(), -1);
    TWrapSettings s;
    s.WordWrap = true;
    s.Width = 20;
    s.UseOverride = true;
    s.Override.Include(';');
    Rewrap(st, nullptr, nullptr, s);
    EXPECT_EQ(st.RowCount(), 4);  // the ';' line stays one row, the other becomes 3
    EXPECT_EQ(st.FirstRow()->Length, 52);
}

TEST(EdWrap, JoinsRowsWithAndWithoutAttributes) {
    TTextStore st;
    std::string line = std::string(60, 'a') + "\r";
    st.InsertText(line.c_str(), -1);
    TWrapSettings s;
    s.WordWrap = true;
    s.Width = 20;
    Rewrap(st, nullptr, nullptr, s);
    ASSERT_EQ(st.RowCount(), 3);
    // Only the first row has been highlighted: the join fills the rest with class 0.
    TMemoRow* r = st.FirstRow();
    r->Attrs = new uint8_t[r->Length];
    std::memset(r->Attrs, 7, r->Length);
    s.Width = 30;
    Rewrap(st, nullptr, nullptr, s);
    ASSERT_EQ(st.RowCount(), 2);
    r = st.FirstRow();
    ASSERT_NE(r->Attrs, nullptr);
    EXPECT_EQ(r->Attrs[19], 7);
    EXPECT_EQ(r->Attrs[20], 0);
    ASSERT_NE(r->Next->Attrs, nullptr);
    EXPECT_EQ(r->Next->Attrs[0], 0);
}

TEST(EdWrap, HugeLineWrapsAndUnwrapsInBoundedTime) {
    RunWithin(20, [] {
        TTextStore st;
        std::string big(1 << 20, 'w');
        for (size_t i = 7; i < big.size(); i += 8)
            big[i] = ' ';
        st.InsertText(big.c_str(), int32_t(big.size()));
        TWrapSettings s;
        s.WordWrap = true;
        s.Width = 60;
        Rewrap(st, nullptr, nullptr, s);
        EXPECT_EQ(st.Text().size(), big.size());
        EXPECT_LE(st.LongestLength(), 61);
        s.WordWrap = false;
        Rewrap(st, nullptr, nullptr, s);
        EXPECT_EQ(st.Text(), big);
        EXPECT_EQ(st.LongestLength(), TTextStore::kMaxRow);
    });
}

}  // namespace
