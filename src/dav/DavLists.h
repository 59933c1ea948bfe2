// Paged pointer array and the sorted key lists built on it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dav/DavKeyTable.h"
#include "rtl/Component.h"

// Keys are strings of at most 255 characters.
using TKey = std::string;
constexpr size_t kMaxKeyLength = 255;

// The platform's locale-aware key comparison (<0, 0, >0).
int DavCompareKeys(std::string_view a, std::string_view b, bool caseSensitive);
// A number per key, made once, that orders keys as DavCompareKeys does in either
// case mode wherever two numbers differ; equal numbers leave it to DavCompareKeys.
// (0 for every key where the platform gives no such number.)
uint64_t DavKeyPrefix(std::string_view key);

// Pointer array in 2^n pages of 2^n slots (capacity 4^n). Every page is a ring, so
// an insert or delete moves the slots of one page and one slot per later page.
class TDavList {
public:
    static constexpr int kMaxCapacity = 268402689;
    TDavList();
    ~TDavList();
    TDavList(const TDavList&) = delete;
    TDavList& operator=(const TDavList&) = delete;

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    void* Get(int i) const { return pages_[i >> bits_][(heads_[i >> bits_] + (i & mask_)) & mask_]; }
    void Put(int i, void* p) { Slot(i) = p; }
    void Insert(int i, void* p);
    void Delete(int i);
    void Exchange(int i, int j);
    void Grow();
    void SetCapacity(int wanted);
    void Clear();

private:
    void*& Slot(int i) { return pages_[i >> bits_][(heads_[i >> bits_] + (i & mask_)) & mask_]; }
    void*& Local(int page, int k) { return pages_[page][(heads_[page] + k) & mask_]; }
    void AddPage(int page);
    // Moves the local slots [from, to) of a page one up (ShiftUp) or [from + 1, to]
    // one down (ShiftDown), a contiguous run at a time.
    void ShiftUp(int page, int from, int to);
    void ShiftDown(int page, int from, int to);
    void FreePages();
    std::vector<void**> pages_;  // the page table, 2^n entries
    std::vector<int> heads_;     // ring start of every page
    int bits_ = 1;
    int mask_ = 1;
    int count_ = 0;
    int capacity_ = 4;
};

// Sorted (or not) list of keys, each with an object; case-insensitive by default.
class TDavStringList : public TPersistent {
public:
    TDavStringList() = default;
    ~TDavStringList() override;
    TDavStringList(const TDavStringList&) = delete;
    TDavStringList& operator=(const TDavStringList&) = delete;
    int Count() const { return list_.Count(); }
    std::string_view Key(int i) const { return Entry(i)->Key(); }
    TObject* Object(int i) const { return Entry(i)->object; }
    void SetObject(int i, TObject* o) { Entry(i)->object = o; }
    // Sorted: raises EDavListError "Duplicate keys are not allowed" for a key present.
    int Add(std::string_view key, TObject* object);
    void InsertAt(int index, std::string_view key, TObject* object);
    // InsertAt for a key that Find has just placed there (found false): no key of
    // the list compares equal to it.
    void InsertNew(int index, std::string_view key, TObject* object);
    // First equal key (true) or the insertion position (false).
    bool Find(std::string_view key, int& index) const;
    // The entry whose key holds exactly these bytes (any one of several), by hash;
    // false when none does. While MayHoldEqualKeys is false, such an entry is also
    // the one Find finds, and when none is found, Find must still be asked (keys
    // with other bytes may compare equal).
    bool FindExact(std::string_view key, TObject*& object) const;
    // False when no two keys of the list can compare equal under its case mode.
    bool MayHoldEqualKeys() const { return equalKeys_; }
    void Delete(int index);
    void Clear();
    void SetCapacity(int wanted);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool flag) { sorted_ = flag; }
    bool CaseSensitive() const { return caseSensitive_; }
    // Turning case sensitivity off keeps the first key of each run equal but for case.
    void SetCaseSensitive(bool flag);
    // Takes the flag without touching the keys (for a list about to be checked).
    void SetCaseModeOnly(bool flag);
    void ReverseAndMarkSorted();
    // Puts the keys in order when they are not, keeping keys that compare equal in
    // their present order; false when two keys compare equal. Also settles
    // MayHoldEqualKeys.
    bool SortKeepingEqualKeys();
    int Compare(std::string_view a, std::string_view b) const { return DavCompareKeys(a, b, caseSensitive_); }
    const char* ClassName() const override { return "TDavStringList"; }

private:
    // The key's characters (NUL-ended) follow the entry in the same block, so that a
    // comparison during a search touches one block per entry.
    struct TEntry {
        TObject* object;
        size_t size;
        uint64_t prefix;  // DavKeyPrefix of the key
        std::string_view Key() const { return {reinterpret_cast<const char*>(this + 1), size}; }
    };
    static TEntry* NewEntry(std::string_view key, TObject* object);  // nullptr when memory is short
    static void FreeEntry(TEntry* e);
    static std::string_view EntryKey(const void* e) { return static_cast<const TEntry*>(e)->Key(); }
    TEntry* Entry(int i) const { return static_cast<TEntry*>(list_.Get(i)); }
    // Compare of an entry's key with a key and its DavKeyPrefix, the numbers first.
    int CompareWith(const TEntry* e, std::string_view key, uint64_t prefix) const {
        if (e->prefix != prefix) return e->prefix < prefix ? -1 : 1;
        return Compare(e->Key(), key);
    }
    int CompareKeysAt(int i, int j) const {
        const TEntry* b = Entry(j);
        return CompareWith(Entry(i), b->Key(), b->prefix);
    }
    void Place(int index, std::string_view key, TObject* object);
    TDavList list_;
    TDavKeyTable exact_{&EntryKey};
    bool sorted_ = false;
    bool caseSensitive_ = false;
    bool equalKeys_ = false;
};

// Offset and stored size of an item in the data section, and its flags.
class TIndex : public TObject {
public:
    static constexpr uint32_t kAdmin = 1;
    static constexpr uint32_t kCompressed = 2;
    int32_t Offset = 0;
    int32_t Size = 0;
    uint32_t Flags = 0;
};

// Key list that owns its TIndex entries.
class TIndexList : public TDavStringList {
public:
    ~TIndexList() override { EmptyAndClear(); }
    TIndex* Index(int i) const { return static_cast<TIndex*>(Object(i)); }
    void EmptyAndClear();
    const char* ClassName() const override { return "TIndexList"; }
};
