// Add-in records, keys, the menu model and the id counter.
#include "addins/AddinRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Builds the 4-byte little-endian form of v as the record format stores it, bit pattern kept, so
// Le(2) is 02 00 00 00 and Le(-5) is FB FF FF FF.
std::string Le(int32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(char(uint32_t(v) >> (8 * i)));
    return s;
}

// A key counts only as exactly five decimal digits whose value is 1..65535: "00000" and "65536"
// fail on range, "0002" and "000002" on length, and " 0002" and "-0002" on their characters.
TEST(AddinKeys, OnlyFiveDigitIdsInRange) {
    EXPECT_EQ(FormatAddinKey(2), "00002");
    EXPECT_EQ(FormatAddinKey(65535), "65535");
    struct Case {
        const char* key;
        int id;  // 0: not ours
    } cases[] = {{"00001", 1},  {"65535", 65535}, {"00000", 0}, {"65536", 0}, {"99999", 0}, {"0002", 0},
                 {"000002", 0}, {"0000a", 0},     {" 0002", 0}, {"-0002", 0}, {"", 0}};
    for (const Case& c : cases) {
        int id = 0;
        EXPECT_EQ(ParseAddinKey(c.key, id), c.id != 0) << c.key;
        // The parsed id is compared only when the parse should succeed; after a refused key its
        // value is not checked.
        if (c.id) EXPECT_EQ(id, c.id) << c.key;
    }
}

TEST(AddinRecordBytes, LayoutAndRoundTrip) {
    std::string r = EncodeAddinRecord(2, "Menu", "0123456789");
    // Layout: parent, caption length, caption bytes, script length, script bytes, every number 4
    // bytes. So "Menu" with a 10-byte script is 4+4+4+4+10 = 26 bytes, and the two-argument form
    // writes script length 0.
    EXPECT_EQ(r, Le(2) + Le(4) + "Menu" + Le(10) + "0123456789");
    EXPECT_EQ(EncodeAddinRecord(0, "New menu item"), Le(0) + Le(13) + "New menu item" + Le(0));
    int parent = -1;
    std::string caption, script;
    ASSERT_TRUE(DecodeAddinHeader(r, parent, caption));
    EXPECT_EQ(parent, 2);
    EXPECT_EQ(caption, "Menu");
    ASSERT_TRUE(DecodeAddinScript(r, script));
    EXPECT_EQ(script, "0123456789");
    // Scripts of any content come back exactly.
    std::string binary(70000, '\0');
    std::mt19937 rnd(7);
    for (char& c : binary)
        c = char(rnd());
    ASSERT_TRUE(DecodeAddinScript(EncodeAddinRecord(1, "x", binary), script));
    EXPECT_TRUE(script == binary);
}

TEST(AddinRecordBytes, LengthsThatDoNotFitAreRefusedAtEveryCut) {
    // A negative script length reads as no script.
    std::string noScript = Le(0) + Le(1) + "a" + Le(-5);
    std::string script = "?";
    ASSERT_TRUE(DecodeAddinScript(noScript, script));
    EXPECT_EQ(script, "");
    const std::string whole = EncodeAddinRecord(3, "abc", "script");
    // Each strict prefix fails the script decode, but the header decodes from n = 11 on: 4
    // (parent) + 4 (length) + 3 ("abc") bytes, without the script length.
    for (size_t n = 0; n < whole.size(); ++n) {
        int parent;
        std::string caption, s;
        EXPECT_FALSE(DecodeAddinScript(std::string_view(whole).substr(0, n), s)) << n;
        EXPECT_EQ(DecodeAddinHeader(std::string_view(whole).substr(0, n), parent, caption), n >= 11) << n;
    }
    struct Case {
        std::string bytes;
    } bad[] = {{Le(0) + Le(-1) + "abc"}, {Le(0) + Le(0x7fffffff) + "abc"}, {Le(0) + Le(2) + "ab" + Le(100) + "x"}};
    for (const Case& c : bad) {
        std::string s;
        EXPECT_FALSE(DecodeAddinScript(c.bytes, s));
    }
}

TEST(AddinMenu, ParentsComeFirstAndOrphansAreDropped) {
    std::vector<TAddinMenuEntry> records = {
        {5, 2, "child of 2"},      {2, 0, "top"},   {9, 7, "orphan"},           {3, 0, "top 2"}, {6, 5, "grandchild"},
        {4, 8, "parent is later"}, {8, 0, "top 3"}, {10, 9, "below an orphan"},
    };
    int tooDeep = -1, orphans = -1;
    auto menu = BuildAddinMenu(records, &tooDeep, &orphans);
    EXPECT_EQ(tooDeep, 0);
    // Item 4 is counted although its parent 8 is kept; only ids above their parent's survive, and
    // 10 goes because its parent 9 was dropped.
    EXPECT_EQ(orphans, 3);                 // 9, 4 and 10
    std::vector<std::pair<int, int>> got;  // id, parent's id
    for (const auto& e : menu)
        got.push_back({e.Id, e.Parent < 0 ? 0 : menu[size_t(e.Parent)].Id});
    std::vector<std::pair<int, int>> want = {{2, 0}, {3, 0}, {5, 2}, {6, 5}, {8, 0}};
    EXPECT_EQ(got, want);
}

TEST(AddinMenu, ManyRecordsBuildInLinearTimeAndChainsStopAtTheDepthLimit) {
    std::vector<TAddinMenuEntry> records;
    for (int id = 1; id <= 60000; ++id)
        records.push_back({id, id - 1, "x"});  // one chain 60000 deep
    records.push_back({60001, 500, "beside the chain"});
    int tooDeep = -1;
    auto menu = BuildAddinMenu(records, &tooDeep);
    // Only the first kMaxAddinDepth chain links are kept, plus 60001. Depth counts from 1, so id k
    // sits at depth k and 60001, under 500, at depth 501.
    ASSERT_EQ(menu.size(), size_t(kMaxAddinDepth) + 1);
    EXPECT_EQ(tooDeep, 60000 - kMaxAddinDepth);
    EXPECT_EQ(menu[kMaxAddinDepth - 1].Id, kMaxAddinDepth);
    EXPECT_EQ(menu[kMaxAddinDepth - 1].Depth, kMaxAddinDepth);
    EXPECT_EQ(menu.back().Id, 60001);
    EXPECT_EQ(menu.back().Depth, 501);
}

TEST(AddinIds, CounterStartsAboveEveryIdAndSkipsUsedKeys) {
    TAddinIds ids;
    ids.Reset();
    // With nothing seen the first id is 2. After Saw(40) and Saw(7) the count goes on at 41, and
    // ids reported as used (41, 42) are skipped, giving 43.
    EXPECT_EQ(ids.Next(0, [](int) { return false; }), 2);
    ids.Reset();
    ids.Saw(40);
    ids.Saw(7);
    EXPECT_EQ(ids.Next(7, [](int id) { return id == 41 || id == 42; }), 43);
    ids.Saw(65534);
    EXPECT_EQ(ids.Next(0, [](int) { return false; }), 65535);
}

// Once 65535 is seen, Next takes the lowest free id above the parent, or 0 when none exists. For
// example, with used {1, 2, 65535} and parent 0, the ids 1 and 2 are taken and 3 is returned.
TEST(AddinIds, PastTheTopTheLowestFreeIdAboveTheParentIsTaken) {
    struct Case {
        std::vector<int> used;
        int parent, want;
    } cases[] = {
        {{2, 65535}, 0, 1},        // one record at the top blocks nothing
        {{1, 2, 65535}, 0, 3},     //
        {{1, 2, 65535}, 2, 3},     //
        {{1, 2, 3, 65535}, 2, 4},  //
        {{10, 65535}, 10, 11},     // a child's id stays above its parent's
        {{65535}, 65535, 0},       // nothing above the top
        {{1, 65535}, 65534, 0},    // 65535 is taken; 2.. are free, but not above the parent
    };
    for (const Case& c : cases) {
        TAddinIds ids;
        ids.Reset();
        for (int id : c.used)
            ids.Saw(id);
        auto used = [&](int id) { return std::find(c.used.begin(), c.used.end(), id) != c.used.end(); };
        EXPECT_EQ(ids.Next(c.parent, used), c.want) << "parent " << c.parent;
    }
    // Every id taken: none for anyone.
    TAddinIds ids;
    ids.Saw(65535);
    // The callback reports every id as used, so no id can be handed out and 0 comes back.
    EXPECT_EQ(ids.Next(0, [](int) { return true; }), 0);
}

}  // namespace
