/*
 * Tests TDavStore against real files, each test working in its own folder and opening stores
 * through the fixture's Open, Store, Fetch and Keys helpers, which turn strings into item streams
 * and back. Most tests change a store, close it, then check the saved bytes with Parse or by
 * reopening, so they cover both the in-memory state and the file format. Tests that watch internal
 * behaviour swap in a counting TDavPlatform, message hook or DavMapLeast value and put the old one
 * back before returning. TempFiles counts the work files the store keeps in DavTempFolder, so a
 * test can check that closing or a failed open leaves none behind.
 */
#include <map>
#include <memory>
#include <random>

#include "DavTestUtil.h"

using namespace davtest;

namespace {

// Fixture whose helpers convert between strings and TMemoryStream so that each test reads as plain
// store calls.
class DavStoreTest : public DavFolderTest {
protected:
    // SetFileName opens an existing file or creates a missing one; a name without an extension
    // gets ".DAV" added, so Open("new") and Open("new.DAV") reach the same file.
    std::unique_ptr<TDavStore> Open(const std::string& name) {
        auto s = std::make_unique<TDavStore>();
        s->SetFileName(Path(name));
        return s;
    }
    void Store(TDavStore& s, const std::string& key, const std::string& bytes) {
        TMemoryStream m;
        Set(m, bytes);
        s.StoreItem(m, key);
    }
    // A missing key records a failure but the fetch still runs, so the result is then whatever
    // item is current.
    std::string Fetch(TDavStore& s, const std::string& key) {
        EXPECT_TRUE(s.LocateKey(key)) << key;
        TMemoryStream m;
        s.FetchCurrent(m);
        return Get(m);
    }
    // ListKeys yields the keys in ascending order and leaves admin items out, so this is the list
    // of ordinary keys only.
    std::vector<std::string> Keys(TDavStore& s) {
        TStringList list;
        s.ListKeys(list);
        std::vector<std::string> v;
        for (int i = 0; i < list.Count(); ++i)
            v.push_back(list.Get(i));
        return v;
    }
};

// The same 21 bytes DavImage("", IndexSection({})) builds: header, a data length of 0, the index
// tag, an index length of 5 (a count of 0 plus one spare byte), and that index.
const std::string kEmptyFile("DAV\0\0\0\0\0QIX\0\x05\0\0\0\0\0\0\0\0", 21);

}  // namespace

TEST_F(DavStoreTest, MissingFileIsCreatedAsTheEmptyImage) {
    auto s = Open("new");
    EXPECT_EQ(s->FileName(), Path("new.DAV"));
    EXPECT_EQ(ReadBytes(Path("new.DAV")), kEmptyFile);
    EXPECT_TRUE(s->Ready());
    EXPECT_EQ(s->Count(), 0);
    EXPECT_FALSE(s->ReadOnly());
    EXPECT_EQ(TempFiles(), 2);  // the data and index work files
    // Closing saves the file and deletes both work files.
    s->SetFileName("");
    EXPECT_EQ(TempFiles(), 0);
    auto again = Open("new.DAV");
    EXPECT_EQ(again->Count(), 0);
}

TEST_F(DavStoreTest, IndexIsWrittenDescendingAndListedAscending) {
    {
        auto s = Open("abc.DAV");
        Store(*s, "B", "bee");
        Store(*s, "A", "a");
        Store(*s, "C", "sea!");
    }
    const TParsed p = Parse(ReadBytes(Path("abc.DAV")));
    ASSERT_EQ(p.entries.size(), 3u);
    EXPECT_EQ(p.entries[0].key, "C");
    EXPECT_EQ(p.entries[1].key, "B");
    EXPECT_EQ(p.entries[2].key, "A");
    EXPECT_EQ(p.data, "beeasea!");  // appended in the order stored
    // Item "A" starts at 3 because "bee" (3 bytes) was stored before it.
    EXPECT_EQ(p.entries[2].offset, 3);
    auto s = Open("abc.DAV");
    EXPECT_EQ(Keys(*s), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(Fetch(*s, "c"), "sea!");  // keys compare case-insensitively
    // CurrentKey gives the key as stored, not the spelling used for the lookup.
    EXPECT_EQ(s->CurrentKey(), "C");
}

TEST_F(DavStoreTest, ItemOperationsKeepCountAndCurrentItem) {
    auto s = Open("items");
    Store(*s, "one", "1");
    Store(*s, "two", "22");
    // The item just stored becomes current; "two" sorts after "one", so it sits at index 1.
    EXPECT_EQ(s->CurrentIndex(), 1);
    TMemoryStream m;
    Set(m, "x");
    try {
        // Refused because "ONE" and "one" compare equal when keys are case-insensitive.
        s->StoreItem(m, "ONE");
        FAIL() << "duplicate stored";
    } catch (const EDavIndexError& e) {
        EXPECT_EQ(e.Message, "Duplicate keys are not allowed");
    }
    EXPECT_EQ(s->Count(), 2);
    // A refused store leaves the count and the current item unchanged.
    EXPECT_EQ(s->CurrentIndex(), 1);
    EXPECT_EQ(s->CurrentKey(), "two");
    // An embedded NUL is refused; in the index section a NUL ends each key.
    EXPECT_THROW(s->StoreItem(m, std::string("a\0b", 3)), EDavIndexError);
    EXPECT_FALSE(s->LocateKey("three"));
    // Deleting down to nothing.
    ASSERT_TRUE(s->LocateKey("two"));
    s->RemoveCurrent();
    // Removing the last item moves the current position back to the one before it.
    EXPECT_EQ(s->CurrentIndex(), 0);
    EXPECT_EQ(s->CurrentKey(), "one");
    s->RemoveCurrent();
    EXPECT_EQ(s->Count(), 0);
    EXPECT_EQ(s->CurrentIndex(), 0);
    EXPECT_EQ(s->CurrentKey(), "");
    // An empty database: the warning when handled, else EDavNoData.
    try {
        s->FetchCurrent(m);
        FAIL() << "fetch on an empty database";
    } catch (const EDavNoData& e) {
        // With no WarnNoData handler, fetching from an empty database throws, and the message
        // names the file.
        EXPECT_EQ(e.Message, "File " + Path("items.DAV") + " is empty");
    }
    int warned = 0;
    // Once WarnNoData is set, the handler runs instead of the throw and the stream keeps its old
    // contents.
    s->WarnNoData = [&](TObject*) { ++warned; };
    Set(m, "untouched");
    s->FetchCurrent(m);
    EXPECT_EQ(warned, 1);
    EXPECT_EQ(Get(m), "untouched");
    Store(*s, "k", "v");
    // With one item, index 3 is out of range.
    EXPECT_THROW(s->GoToIndex(3), EDavOutOfBounds);
    s->SetFileName("");
    // After closing, item operations throw EDavNoFile.
    EXPECT_THROW(s->StoreItem(m, "z"), EDavNoFile);
}

TEST_F(DavStoreTest, CompressedItemsRoundTrip) {
    std::mt19937 rng(3);
    std::string noise(70000, '\0'), text;
    for (auto& c : noise)
        c = static_cast<char>(rng());
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i % 97) + " of the text\n";
    {
        auto s = Open("packed");
        // Compression applies to items stored while it is on; "plain" is stored after it is
        // switched off.
        s->Compression = true;
        Store(*s, "empty", "");
        Store(*s, "one", "1");
        Store(*s, "noise", noise);
        Store(*s, "text", text);
        s->Compression = false;
        Store(*s, "plain", "plain");
        EXPECT_EQ(Fetch(*s, "text"), text);  // from the cache
    }
    const TParsed p = Parse(ReadBytes(Path("packed.DAV")));
    for (const auto& e : p.entries)
        EXPECT_EQ(e.flags, e.key == "plain" ? 0 : 2) << e.key;
    auto s = Open("packed");
    EXPECT_EQ(Fetch(*s, "empty"), "");
    EXPECT_EQ(Fetch(*s, "one"), "1");
    EXPECT_EQ(Fetch(*s, "noise"), noise);
    EXPECT_EQ(Fetch(*s, "text"), text);
    EXPECT_EQ(Fetch(*s, "plain"), "plain");
    // The random noise barely shrinks, so this bound holds only because the repetitive text
    // compresses well.
    EXPECT_LT(p.data.size(), noise.size() + text.size() / 4);
}

// "Key" is fetched once so its bytes are cached; the later "KEY" matches it without regard to
// case, and the fetch must return the new bytes, not the cached ones.
TEST_F(DavStoreTest, AKeyStoredAgainNeverServesItsOldBytes) {
    auto s = Open("again");
    Store(*s, "Key", "old bytes");
    EXPECT_EQ(Fetch(*s, "key"), "old bytes");  // now cached
    s->RemoveCurrent();
    Store(*s, "KEY", "new");
    EXPECT_EQ(Fetch(*s, "key"), "new");
    // Deleting item 0 leaves the current key empty; a fetch still reads item 0.
    Store(*s, "zzz", "last");
    ASSERT_TRUE(s->LocateKey("KEY"));
    s->RemoveCurrent();
    TMemoryStream m;
    s->FetchCurrent(m);
    EXPECT_EQ(Get(m), "last");
}

TEST_F(DavStoreTest, PackKeepsOnlyLiveItemsAdminFirst) {
    const std::string data = "AAAAadminXbbb";
    // Hand-built image: the admin item "Setting" is bytes 4–8 ("admin"), "b" is bytes 10–12, "a"
    // is bytes 0–3; byte 9 belongs to no entry.
    WriteBytes(Path("pack.DAV"), DavImage(data, IndexSection({{"Setting", 4, 5, 1}, {"b", 10, 3, 0}, {"a", 0, 4, 0}})));
    {
        auto s = Open("pack.DAV");
        Store(*s, "c", "cc");
        ASSERT_TRUE(s->LocateKey("b"));
        s->RemoveCurrent();
        s->GoToIndex(1);
        // Packing with index 1 current keeps index 1 current.
        s->PackData();
        EXPECT_EQ(s->CurrentIndex(), 1);
        EXPECT_EQ(Fetch(*s, "a"), "AAAA");
        EXPECT_EQ(Fetch(*s, "c"), "cc");
        // Admin keys are also matched without regard to case.
        ASSERT_TRUE(s->AdminKeyExists("setting"));
        EXPECT_EQ(s->CurrentAdminSize(), 5);
        TMemoryStream m;
        s->FetchCurrentAdmin(m);
        EXPECT_EQ(Get(m), "admin");
    }
    const TParsed p = Parse(ReadBytes(Path("pack.DAV")));
    // The pack dropped the unowned byte and the removed "bbb", then wrote the admin item first at
    // offset 0, then "a" and "c".
    EXPECT_EQ(p.data, "adminAAAAcc");
    ASSERT_EQ(p.entries.size(), 3u);
    EXPECT_EQ(p.entries[0].key, "Setting");
    EXPECT_EQ(p.entries[0].flags, 1);
    EXPECT_EQ(p.entries[0].offset, 0);
}

TEST_F(DavStoreTest, CaseSensitiveAdminItemDecidesKeyComparison) {
    // Keys abc and ABC are two items only when the admin item holds exactly 1.
    auto image = [](const std::string& flag) {
        // The flag bytes come first in the data, so each item's offset is shifted by the flag's
        // length.
        return DavImage(flag + "lowerUPPER",
                        IndexSection({{"DAVCaseSensitive", 0, static_cast<int64_t>(flag.size()), 1},
                                      {"abc", static_cast<int64_t>(flag.size()), 5, 0},
                                      {"ABC", static_cast<int64_t>(flag.size()) + 5, 5, 0}}));
    };
    WriteBytes(Path("cs.DAV"), image(std::string(1, '\x01')));
    {
        auto s = Open("cs.DAV");
        EXPECT_TRUE(s->CaseSensitive());
        EXPECT_TRUE(s->ReadAdminBoolean("DAVCaseSensitive"));
        EXPECT_EQ(s->Count(), 2);
        EXPECT_EQ(Fetch(*s, "abc"), "lower");
        EXPECT_EQ(Fetch(*s, "ABC"), "UPPER");
        EXPECT_FALSE(s->LocateKey("Abc"));
        // Reading a missing admin key throws rather than returning false.
        EXPECT_THROW(s->ReadAdminBoolean("Missing"), EDavBadKey);
        EXPECT_EQ(Keys(*s).size(), 2u);  // admin items are never listed
    }
    // Otherwise the two keys compare equal: both stay, the lookup finds the first.
    for (const std::string& flag : {std::string(1, '\x00'), std::string("\x01\x01", 2)}) {
        WriteBytes(Path("ci.DAV"), image(flag));
        auto s = Open("ci.DAV");
        EXPECT_FALSE(s->CaseSensitive());
        EXPECT_EQ(s->Count(), 2);
        // The lookup stops at index 0, whose bytes are those of the entry named "ABC".
        EXPECT_EQ(Fetch(*s, "abc"), "UPPER");
        EXPECT_EQ(s->CurrentIndex(), 0);
    }
}

TEST_F(DavStoreTest, OtherProgramsChangeIsNotOverwritten) {
    auto s = Open("A.DAV");
    Store(*s, "mine", "1");
    // Another writer replaces the file and moves its date back, so it no longer matches what the
    // store opened.
    WriteBytes(Path("A.DAV"), "someone else");
    FileSetDate(Path("A.DAV"), Now() - 1);
    // Closing leaves the changed file alone and saves the store's contents to "1.A.DAV" instead.
    s->SetFileName("");
    EXPECT_EQ(ReadBytes(Path("A.DAV")), "someone else");
    auto back = Open("1.A.DAV");
    EXPECT_EQ(Fetch(*back, "mine"), "1");
    back->SetFileName("");
    // With BeforeOverWrite saying yes the file is replaced.
    auto t = Open("B.DAV");
    // A handler that sets ok to true lets the close replace the changed file.
    t->BeforeOverWrite = [](TObject*, bool& ok) { ok = true; };
    Store(*t, "k", "v");
    FileSetDate(Path("B.DAV"), Now() - 1);
    t->SetFileName("");
    auto b = Open("B.DAV");
    EXPECT_EQ(b->Count(), 1);
}

TEST_F(DavStoreTest, SaveOnCloseOffAndReadOnlyLeaveTheFile) {
    {
        auto s = Open("keep");
        Store(*s, "k", "v");
    }
    const std::string before = ReadBytes(Path("keep.DAV"));
    {
        auto s = Open("keep");
        // With SaveOnClose off, closing drops the new item and leaves the file byte for byte as
        // before.
        s->SaveOnClose = false;
        Store(*s, "k2", "v2");
    }
    EXPECT_EQ(ReadBytes(Path("keep.DAV")), before);
    // A file with the read-only attribute opens read-only.
    FileSetAttr(Path("keep.DAV"), faReadOnly);
    {
        auto s = Open("keep");
        EXPECT_TRUE(s->ReadOnly());
        TMemoryStream m;
        EXPECT_THROW(s->StoreItem(m, "x"), EDavReadOnly);
        int warned = 0;
        // With WarnReadOnly set, remove and pack each call it once instead of throwing, and
        // nothing changes.
        s->WarnReadOnly = [&](TObject*) { ++warned; };
        s->RemoveCurrent();
        s->PackData();
        EXPECT_EQ(warned, 2);
        EXPECT_EQ(s->Count(), 1);
    }
    FileSetAttr(Path("keep.DAV"), faNormal);
    EXPECT_EQ(ReadBytes(Path("keep.DAV")), before);
}

TEST_F(DavStoreTest, LongKeysAreCutTo255) {
    const std::string longKey(300, 'q');
    // The hand-built index holds a 300-character key.
    WriteBytes(Path("long.DAV"), DavImage("xy", IndexSection({{longKey, 0, 2, 0}})));
    auto s = Open("long.DAV");
    ASSERT_EQ(Keys(*s).size(), 1u);
    EXPECT_EQ(Keys(*s)[0], longKey.substr(0, 255));
    // The lookup key is cut to the same 255 characters, so the full 300-character key still finds
    // the item.
    EXPECT_EQ(Fetch(*s, longKey), "xy");  // the lookup key is cut the same way
    Store(*s, std::string(256, 'r'), "r");
    // A 256-character key is stored cut to 255.
    EXPECT_EQ(s->CurrentKey(), std::string(255, 'r'));
}

TEST_F(DavStoreTest, DataLengthThatReadsLikeAPasswordTag) {
    // At offset 4 a password file has the tag "QPW\0" and a plain file has its data length; the
    // little-endian bytes of this length spell that tag.
    constexpr int64_t kQpw = 0x00575051;
    const std::string big(static_cast<size_t>(kQpw), 'z');
    // A file written elsewhere with exactly that length still opens.
    WriteBytes(Path("qpw.DAV"), DavImage(big, IndexSection({{"big", 0, kQpw, 0}})));
    {
        auto s = Open("qpw.DAV");
        EXPECT_EQ(Fetch(*s, "big").size(), big.size());
    }
    // Our writer adds one dead byte instead of writing that length.
    const std::string f = ReadBytes(Path("qpw.DAV"));
    EXPECT_EQ(ReadLe32(f, 4), kQpw + 1);
    auto s = Open("qpw.DAV");
    // The extra byte belongs to no item, so the fetch returns the same bytes.
    EXPECT_EQ(Fetch(*s, "big"), big);
}

TEST_F(DavStoreTest, NotADavFileLeavesNoFileAndNoWorkFiles) {
    // The header is wrong, so the open must fail before anything is set up.
    WriteBytes(Path("bad.DAV"), std::string("XYZ\0 something", 15));
    TDavStore s;
    try {
        s.SetFileName(Path("bad.DAV"));
        FAIL() << "opened";
    } catch (const EDavFileError& e) {
        EXPECT_EQ(e.Message, "The file " + Path("bad.DAV") + " is not a valid DAV file");
    }
    // A failed open leaves no file name, no ready state and no work files.
    EXPECT_EQ(s.FileName(), "");
    EXPECT_FALSE(s.Ready());
    EXPECT_EQ(TempFiles(), 0);
}

TEST_F(DavStoreTest, ProgressStepsRefuseReentry) {
    auto s = Open("busy");
    for (int i = 0; i < 30; ++i)
        Store(*s, IntToStr(100 + i), "v");
    int pumped = 0, refused = 0, updates = 0;
    // The platform's message hook is saved here and put back after the calls, so later tests use
    // the real one.
    const auto platformHook = DavProcessMessagesHook;
    DavProcessMessagesHook = [&] { ++pumped; };
    // On every progress step, this handler tries to store an item while ListKeys or PackData is
    // still running.
    s->ProgressUpdate = [&](TObject*, TPercentage, TProgressOrigin kind) {
        ++updates;
        try {
            TMemoryStream m;
            s->StoreItem(m, "inside");
        } catch (const EDavError& e) {
            if (e.Message == "The database is busy with another operation") ++refused;
        }
    };
    TStringList keys;
    s->ListKeys(keys);
    s->PackData();
    DavProcessMessagesHook = platformHook;
    EXPECT_EQ(keys.Count(), 30);
    EXPECT_GT(pumped, 0);
    EXPECT_GT(refused, 0);
    // Each attempt from inside was refused, so the key was never added.
    EXPECT_FALSE(s->LocateKey("inside"));
    // The handler is removed so that the next store runs without it.
    s->ProgressUpdate = nullptr;
    Store(*s, "after", "ok");  // usable again afterwards
    // Closing because the store (or its owner) is being destroyed runs no handlers.
    pumped = 0;
    DavProcessMessagesHook = [&] { ++pumped; };
    // Destroying the store closes it without pumping messages.
    s.reset();
    DavProcessMessagesHook = platformHook;
    EXPECT_EQ(pumped, 0);
}

// A compressed item comes back with one read when its stored blocks fit one read
// window, and a large one (blocks across several windows) comes back whole.
TEST_F(DavStoreTest, CompressedItemsAreReadInOneCallPerWindow) {
    struct TCountingPlatform : TDavPlatform {
        int reads = 0;
        // Counts each ReadAt call and then does the normal read.
        int ReadAt(THandle h, int64_t offset, void* buffer, int count) override {
            ++reads;
            return TDavPlatform::ReadAt(h, offset, buffer, count);
        }
    } counting;
    std::mt19937 rng(9);
    // 3 MiB of bytes in the range 0–6.
    std::string large(3 << 20, '\0');
    for (auto& c : large)
        c = static_cast<char>(rng() % 7);  // compresses somewhat: blocks of varied length
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "row " + std::to_string(i) + "\n";
    {
        auto s = Open("blocks");
        s->Compression = true;
        Store(*s, "large", large);
        Store(*s, "text", text);
    }
    auto s = Open("blocks");
    // Installed after the open, so only the reads made by the fetches are counted.
    TDavPlatform* old = SetDavPlatform(&counting);
    EXPECT_EQ(Fetch(*s, "text"), text);
    // The small compressed item came back in one ReadAt call.
    EXPECT_EQ(counting.reads, 1);
    EXPECT_EQ(Fetch(*s, "large"), large);
    // The old platform is put back so other tests use the normal reads.
    SetDavPlatform(old);
}

// Reads through the map of the data work file see every write: items added after the
// map was made (the file grown past it, then mapped again), bytes cut off by a change
// set rolled back and written anew in their place, deletes and a pack.
TEST_F(DavStoreTest, MappedReadsFollowEveryWrite) {
    struct TMapCounting : TDavPlatform {
        int maps = 0, reads = 0;
        const void* MapRead(THandle h, int64_t size) override {
            ++maps;
            return TDavPlatform::MapRead(h, size);
        }
        int ReadAt(THandle h, int64_t offset, void* buffer, int count) override {
            ++reads;
            return TDavPlatform::ReadAt(h, offset, buffer, count);
        }
    } counting;
    const int64_t least = DavMapLeast;
    // A limit of 0 makes even the small data work file be read through a map.
    DavMapLeast = 0;
    TDavPlatform* old = SetDavPlatform(&counting);
    std::map<std::string, std::string> want;
    auto s = Open("mapped");
    auto put = [&](const std::string& key, const std::string& bytes) {
        Store(*s, key, bytes);
        want[key] = bytes;
    };
    auto all = [&](const char* when) {
        for (const auto& [key, bytes] : want)
            EXPECT_EQ(Fetch(*s, key), bytes) << when << ": " << key;
        EXPECT_EQ(s->Count(), static_cast<int>(want.size())) << when;
    };
    put("a", std::string(1000, 'a'));
    all("first");
    // The first fetch made the first map.
    EXPECT_EQ(counting.maps, 1);
    for (int i = 0; i < 200; ++i) {
        const std::string key = "g" + std::to_string(i);
        put(key, std::string(100 + i, static_cast<char>('0' + i % 10)));
        EXPECT_EQ(Fetch(*s, key), want[key]);
    }
    all("grown");
    EXPECT_GT(counting.maps, 3);
    EXPECT_LT(counting.maps, 30);  // mapped again only once it has grown by a quarter
    {
        // The change set is never committed, so leaving the block rolls back "gone" and cuts its
        // bytes off the data work file.
        TDavChangeSet change(*s);
        Store(*s, "gone", std::string(60000, 'x'));
        EXPECT_EQ(Fetch(*s, "gone"), std::string(60000, 'x'));
    }
    EXPECT_FALSE(s->LocateKey("gone"));
    // "after" is written where the bytes of "gone" were, and every fetch must see the new bytes,
    // not the old mapped ones.
    put("after", std::string(30000, 'y'));
    all("rolled back");
    for (int i = 0; i < 200; i += 2) {
        const std::string key = "g" + std::to_string(i);
        ASSERT_TRUE(s->LocateKey(key));
        s->RemoveCurrent();
        want.erase(key);
    }
    all("deleted");
    s->PackData();
    all("packed");
    s->SetFileName("");
    s = Open("mapped");
    counting.reads = 0;
    all("opened again");
    EXPECT_EQ(counting.reads, 0);  // every item came from the map
    // The store is destroyed while the counting platform it used is still installed; only then are
    // the old platform and limit put back.
    s.reset();
    SetDavPlatform(old);
    DavMapLeast = least;
}
