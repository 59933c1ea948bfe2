// Corrupt and hostile files: each is refused (or its item is) with the fixed text,
// never a crash, a hang or a change to the file.
#include "DavTestUtil.h"

using namespace davtest;

namespace {

class DavCorruptTest : public DavFolderTest {};

std::string Block(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

std::string Framed(const std::string& block) { return Le32(block.size()).substr(0, 2) + block; }

}  // namespace

TEST_F(DavCorruptTest, FilesThatFailToOpen) {
    const std::string tag("QIX\0", 4);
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
        {"trailing bytes", DavImage("ab", okIndex) + "junk"},
        {"password tag cut short", dav + std::string("QPW\0", 4) + "0123456789"},
        {"count above what the index holds", DavImage("ab", Le32(100000) + "a" + std::string(1, '\0') + Le32(0) + Le32(2) + Le32(0))},
        {"negative count", DavImage("ab", Le32(-1) + std::string(13, '\0'))},
        {"empty index section", DavImage("ab", "")},
        {"entry cut short", DavImage("ab", Le32(1) + "a" + std::string(1, '\0') + Le32(0) + Le32(2) + "\x00\x00")},
        {"key without NUL", DavImage("ab", Le32(1) + std::string(20, 'k'))},
        {"item past the data section", DavImage("ab", IndexSection({{"a", 1, 2, 0}}))},
        {"negative offset", DavImage("ab", IndexSection({{"a", -1, 1, 0}}))},
        {"negative size", DavImage("ab", IndexSection({{"a", 0, -1, 0}}))},
        {"offset plus size overflows 32 bits", DavImage("ab", IndexSection({{"a", 0x7FFFFFFF, 0x7FFFFFFF, 0}}))},
        {"duplicate keys", DavImage("ab", IndexSection({{"b", 0, 1, 0}, {"a", 1, 1, 0}, {"A", 0, 1, 0}}))},
        {"duplicate admin keys", DavImage("ab", IndexSection({{"x", 0, 1, 1}, {"X", 1, 1, 1}}))},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = Path("bad" + std::to_string(n++) + ".DAV");
        WriteBytes(name, c.image);
        TDavStore s;
        try {
            s.SetFileName(name);
            ADD_FAILURE() << c.what << ": opened";
        } catch (const EDavError& e) {
            EXPECT_EQ(e.Message, "The file " + name + " is not a valid DAV file") << c.what;
        }
        EXPECT_EQ(s.FileName(), "") << c.what;
        EXPECT_EQ(s.Count(), 0) << c.what;
        EXPECT_EQ(ReadBytes(name), c.image) << c.what;
        EXPECT_EQ(TempFiles(), 0) << c.what;
    }
}

TEST_F(DavCorruptTest, KeysOutOfOrderAreSorted) {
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
    EXPECT_EQ(Get(m), "b");
}

TEST_F(DavCorruptTest, CorruptCompressedItemsFailOnFetchOnly) {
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
        {"output past one block", Framed(Block({0x40, 0xFF, 0xFF, 0, 15, 255, 'a', 0, 15, 255, 'a', 0, 15, 255, 'a',
                                                0, 15, 255, 'a', 0, 15, 255, 'a', 0, 15, 255, 'a', 0, 15, 255, 'a',
                                                0, 15, 255, 'a', 0, 15, 255, 'a'}))},
        {"truncated run item", Framed(Block({0x40, 0x80, 0x00, 0x00, 0x00}))},
    };
    std::string data = good;
    std::vector<TEntry> entries;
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
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(s.LocateKey("bad" + std::to_string(i)));
        try {
            s.FetchCurrent(m);
            ADD_FAILURE() << cases[i].what << ": fetched";
        } catch (const EDavIndexError& e) {
            EXPECT_EQ(e.Message, "The file " + Path("items.DAV") + " is not a valid DAV file") << cases[i].what;
        }
    }
    ASSERT_TRUE(s.LocateKey("good"));
    m.Clear();
    s.FetchCurrent(m);
    EXPECT_EQ(Get(m), "ok");
}
