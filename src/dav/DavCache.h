// Item cache: copies of item bytes under their keys, a byte budget and
// least-recently-used eviction. Nothing here raises: what cannot be cached is not.
#pragma once
#include <cstdint>
#include <list>
#include <unordered_map>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/Streams.h"

class TCacheList {
public:
    // Caches a copy of the whole stream (left at position 0) under key, in place of
    // any bytes cached under it before; only streams smaller than the budget.
    void CacheAdd(TMemoryStream& stream, std::string_view key);
    // Copies the cached bytes of key into target from position 0; false when absent.
    bool CacheFetch(TMemoryStream& target, std::string_view key);
    bool Contains(std::string_view key) const { return entries_.count(key) != 0; }
    void CacheRemove(std::string_view key);
    void CacheClear();
    int HitPercent() const;
    void ResetCounters();
    void SetBudget(int32_t bytes);
    int32_t Budget() const { return budget_; }
    int32_t Used() const { return used_; }
    int Count() const { return static_cast<int>(entries_.size()); }
    int32_t Evictions() const { return evictions_; }

private:
    // An entry holds its key; the map's key views point into it. Evicted entries
    // and their map nodes are reused for the next add, so a full cache that keeps
    // turning over allocates nothing.
    struct TCache {
        std::string key;
        std::string bytes;
    };
    using TUseList = std::list<TCache>;
    TUseList useOrder_;                                                 // least recently used first
    std::unordered_map<std::string_view, TUseList::iterator> entries_;  // exact (byte-wise) keys
    int32_t used_ = 0;
    int32_t budget_ = 65536;
    int32_t hits_ = 0;
    int32_t lookups_ = 0;
    int32_t evictions_ = 0;
};
