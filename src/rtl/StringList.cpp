/*
 * Implements TStrings, whose text, comma, name=value, streaming and batching methods are built on
 * the Get, Put, Insert, Delete, GetObject, PutObject, Count and Clear members. TStringList stores
 * string/object pairs in a vector and supplies those members. It can keep itself sorted, searched
 * by a binary Find under its case rule and Duplicates policy, and it can delete the objects it
 * owns. Edits raise OnChanging before and OnChange after, but only while UpdateCount() is 0, so a
 * BeginUpdate/EndUpdate batch reports once at its end.
 */
#include "rtl/StringList.h"

#include <algorithm>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Streams.h"
#include "rtl/Strings.h"

void StringListIndexError(int index) {
    throw EStringListError(Format("List index out of bounds (%d)", index));
}

// ---- TStrings --------------------------------------------------------------

void TStrings::Put(int index, const std::string& s) {
    // The default replacement deletes the entry and reinserts it at the same index, carrying the
    // object over; TStringList overrides this with an in-place write.
    TObject* obj = GetObject(index);
    Delete(index);
    InsertObject(index, s, obj);
}

int TStrings::Add(const std::string& s) {
    int i = Count();
    Insert(i, s);
    return i;
}

int TStrings::AddObject(const std::string& s, TObject* obj) {
    int i = Add(s);
    PutObject(i, obj);
    return i;
}

void TStrings::InsertObject(int index, const std::string& s, TObject* obj) {
    Insert(index, s);
    PutObject(index, obj);
}

void TStrings::AddStrings(const TStrings& other) {
    // Objects are added as the same pointers, not copies. The batch is closed on both the normal
    // and the exception path, so a failed add does not leave events suppressed.
    BeginUpdate();
    try {
        for (int i = 0; i < other.Count(); ++i)
            AddObject(other.Get(i), other.GetObject(i));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

int TStrings::IndexOf(const std::string& s) const {
    // This scan is always case-insensitive; TStringList's own IndexOf follows its CaseSensitive
    // setting.
    for (int i = 0; i < Count(); ++i)
        if (AnsiCompareText(Get(i), s) == 0) return i;
    return -1;
}

int TStrings::IndexOfName(const std::string& name) const {
    for (int i = 0; i < Count(); ++i) {
        std::string s = Get(i);
        // The name is everything before the first '=', so in "a=b=c" the name is "a" and the value
        // is "b=c". A line without '=' has no name and never matches.
        size_t p = s.find('=');
        if (p != std::string::npos && AnsiCompareText(s.substr(0, p), name) == 0) return i;
    }
    return -1;
}

int TStrings::IndexOfObject(TObject* obj) const {
    for (int i = 0; i < Count(); ++i)
        if (GetObject(i) == obj) return i;
    return -1;
}

std::string TStrings::Names(int index) const {
    std::string s = Get(index);
    size_t p = s.find('=');
    return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStrings::ValueFromIndex(int index) const {
    std::string s = Get(index);
    size_t p = s.find('=');
    return p == std::string::npos ? std::string() : s.substr(p + 1);
}

std::string TStrings::Values(const std::string& name) const {
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValue(const std::string& name, const std::string& value) {
    int i = IndexOfName(name);
    // An empty value removes the entry rather than storing "name="; otherwise the first matching
    // line is replaced, or a new line is appended.
    if (value.empty()) {
        if (i >= 0) Delete(i);
    } else if (i < 0) {
        Add(name + "=" + value);
    } else {
        Put(i, name + "=" + value);
    }
}

// Swaps through Put and PutObject; TStringList defines its own Exchange that swaps the items
// directly.
void TStrings::Exchange(int a, int b) {
    std::string sa = Get(a), sb = Get(b);
    TObject* oa = GetObject(a);
    TObject* ob = GetObject(b);
    Put(a, sb);
    PutObject(a, ob);
    Put(b, sa);
    PutObject(b, oa);
}

void TStrings::Move(int from, int to) {
    if (from == to) return;
    std::string s = Get(from);
    TObject* obj = GetObject(from);
    // The batch makes the delete and the reinsert report as one change. The to index is the final
    // position, counted after the removal.
    BeginUpdate();
    Delete(from);
    InsertObject(to, s, obj);
    EndUpdate();
}

// Compares the strings exactly and in order; objects and case settings play no part.
bool TStrings::Equals(const TStrings& other) const {
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i)
        if (Get(i) != other.Get(i)) return false;
    return true;
}

std::string TStrings::Text() const {
    std::string out;
    for (int i = 0; i < Count(); ++i) {
        out += Get(i);
        // Every line, the last included, ends in CR LF, so ["a","b"] gives "a\r\nb\r\n" and an
        // empty list gives an empty string.
        out += "\r\n";
    }
    return out;
}

void TStrings::SetText(const std::string& text) {
    BeginUpdate();
    try {
        Clear();
        size_t i = 0;
        while (i < text.size()) {
            size_t j = i;
            while (j < text.size() && text[j] != '\r' && text[j] != '\n')
                ++j;
            Add(text.substr(i, j - i));
            // CR, LF and CR LF each end one line, and a break at the very end adds no empty line.
            // "a\r\nb\n" gives ["a","b"], but "a\n\rb" gives ["a","","b"] because LF CR counts as
            // two breaks.
            if (j < text.size() && text[j] == '\r') ++j;
            if (j < text.size() && text[j] == '\n') ++j;
            i = j;
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

std::string TStrings::CommaText() const {
    std::string out;
    for (int i = 0; i < Count(); ++i) {
        std::string s = Get(i);
        // Empty strings and strings with blanks, commas, quotes or control characters are quoted,
        // with inner quotes doubled: say "hi" becomes "say ""hi""".
        bool quote = s.empty() || s.find_first_of(" ,\"") != std::string::npos ||
                     std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; });
        if (i) out += ',';
        if (quote) {
            out += '"';
            for (char c : s) {
                out += c;
                if (c == '"') out += c;
            }
            out += '"';
        } else {
            out += s;
        }
    }
    return out;
}

void TStrings::SetCommaText(const std::string& text) {
    BeginUpdate();
    Clear();
    size_t i = 0;
    // Every character up to and including space counts as a blank that separates items.
    auto skipBlanks = [&] {
        while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ')
            ++i;
    };
    skipBlanks();
    while (i < text.size()) {
        std::string item;
        // A quoted item runs to its closing quote, with "" read as one quote, and ends there even
        // without a comma, so "a"b gives a and b. An unquoted item stops at a comma or at any
        // blank, so a b,c gives a, b and c.
        if (text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i < text.size() && text[i] != ',' && static_cast<unsigned char>(text[i]) > ' ')
                item += text[i++];
        }
        Add(item);
        skipBlanks();
        if (i < text.size() && text[i] == ',') {
            ++i;
            skipBlanks();
            // A trailing comma adds an empty last item, so a, gives a and "". A leading comma
            // likewise gives an empty first item, because the unquoted loop reads nothing.
            if (i >= text.size()) Add("");
        }
    }
    EndUpdate();
}

void TStrings::LoadFromStream(TStream& stream) {
    // Reads from the current position to the end, not from the start; a position at or past the
    // end gives an empty list.
    int64_t n = stream.Size() - stream.Position();
    std::string s(static_cast<size_t>(std::max<int64_t>(n, 0)), '\0');
    if (!s.empty()) stream.ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
    SetText(s);
}

void TStrings::SaveToStream(TStream& stream) const {
    std::string s = Text();
    if (!s.empty()) stream.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
}

void TStrings::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

void TStrings::SaveToFile(const std::string& fileName) const {
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

void TStrings::BeginUpdate() {
    // Only the outermost BeginUpdate calls SetUpdateState(true); nested calls only count.
    if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
    // Calls made when the count is already zero are ignored; the call that brings the count back
    // to zero calls SetUpdateState(false).
    if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

void TStrings::Assign(TPersistent* source) {
    // Another TStrings source replaces the contents with its strings and object pointers inside
    // one batch; any other source goes to TPersistent::Assign.
    if (auto* other = dynamic_cast<TStrings*>(source)) {
        BeginUpdate();
        try {
            Clear();
            AddStrings(*other);
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
        return;
    }
    TPersistent::Assign(source);
}

// ---- TStringList -----------------------------------------------------------

TStringList::~TStringList() {
    // With OwnsObjects set, every object is deleted along with the list; otherwise the pointers
    // are left to the caller.
    if (OwnsObjects)
        for (Item& it : items_)
            delete it.obj;
}

void TStringList::Check(int index) const {
    if (index < 0 || index >= Count()) StringListIndexError(index);
}

std::string TStringList::Get(int index) const {
    Check(index);
    return items_[static_cast<size_t>(index)].s;
}

void TStringList::Put(int index, const std::string& s) {
    // A write by index could break the sort order, so sorted lists refuse it.
    if (sorted_) throw EStringListError("Operation not allowed on sorted string list");
    Check(index);
    Changing();
    items_[static_cast<size_t>(index)].s = s;
    Changed();
}

TObject* TStringList::GetObject(int index) const {
    Check(index);
    return items_[static_cast<size_t>(index)].obj;
}

void TStringList::PutObject(int index, TObject* obj) {
    Check(index);
    Changing();
    items_[static_cast<size_t>(index)].obj = obj;
    Changed();
}

// Performs no sorted check and no range test; Insert and Add have already dealt with both.
void TStringList::InsertItem(int index, const std::string& s, TObject* obj) {
    Changing();
    items_.insert(items_.begin() + index, Item{s, obj});
    Changed();
}

void TStringList::Insert(int index, const std::string& s) {
    if (sorted_) throw EStringListError("Operation not allowed on sorted string list");
    if (index < 0 || index > Count()) StringListIndexError(index);
    InsertItem(index, s, nullptr);
}

int TStringList::Add(const std::string& s) {
    int index;
    // A sorted list inserts where Find points, so "b" goes into [a, c] at 1. On an equal entry,
    // dupIgnore returns the existing index, dupError throws, and dupAccept places the new entry
    // after the last equal one. An unsorted list appends and ignores Duplicates.
    if (!sorted_) {
        index = Count();
    } else if (Find(s, index)) {
        if (Duplicates == dupIgnore) return index;
        if (Duplicates == dupError) throw EStringListError("String list does not allow duplicates");
        // dupAccept: after the last equal entry
        while (index < Count() && CompareStrings(items_[static_cast<size_t>(index)].s, s) == 0)
            ++index;
    }
    InsertItem(index, s, nullptr);
    return index;
}

void TStringList::Delete(int index) {
    Check(index);
    Changing();
    // An owned object is deleted before its slot is erased, between OnChanging and OnChange.
    if (OwnsObjects) delete items_[static_cast<size_t>(index)].obj;
    items_.erase(items_.begin() + index);
    Changed();
}

void TStringList::Clear() {
    // Clearing an empty list raises no change events.
    if (items_.empty()) return;
    Changing();
    if (OwnsObjects)
        for (Item& it : items_)
            delete it.obj;
    items_.clear();
    Changed();
}

int TStringList::IndexOf(const std::string& s) const {
    // An unsorted list is scanned linearly, and a sorted one is searched through Find. Both go
    // through CompareStrings, so matching follows CaseSensitive.
    if (!sorted_) {
        for (int i = 0; i < Count(); ++i)
            if (CompareStrings(items_[static_cast<size_t>(i)].s, s) == 0) return i;
        return -1;
    }
    int index;
    return Find(s, index) ? index : -1;
}

void TStringList::Exchange(int a, int b) {
    Check(a);
    Check(b);
    Changing();
    std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
    Changed();
}

void TStringList::SetSorted(bool value) {
    if (value == sorted_) return;
    // Turning Sorted on sorts once; turning it off keeps the current order.
    if (value) Sort();
    sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
    if (value == caseSensitive_) return;
    caseSensitive_ = value;
    // A sorted list is re-sorted, because the new comparison can order entries differently and
    // Find's binary search depends on that order.
    if (sorted_) Sort();
}

bool TStringList::Find(const std::string& s, int& index) const {
    // Binary search. On a miss, index ends as the insertion point: for "b" in [a, c], lo ends at
    // 1.
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = CompareStrings(items_[static_cast<size_t>(mid)].s, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // With dupAccept the search continues to the left and ends on the first equal
                // entry. Otherwise lo = mid while hi = mid - 1 ends the loop at the equal entry it
                // hit.
                if (Duplicates != dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort() {
    Changing();
    // stable_sort keeps equal strings in their previous relative order.
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.s, b.s) < 0; });
    Changed();
}

void TStringList::CustomSort(const std::function<int(TStringList&, int, int)>& compare) {
    // Sorted lists and lists with fewer than two entries are left unchanged.
    if (sorted_ || Count() < 2) return;
    // Sort an index permutation so the callback sees the list as it stands.
    std::vector<int> order(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i)
        order[static_cast<size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    Changing();
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (int i : order)
        sorted.push_back(items_[static_cast<size_t>(i)]);
    items_.swap(sorted);
    Changed();
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
    // Every search, sort and duplicate test goes through this method, so CaseSensitive governs all
    // of them.
    return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

void TStringList::SetUpdateState(bool updating) {
    // Routes the outermost BeginUpdate and the final EndUpdate to the change events, which fire
    // only while UpdateCount() is 0.
    if (updating)
        Changing();
    else
        Changed();
}

void TStringList::Changing() {
    // Events are withheld while UpdateCount() is non-zero, so the individual edits inside a batch
    // raise none.
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}
