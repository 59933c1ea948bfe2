// Exact look-up of keys beside a sorted key list: an open-addressing hash table of
// the list's entries by the bytes of their keys. It answers "which entry holds
// exactly these bytes"; order and collation stay with the list.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

class TDavKeyTable {
public:
    using TKeyOf = std::string_view (*)(const void* item);
    explicit TDavKeyTable(TKeyOf keyOf) : keyOf_(keyOf) {}

    // Makes room for count items, so that as many Inserts cannot fail; raises
    // std::bad_alloc when memory is short (the table is then unchanged).
    void Reserve(int count);
    // Adds an item (room must have been reserved). The same bytes may be added
    // more than once; Find then gives any one of them.
    void Insert(const void* item);
    // Removes this very item (by identity); nothing when absent.
    void Erase(const void* item);
    const void* Find(std::string_view key) const;
    void Clear();
    int Count() const { return count_; }

    static uint32_t Hash(std::string_view key);

private:
    struct TSlot {
        const void* item;
        uint32_t hash;
    };
    void Rehash(size_t slots);
    size_t Home(uint32_t hash) const { return hash & mask_; }
    TKeyOf keyOf_;
    std::vector<TSlot> slots_;  // a power of two, at most 3/4 full; item nullptr = free
    size_t mask_ = 0;
    int count_ = 0;
};
