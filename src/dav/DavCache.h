// Item cache: copies of item bytes under their keys, a byte budget and
// least-recently-used eviction. Nothing here raises: what cannot be cached is not.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dav/DavCacheArena.h"
#include "rtl/Streams.h"

class TCacheList {
public:
    TCacheList() = default;
    TCacheList(const TCacheList&) = delete;
    TCacheList& operator=(const TCacheList&) = delete;
    ~TCacheList() { FreeBlocks(); }
    // Caches a copy of the whole stream (left at position 0) under key, in place of
    // any bytes cached under it before; only streams smaller than the budget.
    void CacheAdd(TMemoryStream& stream, std::string_view key);
    // Copies the cached bytes of key into target from position 0; false when absent.
    bool CacheFetch(TMemoryStream& target, std::string_view key);
    bool Contains(std::string_view key) const { return FindSlot(key, Hash(key)) >= 0; }
    void CacheRemove(std::string_view key);
    // A hint before an add of size bytes under key: starts loading what the add will
    // touch, evict and overwrite, so that the memory can arrive while the caller works.
    void PrepareAdd(std::string_view key, int64_t size) const;
    void CacheClear();
    int HitPercent() const;
    void ResetCounters();
    void SetBudget(int32_t bytes);
    // How many items there are to cache: the slot table made for the first entry
    // need not hold more (0: as many as the budget holds).
    void ExpectEntries(int count) { expected_ = count; }
    int32_t Budget() const { return budget_; }
    int32_t Used() const { return used_; }
    int Count() const { return count_; }
    int32_t Evictions() const { return evictions_; }

private:
    // Entries live in one array and are named by their number there; the use order
    // is a list through them. An entry's key and bytes share one block from the
    // arena; an evicted entry's block goes back to it for the next add, so a full
    // cache that keeps turning over items of one size allocates nothing.
    struct TCache {
        uint32_t hash = 0;
        int32_t older = -1, newer = -1;            // use order; newer also links the free entries
        uint32_t keySize = 0, size = 0, room = 0;  // room: the arena's tag of the block
        char* block = nullptr;                     // the key, then the bytes
        std::string_view Key() const { return {block, keySize}; }
        const char* Bytes() const { return block + keySize; }
    };
    // Open addressing, linear probing: entry number and its key's hash.
    struct TSlot {
        int32_t item;
        uint32_t hash;
    };
    static uint32_t Hash(std::string_view key);
    int FindSlot(std::string_view key, uint32_t hash) const;  // -1 when absent
    void EraseSlot(size_t slot);
    static constexpr size_t kTypicalItem = 256;
    static constexpr size_t kMostFirstSlots = size_t(1) << 20;
    size_t FirstSlots() const;  // the slot table's size when the first entry comes
    bool GrowSlots();           // false when memory is short
    void Unlink(int32_t item);
    void LinkNewest(int32_t item);
    void Drop(size_t slot);  // removes the entry of a slot
    size_t SlotOf(int32_t item) const;
    void FreeBlocks();  // hands every entry's block back to the arena
    TCacheArena arena_;
    std::vector<TCache> items_;
    std::vector<TSlot> slots_;  // a power of two, at most half full
    size_t mask_ = 0;
    int count_ = 0;
    int32_t free_ = -1;
    int32_t oldest_ = -1, newest_ = -1;
    int32_t used_ = 0;
    int32_t budget_ = 65536;
    int expected_ = 0;
    int32_t hits_ = 0;
    int32_t lookups_ = 0;
    int32_t evictions_ = 0;
};
