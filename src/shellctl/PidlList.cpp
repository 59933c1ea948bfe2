/*
 * Keeps (item list, object) pairs in a vector, ordered by Order while sorted_ is on. Find's binary
 * search relies on that order, and AddObject inserts at the index Find returns.
 */
#include "shellctl/PidlList.h"

#include <algorithm>

#include "rtl/Exceptions.h"
#include "shellctl/IdListBytes.h"

TQPidlList::~TQPidlList() {
    Clear();
}

int TQPidlList::Order(const uint8_t* a, const uint8_t* b) const {
    if (Compare) return Compare(a, b);
    return CompareIdListBytes(a, IdListSize(a), b, IdListSize(b));
}

// Sorting runs only on the off-to-on change, because entries added while unsorted were appended
// out of order.
void TQPidlList::SetSorted(bool sorted) {
    if (sorted && !sorted_) Sort();
    sorted_ = sorted;
}

void TQPidlList::Sort() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [this](const Entry& a, const Entry& b) { return Order(a.Pidl, b.Pidl) < 0; });
}

bool TQPidlList::Find(const uint8_t* pidl, int& index) const {
    int low = 0, high = Count() - 1;
    bool found = false;
    while (low <= high) {
        int middle = (low + high) / 2;
        int c = Order(entries_[size_t(middle)].Pidl, pidl);
        if (c < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (c == 0) {
                found = true;
                // Without pdAccept a hit ends the loop at once, since high falls below low =
                // middle; with pdAccept the search keeps going left, so low ends at the first of
                // an equal run.
                if (Duplicates != pdAccept) low = middle;
            }
        }
    }
    index = low;
    return found;
}

int TQPidlList::IndexOf(const uint8_t* pidl) const {
    if (sorted_) {
        int index = 0;
        return Find(pidl, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (Order(entries_[size_t(i)].Pidl, pidl) == 0) return i;
    return -1;
}

int TQPidlList::AddObject(uint8_t* pidl, void* object) {
    int index = Count();
    if (sorted_) {
        if (Find(pidl, index)) {
            if (Duplicates == pdIgnore) return index;
            if (Duplicates == pdError) throw Exception("TQPidlList: Duplicate PIDL");
        }
    }
    entries_.insert(entries_.begin() + index, Entry{pidl, object});
    return index;
}

void TQPidlList::Delete(int index) {
    // The entry is copied before erase so that its pointer can be freed after it has left the
    // list.
    Entry e = entries_.at(size_t(index));
    entries_.erase(entries_.begin() + index);
    if (FreePidl) FreePidl(e.Pidl);
}

void TQPidlList::Clear() {
    // Swapping first empties the list before any FreePidl call runs.
    std::vector<Entry> old;
    old.swap(entries_);
    if (FreePidl)
        for (auto& e : old)
            FreePidl(e.Pidl);
}
