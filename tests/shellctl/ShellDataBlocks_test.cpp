/*
 * Tests the builders and readers of two shell data blocks. One is an array of item id lists: a
 * count, one offset per list with the parent first, then the lists. The other is a file drop
 * block: a 20-byte header, then NUL-ended names closed by an empty one. Each reader gets
 * well-formed blocks and then blocks spoiled one field at a time, and must refuse every one that
 * points or runs outside its bytes.
 */
#include "shellctl/ShellDataBlocks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "shellctl/IdListBytes.h"

namespace {
// Builds an item id list of one record: a two-byte size that counts itself (payload + 2), the
// payload, then a two-byte zero terminator, so Rec({7}) is {3, 0, 7, 0, 0}.
std::vector<uint8_t> Rec(std::initializer_list<uint8_t> payload) {
    std::vector<uint8_t> v{uint8_t(payload.size() + 2), 0};
    v.insert(v.end(), payload);
    v.push_back(0);
    v.push_back(0);
    return v;
}
void PutDWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    WriteDWordLE(b.data() + at, v);
}
}  // namespace

TEST(IdListArray, BuildsCountOffsetsParentAndItems) {
    auto parent = Rec({1, 2, 3}), a = Rec({7}), b = Rec({8, 9});
    auto block = BuildIdListArray(parent.data(), {a.data(), b.data()});
    // Parent 7 bytes, a 5 and b 6, so the block is 4 + 12 + 18 = 34 bytes, with three offsets for
    // two items.
    ASSERT_EQ(block.size(), 4 + 3 * 4 + parent.size() + a.size() + b.size());
    EXPECT_EQ(ReadDWordLE(block.data()), 2u);
    EXPECT_EQ(ReadDWordLE(block.data() + 4), 16u);  // just past the offset table
    // Offsets count from the block's start, so the first item follows the 7-byte parent at 23.
    EXPECT_EQ(ReadDWordLE(block.data() + 8), 16u + parent.size());

    TIdListArrayView view;
    ASSERT_TRUE(ReadIdListArray(block.data(), block.size(), view));
    ASSERT_EQ(view.Items.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(view.Parent.Data, view.Parent.Data + view.Parent.Size), parent);
    EXPECT_EQ(std::vector<uint8_t>(view.Items[1].Data, view.Items[1].Data + view.Items[1].Size), b);

    // A missing parent is stored as the empty list.
    auto noParent = BuildIdListArray(nullptr, {a.data()});
    ASSERT_TRUE(ReadIdListArray(noParent.data(), noParent.size(), view));
    // Two bytes is the lone terminator of an empty list.
    EXPECT_EQ(view.Parent.Size, 2u);
}

TEST(IdListArray, RefusesForeignBlocksThatPointOutside) {
    auto a = Rec({7});
    auto good = BuildIdListArray(a.data(), {a.data()});  // 4 + 8 + 5 + 5 = 22 bytes
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } cases[] = {
        {"shorter than count and one offset", [](auto& b) { b.erase(b.begin() + 6, b.end()); }},
        {"count whose table runs past the end", [](auto& b) { PutDWord(b, 0, 5); }},
        {"huge count", [](auto& b) { PutDWord(b, 0, 0xFFFFFFFF); }},
        {"offset inside the table", [](auto& b) { PutDWord(b, 4, 4); }},
        {"offset past the end", [](auto& b) { PutDWord(b, 8, uint32_t(b.size())); }},
        {"record running past the end", [](auto& b) { b[b.size() - 5] = 40; }},
        {"last list without terminator", [](auto& b) { b.pop_back(); }},
    };
    // Each case spoils its own copy of the 22-byte block. Six bytes cannot hold a count and an
    // offset. Count 5 needs a 28-byte table. For 0xFFFFFFFF, count + 1 wraps to zero in 32 bits.
    // Offset 4 lands in the table, and offset 22 is the end. The last record, at byte 17, claims
    // 40 bytes. In the last case one terminator byte is gone.
    for (const auto& c : cases) {
        auto b = good;
        c.spoil(b);
        // A fresh copy, so spare capacity left by erase and pop_back does not hide a read past the
        // end from memory checkers.
        std::vector<uint8_t> exact(b);
        TIdListArrayView view;
        EXPECT_FALSE(ReadIdListArray(exact.data(), exact.size(), view)) << c.what;
    }
    TIdListArrayView view;
    EXPECT_TRUE(ReadIdListArray(good.data(), good.size(), view));
    // A null block of zero bytes is refused too.
    EXPECT_FALSE(ReadIdListArray(nullptr, 0, view));
}

TEST(FileDrop, AnsiNamesSizedFromTheirLengths) {
    std::string longName(400, 'x');  // longer than a MAX_PATH slot
    auto block = BuildFileDrop({"C:\\a.txt", longName});
    // The 20-byte header, "C:\a.txt" with its NUL in 9, the 400-character name in 401, and one
    // more NUL closing the list; no name is padded to MAX_PATH.
    EXPECT_EQ(block.size(), 20 + 9 + 401 + 1u);
    // The first field is the offset of the names, right after the header; the field at byte 16 is
    // the wide flag.
    EXPECT_EQ(ReadDWordLE(block.data()), 20u);
    EXPECT_EQ(ReadDWordLE(block.data() + 16), 0u);  // ANSI
    // The last name's NUL, then the empty name that closes the list.
    EXPECT_EQ(block[block.size() - 1], 0);
    EXPECT_EQ(block[block.size() - 2], 0);
    TFileDropView view;
    ASSERT_TRUE(ReadFileDrop(block.data(), block.size(), view));
    EXPECT_FALSE(view.Wide);
    EXPECT_EQ(view.Names, (std::vector<std::string>{"C:\\a.txt", longName}));
}

TEST(FileDrop, ReadsWideNamesAndRefusesBrokenBlocks) {
    // A header built by hand: names at offset 20 and wide flag 1 at byte 16.
    std::vector<uint8_t> wide(20, 0);
    PutDWord(wide, 0, 20);
    PutDWord(wide, 16, 1);
    // A name above U+FFFF comes as a surrogate pair and reads as one 4-byte character.
    for (char16_t c : std::u16string(u"C:\\\u00e9\0D\0\U0001F600x\0\0", 12)) {
        // Each UTF-16 unit goes in low byte first; the explicit length 12 keeps the string going
        // past its embedded NULs.
        wide.push_back(uint8_t(c));
        wide.push_back(uint8_t(c >> 8));
    }
    TFileDropView view;
    ASSERT_TRUE(ReadFileDrop(wide.data(), wide.size(), view));
    EXPECT_TRUE(view.Wide);
    // Wide names come back as UTF-8: é as C3 A9, and the surrogate pair as F0 9F 98 80.
    EXPECT_EQ(view.Names, (std::vector<std::string>{"C:\\\xC3\xA9", "D", "\xF0\x9F\x98\x80x"}));

    // 24 bytes: the header, "ab" with its NUL, and the closing NUL.
    auto good = BuildFileDrop({"ab"});
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } cases[] = {
        {"shorter than the header", [](auto& b) { b.erase(b.begin() + 19, b.end()); }},
        {"names inside the header", [](auto& b) { PutDWord(b, 0, 8); }},
        {"names past the end", [](auto& b) { PutDWord(b, 0, uint32_t(b.size())); }},
        {"no closing empty name", [](auto& b) { b.pop_back(); }},
        {"name without its NUL", [](auto& b) { b.erase(b.end() - 2, b.end()); }},
        {"wide name cut in half",
         [](auto& b) {
             PutDWord(b, 16, 1);
             b.pop_back();
         }},
    };
    // In order: 19 bytes miss the header, and offset 8 is inside the header. Offset 24 is the end.
    // Then the closing NUL is gone, and then both NULs are. Last, the wide flag over 3 name bytes
    // leaves half a UTF-16 unit.
    for (const auto& c : cases) {
        auto b = good;
        c.spoil(b);
        std::vector<uint8_t> exact(b);
        EXPECT_FALSE(ReadFileDrop(exact.data(), exact.size(), view)) << c.what;
    }
}
