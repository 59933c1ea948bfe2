/*
 * These unit tests cover the paged pointer list, the sorted string list, the byte-budgeted
 * least-recently-used cache, its chunk arena and the buffered key stream. Several tests replay
 * random operations against a plain standard-library model and compare state as they go. The cache
 * checks cover stored bytes, Used, Count and Evictions, all of which depend on use order because
 * each fetch makes its entry the most recently used. Fill is the shared helper that loads a memory
 * stream with repeated bytes before each CacheAdd.
 */
#include "dav/DavCache.h"
#include "dav/DavLists.h"
#include "dav/DavStreams.h"
#include "dav/DavErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

// Capacity starts at 4 and grows fourfold when an insert finds the list full: the fifth item gives
// 16 and the seventeenth gives 64. SetCapacity rejects 3 while 17 items are held, and it rejects
// kMaxCapacity itself. Clear returns the capacity to 4.
TEST(DavList, CapacityGrowsByPowersOfFour) {
    TDavList list;
    EXPECT_EQ(list.Capacity(), 4);
    std::vector<int> v(20);
    for (int i = 0; i < 4; ++i)
        list.Insert(i, &v[i]);
    EXPECT_EQ(list.Capacity(), 4);
    list.Insert(4, &v[4]);
    EXPECT_EQ(list.Capacity(), 16);
    for (int i = 5; i < 16; ++i)
        list.Insert(i, &v[i]);
    list.Insert(16, &v[16]);
    EXPECT_EQ(list.Capacity(), 64);
    EXPECT_THROW(list.SetCapacity(3), EDavListError);
    EXPECT_THROW(list.SetCapacity(TDavList::kMaxCapacity), EDavListError);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 4);
}

// Random inserts and deletes anywhere, checked slot by slot against a vector.
TEST(DavList, RingPagesKeepOrderUnderRandomInsertAndDelete) {
    TDavList list;
    std::vector<void*> model;
    std::mt19937 rng(5);
    for (int step = 0; step < 6000; ++step) {
        // About two thirds of the steps insert. An empty model always inserts, so Delete always
        // has a slot to remove.
        const bool insert = model.empty() || rng() % 3 != 0;
        if (insert) {
            const int at = static_cast<int>(rng() % (model.size() + 1));
            // The pointers are unique non-null tags built from the step number and are never
            // dereferenced.
            void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(step + 1));
            list.Insert(at, p);
            model.insert(model.begin() + at, p);
        } else {
            const int at = static_cast<int>(rng() % model.size());
            list.Delete(at);
            model.erase(model.begin() + at);
        }
        // Checking slot by slot every 500 steps and on each of the last 99 steps keeps the test
        // quick while still covering the final state.
        if (step % 500 == 0 || step > 5900) {
            ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
            for (int i = 0; i < list.Count(); ++i)
                ASSERT_EQ(list.Get(i), model[i]) << "step " << step << " slot " << i;
        }
    }
    // Exchange swaps the first and last slots, and the model swaps the same pair.
    list.Exchange(0, list.Count() - 1);
    std::swap(model.front(), model.back());
    for (int i = 0; i < list.Count(); ++i)
        ASSERT_EQ(list.Get(i), model[i]);
    // Deleting from the front until the list is empty, then inserting again, shows that an emptied
    // list still accepts items.
    while (list.Count() > 0)
        list.Delete(0);
    list.Insert(0, model[0]);
    EXPECT_EQ(list.Get(0), model[0]);
}

// Find returns whether an equal key exists and sets at to its index, or to where the key would be
// inserted. That is 0 in an empty list, and 2 for "C" between "B" and "D".
TEST(DavStringList, FindGivesFirstEqualOrInsertionPoint) {
    TDavStringList list;
    list.SetSorted(true);
    int at = -1;
    EXPECT_FALSE(list.Find("A", at));
    EXPECT_EQ(at, 0);
    for (const char* k : {"D", "A", "B"})
        list.Add(k, nullptr);
    EXPECT_FALSE(list.Find("C", at));
    EXPECT_EQ(at, 2);
    EXPECT_TRUE(list.Find("b", at));  // case-insensitive by default
    EXPECT_EQ(at, 1);
    // A sorted list refuses a key equal to one it already holds, here "a" against "A" under
    // case-insensitive comparison.
    EXPECT_THROW(list.Add("a", nullptr), EDavListError);
    EXPECT_EQ(list.Key(0), "A");
    EXPECT_EQ(list.Key(2), "D");
}

// Under case-sensitive comparison "abc" and "ABC" are distinct, so three keys are held. Switching
// to case-insensitive merges each run of equal keys into its first entry, which leaves two.
TEST(DavStringList, TurningCaseInsensitiveKeepsTheFirstOfEachRun) {
    TDavStringList list;
    list.SetCaseSensitive(true);
    list.SetSorted(true);
    for (const char* k : {"abc", "ABC", "b"})
        list.Add(k, nullptr);
    ASSERT_EQ(list.Count(), 3);
    const std::string first(list.Key(0));
    list.SetCaseSensitive(false);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Key(0), first);
    EXPECT_EQ(list.Key(1), "b");
}

// ReverseAndMarkSorted turns C, B, A into A, B, C and sets Sorted. SortKeepingEqualKeys returns
// true after sorting distinct keys, and false when two keys compare equal, as "b" and "B" do by
// default.
TEST(DavStringList, ReverseAndSortChecks) {
    TDavStringList list;
    for (const char* k : {"C", "B", "A"})
        list.Add(k, nullptr);
    list.ReverseAndMarkSorted();
    EXPECT_TRUE(list.Sorted());
    EXPECT_EQ(list.Key(0), "A");
    EXPECT_EQ(list.Key(2), "C");
    TDavStringList unordered;
    for (const char* k : {"B", "C", "A"})
        unordered.Add(k, nullptr);
    EXPECT_TRUE(unordered.SortKeepingEqualKeys());
    EXPECT_EQ(unordered.Key(0), "A");
    TDavStringList dup;
    for (const char* k : {"b", "a", "B"})
        dup.Add(k, nullptr);
    EXPECT_FALSE(dup.SortKeepingEqualKeys());
}

namespace {
// Replaces the stream's contents with n copies of c and returns the stream, so a call can feed
// CacheAdd directly.
TMemoryStream& Fill(TMemoryStream& s, size_t n, char c) {
    s.Clear();
    std::string bytes(n, c);
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(n));
    return s;
}
}  // namespace

// With a budget of 100, adding 50 bytes to the 60 already held would make 110, so "a" is evicted.
// An item of 100 bytes is not below the budget, so it is not stored at all.
TEST(DavCache, BudgetEvictsTheLeastRecentlyUsed) {
    TCacheList cache;
    cache.SetBudget(100);
    TMemoryStream a, b, big, out;
    cache.CacheAdd(Fill(a, 60, 'a'), "a");
    cache.CacheAdd(Fill(b, 50, 'b'), "b");
    EXPECT_FALSE(cache.Contains("a"));
    EXPECT_TRUE(cache.Contains("b"));
    EXPECT_EQ(cache.Used(), 50);
    cache.CacheAdd(Fill(big, 100, 'x'), "x");
    EXPECT_FALSE(cache.Contains("x"));
    // Two hits after one add: 67 %.
    TCacheList fresh;
    fresh.CacheAdd(Fill(a, 10, 'a'), "a");
    EXPECT_TRUE(fresh.CacheFetch(out, "a"));
    EXPECT_TRUE(fresh.CacheFetch(out, "a"));
    // Two hits in three operations is 66.7 %, reported as 67.
    EXPECT_EQ(fresh.HitPercent(), 67);
    // ResetCounters zeroes the hit statistics, and with no operations counted HitPercent reads 0.
    fresh.ResetCounters();
    EXPECT_EQ(fresh.HitPercent(), 0);
}

// With a budget of 35, three 10-byte items use 30, so a fourth needs an eviction. Each has() call
// is a fetch, so it moves its key to the most recently used end.
TEST(DavCache, EvictedEntriesMakeRoomForNewOnesInUseOrder) {
    TCacheList cache;
    cache.SetBudget(35);
    TMemoryStream s, out;
    auto has = [&](const char* key, size_t n, char c) {
        return cache.CacheFetch(out, key) &&
               std::string(static_cast<const char*>(out.Memory()), n) == std::string(n, c);
    };
    cache.CacheAdd(Fill(s, 10, 'a'), "a");
    cache.CacheAdd(Fill(s, 10, 'b'), "b");
    cache.CacheAdd(Fill(s, 10, 'c'), "c");
    EXPECT_TRUE(has("a", 10, 'a'));  // "b" is now the least recently used
    // The use order before this add is b, c, a. The total would be 40, which exceeds 35, so b
    // goes.
    cache.CacheAdd(Fill(s, 10, 'd'), "d");
    EXPECT_FALSE(cache.Contains("b"));
    EXPECT_TRUE(has("c", 10, 'c'));
    EXPECT_TRUE(has("a", 10, 'a'));
    EXPECT_TRUE(has("d", 10, 'd'));
    // The order is now c, a, d, and 30 plus 20 makes 50. Dropping c gives 40 and dropping a gives
    // 30, which fits within 35.
    cache.CacheAdd(Fill(s, 20, 'e'), "a key longer than the short-string buffer");  // evicts "c" and "a"
    EXPECT_FALSE(cache.Contains("c"));
    EXPECT_FALSE(cache.Contains("a"));
    EXPECT_TRUE(has("d", 10, 'd'));
    EXPECT_TRUE(has("a key longer than the short-string buffer", 20, 'e'));
    // f brings the total to 33. g would make 36, so d, now the least recently used, is evicted.
    // That leaves 26 bytes in three items and makes a fourth eviction after b, c and a.
    cache.CacheAdd(Fill(s, 3, 'f'), "f");
    cache.CacheAdd(Fill(s, 3, 'g'), "g");
    EXPECT_EQ(cache.Count(), 3);
    EXPECT_EQ(cache.Used(), 26);
    EXPECT_EQ(cache.Evictions(), 4);
    EXPECT_TRUE(has("f", 3, 'f'));
    EXPECT_TRUE(has("g", 3, 'g'));
    EXPECT_FALSE(cache.Contains("d"));
}

// A second add under the same key drops the old 10 bytes, so Used is 4, not 14. CacheRemove then
// frees them and later fetches miss.
TEST(DavCache, AddingAKeyAgainReplacesItsBytes) {
    TCacheList cache;
    TMemoryStream s, out;
    cache.CacheAdd(Fill(s, 10, 'o'), "k");
    cache.CacheAdd(Fill(s, 4, 'n'), "k");
    ASSERT_TRUE(cache.CacheFetch(out, "k"));
    EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()), 4), "nnnn");
    EXPECT_EQ(cache.Used(), 4);
    cache.CacheRemove("k");
    EXPECT_EQ(cache.Used(), 0);
    EXPECT_FALSE(cache.CacheFetch(out, "k"));
}

// A cache of 1 MiB whose item sizes change over time, round and round through the
// classes: the chunks stay within the limit and a quarter, and one more chunk.
TEST(DavCacheArena, ChunksStayWithinTheLimitWhileItemSizesChange) {
    // The test keeps its own FIFO of live blocks and releases the oldest until the next block
    // fits. The arena therefore never holds more than limit bytes in live blocks, and it must
    // reuse released space as the sizes change.
    const size_t limit = size_t(1) << 20;
    TCacheArena arena;
    arena.SetLimit(limit);
    struct TBlock {
        char* at;
        uint32_t room;
        size_t size;
    };
    std::deque<TBlock> live;  // oldest first, evicted first
    size_t used = 0;
    std::mt19937 rng(5);
    for (int phase = 0; phase < 30; ++phase) {
        // Each size lies from base up to twice base minus one, and the ten bases repeat three
        // times over the 30 phases.
        const size_t base = size_t(16) << (phase % 10);  // 16 .. 8192 bytes
        for (int i = 0; i < 3000; ++i) {
            const size_t size = base + rng() % base;
            while (used + size > limit) {
                arena.Release(live.front().at, live.front().room);
                used -= live.front().size;
                live.pop_front();
            }
            uint32_t room = 0;
            // Allocate reports the block's room through the out parameter, and the test hands that
            // same value back to Release.
            char* at = arena.Allocate(size, room);
            ASSERT_NE(at, nullptr);
            // Filling each block writes every byte it was asked for.
            std::memset(at, phase, size);
            live.push_back({at, room, size});
            used += size;
        }
        // The bound written here is 2.25 times the limit.
        ASSERT_LE(arena.ChunkBytes(), limit + limit / 4 + limit) << "phase " << phase;
    }
    // Every block still live is released before the arena goes out of scope.
    for (const TBlock& b : live)
        arena.Release(b.at, b.room);
}

TEST(DavStreams, ReadsKeysAndIntsToTheEnd) {
    {
        auto f = std::make_unique<TDavFile>();
        ASSERT_TRUE(f->Create("keys.bin"));
        // The writer takes ownership of the file through the unique_ptr and buffers writes in 1024
        // bytes, which FlushBuffer pushes to the file.
        TBFStream w(std::move(f), 1024);
        EXPECT_TRUE(w.WriteKey("alpha"));
        EXPECT_TRUE(w.WriteInt(-2));
        EXPECT_TRUE(w.WriteKey(std::string(3000, 'k')));  // longer than the buffer
        EXPECT_TRUE(w.WriteInt(7));
        EXPECT_TRUE(w.FlushBuffer());
        EXPECT_TRUE(w.WriteInt(0x01020304));  // only three bytes of it reach the file below
        EXPECT_TRUE(w.FlushBuffer());
    }
    {
        TDavFile f;
        ASSERT_TRUE(f.Open("keys.bin", true, true));
        // Seeking one byte back from the end and truncating cuts the last int short.
        f.Seek(-1, soEnd);
        f.Truncate();
    }
    TBFStream r("keys.bin");
    std::string key;
    int32_t v = 0;
    ASSERT_TRUE(r.ReadKey(key));
    EXPECT_EQ(key, "alpha");
    ASSERT_TRUE(r.ReadInt(v));
    EXPECT_EQ(v, -2);
    ASSERT_TRUE(r.ReadKey(key));
    // The 3000-byte key comes back as 255 bytes.
    EXPECT_EQ(key, std::string(255, 'k'));
    ASSERT_TRUE(r.ReadInt(v));
    EXPECT_EQ(v, 7);
    // ReadInt on the three-byte remnant fails and leaves v unchanged at 99, and ReadKey at that
    // point fails too.
    v = 99;
    EXPECT_FALSE(r.ReadInt(v));
    EXPECT_EQ(v, 99);
    EXPECT_FALSE(r.ReadKey(key));
}

// Random adds, fetches and removes against a plain least-recently-used model:
// contents, use order, bytes and counters agree. The cases mix small items with
// ones near the budget, with ones too large for the cache's size classes, and
// let the usual size drift so that freed blocks of one size serve another.
namespace {
// One size in five is up to 2099 bytes, which can reach or pass the 2000 budget; the rest are
// under 90.
size_t SmallAndNearTheBudget(std::mt19937& rng, int) {
    return rng() % 5 == 0 ? rng() % 2100 : rng() % 90;
}
// One size in five is up to 39999 bytes; the rest are under 600.
size_t SmallAndBeyondTheClasses(std::mt19937& rng, int) {
    return rng() % 5 == 0 ? rng() % 40000 : rng() % 600;
}
// The base moves by 1237 modulo 17000 every 1500 steps, plus 0 to 63 bytes, so the usual size
// shifts over the run.
size_t DriftingEvery1500Steps(std::mt19937& rng, int step) {
    return static_cast<size_t>(step / 1500 * 1237 % 17000) + rng() % 64;
}

// Holds the budget and size generator for one instantiation. The generator receives the step
// number, so sizes can depend on time.
struct TCacheUseCase {
    int32_t budget;
    size_t (*size)(std::mt19937& rng, int step);
};

class DavCacheUse : public ::testing::TestWithParam<TCacheUseCase> {};
}  // namespace

INSTANTIATE_TEST_SUITE_P(Sizes, DavCacheUse,
                         ::testing::Values(TCacheUseCase{2000, SmallAndNearTheBudget},
                                           TCacheUseCase{300000, SmallAndBeyondTheClasses},
                                           TCacheUseCase{20000, DriftingEvery1500Steps}));

// In the model, an add first drops any entry under the same key, then stores only items smaller
// than the budget. It evicts from the front until the item fits and counts each eviction. A fetch
// moves its entry to the back, and a remove drops the entry without counting an eviction.
TEST_P(DavCacheUse, AgreesWithAPlainModel) {
    struct TModelEntry {
        std::string key, bytes;
    };
    const int32_t budget = GetParam().budget;
    std::vector<TModelEntry> model;  // least recently used first
    int32_t used = 0, evictions = 0;
    TCacheList cache;
    cache.SetBudget(budget);
    std::mt19937 rng(3);
    TMemoryStream s, out;
    auto find = [&](const std::string& key) {
        for (size_t i = 0; i < model.size(); ++i)
            if (model[i].key == key) return static_cast<int>(i);
        return -1;
    };
    for (int step = 0; step < 20000; ++step) {
        // Only 300 key names are used, so re-adds, hits and removals of present keys are common.
        const std::string key = "k" + std::to_string(rng() % 300);
        const int op = static_cast<int>(rng() % 4);
        if (op == 0) {
            const size_t n = GetParam().size(rng, step);
            const std::string bytes(n, static_cast<char>('a' + step % 26));
            // n may be 0; then bytes is empty and the fill byte is never written.
            Fill(s, n, bytes.empty() ? 'a' : bytes[0]);
            cache.CacheAdd(s, key);
            if (const int at = find(key); at >= 0) {
                used -= static_cast<int32_t>(model[at].bytes.size());
                model.erase(model.begin() + at);
            }
            // An item not below the budget is not stored, even though its old entry has already
            // been dropped.
            if (static_cast<int32_t>(n) < budget) {
                while (used + static_cast<int32_t>(n) > budget) {
                    used -= static_cast<int32_t>(model.front().bytes.size());
                    model.erase(model.begin());
                    ++evictions;
                }
                model.push_back({key, bytes});
                used += static_cast<int32_t>(n);
            }
        } else if (op == 1) {
            const int at = find(key);
            out.Clear();
            ASSERT_EQ(cache.CacheFetch(out, key), at >= 0) << key << " step " << step;
            if (at >= 0) {
                ASSERT_EQ(std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size())),
                          model[at].bytes);
                model.push_back(model[at]);
                model.erase(model.begin() + at);
            }
        } else if (op == 2) {
            cache.CacheRemove(key);
            if (const int at = find(key); at >= 0) {
                used -= static_cast<int32_t>(model[at].bytes.size());
                model.erase(model.begin() + at);
            }
        } else {
            ASSERT_EQ(cache.Contains(key), find(key) >= 0) << key << " step " << step;
        }
        // After every step, the cache's byte total, entry count and eviction count must equal the
        // model's.
        ASSERT_EQ(cache.Used(), used) << "step " << step;
        ASSERT_EQ(cache.Count(), static_cast<int>(model.size())) << "step " << step;
        ASSERT_EQ(cache.Evictions(), evictions) << "step " << step;
    }
}
