/*
 * Holds pointers in TDavList, a grid of 2^bits_ pages of 2^bits_ slots in which every page is a
 * ring addressed through heads_. An insert or delete shifts slots inside one page and then passes
 * a single slot across each later page by moving ring starts. TDavStringList keeps entries
 * carrying their key bytes in that list, in Find's order when sorted, and mirrors each entry in
 * the exact_ hash table. Place therefore reserves table room before the list insert, and Delete
 * removes from both. equalKeys_ records whether two keys may compare equal.
 */
#include "dav/DavLists.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dav/DavErrors.h"

namespace {
[[noreturn]] void NoMemory() {
    throw EDavListError(davmsg::kNoCompress);
}
}  // namespace

// Starts in the same state Clear leaves: bits 1, two page entries, capacity 4.
TDavList::TDavList() {
    pages_.assign(2, nullptr);
    heads_.assign(2, 0);
}

TDavList::~TDavList() {
    FreePages();
}

void TDavList::FreePages() {
    for (auto*& p : pages_) {
        delete[] p;
        p = nullptr;
    }
}

void TDavList::Clear() {
    FreePages();
    bits_ = 1;
    mask_ = 1;
    pages_.assign(2, nullptr);
    heads_.assign(2, 0);
    count_ = 0;
    capacity_ = 4;
}

void TDavList::AddPage(int page) {
    void** p = new (std::nothrow) void*[static_cast<size_t>(mask_) + 1];
    if (!p) NoMemory();
    pages_[page] = p;
    heads_[page] = 0;
}

// Works down from the highest destination so that no slot is overwritten before it moves. At the
// wrap, slot mask_ moves to slot 0 alone. Example: with mask_ 3, head 2, from 0 and to 2, dst is
// 0, so pg[0] = pg[3], and then dst 3 copies pg[2] to pg[3].
void TDavList::ShiftUp(int page, int from, int to) {
    void** pg = pages_[page];
    int count = to - from;
    int dst = (heads_[page] + to) & mask_;
    while (count > 0) {
        if (dst == 0) {
            pg[0] = pg[mask_];
            dst = mask_;
            --count;
            continue;
        }
        const int n = count < dst ? count : dst;
        std::memmove(pg + dst - n + 1, pg + dst - n, static_cast<size_t>(n) * sizeof(void*));
        dst -= n;
        count -= n;
    }
}

// Mirror of ShiftUp, working upward from the gap; at the wrap, slot 0 moves to slot mask_ alone.
void TDavList::ShiftDown(int page, int from, int to) {
    void** pg = pages_[page];
    int count = to - from;
    int dst = (heads_[page] + from) & mask_;
    while (count > 0) {
        if (dst == mask_) {
            pg[mask_] = pg[0];
            dst = 0;
            --count;
            continue;
        }
        const int room = mask_ - dst;
        const int n = count < room ? count : room;
        std::memmove(pg + dst, pg + dst + 1, static_cast<size_t>(n) * sizeof(void*));
        dst += n;
        count -= n;
    }
}

void TDavList::Grow() {
    SetCapacity(capacity_ + 1);
}

// Takes the smallest 4^n above wanted; wanted 4 gives 16 with n 2, since 4 is not above 4. Every
// pointer is copied into fresh pages with heads at zero. It raises when the result cannot hold
// count_ or exceeds kMaxCapacity, and on allocation failure the old pages stay in use.
void TDavList::SetCapacity(int wanted) {
    int n = 1;
    int64_t cap = 4;
    while (cap <= wanted) {
        ++n;
        cap *= 4;
    }
    if (cap < count_ || cap > kMaxCapacity) throw EDavListError(davmsg::kOutOfBounds);
    if (cap == capacity_) return;
    const int pageSize = 1 << n;
    std::vector<void**> pages;
    std::vector<int> heads;
    try {
        pages.assign(static_cast<size_t>(pageSize), nullptr);
        heads.assign(static_cast<size_t>(pageSize), 0);
        // Pages needed for count_: 5 pointers with n 2 give ((4 >> 2) + 1) = 2 pages.
        const int used = count_ == 0 ? 0 : ((count_ - 1) >> n) + 1;
        for (int p = 0; p < used; ++p)
            pages[p] = new void*[static_cast<size_t>(pageSize)];
    } catch (const std::bad_alloc&) {
        for (auto* p : pages)
            delete[] p;
        NoMemory();
    }
    // Get still reads the old layout here, so the copy must come before FreePages and the swaps.
    for (int i = 0; i < count_; ++i)
        pages[i >> n][i & (pageSize - 1)] = Get(i);
    FreePages();
    pages_.swap(pages);
    heads_.swap(heads);
    bits_ = n;
    mask_ = pageSize - 1;
    capacity_ = static_cast<int>(cap);
}

void TDavList::Insert(int i, void* p) {
    if (i < 0 || i > count_) throw EDavListError(davmsg::kOutOfBounds);
    if (count_ == capacity_) Grow();
    const int lastPage = count_ >> bits_;
    // When count_ sits on a page boundary, a new last page is added first, so the last page always
    // has a free slot for the shift.
    if ((count_ & mask_) == 0) AddPage(lastPage);
    const int page = i >> bits_;
    const int k = i & mask_;
    if (page == lastPage) {
        ShiftUp(page, k, count_ & mask_);
        Local(page, k) = p;
    } else {
        // The page of i is full: its last slot moves on to the next page.
        void* carry = Local(page, mask_);
        ShiftUp(page, k, mask_);
        Local(page, k) = p;
        // Full pages hand their last slot on; rotating the ring start back by one
        // puts the carry in front, in the very slot just handed on (on the last
        // page, a free one). One load and one store per page.
        void*** pages = pages_.data();
        int* heads = heads_.data();
        for (int q = page + 1; q <= lastPage; ++q) {
            const int h = (heads[q] - 1) & mask_;
            void** slot = pages[q] + h;
            void* next = *slot;
            *slot = carry;
            heads[q] = h;
            carry = next;
        }
    }
    ++count_;
}

// Mirror of Insert: each later page gives its front slot to the last local slot of the page before
// and advances its head.
void TDavList::Delete(int i) {
    if (i < 0 || i >= count_) throw EDavListError(davmsg::kOutOfBounds);
    const int lastPage = (count_ - 1) >> bits_;
    const int page = i >> bits_;
    const int k = i & mask_;
    if (page == lastPage) {
        const int inLast = count_ - (lastPage << bits_);
        ShiftDown(page, k, inLast - 1);
    } else {
        ShiftDown(page, k, mask_);
        // Take the front of page q onto the end of page q - 1.
        void*** pages = pages_.data();
        int* heads = heads_.data();
        for (int q = page + 1; q <= lastPage; ++q) {
            const int h = heads[q];
            pages[q - 1][(heads[q - 1] - 1) & mask_] = pages[q][h];
            heads[q] = (h + 1) & mask_;
        }
    }
    --count_;
    // count_ on a page boundary means the last page has just lost its only remaining slot, so that
    // page is freed.
    if ((count_ & mask_) == 0) {
        delete[] pages_[lastPage];
        pages_[lastPage] = nullptr;
        heads_[lastPage] = 0;
    }
}

void TDavList::Exchange(int i, int j) {
    if (i < 0 || i >= count_ || j < 0 || j >= count_) throw EDavListError(davmsg::kOutOfBounds);
    std::swap(Slot(i), Slot(j));
}

TDavStringList::~TDavStringList() {
    Clear();
}

// One block holds the TEntry followed by the key and a NUL. TEntry's members need no destructor,
// so FreeEntry frees the block whole.
TDavStringList::TEntry* TDavStringList::NewEntry(std::string_view key, TObject* object) {
    void* block = ::operator new(sizeof(TEntry) + key.size() + 1, std::nothrow);
    if (!block) return nullptr;
    auto* e = new (block) TEntry{object, key.size(), DavKeyPrefix(key)};
    char* chars = reinterpret_cast<char*>(e + 1);
    if (!key.empty()) std::memcpy(chars, key.data(), key.size());
    chars[key.size()] = '\0';
    return e;
}

void TDavStringList::FreeEntry(TEntry* e) {
    ::operator delete(e);
}

// Lower-bound search that keeps going left on equality, so index ends at the first equal key or at
// the insertion point. Example: for keys a, b, b, c and key b, mid 1 is equal so hi becomes 0,
// then mid 0 is less so lo becomes 1, giving index 1.
bool TDavStringList::Find(std::string_view key, int& index) const {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    const uint64_t prefix = DavKeyPrefix(key);
    while (hi >= lo) {
        const int mid = (lo + hi) / 2;
        const int c = CompareWith(Entry(mid), key, prefix);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;  // an equal key may come earlier still
            if (c == 0) found = true;
        }
    }
    index = lo;
    return found;
}

// Hash room is reserved before the list insert so that exact_.Insert afterwards cannot fail. If
// either step throws, the new entry is freed and the list is left as it was.
void TDavStringList::Place(int index, std::string_view key, TObject* object) {
    if (index < 0 || index > Count()) throw EDavListError(davmsg::kOutOfBounds);
    TEntry* e = NewEntry(key, object);
    if (!e) throw EDavListError(davmsg::kNoCompress);
    try {
        exact_.Reserve(Count() + 1);
        list_.Insert(index, e);
    } catch (const std::bad_alloc&) {
        FreeEntry(e);
        throw EDavListError(davmsg::kNoCompress);
    } catch (...) {
        FreeEntry(e);
        throw;
    }
    exact_.Insert(e);
}

void TDavStringList::InsertNew(int index, std::string_view key, TObject* object) {
    Place(index, key, object);
}

void TDavStringList::InsertAt(int index, std::string_view key, TObject* object) {
    Place(index, key, object);
    // Equal keys of a sorted list are neighbours; of an unsorted one, anywhere.
    if (!sorted_ || (index > 0 && Compare(Key(index - 1), key) == 0) ||
        (index + 1 < Count() && Compare(Key(index + 1), key) == 0))
        equalKeys_ = true;
}

// An unsorted list appends and may gather equal keys; a sorted one refuses a key Find reports as
// present and inserts at Find's index to keep the order.
int TDavStringList::Add(std::string_view key, TObject* object) {
    int index = Count();
    if (!sorted_) {
        InsertAt(index, key, object);
        return index;
    }
    if (Find(key, index)) throw EDavListError(davmsg::kDuplicate);
    InsertNew(index, key, object);
    return index;
}

bool TDavStringList::FindExact(std::string_view key, TObject*& object) const {
    const void* e = exact_.Find(key);
    if (!e) return false;
    object = static_cast<const TEntry*>(e)->object;
    return true;
}

void TDavStringList::SetCapacity(int wanted) {
    list_.SetCapacity(wanted);
    try {
        exact_.Reserve(wanted);
    } catch (const std::bad_alloc&) {
        throw EDavListError(davmsg::kNoCompress);
    }
}

void TDavStringList::SetCaseModeOnly(bool flag) {
    if (flag != caseSensitive_ && Count() > 1) equalKeys_ = true;  // until the keys are checked
    caseSensitive_ = flag;
}

// The entry is removed from the list and from the hash table before its block is freed.
void TDavStringList::Delete(int index) {
    TEntry* e = Entry(index);
    list_.Delete(index);
    exact_.Erase(e);
    FreeEntry(e);
}

// Frees only the entries; the objects stay with the caller, and TIndexList deletes them first.
void TDavStringList::Clear() {
    for (int i = Count() - 1; i >= 0; --i)
        FreeEntry(Entry(i));
    list_.Clear();
    exact_.Clear();
    equalKeys_ = false;
}

// Turning sensitivity off deletes, working from the back, each key equal but for case to the one
// before it, so the first key of each run stays.
void TDavStringList::SetCaseSensitive(bool flag) {
    if (flag == caseSensitive_) return;
    caseSensitive_ = flag;
    if (flag || Count() == 0) return;
    equalKeys_ = true;  // the runs removed below are neighbours only when the list is in order
    for (int i = Count() - 1; i >= 1; --i)
        if (DavCompareKeys(Key(i - 1), Key(i), false) == 0) Delete(i);
}

void TDavStringList::ReverseAndMarkSorted() {
    if (sorted_) return;
    for (int i = 0, j = Count() - 1; i < j; ++i, --j)
        list_.Exchange(i, j);
    sorted_ = true;
}

// The strict < 0 check returns early only for an ordered list without equal neighbours. Otherwise
// a stable sort by prefix and then key rewrites the slots with Put, and the hash table stays valid
// because it holds the same entries.
bool TDavStringList::SortKeepingEqualKeys() {
    bool ordered = true;
    for (int i = 1; i < Count() && ordered; ++i)
        ordered = CompareKeysAt(i - 1, i) < 0;
    if (ordered) {
        equalKeys_ = false;
        return true;
    }
    std::vector<TEntry*> all(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i)
        all[i] = Entry(i);
    std::stable_sort(all.begin(), all.end(),
                     [this](TEntry* a, TEntry* b) { return CompareWith(a, b->Key(), b->prefix) < 0; });
    for (int i = 0; i < Count(); ++i)
        list_.Put(i, all[i]);
    equalKeys_ = false;
    for (int i = 1; i < Count(); ++i)
        if (CompareKeysAt(i - 1, i) == 0) equalKeys_ = true;
    return !equalKeys_;
}

// Deletes each owned TIndex before Clear frees the entries.
void TIndexList::EmptyAndClear() {
    for (int i = Count() - 1; i >= 0; --i)
        delete Object(i);
    Clear();
}
