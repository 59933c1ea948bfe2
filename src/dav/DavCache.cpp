#include "DavCache.h"

#include <iterator>
#include <new>

void TCacheList::CacheAdd(TMemoryStream& stream, const std::string& key) {
    CacheRemove(key);  // a key stored again must never serve its old bytes
    const int64_t size = stream.Size();
    if (size >= budget_) return;
    try {
        while (used_ + size > budget_) {
            // The smallest stamp is the front of the use order.
            auto victim = entries_.find(useOrder_.front());
            used_ -= static_cast<int32_t>(victim->second.bytes.size());
            useOrder_.pop_front();
            entries_.erase(victim);
            ++evictions_;
        }
        TCache entry;
        entry.bytes.assign(static_cast<const char*>(stream.Memory()), static_cast<size_t>(size));
        useOrder_.push_back(key);
        entry.use = std::prev(useOrder_.end());
        entry.stamp = ++stamp_;
        try {
            entries_.emplace(key, std::move(entry));
        } catch (...) {
            useOrder_.pop_back();
            throw;
        }
        used_ += static_cast<int32_t>(size);
        ++lookups_;
    } catch (const std::bad_alloc&) {
    }
    stream.SetPosition(0);
}

bool TCacheList::CacheFetch(TMemoryStream& target, const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    target.SetPosition(0);
    target.WriteBuffer(it->second.bytes.data(), static_cast<int64_t>(it->second.bytes.size()));
    it->second.stamp = ++stamp_;
    useOrder_.splice(useOrder_.end(), useOrder_, it->second.use);
    ++hits_;
    ++lookups_;
    return true;
}

void TCacheList::CacheRemove(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    used_ -= static_cast<int32_t>(it->second.bytes.size());
    useOrder_.erase(it->second.use);
    entries_.erase(it);
}

void TCacheList::CacheClear() {
    entries_.clear();
    useOrder_.clear();
    used_ = hits_ = lookups_ = evictions_ = stamp_ = 0;
}

int TCacheList::HitPercent() const {
    if (lookups_ == 0) return 0;
    return static_cast<int>((static_cast<int64_t>(hits_) * 200 + lookups_) / (2 * static_cast<int64_t>(lookups_)));
}

void TCacheList::ResetCounters() { hits_ = lookups_ = evictions_ = 0; }

void TCacheList::SetBudget(int32_t bytes) {
    CacheClear();
    budget_ = bytes;
}
