// Corrupt and hostile files: each is refused (or its item is) with the fixed text,
// never a crash, a hang or a change to the file.
#include "DavTestUtil.h"

using namespace davtest;

namespace {

// The fixture adds nothing of its own; it gives these tests their own name on top of
// DavFolderTest.
class DavCorruptTest : public DavFolderTest {};

// Each int becomes one char, so a value such as 0x80 or 0xFF ends up as a single raw byte in the
// string.
std::string Block(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// The block is prefixed with the first two bytes of Le32 of its size, a 16-bit length field. This
// is the framing the compressed-item cases below use and then break.
std::string Framed(const std::string& block) {
    return Le32(block.size()).substr(0, 2) + block;
}

}  // namespace

TEST_F(DavCorruptTest, FilesThatFailToOpen) {
    // The explicit length keeps the trailing NUL, which the constructor that takes only a C string
    // would stop at.
    const std::string tag("QIX\0", 4);
    // A one-entry index that is valid on its own, so each case that uses it fails only on the part
    // it damages.
    const std::string okIndex = IndexSection({{"a", 0, 2, 0}});
    const std::string dav("DAV\0", 4);
    struct Case {
        const char* what;
        std::string image;
    };
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"wrong magic", std::string("DAW\0", 4) + Le32(0) + tag + Le32(5) + std::string(5, '\0')},
        {"magic without NUL", "DAVX" + Le32(0) + tag + Le32(5) + std::string(5, '\0')},
        {"cut after the magic", dav + "\x01"},
        {"data length past the end", dav + Le32(1000) + "ab" + tag + Le32(okIndex.size()) + okIndex},
        {"negative data length", dav + Le32(-5) + tag + Le32(okIndex.size()) + okIndex},
        {"index tag missing", dav + Le32(2) + "ab" + "QIY" + std::string(1, '\0') + Le32(okIndex.size()) + okIndex},
        {"index length past the end", dav + Le32(2) + "ab" + tag + Le32(okIndex.size() + 9) + okIndex},
        {"password tag cut short", dav + std::string("QPW\0", 4) + "0123456789"},
        {"count above what the index holds",
         DavImage("ab", Le32(100000) + "a" + std::string(1, '\0') + Le32(0) + Le32(2) + Le32(0))},
        {"negative count", DavImage("ab", Le32(-1) + std::string(13, '\0'))},
        {"empty index section", DavImage("ab", "")},
        {"entry cut short", DavImage("ab", Le32(1) + "a" + std::string(1, '\0') + Le32(0) + Le32(2) + "\x00\x00")},
        {"key without NUL", DavImage("ab", Le32(1) + std::string(20, 'k'))},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own file name, so one case's file cannot affect the next.
        const std::string name = Path("bad" + std::to_string(n++) + ".DAV");
        WriteBytes(name, c.image);
        TDavStore s;
        try {
            // Opening must throw, so reaching the next line means a bad image was accepted.
            s.SetFileName(name);
            ADD_FAILURE() << c.what << ": opened";
        } catch (const EDavError& e) {
            // The message holds the full path that was passed in.
            EXPECT_EQ(e.Message, "The file " + name + " is not a valid DAV file") << c.what;
        }
        // After a refused open, the store must be closed and empty, the file unchanged byte for
        // byte, and no work file left behind.
        EXPECT_EQ(s.FileName(), "") << c.what;
        EXPECT_EQ(s.Count(), 0) << c.what;
        EXPECT_EQ(ReadBytes(name), c.image) << c.what;
        EXPECT_EQ(TempFiles(), 0) << c.what;
    }
}

// An entry that points outside the data section, and bytes after the index, cost
// only that item: the file opens, the good items read, the bad one is refused when
// fetched, and closing writes every entry back as it was.
TEST_F(DavCorruptTest, DamagedEntriesFailOnFetchOnly) {
    // Only "good" (offset 0, size 2) lies within the four data bytes. The others start or end past
    // them, are negative, or sit at 0x7FFFFFFF, where offset plus size overflows 32 bits.
    // "compressed past" carries a 2 in the last field.
    const std::vector<TEntry> entries = {
        // in the file's (descending) order
        {"past", 3, 5, 0},     {"overflow", 0x7FFFFFFF, 0x7FFFFFFF, 0},
        {"negsize", 0, -1, 0}, {"neg", -1, 1, 0},
        {"good", 0, 2, 0},     {"compressed past", 2, 9, 2},
    };
    // clean is the same image without the trailing junk, and it is what closing must write back.
    const std::string clean = DavImage("abcd", IndexSection(entries, 0));
    const std::string name = Path("damaged.DAV");
    WriteBytes(name, clean + "junk after the index");
    {
        TDavStore s;
        s.SetFileName(name);
        ASSERT_TRUE(s.Ready());
        EXPECT_EQ(s.Count(), 6);
        TMemoryStream m;
        // Every entry, damaged or not, must still be found by its key.
        for (const auto& e : entries) {
            ASSERT_TRUE(s.LocateKey(e.key)) << e.key;
            // The stream is cleared before each fetch, so the good fetch is checked only against
            // its own two bytes.
            m.Clear();
            if (e.key == "good") {
                s.FetchCurrent(m);
                EXPECT_EQ(Get(m), "ab");
                continue;
            }
            try {
                s.FetchCurrent(m);
                ADD_FAILURE() << e.key << ": fetched";
            } catch (const EDavIndexError& x) {
                EXPECT_EQ(x.Message, "The file " + name + " is not a valid DAV file") << e.key;
            }
        }
    }
    // Closing kept all six entries as they were and dropped the bytes after the index.
    EXPECT_EQ(ReadBytes(name), clean);
    // Packing keeps them too: the good bytes move, the damaged entries stay refused.
    {
        TDavStore s;
        s.SetFileName(name);
        // Packing rewrites the data section with only the bytes the good entry reaches.
        s.PackData();
        ASSERT_EQ(s.Count(), 6);
        TMemoryStream m;
        ASSERT_TRUE(s.LocateKey("good"));
        s.FetchCurrent(m);
        EXPECT_EQ(Get(m), "ab");
        ASSERT_TRUE(s.LocateKey("past"));
        EXPECT_THROW(s.FetchCurrent(m), EDavIndexError);
    }
    const TParsed packed = Parse(ReadBytes(name));
    // Only "ab" is left in the data section after packing.
    EXPECT_EQ(packed.data, "ab");
    ASSERT_EQ(packed.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(packed.entries[i].key, entries[i].key);
        // After packing, good's offset is 0 and every damaged entry has offset -1; each size stays
        // what the file gave.
        EXPECT_EQ(packed.entries[i].offset, entries[i].key == "good" ? 0 : -1) << entries[i].key;
        EXPECT_EQ(packed.entries[i].size, entries[i].size) << entries[i].key;
    }
}

// Keys that compare equal (here equal but for case) all stay in the index: the
// lookup finds the first of them, navigation reaches each one with its own bytes,
// and closing writes them back in the file's order.
TEST_F(DavCorruptTest, EqualKeysStayReachableAndAreWrittenBack) {
    // Keys are case variants of each other. The data is "bayPQ": b points at 'b', a at 'a', A at
    // 'y', x at 'P' and X at 'Q'.
    const std::vector<TEntry> entries = {
        {"x", 3, 1, 1}, {"X", 4, 1, 1},  // admin
        {"b", 0, 1, 0}, {"a", 1, 1, 0}, {"A", 2, 1, 0},
    };
    const std::string image = DavImage("bayPQ", IndexSection(entries, 0));
    const std::string name = Path("equal.DAV");
    WriteBytes(name, image);
    {
        TDavStore s;
        s.SetFileName(name);
        ASSERT_TRUE(s.Ready());
        // Only the three ordinary keys are counted; x and X are admin entries.
        ASSERT_EQ(s.Count(), 3);
        TStringList keys;
        s.ListKeys(keys);
        EXPECT_EQ(keys.Text(), TStringList().Text() + "A\r\na\r\nb\r\n");
        ASSERT_TRUE(s.LocateKey("a"));
        // Looking up "a" lands on index 0, which holds A. Case is ignored in the lookup, and it
        // returns the first of the equal keys.
        EXPECT_EQ(s.CurrentIndex(), 0);
        TMemoryStream m;
        // Twice each, so that the second fetch of each comes from the cache.
        for (int round = 0; round < 2; ++round) {
            // Index 0 is A (offset 2, 'y'), 1 is a (offset 1, 'a') and 2 is b (offset 0, 'b').
            // Each entry must give its own byte, not the byte of an equal neighbour.
            for (const auto& [i, bytes] : std::vector<std::pair<int, std::string>>{{0, "y"}, {1, "a"}, {2, "b"}}) {
                s.GoToIndex(i);
                m.Clear();
                s.FetchCurrent(m);
                EXPECT_EQ(Get(m), bytes) << i;
            }
        }
        ASSERT_TRUE(s.AdminKeyExists("X"));
        m.Clear();
        s.FetchCurrentAdmin(m);
        // Looking up "X" gives x's entry, at offset 3, 'P', even though X's own byte, at offset 4,
        // is 'Q'.
        EXPECT_EQ(Get(m), "Q");  // the first of the equal admin keys in list order
        TMemoryStream dup;
        Set(dup, "new");
        // "A" is already a key, so storing it again is refused; duplicates only come in from the
        // file.
        EXPECT_THROW(s.StoreItem(dup, "A"), EDavIndexError);
    }
    // Nothing was changed, so closing leaves the file identical to the image.
    EXPECT_EQ(ReadBytes(name), image);
}

TEST_F(DavCorruptTest, KeysOutOfOrderAreSorted) {
    // The index lists c before b; opening must sort them.
    WriteBytes(Path("order.DAV"), DavImage("abc", IndexSection({{"a", 0, 1, 0}, {"c", 2, 1, 0}, {"b", 1, 1, 0}})));
    TDavStore s;
    s.SetFileName(Path("order.DAV"));
    TStringList keys;
    s.ListKeys(keys);
    ASSERT_EQ(keys.Count(), 3);
    EXPECT_EQ(keys.Text(), TStringList().Text() + "a\r\nb\r\nc\r\n");
    ASSERT_TRUE(s.LocateKey("b"));
    TMemoryStream m;
    s.FetchCurrent(m);
    // The located "b" entry points at offset 1 of "abc".
    EXPECT_EQ(Get(m), "b");
}

TEST_F(DavCorruptTest, CorruptCompressedItemsFailOnFetchOnly) {
    // Five bytes: the two length bytes, then the three-byte block that the final check expects to
    // read back as "ok".
    const std::string good = Framed(Block({0x80, 'o', 'k'}));
    struct Case {
        const char* what;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"half a length field", std::string(1, '\x03')},
        {"block longer than the item", Le32(50).substr(0, 2) + Block({0x80, 'x'})},
        {"block longer than a stored block can be", Le32(40000).substr(0, 2) + std::string(40000, 'x')},
        {"unknown tag", Framed(Block({0x41, 'x', 'y'}))},
        {"copy before the output start", Framed(Block({0x40, 0x80, 0x00, 0x00, 0x10}))},
        {"output past one block",
         Framed(Block({0x40, 0xFF, 0xFF, 0, 15, 255, 'a', 0, 15, 255, 'a', 0, 15, 255, 'a', 0, 15, 255, 'a', 0,
                       15,   255,  'a',  0, 15, 255, 'a', 0, 15, 255, 'a', 0, 15, 255, 'a', 0, 15, 255, 'a'}))},
        {"truncated run item", Framed(Block({0x40, 0x80, 0x00, 0x00, 0x00}))},
    };
    // All items are laid end to end in one data section, and each entry's offset is the data
    // length before its bytes are added. good takes 5 bytes, so bad0 starts at 5.
    std::string data = good;
    std::vector<TEntry> entries;
    // Every item here carries 2 in the last field, as "compressed past" does above.
    entries.push_back({"good", 0, static_cast<int64_t>(good.size()), 2});
    for (size_t i = 0; i < cases.size(); ++i) {
        entries.push_back({"bad" + std::to_string(i), static_cast<int64_t>(data.size()),
                           static_cast<int64_t>(cases[i].stored.size()), 2});
        data += cases[i].stored;
    }
    WriteBytes(Path("items.DAV"), DavImage(data, IndexSection(entries)));
    TDavStore s;
    s.SetFileName(Path("items.DAV"));
    TMemoryStream m;
    // Each bad item fails only when fetched, with the same file-level message.
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(s.LocateKey("bad" + std::to_string(i)));
        try {
            s.FetchCurrent(m);
            ADD_FAILURE() << cases[i].what << ": fetched";
        } catch (const EDavIndexError& e) {
            EXPECT_EQ(e.Message, "The file " + Path("items.DAV") + " is not a valid DAV file") << cases[i].what;
        }
    }
    // After all those failures, the good item still reads back correctly.
    ASSERT_TRUE(s.LocateKey("good"));
    m.Clear();
    s.FetchCurrent(m);
    EXPECT_EQ(Get(m), "ok");
}
