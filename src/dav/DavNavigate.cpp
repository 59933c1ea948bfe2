// Key filter and navigation of TDavStore.
#include "dav/DAV.h"
#include "dav/DavFilter.h"

// A filter longer than kMaxKeyLength is cut to that length, and an empty text turns filtering off,
// so SetFilter("") removes the filter.
void TDavStore::SetFilter(const TKey& text) {
    filter_ = text.size() > kMaxKeyLength ? text.substr(0, kMaxKeyLength) : text;
    filterOn_ = !filter_.empty();
}

// A grep-style pattern or the simple match with the wildStart_ and wildEnd_ flags; case
// sensitivity follows the normal_ index.
bool TDavStore::PassesFilter(const TKey& key) const {
    const bool cs = normal_.CaseSensitive();
    return useGrep_ ? PatternPasses(key, filter_, cs) : SimpleFilterPasses(key, filter_, cs, wildStart_, wildEnd_);
}

// The next index from `from` in direction step (+1/-1) whose key passes, or -1.
int TDavStore::FindPassing(int from, int step) const {
    // A linear scan, so its cost grows with the number of keys skipped; with no filter it returns
    // from itself when from is in range.
    for (int i = from; i >= 0 && i < count_; i += step)
        if (!filterOn_ || PassesFilter(TKey(normal_.Key(i)))) return i;
    return -1;
}

void TDavStore::First() {
    CheckIdle();
    bof_ = true;
    eof_ = false;
    // With a filter and no passing key, the target is count_, one past the last index.
    int target = filterOn_ ? FindPassing(0, 1) : 0;
    if (target < 0) target = count_;
    DoGoToIndex(target);
    RefreshState();
}

void TDavStore::Last() {
    CheckIdle();
    bof_ = false;
    eof_ = true;
    const int target = filterOn_ ? FindPassing(count_ - 1, -1) : count_ - 1;
    DoGoToIndex(target);
    RefreshState();
}

void TDavStore::Next() {
    CheckIdle();
    bof_ = eof_ = false;
    // When no later key passes, the position stays where it is and only eof_ is set; Prior does
    // the same with bof_.
    const int target = FindPassing(Current() + 1, 1);
    if (target >= 0)
        DoGoToIndex(target);
    else
        eof_ = true;
    RefreshState();
}

void TDavStore::Prior() {
    CheckIdle();
    bof_ = eof_ = false;
    const int target = Current() - 1 >= 0 ? FindPassing(Current() - 1, -1) : -1;
    if (target < 0)
        bof_ = true;
    else
        DoGoToIndex(target);
    RefreshState();
}

// Without a filter, bof_ and eof_ come from the index alone; with one, only AggressiveUpdate looks
// around, and then it can only set the flags, never clear them.
void TDavStore::RefreshState() {
    if (!filterOn_) {
        bof_ = count_ > 0 && Current() == 0;
        eof_ = count_ > 0 && Current() == count_ - 1;
    } else if (AggressiveUpdate) {
        if (Current() - 1 < 0 || FindPassing(Current() - 1, -1) < 0) bof_ = true;
        if (FindPassing(Current() + 1, 1) < 0) eof_ = true;
    }
    if (!navigator_) return;
    TDavButtonStates b{};
    // A store that is not ready gets every button disabled; a ready one always enables the last
    // button.
    if (ready_) {
        b = {!bof_,
             !bof_,
             !eof_,
             !eof_,
             !readOnly_ && !inserting_,
             !readOnly_ && count_ > 0,
             !readOnly_ && !editing_ && !inserting_ && count_ > 0,
             editing_ || inserting_,
             editing_ || inserting_,
             true};
    }
    navigator_->EnableButtons(b);
}
