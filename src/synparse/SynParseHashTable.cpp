/*
 * Keeps preprocessor symbols in 128 singly linked bucket chains, keyed by the lowercased first 64
 * characters of a name. Define finds or prepends an entry and drops any old macro, Find walks one
 * chain, and the destructor frees every chain.
 */
#include "synparse/SynParseHashTable.h"

#include "rtl/Strings.h"

namespace {
std::string KeyOf(const std::string& name) {
    return AnsiLowerCase(name.substr(0, THashTable::kMaxName));
}
}  // namespace

THashTable::~THashTable() {
    for (THashEntry*& head : buckets_) {
        while (head) {
            THashEntry* next = head->next;
            delete head;
            head = next;
        }
    }
}

// The key is lowercased before summing, so "AB" and "ab" both sum 97+98 = 195 and land in bucket
// 195 % 128 = 67.
int THashTable::BucketOf(const std::string& name) {
    unsigned sum = 0;
    for (char c : KeyOf(name))
        sum += static_cast<unsigned char>(c);
    return static_cast<int>(sum % kBuckets);
}

THashEntry* THashTable::Find(const std::string& name) const {
    const std::string key = KeyOf(name);
    for (THashEntry* e = buckets_[BucketOf(name)]; e; e = e->next)
        if (AnsiLowerCase(e->name) == key) return e;
    return nullptr;
}

THashEntry* THashTable::Define(const std::string& name) {
    THashEntry* e = Find(name);
    if (!e) {
        e = new THashEntry;
        e->name = name.substr(0, kMaxName);
        THashEntry*& head = buckets_[BucketOf(name)];
        e->next = head;
        head = e;
    }
    e->def.reset();
    return e;
}
