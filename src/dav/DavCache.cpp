#include "dav/DavCache.h"

#include <iterator>
#include <new>

void TCacheList::CacheAdd(TMemoryStream& stream, std::string_view key) {
    CacheRemove(key);  // a key stored again must never serve its old bytes
    const int64_t size = stream.Size();
    if (size >= budget_) return;
    try {
        // The least recently used entries go first; they are kept aside for reuse.
        TUseList spare;
        decltype(entries_)::node_type node;
        while (used_ + size > budget_) {
            auto victim = useOrder_.begin();
            used_ -= static_cast<int32_t>(victim->bytes.size());
            node = entries_.extract(std::string_view(victim->key));
            spare.splice(spare.begin(), useOrder_, victim);
            ++evictions_;
        }
        if (spare.empty()) spare.emplace_back();
        TCache& entry = spare.front();
        entry.key.assign(key);
        entry.bytes.assign(static_cast<const char*>(stream.Memory()), static_cast<size_t>(size));
        useOrder_.splice(useOrder_.end(), spare, spare.begin());
        const auto last = std::prev(useOrder_.end());
        try {
            if (node) {
                node.key() = last->key;
                node.mapped() = last;
                entries_.insert(std::move(node));
            } else {
                entries_.emplace(last->key, last);
            }
        } catch (...) {
            useOrder_.pop_back();
            throw;
        }
        used_ += static_cast<int32_t>(size);
        ++lookups_;
    } catch (const std::bad_alloc&) {}
    stream.SetPosition(0);
}

bool TCacheList::CacheFetch(TMemoryStream& target, std::string_view key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    const auto use = it->second;
    target.SetPosition(0);
    target.WriteBuffer(use->bytes.data(), static_cast<int64_t>(use->bytes.size()));
    useOrder_.splice(useOrder_.end(), useOrder_, use);
    ++hits_;
    ++lookups_;
    return true;
}

void TCacheList::CacheRemove(std::string_view key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    const auto use = it->second;
    used_ -= static_cast<int32_t>(use->bytes.size());
    entries_.erase(it);
    useOrder_.erase(use);
}

void TCacheList::CacheClear() {
    entries_.clear();
    useOrder_.clear();
    used_ = hits_ = lookups_ = evictions_ = 0;
}

int TCacheList::HitPercent() const {
    if (lookups_ == 0) return 0;
    return static_cast<int>((static_cast<int64_t>(hits_) * 200 + lookups_) / (2 * static_cast<int64_t>(lookups_)));
}

void TCacheList::ResetCounters() {
    hits_ = lookups_ = evictions_ = 0;
}

void TCacheList::SetBudget(int32_t bytes) {
    CacheClear();
    budget_ = bytes;
}
