/*
 * Keeps a least-recently-used copy of item bytes under their keys, within a byte budget. Entries
 * sit in items_ and are linked by number into a use order from oldest_ to newest_; removed entries
 * form a free list through their newer field. A linear-probing slot table maps each key's hash to
 * its entry and is kept at most half full, so every probe reaches an empty slot. Each entry's key
 * and bytes share one block from TCacheArena, which gets the block back on eviction. An allocation
 * failure is swallowed, so an add that cannot finish leaves the item uncached.
 */
#include "dav/DavCache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "dav/DavKeyTable.h"

namespace {
// Asks the CPU to load the line at p for a write (second argument 1); on other compilers it does
// nothing.
inline void PrefetchForWrite(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p, 1);
#else
    (void)p;
#endif
}

}  // namespace

void TCacheList::PrepareAdd(std::string_view key, int64_t size) const {
    // Uses the same early exits as CacheAdd: an item too big to cache, or a slot table not made
    // yet, has nothing to warm.
    if (size >= budget_ || slots_.empty()) return;
    PrefetchForWrite(&slots_[Hash(key) & mask_]);  // where the key goes
    // Eviction happens only when the new bytes do not fit, so only then are the oldest entry's
    // slot, block and successor touched.
    if (oldest_ < 0 || used_ + size <= budget_) return;
    const TCache& e = items_[static_cast<size_t>(oldest_)];
    PrefetchForWrite(&slots_[e.hash & mask_]);
    // Its block takes the new bytes.
    const char* block = e.block;
    // Steps through the block 64 bytes at a time and stops at the new size or at the block's
    // current key and bytes, whichever is smaller.
    for (int64_t at = 0; at < size && at < static_cast<int64_t>(e.size + e.keySize); at += 64)
        PrefetchForWrite(block + at);
    if (e.newer >= 0) PrefetchForWrite(&items_[static_cast<size_t>(e.newer)]);  // the next one to go
}

uint32_t TCacheList::Hash(std::string_view key) {
    return TDavKeyTable::Hash(key);
}

int TCacheList::FindSlot(std::string_view key, uint32_t hash) const {
    // An empty cache may have no slot table yet, so the probe below must not run.
    if (count_ == 0) return -1;
    // The stored hash is compared first, so most mismatches never read the key from its block.
    for (size_t i = hash & mask_; slots_[i].item >= 0; i = (i + 1) & mask_)
        if (slots_[i].hash == hash && items_[static_cast<size_t>(slots_[i].item)].Key() == key)
            return static_cast<int>(i);
    return -1;
}

// Precondition: item is in the table, because this loop has no stop at an empty slot.
size_t TCacheList::SlotOf(int32_t item) const {
    size_t i = items_[static_cast<size_t>(item)].hash & mask_;
    while (slots_[i].item != item)
        i = (i + 1) & mask_;
    return i;
}

// Deletes by shifting entries back instead of leaving a tombstone: a later entry in the probe run
// moves into the gap when the gap lies between its home slot and where it sits. With mask 7, gap 2
// and an entry at 3 whose home is 2, (3-2)&7 = 1 >= 1, so it moves and slot 3 becomes the gap;
// with home 3 the test is 0 >= 1 and it stays. A hole left behind would stop FindSlot early.
void TCacheList::EraseSlot(size_t slot) {
    size_t gap = slot;
    for (size_t j = (gap + 1) & mask_; slots_[j].item >= 0; j = (j + 1) & mask_) {
        const size_t home = slots_[j].hash & mask_;
        if (((j - home) & mask_) >= ((j - gap) & mask_)) {
            slots_[gap] = slots_[j];
            gap = j;
        }
    }
    slots_[gap] = TSlot{-1, 0};
}

size_t TCacheList::FirstSlots() const {
    // Room for the entries the budget holds when items are of kTypicalItem bytes, at
    // most half full, so that filling the cache does not rehash it again and again.
    size_t entries = static_cast<size_t>(budget_ > 0 ? budget_ : 0) / kTypicalItem;
    if (expected_ > 0) entries = std::min(entries, static_cast<size_t>(expected_));
    // With the default budget of 65536 and no expected count this gives 256 entries and 512 slots;
    // ExpectEntries(10) gives 20, which the clamp raises to 64.
    return std::bit_ceil(std::clamp<size_t>(entries * 2, 64, kMostFirstSlots));
}

bool TCacheList::GrowSlots() {
    const size_t size = slots_.empty() ? FirstSlots() : slots_.size() * 2;
    try {
        // Rehashes by each slot's stored hash, so no key is read again; on failure the old table
        // and mask stay as they were.
        std::vector<TSlot> fresh(size, TSlot{-1, 0});
        const size_t mask = size - 1;
        for (const TSlot& s : slots_) {
            if (s.item < 0) continue;
            size_t i = s.hash & mask;
            while (fresh[i].item >= 0)
                i = (i + 1) & mask;
            fresh[i] = s;
        }
        slots_.swap(fresh);
        mask_ = mask;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void TCacheList::Unlink(int32_t item) {
    TCache& e = items_[static_cast<size_t>(item)];
    (e.older >= 0 ? items_[static_cast<size_t>(e.older)].newer : oldest_) = e.newer;
    (e.newer >= 0 ? items_[static_cast<size_t>(e.newer)].older : newest_) = e.older;
    e.older = e.newer = -1;
}

void TCacheList::LinkNewest(int32_t item) {
    TCache& e = items_[static_cast<size_t>(item)];
    e.older = newest_;
    e.newer = -1;
    (newest_ >= 0 ? items_[static_cast<size_t>(newest_)].newer : oldest_) = item;
    newest_ = item;
}

// The entry goes to the head of the free list, and its newer field is reused as the link.
void TCacheList::Drop(size_t slot) {
    const int32_t item = slots_[slot].item;
    TCache& e = items_[static_cast<size_t>(item)];
    used_ -= static_cast<int32_t>(e.size);
    Unlink(item);
    EraseSlot(slot);
    arena_.Release(e.block, e.room);
    e.block = nullptr;
    e.newer = free_;
    free_ = item;
    --count_;
}

void TCacheList::CacheAdd(TMemoryStream& stream, std::string_view key) {
    const uint32_t hash = Hash(key);
    // A key stored again must never serve its old bytes.
    if (const int old = FindSlot(key, hash); old >= 0) Drop(static_cast<size_t>(old));
    const int64_t size = stream.Size();
    if (size >= budget_) return;
    try {
        // The least recently used entries go first.
        while (used_ + size > budget_) {
            Drop(SlotOf(oldest_));
            ++evictions_;
        }
        // Keeps the table at most half full, and the first add makes it. A failed growth ends in
        // the catch below, which leaves the item uncached even after evictions.
        if (static_cast<size_t>(count_ + 1) * 2 > slots_.size() && !GrowSlots()) throw std::bad_alloc();
        int32_t item = free_;
        if (item < 0) {
            items_.emplace_back();
            item = static_cast<int32_t>(items_.size() - 1);
        } else {
            free_ = items_[static_cast<size_t>(item)].newer;
        }
        TCache& e = items_[static_cast<size_t>(item)];
        e.block = arena_.Allocate(key.size() + static_cast<size_t>(size), e.room);
        if (!e.block) {
            // The entry goes back to the free list so that its number is not lost.
            e.newer = free_;
            free_ = item;
            throw std::bad_alloc();
        }
        if (!key.empty()) std::memcpy(e.block, key.data(), key.size());
        if (size > 0) std::memcpy(e.block + key.size(), stream.Memory(), static_cast<size_t>(size));
        e.keySize = static_cast<uint32_t>(key.size());
        e.size = static_cast<uint32_t>(size);
        e.hash = hash;
        size_t i = hash & mask_;
        while (slots_[i].item >= 0)
            i = (i + 1) & mask_;
        slots_[i] = TSlot{item, hash};
        LinkNewest(item);
        ++count_;
        used_ += static_cast<int32_t>(size);
        // Adds count as lookups without hits, so they lower HitPercent.
        ++lookups_;
    } catch (const std::bad_alloc&) {}
    stream.SetPosition(0);
}

bool TCacheList::CacheFetch(TMemoryStream& target, std::string_view key) {
    const int slot = FindSlot(key, Hash(key));
    if (slot < 0) return false;
    const int32_t item = slots_[static_cast<size_t>(slot)].item;
    const TCache& e = items_[static_cast<size_t>(item)];
    // The neighbours in the use order are written below: let them arrive during the copy.
    if (e.older >= 0) PrefetchForWrite(&items_[static_cast<size_t>(e.older)]);
    if (e.newer >= 0) PrefetchForWrite(&items_[static_cast<size_t>(e.newer)]);
    target.SetPosition(0);
    target.WriteBuffer(e.Bytes(), static_cast<int64_t>(e.size));
    // Moving the entry to the newest end makes it the last to be evicted.
    if (item != newest_) {
        Unlink(item);
        LinkNewest(item);
    }
    ++hits_;
    ++lookups_;
    return true;
}

void TCacheList::CacheRemove(std::string_view key) {
    if (const int slot = FindSlot(key, Hash(key)); slot >= 0) Drop(static_cast<size_t>(slot));
}

void TCacheList::FreeBlocks() {
    // Blocks from chunks go with their chunks.
    for (TCache& e : items_) {
        // Only heap blocks are freed one by one; blocks carved from chunks are freed with their
        // chunks by arena_.Clear.
        if (e.block && (e.room & TCacheArena::kHeapBit)) arena_.Release(e.block, e.room);
        e.block = nullptr;
    }
    arena_.Clear();
}

void TCacheList::CacheClear() {
    FreeBlocks();
    // Swapping with empty vectors frees their capacity as well as their contents.
    std::vector<TCache>().swap(items_);
    std::vector<TSlot>().swap(slots_);
    mask_ = 0;
    count_ = 0;
    free_ = oldest_ = newest_ = -1;
    used_ = hits_ = lookups_ = evictions_ = 0;
}

int TCacheList::HitPercent() const {
    if (lookups_ == 0) return 0;
    // Rounds hits*100/lookups to the nearest percent: 1 hit in 3 gives (200+3)/6 = 33, and 2 in 3
    // gives (400+3)/6 = 67.
    return static_cast<int>((static_cast<int64_t>(hits_) * 200 + lookups_) / (2 * static_cast<int64_t>(lookups_)));
}

void TCacheList::ResetCounters() {
    hits_ = lookups_ = evictions_ = 0;
}

void TCacheList::SetBudget(int32_t bytes) {
    // Clearing comes first, so every cached item is dropped whenever the budget changes.
    CacheClear();
    budget_ = bytes;
    arena_.SetLimit(bytes > 0 ? static_cast<size_t>(bytes) : 0);
}
