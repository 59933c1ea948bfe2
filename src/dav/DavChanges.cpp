// Change sets: the key list and the data work file's length saved at the start,
// and put back when the set is rolled back.
#include <memory>
#include <unordered_set>

#include "dav/DAV.h"

namespace {
bool SameEntry(std::string_view key, const TIndex& e, const std::string& savedKey, const TIndex& saved) {
    return key == savedKey && e.Offset == saved.Offset && e.Size == saved.Size && e.Flags == saved.Flags;
}

std::string Identity(std::string_view key, const TIndex& e) {
    std::string id(key);
    id.push_back('\0');
    id.append(reinterpret_cast<const char*>(&e.Offset), sizeof e.Offset);
    id.append(reinterpret_cast<const char*>(&e.Size), sizeof e.Size);
    id.append(reinterpret_cast<const char*>(&e.Flags), sizeof e.Flags);
    return id;
}
}  // namespace

void TDavStore::BeginChanges() {
    if (changeDepth_++ > 0) return;
    savedEntries_.clear();
    savedEntries_.reserve(static_cast<size_t>(normal_.Count()));
    for (int i = 0; i < normal_.Count(); ++i)
        savedEntries_.push_back({std::string(normal_.Key(i)), *normal_.Index(i)});
    savedDataSize_ = dataSize_;
    savedCurrent_ = Current();
    savedModified_ = modified_;
}

void TDavStore::CommitChanges() {
    if (changeDepth_ == 0 || --changeDepth_ > 0) return;
    savedEntries_.clear();
    savedEntries_.shrink_to_fit();
}

void TDavStore::EndChangeSets() {
    changeDepth_ = 0;
    savedEntries_.clear();
    savedEntries_.shrink_to_fit();
}

void TDavStore::RollbackChanges() noexcept {
    if (changeDepth_ == 0) return;
    if (--changeDepth_ > 0) return;
    if (ready_) {
        try {
            // Entries made or changed since the start go (with their cached bytes)...
            std::unordered_set<std::string> saved;
            for (const TSavedEntry& e : savedEntries_)
                saved.insert(Identity(e.Key, e.Entry));
            for (int i = normal_.Count() - 1; i >= 0; --i) {
                const std::string key(normal_.Key(i));
                if (saved.count(Identity(key, *normal_.Index(i)))) continue;
                cache_.CacheRemove(key);
                delete normal_.Index(i);
                normal_.Delete(i);
            }
            // ...and the entries removed since come back where they were.
            int i = 0;
            for (const TSavedEntry& e : savedEntries_) {
                if (i < normal_.Count() && SameEntry(normal_.Key(i), *normal_.Index(i), e.Key, e.Entry)) {
                    ++i;
                    continue;
                }
                auto entry = std::make_unique<TIndex>(e.Entry);
                normal_.InsertAt(i, e.Key, entry.get());
                entry.release();
                ++i;
            }
        } catch (...) {
            // Out of memory while putting keys back: the list keeps what it has.
        }
        ForgetReadAhead();
        if (dataSize_ > savedDataSize_ && data_ && data_->Seek(savedDataSize_, soBeginning) == savedDataSize_)
            data_->Truncate();
        dataSize_ = savedDataSize_;
        count_ = normal_.Count();
        SetCurrent(savedCurrent_ < count_ ? savedCurrent_ : 0);
        currentKey_ = count_ > 0 ? TKey(normal_.Key(current_)) : TKey();
        modified_ = savedModified_;
        try {
            RefreshState();
        } catch (...) {}
    }
    savedEntries_.clear();
    savedEntries_.shrink_to_fit();
}
