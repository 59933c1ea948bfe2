/*
 * Implements TList over a std::vector of raw pointers. Every index-taking method goes through
 * Check or an explicit range test, which throws EListError through ListIndexError, so a bad index
 * never reaches the vector. No method here frees what the pointers point to.
 */
#include "rtl/Lists.h"

#include <algorithm>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

void ListIndexError(int index) {
    throw EListError(Format("List index out of bounds (%d)", index));
}

void TList::Check(int index) const {
    if (index < 0 || index >= Count()) ListIndexError(index);
}

void* TList::Get(int index) const {
    Check(index);
    return items_[static_cast<size_t>(index)];
}

void TList::Put(int index, void* item) {
    Check(index);
    items_[static_cast<size_t>(index)] = item;
}

int TList::Add(void* item) {
    items_.push_back(item);
    return Count() - 1;
}

void TList::Insert(int index, void* item) {
    // Insert accepts index == Count(), which appends; Check would reject that index.
    if (index < 0 || index > Count()) ListIndexError(index);
    items_.insert(items_.begin() + index, item);
}

void TList::Delete(int index) {
    Check(index);
    items_.erase(items_.begin() + index);
}

// Only the first occurrence is removed; later copies of the same pointer stay.
int TList::Remove(void* item) {
    int i = IndexOf(item);
    if (i >= 0) Delete(i);
    return i;
}

int TList::IndexOf(void* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TList::Exchange(int a, int b) {
    Check(a);
    Check(b);
    std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}

// Check(to) and the check inside Get(from) validate both indices before anything is erased. The to
// index is the item's final place: moving 0 to 2 in [A,B,C] gives [B,C,A].
void TList::Move(int from, int to) {
    if (from == to) return;
    Check(to);
    void* item = Get(from);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, item);
}

void TList::Pack() {
    items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
}

void TList::Sort(const std::function<int(void*, void*)>& compare) {
    std::stable_sort(items_.begin(), items_.end(), [&](void* a, void* b) { return compare(a, b) < 0; });
}

void* TList::Extract(void* item) {
    int i = IndexOf(item);
    if (i < 0) return nullptr;
    Delete(i);
    return item;
}
