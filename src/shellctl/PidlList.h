// TQPidlList: a list of (item list, object) entries, optionally kept sorted.
// The list stores the caller's item-list pointers, never copies; it frees them
// (through FreePidl) on Delete, Clear and destruction only when FreePidl is set.
// The order is Compare when set (the shell side sets it to a folder's own
// comparison), else the lists' bytes (CompareIdListBytes).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

enum TQPidlDuplicates : uint8_t { pdIgnore = 0, pdAccept = 1, pdError = 2 };

class TQPidlList {
public:
    using TCompare = std::function<int(const uint8_t* a, const uint8_t* b)>;
    using TFree = std::function<void(uint8_t* pidl)>;

    TQPidlList() = default;
    virtual ~TQPidlList();
    TQPidlList(const TQPidlList&) = delete;
    TQPidlList& operator=(const TQPidlList&) = delete;

    int Count() const { return int(entries_.size()); }
    uint8_t* Items(int index) const { return entries_.at(size_t(index)).Pidl; }
    void* Objects(int index) const { return entries_.at(size_t(index)).Object; }
    int Capacity() const { return int(entries_.capacity()); }
    void SetCapacity(int capacity) { entries_.reserve(size_t(capacity < 0 ? 0 : capacity)); }

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);

    virtual int Add(uint8_t* pidl) { return AddObject(pidl, nullptr); }
    // Unsorted: appended. Sorted: inserted in order; an equal entry present
    // returns its index (pdIgnore), raises "TQPidlList: Duplicate PIDL" (pdError)
    // or inserts beside it (pdAccept).
    virtual int AddObject(uint8_t* pidl, void* object);
    // Binary search (sorted lists): true on a hit with index at the first equal
    // entry; else index is the insertion point.
    bool Find(const uint8_t* pidl, int& index) const;
    int IndexOf(const uint8_t* pidl) const;
    void Delete(int index);
    void Clear();
    void Sort();

    TCompare Compare;
    TFree FreePidl;
    TQPidlDuplicates Duplicates = pdError;

private:
    struct Entry {
        uint8_t* Pidl;
        void* Object;
    };
    int Order(const uint8_t* a, const uint8_t* b) const;

    std::vector<Entry> entries_;
    bool sorted_ = false;
};
