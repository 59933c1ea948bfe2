/*
 * Hashes key bytes and keeps item pointers in a linear-probing table whose size is a power of two,
 * indexed through mask_. Insert grows the table through Reserve and Rehash before it would pass
 * three quarters full. Erase closes the gap it leaves by shifting later members of the run back,
 * which is what lets Find stop at the first free slot. Find compares stored hashes before asking
 * keyOf_ for the bytes, while Erase matches items by pointer.
 */
#include "dav/DavKeyTable.h"

#include <cstring>

uint32_t TDavKeyTable::Hash(std::string_view key) {
    // Eight bytes at a time, each step multiplied through a 64-bit odd constant.
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    // The length is mixed in first because the tail is zero-padded, so "ab" and "ab\0" would
    // otherwise hash alike.
    uint64_t h = 0x243F6A8885A308D3ull ^ key.size();
    const char* p = key.data();
    size_t n = key.size();
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    h *= kMul;
    return static_cast<uint32_t>(h >> 32);
}

void TDavKeyTable::Reserve(int count) {
    // Finds the smallest power of two, at least 16, whose three quarters hold count: count 13
    // gives 32, since 16 holds only 12.
    size_t want = 16;
    while (want / 4 * 3 < static_cast<size_t>(count))
        want *= 2;
    if (want > slots_.size()) Rehash(want);
}

void TDavKeyTable::Rehash(size_t slots) {
    // Entries are distinct pointers with their hashes stored, so reinsertion needs no key
    // comparison.
    std::vector<TSlot> fresh(slots, TSlot{nullptr, 0});
    const size_t mask = slots - 1;
    for (const TSlot& s : slots_) {
        if (!s.item) continue;
        size_t i = s.hash & mask;
        while (fresh[i].item)
            i = (i + 1) & mask;
        fresh[i] = s;
    }
    slots_.swap(fresh);
    mask_ = mask;
}

void TDavKeyTable::Insert(const void* item) {
    if (slots_.empty() || static_cast<size_t>(count_ + 1) > slots_.size() / 4 * 3) Reserve(count_ + 1);
    const uint32_t h = Hash(keyOf_(item));
    size_t i = Home(h);
    while (slots_[i].item)
        i = (i + 1) & mask_;
    slots_[i] = TSlot{item, h};
    ++count_;
}

void TDavKeyTable::Erase(const void* item) {
    if (slots_.empty()) return;
    size_t i = Home(Hash(keyOf_(item)));
    while (slots_[i].item != item) {
        if (!slots_[i].item) return;
        i = (i + 1) & mask_;
    }
    // Backward shift: later slots of the run move into the gap when the gap lies
    // on their way from their home slot.
    size_t gap = i;
    for (size_t j = (gap + 1) & mask_; slots_[j].item; j = (j + 1) & mask_) {
        const size_t home = Home(slots_[j].hash);
        // Moves slot j back only when the gap lies on its probe path, that is, when its distance
        // from home is at least its distance to the gap; masking keeps wrapped distances positive.
        if (((j - home) & mask_) >= ((j - gap) & mask_)) {
            slots_[gap] = slots_[j];
            gap = j;
        }
    }
    slots_[gap] = TSlot{nullptr, 0};
    --count_;
}

const void* TDavKeyTable::Find(std::string_view key) const {
    if (count_ == 0) return nullptr;
    const uint32_t h = Hash(key);
    for (size_t i = Home(h); slots_[i].item; i = (i + 1) & mask_)
        if (slots_[i].hash == h && keyOf_(slots_[i].item) == key) return slots_[i].item;
    return nullptr;
}

void TDavKeyTable::Clear() {
    std::vector<TSlot>().swap(slots_);
    mask_ = 0;
    count_ = 0;
}
