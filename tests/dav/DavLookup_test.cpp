// Exact look-up by hash beside the sorted key list: the table itself, and the
// store's LocateKey against a binary search of the same keys under the same
// collation, through adds, deletes, packs, reloads, navigation and equal keys.
#include <map>
#include <random>
#include <set>

#include "DavTestUtil.h"
#include "dav/DavKeyTable.h"

using namespace davtest;

TEST(DavKeyTable, InsertEraseFindAgainstAModel) {
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i)
        keys.push_back("key" + std::to_string(i % 1000));  // each bytes thrice, as distinct items
    TDavKeyTable table([](const void* p) { return std::string_view(*static_cast<const std::string*>(p)); });
    std::multiset<const std::string*> model;
    std::mt19937 rng(7);
    for (int step = 0; step < 40000; ++step) {
        const std::string* item = &keys[rng() % keys.size()];
        if (model.count(item)) {
            table.Erase(item);
            model.erase(item);
        } else {
            table.Insert(item);
            model.insert(item);
        }
        if (step % 1000 == 0 || step > 39900) {
            ASSERT_EQ(table.Count(), static_cast<int>(model.size()));
            for (int k = 0; k < 1000; k += 37) {
                const std::string key = "key" + std::to_string(k);
                const void* found = table.Find(key);
                bool present = false;
                for (const std::string* p : model)
                    present = present || *p == key;
                ASSERT_EQ(found != nullptr, present) << key << " step " << step;
                if (found) {
                    ASSERT_EQ(*static_cast<const std::string*>(found), key);
                    ASSERT_TRUE(model.count(static_cast<const std::string*>(found)));
                }
            }
        }
    }
    table.Erase(&keys[0]);  // absent: nothing happens
    // Two keys of one 32-bit hash (about one such pair in 100 000 keys): each is found
    // only as itself.
    const std::string one = "key31457", other = "key144856";
    ASSERT_EQ(TDavKeyTable::Hash(one), TDavKeyTable::Hash(other));
    table.Insert(&one);
    EXPECT_EQ(table.Find(one), &one);
    EXPECT_EQ(table.Find(other), nullptr);
    table.Insert(&other);
    table.Erase(&one);
    EXPECT_EQ(table.Find(other), &other);
    EXPECT_EQ(table.Find(one), nullptr);
    table.Clear();
    EXPECT_EQ(table.Find("key1"), nullptr);
}

namespace {

class DavLookupTest : public DavFolderTest {
protected:
    // A key from few letters, so that many keys compare equal but for case, for
    // accents or for characters the collation ignores (soft hyphen, controls).
    std::string RandomKey(std::mt19937& rng) {
        static const char* const kParts[] = {"a", "A", "b", "B", "\xE9", "\xC9", "e", "-", "\xAD", "\x01", "'", "1"};
        std::string k;
        const int n = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < n; ++i)
            k += kParts[rng() % 12];
        return k;
    }
    // The store's answer to LocateKey beside the binary search of a mirror list.
    void ExpectSameLookup(TDavStore& s, const TDavStringList& mirror, const std::map<std::string, std::string>& bytes,
                          const std::string& key) {
        int at = -1;
        const bool found = mirror.Find(key, at);
        ASSERT_EQ(s.LocateKey(key), found) << "key " << key;
        if (!found) return;
        EXPECT_EQ(s.CurrentKey(), mirror.Key(at)) << "key " << key;
        TMemoryStream m;
        s.FetchCurrent(m);
        EXPECT_EQ(Get(m), bytes.at(std::string(mirror.Key(at)))) << "key " << key;
        EXPECT_EQ(s.CurrentIndex(), at) << "key " << key;
    }
};

}  // namespace

TEST_F(DavLookupTest, HashLookupFindsWhatTheCollationFinds) {
    for (const bool caseSensitive : {false, true}) {
        const std::string name = Path(caseSensitive ? "cs.DAV" : "ci.DAV");
        std::mt19937 rng(caseSensitive ? 11 : 12);
        TDavStringList mirror;
        mirror.SetSorted(true);
        mirror.SetCaseModeOnly(caseSensitive);
        std::map<std::string, std::string> bytes;
        auto s = std::make_unique<TDavStore>();
        s->SetCacheSize(64);  // a few items only: fetches also read the file
        s->SetFileName(name);
        if (caseSensitive) {
            s->SetFileName("");
            WriteBytes(name, DavImage(std::string(1, '\1'), IndexSection({{"DAVCaseSensitive", 0, 1, 1}})));
            s->SetFileName(name);
            ASSERT_TRUE(s->CaseSensitive());
        }
        for (int step = 0; step < 3000; ++step) {
            const std::string key = RandomKey(rng);
            const int op = step % 500 == 499 ? -1 : static_cast<int>(rng() % 10);
            if (op < 0) {
                if (rng() % 2) s->PackData();
                s->SetFileName("");  // close and reopen: the table is built again from the file
                s = std::make_unique<TDavStore>();
                s->SetCacheSize(64);
                s->SetFileName(name);
                ASSERT_EQ(s->Count(), mirror.Count());
            } else if (op < 4) {
                int at;
                TMemoryStream m;
                const std::string value = "v" + std::to_string(step);
                Set(m, value);
                if (mirror.Find(key, at)) {
                    EXPECT_THROW(s->StoreItem(m, key), EDavIndexError);
                } else {
                    s->StoreItem(m, key);
                    mirror.Add(key, nullptr);
                    bytes[key] = value;
                    ASSERT_EQ(s->CurrentIndex(), at);
                }
            } else if (op < 5) {
                int at;
                if (mirror.Find(key, at)) {
                    ASSERT_TRUE(s->LocateKey(key));
                    s->RemoveCurrent();
                    bytes.erase(std::string(mirror.Key(at)));
                    mirror.Delete(at);
                    ASSERT_EQ(s->CurrentIndex(), at > 0 ? at - 1 : 0);
                }
            } else if (op < 6 && s->Count() > 1) {
                // Navigation from an item found by hash starts from its position.
                int at;
                if (mirror.Find(key, at)) {
                    ASSERT_TRUE(s->LocateKey(key));
                    s->Next();
                    EXPECT_EQ(s->CurrentIndex(), std::min(at + 1, mirror.Count() - 1));
                    EXPECT_EQ(s->Eof(), at + 1 >= mirror.Count());
                    ASSERT_TRUE(s->LocateKey(key));
                    s->Prior();
                    EXPECT_EQ(s->CurrentIndex(), std::max(at - 1, 0));
                }
            } else {
                ExpectSameLookup(*s, mirror, bytes, key);
            }
            ASSERT_EQ(s->Count(), mirror.Count());
        }
        // Every key still present, and each under another spelling that may compare equal.
        for (int i = 0; i < mirror.Count(); ++i) {
            const std::string key(mirror.Key(i));
            ExpectSameLookup(*s, mirror, bytes, key);
            std::string variant = key;
            for (char& c : variant)
                c = AnsiUpperChar(c);
            ExpectSameLookup(*s, mirror, bytes, variant + "\xAD");
        }
    }
}

// Keys that compare equal, loaded from a file: the look-up still finds the first
// of them, even when asked with the bytes of a later one.
TEST_F(DavLookupTest, EqualKeysFromAFileFindTheFirstOfTheirRun) {
    const std::string name = Path("twins.DAV");
    WriteBytes(name, DavImage("bac", IndexSection({{"c", 2, 1, 0}, {"b", 0, 1, 0}, {"B", 1, 1, 0}})));
    TDavStore s;
    s.SetFileName(name);
    ASSERT_EQ(s.Count(), 3);
    for (const char* key : {"b", "B"}) {
        ASSERT_TRUE(s.LocateKey(key)) << key;
        EXPECT_EQ(s.CurrentIndex(), 0) << key;
        EXPECT_EQ(s.CurrentKey(), "B") << key;
        TMemoryStream m;
        s.FetchCurrent(m);
        EXPECT_EQ(Get(m), "a") << key;
    }
    ASSERT_TRUE(s.LocateKey("C"));
    EXPECT_EQ(s.CurrentIndex(), 2);
}

// The number made once per key orders two keys as the collation does wherever the
// numbers differ, in both case modes: short keys over every byte value, and keys
// that share a long start.
TEST(DavKeyPrefix, DifferingNumbersOrderAsTheCollation) {
    std::mt19937 rng(21);
    auto random = [&](int maxLen, bool anyByte) {
        static const char kBiased[] = "aAbB\xE9\xC9\xE6\xC6\xDF-'\x01\xAD 09z\xFF\x8A";
        std::string s("k");
        const int n = static_cast<int>(rng() % (maxLen + 1));
        for (int i = 0; i < n; ++i)
            s += anyByte ? static_cast<char>(rng() % 255 + 1) : kBiased[rng() % (sizeof kBiased - 1)];
        return s.substr(rng() % 2);
    };
    int decided = 0;
    for (int i = 0; i < 200000; ++i) {
        const bool anyByte = i % 2 == 0;
        const std::string a = random(6, anyByte), b = random(6, anyByte);
        const uint64_t pa = DavKeyPrefix(a), pb = DavKeyPrefix(b);
        if (pa == pb) continue;
        ++decided;
        const int want = pa < pb ? -1 : 1;
        for (const bool cs : {false, true}) {
            const int c = DavCompareKeys(a, b, cs);
            ASSERT_EQ(c < 0 ? -1 : c > 0 ? 1 : 0, want) << "'" << a << "' '" << b << "' cs " << cs;
        }
    }
#ifndef _WIN32
    EXPECT_GT(decided, 100000);  // the numbers decide most comparisons here
#endif
}
