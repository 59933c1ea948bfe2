/*
 * Tests byte-level helpers for item-id lists, in which each record starts with a two-byte
 * little-endian count that includes those two bytes, and a zero count ends the list. The tests
 * measure a list's size and record count and check that malformed lists are refused without
 * reading past their buffer. They also cover copying one record or all but the last few records,
 * joining two lists, and ordering lists by their bytes. List builds the inputs and fills each
 * record's payload with a byte derived from its index, so copied records can be recognized.
 */
#include "shellctl/IdListBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// A list of records with the given counts (each record's payload is its index
// repeated), terminated.
std::vector<uint8_t> List(std::vector<unsigned> cbs) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < cbs.size(); ++i) {
        // Low byte first, so a count of 300 is written as 0x2C, 0x01.
        v.push_back(uint8_t(cbs[i]));
        v.push_back(uint8_t(cbs[i] >> 8));
        // The count covers its own two bytes, so a record of count 2 has no payload.
        for (unsigned k = 2; k < cbs[i]; ++k)
            v.push_back(uint8_t(0xA0 + i));
    }
    v.push_back(0);
    v.push_back(0);
    return v;
}
}  // namespace

TEST(IdListBytes, MeasuresWellFormedLists) {
    struct Case {
        std::vector<unsigned> cbs;
        size_t size;
        int count;
    } cases[] = {{{}, 2, 0}, {{20, 14}, 36, 2}, {{2}, 4, 1}, {{3, 300, 5}, 310, 3}};
    for (const auto& c : cases) {
        auto l = List(c.cbs);
        TIdListShape s;
        ASSERT_TRUE(MeasureIdList(l.data(), l.size(), s));
        EXPECT_EQ(s.Size, c.size);
        EXPECT_EQ(s.Count, c.count);
        EXPECT_EQ(IdListSize(l.data()), c.size);
    }
    // A null list measures as 0 bytes and 0 records.
    EXPECT_EQ(IdListSize(nullptr), 0u);
    EXPECT_EQ(IdListCount(nullptr), 0);
}

TEST(IdListBytes, RefusesMalformedListsWithinTheirBytes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty block", {}},
        {"half a terminator", {0}},
        {"record shorter than its count", {1, 0, 0, 0}},
        {"record past the end", {10, 0, 1, 2, 0, 0}},
        {"no terminator after a record", {4, 0, 9, 9}},
        {"terminator cut after a record", {4, 0, 9, 9, 0}},
    };
    for (const auto& c : cases) {
        TIdListShape s;
        // Copied into a block of exactly its size, so ASan sees any read past it.
        std::vector<uint8_t> exact(c.bytes);
        // Every case ends before a full terminator or has a count that is under 2 or runs past the
        // block, and each must be reported as malformed.
        EXPECT_FALSE(MeasureIdList(exact.data(), exact.size(), s)) << c.what;
        std::vector<uint8_t> out;
        EXPECT_FALSE(IdListItemBytes(exact.data(), exact.size(), 0, out)) << c.what;
        EXPECT_FALSE(IdListHeadBytes(exact.data(), exact.size(), 0, out)) << c.what;
        // Joining a malformed list with nothing yields only a two-byte terminator.
        EXPECT_EQ(IdListConcatBytes(exact.data(), exact.size(), nullptr, 0), std::vector<uint8_t>(2, 0)) << c.what;
    }
}

TEST(IdListBytes, ItemAndHeadStayInsideTheList) {
    auto l = List({6, 4, 8});
    std::vector<uint8_t> out;
    ASSERT_TRUE(IdListItemBytes(l.data(), l.size(), 1, out));
    // Item 1 comes back as a one-record list: the record's 4 bytes followed by a new terminator.
    EXPECT_EQ(out, (std::vector<uint8_t>{4, 0, 0xA1, 0xA1, 0, 0}));
    // Out of range on either side, also for the empty list beyond index 0.
    EXPECT_FALSE(IdListItemBytes(l.data(), l.size(), 3, out));
    EXPECT_FALSE(IdListItemBytes(l.data(), l.size(), -1, out));
    auto empty = List({});
    // Index 0 of the empty list gives the empty list itself; index 1 is out of range.
    ASSERT_TRUE(IdListItemBytes(empty.data(), empty.size(), 0, out));
    EXPECT_EQ(out, empty);
    EXPECT_FALSE(IdListItemBytes(empty.data(), empty.size(), 1, out));

    struct Case {
        int drop;
        bool ok;
        std::vector<unsigned> head;
    } heads[] = {{0, true, {6, 4, 8}}, {1, true, {6, 4}}, {3, true, {}}, {4, false, {}}, {-1, false, {}}};
    for (const auto& h : heads) {
        EXPECT_EQ(IdListHeadBytes(l.data(), l.size(), h.drop, out), h.ok) << h.drop;
        if (h.ok) {
            // The payload bytes of each kept record are the original's.
            auto want = std::vector<uint8_t>(l.begin(), l.begin() + (IdListSize(List(h.head).data()) - 2));
            want.push_back(0);
            want.push_back(0);
            EXPECT_EQ(out, want) << h.drop;
        }
    }
}

TEST(IdListBytes, ConcatAndByteOrder) {
    auto a = List({6}), b = List({4, 5}), e = List({});
    auto ab = IdListConcatBytes(a.data(), a.size(), b.data(), b.size());
    // a's terminator is dropped, so the size is 6 + 4 + 5 plus one terminator, 17 bytes holding 3
    // records.
    EXPECT_EQ(IdListSize(ab.data(), ab.size()), 6 + 4 + 5 + 2u);
    EXPECT_EQ(IdListCount(ab.data(), ab.size()), 3);
    EXPECT_EQ(IdListConcatBytes(e.data(), e.size(), e.data(), e.size()), e);
    EXPECT_EQ(IdListConcatBytes(nullptr, 0, b.data(), b.size()), b);

    // Bytes decide, then the size: a proper prefix sorts first.
    uint8_t x[] = {4, 0, 1, 0, 0, 0}, y[] = {4, 0, 2, 0, 0, 0};
    // x and y differ first at the third byte (1 against 2), which decides the order.
    EXPECT_LT(CompareIdListBytes(x, 6, y, 6), 0);
    EXPECT_GT(CompareIdListBytes(y, 6, x, 6), 0);
    EXPECT_EQ(CompareIdListBytes(x, 6, x, 6), 0);
    // x's first 4 bytes are a proper prefix of x, so they sort first.
    EXPECT_LT(CompareIdListBytes(x, 4, x, 6), 0);
}
