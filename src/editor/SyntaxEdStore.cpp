/*
 * Holds the editor's text as a doubly linked list of rows, each a heap copy of at most kMaxRow
 * characters that ends at a CR or at that limit. Alongside it are the total length, the row count,
 * a histogram of row lengths for the longest row, and cached positions. Lookups by position or by
 * row index start from the nearest known row and walk the links from there; candidates are the
 * last row, the top row, the row last edited (cursor_) and checkpoints about every kCheckEvery
 * rows. An edit frees the rows it touches, joins their text with the rest of the line, rebuilds
 * rows with MakeRows carrying marks, colours and known class bytes along, and then shifts the
 * checkpoints by the freedChars_ and freedRows_ that FreeRow counted.
 */
#include "editor/SyntaxEdStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "editor/SyntaxEdFold.h"
#include "editor/SyntaxEdUndo.h"

using edfold::CR;

// fold_ receives the output of FoldLineEnds in InsertText and LoadText, which write at most kChunk
// characters into it per call.
TTextStore::TTextStore() : fold_(new char[kFoldBuffer]) {
}

TTextStore::~TTextStore() {
    FreeAll();
    delete[] fold_;
}

// Deletes every row and resets the caches that pointed into the list; selection, top index and
// bookmarks are reset by Clear, not here.
void TTextStore::FreeAll() {
    TMemoRow* r = first_;
    while (r) {
        TMemoRow* next = r->Next;
        delete r;
        r = next;
    }
    first_ = last_ = nullptr;
    topRow_ = nullptr;
    firstChanged_ = nullptr;
    cursor_ = {nullptr, 0, 0};
    checks_.clear();
    total_ = 0;
    // Raised so that anything comparing edits_ sees that the text changed.
    ++edits_;
    rowCount_ = 0;
    longest_ = 0;
    std::fill(rowsOfLength_.begin(), rowsOfLength_.end(), 0);
    rescanLongest_ = false;
}

// Lengths are clamped into the histogram's range, so rowsOfLength_ must hold kMaxRow + 1 counters;
// longest_ only grows here.
void TTextStore::CountLength(int length) {
    length = std::clamp(length, 0, kMaxRow);
    ++rowsOfLength_[size_t(length)];
    if (length > longest_) longest_ = length;
}

// When the last row of the longest length goes, the new longest is not searched now;
// rescanLongest_ makes the end of the edit call RescanLongest once.
void TTextStore::UncountLength(int length) {
    length = std::clamp(length, 0, kMaxRow);
    if (--rowsOfLength_[size_t(length)] <= 0 && length == longest_) rescanLongest_ = true;
}

// Steps down from the old longest to the first length still in use; for example, with longest_ 80,
// no rows of 80 and one of 79, longest_ becomes 79.
void TTextStore::RescanLongest() {
    while (longest_ > 0 && rowsOfLength_[size_t(longest_)] <= 0)
        --longest_;
    rescanLongest_ = false;
}

void TTextStore::Clear() {
    FreeAll();
    anchor_ = caret_ = 0;
    topIndex_ = 0;
    topStart_ = 0;
    bookmarks_.Clear();
}

void TTextStore::SetSelection(int32_t anchor, int32_t caret) {
    anchor_ = std::clamp(anchor, 0, total_);
    caret_ = std::clamp(caret, 0, total_);
}

// The row itself is found lazily: TopRow and TopStart call RefindTop while topRow_ is null.
void TTextStore::SetTopIndex(int32_t index) {
    topIndex_ = index;
    topRow_ = nullptr;
}

TMemoRow* TTextStore::TopRow() {
    if (!topRow_) RefindTop();
    return topRow_;
}

int32_t TTextStore::TopStart() {
    if (!topRow_) RefindTop();
    return topRow_ ? topStart_ : 0;
}

// The index is clamped to the last row, so a top index beyond the end settles on the final row.
void TTextStore::RefindTop() {
    if (rowCount_ <= 0) {
        topIndex_ = 0;
        topRow_ = nullptr;
        topStart_ = 0;
        return;
    }
    topIndex_ = std::clamp(topIndex_, 0, rowCount_ - 1);
    topRow_ = RowByIndex(topIndex_, &topStart_);
}

// ---- lookup ---------------------------------------------------------------

bool TTextStore::ChecksStale() const {
    // The list is rebuilt from scratch only when it is empty and the text is long enough to need
    // it; otherwise ShiftChecks keeps it usable after each edit.
    return checks_.empty() && rowCount_ > 2 * kCheckEvery;
}

// Places a checkpoint at rows 0, kCheckEvery, 2·kCheckEvery and so on, each with its row index and
// summed start, in ascending order of both.
void TTextStore::RebuildChecks() {
    checks_.clear();
    checks_.reserve(size_t(rowCount_ / kCheckEvery + 1));
    int32_t index = 0, start = 0;
    for (TMemoRow* r = first_; r; r = r->Next, ++index) {
        if (index % kCheckEvery == 0) checks_.push_back({r, index, start});
        start += r->Length;
    }
}

// Checkpoints whose start lies in [editStart, editStart + oldLength) may point at freed rows and
// are dropped; later ones shift. For example, an edit at 100 that removes 30 characters and adds
// 10 drops starts 100..129 and moves a start of 150 to 130. With oldLength 0 nothing is dropped.
void TTextStore::ShiftChecks(int32_t editStart, int32_t oldLength, int32_t charDelta, int32_t rowDelta) {
    auto byStart = [](const TRowRef& c, int32_t v) { return c.start < v; };
    auto lo = std::lower_bound(checks_.begin(), checks_.end(), editStart, byStart);
    auto hi = std::lower_bound(lo, checks_.end(), editStart + oldLength, byStart);
    lo = checks_.erase(lo, hi);
    for (auto it = lo; it != checks_.end(); ++it) {
        it->start += charDelta;
        it->index += rowDelta;
    }
    // Refill the gap around the edit when it has grown too wide.
    size_t at = size_t(lo - checks_.begin());
    // The gap runs from the checkpoint before the erased ones (or the first row) to the next one
    // (or the end). When it spans more than 2·kCheckEvery rows, it is walked and filled every
    // kCheckEvery rows counted from its left end; the first row is added too when the gap starts
    // the list.
    TRowRef from = at > 0 ? checks_[at - 1] : TRowRef{first_, 0, 0};
    int32_t upto = at < checks_.size() ? checks_[at].index : rowCount_;
    if (!from.row || upto - from.index <= 2 * kCheckEvery) return;
    std::vector<TRowRef> fill;
    TRowRef r = from;
    if (at == 0) fill.push_back(r);
    while (r.row && r.index + 1 < upto) {
        r.start += r.row->Length;
        r.row = r.row->Next;
        ++r.index;
        if (r.row && (r.index - from.index) % kCheckEvery == 0) fill.push_back(r);
    }
    checks_.insert(checks_.begin() + std::ptrdiff_t(at), fill.begin(), fill.end());
}

// Key picks which field the distance is taken on, start for positions and index for rows. The
// first row is the default, at distance target.
template <int32_t TTextStore::TRowRef::*Key>
TTextStore::TRowRef TTextStore::Nearest(int32_t target) {
    if (ChecksStale()) RebuildChecks();
    TRowRef best{first_, 0, 0};
    int64_t bestDist = target;
    auto consider = [&](const TRowRef& r) {
        if (!r.row) return;
        int64_t d = std::llabs(int64_t(target) - r.*Key);
        if (d < bestDist) {
            bestDist = d;
            best = r;
        }
    };
    // The other candidates are the last row, the top row, the row last edited, and the checkpoints
    // on either side of target; a candidate with a null row is skipped, and on a tie the earlier
    // one is kept.
    if (last_) consider({last_, rowCount_ - 1, total_ - last_->Length});
    if (topRow_) consider({topRow_, topIndex_, topStart_});
    consider(cursor_);
    auto it = std::upper_bound(checks_.begin(), checks_.end(), target,
                               [](int32_t v, const TRowRef& c) { return v < c.*Key; });
    if (it != checks_.end()) consider(*it);
    if (it != checks_.begin()) consider(*std::prev(it));
    return best;
}

// Moves back while position is before the row and forward while it is at or past the row's end,
// stopping at either end of the list.
TTextStore::TRowRef TTextStore::Walk(TRowRef r, int32_t position) const {
    while (position < r.start && r.row->Prev) {
        r.row = r.row->Prev;
        r.start -= r.row->Length;
        --r.index;
    }
    while (position - r.start >= r.row->Length && r.row->Next) {
        r.start += r.row->Length;
        r.row = r.row->Next;
        ++r.index;
    }
    // A position after a final CR, as at 2 in "a" followed by CR, keeps the last row but reports
    // index rowCount_, a line past the last row; callers test index >= rowCount_ for it.
    if (!r.row->Next && position - r.start >= r.row->Length && r.row->EndsWithCR()) r.index = rowCount_;
    return r;
}

// With no rows, index and start are reported as 0 and null is returned; otherwise the position is
// clamped to [0, total_] first.
TMemoRow* TTextStore::FindRow(int32_t position, int32_t* index, int32_t* start) {
    if (!first_) {
        if (index) *index = 0;
        if (start) *start = 0;
        return nullptr;
    }
    position = std::clamp(position, 0, total_);
    TRowRef r = Walk(Nearest<&TRowRef::start>(position), position);
    if (index) *index = r.index;
    if (start) *start = r.start;
    return r.row;
}

// The index is clamped to an existing row, so reached reports the clamped index that was actually
// found.
TMemoRow* TTextStore::RowByIndex(int32_t index, int32_t* start, int32_t* reached) {
    if (!first_) {
        if (start) *start = 0;
        if (reached) *reached = 0;
        return nullptr;
    }
    index = std::clamp(index, 0, rowCount_ - 1);
    TRowRef r = Nearest<&TRowRef::index>(index);
    while (r.index > index) {
        r.row = r.row->Prev;
        r.start -= r.row->Length;
        --r.index;
    }
    while (r.index < index) {
        r.start += r.row->Length;
        r.row = r.row->Next;
        ++r.index;
    }
    if (start) *start = r.start;
    if (reached) *reached = r.index;
    return r.row;
}

// Gives 0 both for an empty text and for the line after a final CR.
int32_t TTextStore::ColumnOf(int32_t position) {
    int32_t index, start;
    TMemoRow* row = FindRow(position, &index, &start);
    if (!row || index >= rowCount_) return 0;
    return std::clamp(std::clamp(position, 0, total_) - start, 0, int32_t(row->Length));
}

// The result is correct only while cursor_.start and topStart_ are up to date for their rows.
int32_t TTextStore::RowStart(const TMemoRow* row) const {
    if (!row) return 0;
    // From a row of known start when one is met on the way back (the row last edited
    // or the top row), else by summing to the first row.
    if (row->Next && row->Next == cursor_.row) return cursor_.start - row->Length;
    // sum collects the lengths of the rows before row, back to the row where the walk stops.
    int32_t sum = 0;
    for (const TMemoRow* r = row; r; r = r->Prev) {
        if (r == cursor_.row) return cursor_.start + sum;
        if (r == topRow_) return topStart_ + sum;
        if (r->Prev) sum += r->Prev->Length;
    }
    return sum;
}

// Scans every row, independent of the longest_ histogram.
int TTextStore::LongestRow() const {
    int m = 0;
    for (const TMemoRow* r = first_; r; r = r->Next)
        m = std::max(m, int(r->Length));
    return m;
}

// The bounds are clamped and put in order; the copy starts at the offset inside the first row and
// takes whole rows after it until the count is reached.
std::string TTextStore::GetText(int32_t from, int32_t to) {
    from = std::clamp(from, 0, total_);
    to = std::clamp(to, 0, total_);
    if (from > to) std::swap(from, to);
    std::string s;
    if (from == to) return s;
    s.reserve(size_t(to - from));
    int32_t start;
    TMemoRow* r = FindRow(from, nullptr, &start);
    int32_t off = from - start;
    while (r && int32_t(s.size()) < to - from) {
        int32_t take = std::min<int32_t>(r->Length - off, to - from - int32_t(s.size()));
        s.append(r->Text + off, size_t(take));
        off = 0;
        r = r->Next;
    }
    return s;
}

// The line just past the last row has a start only when the text is empty or ends with a CR; there
// it is total_, otherwise -1.
int32_t TTextStore::LineIndex(int32_t line) {
    if (line < 0) return -1;
    if (line < rowCount_) {
        int32_t start;
        RowByIndex(line, &start);
        return start;
    }
    bool emptyLastLine = rowCount_ == 0 || last_->EndsWithCR();
    return line == rowCount_ && emptyLastLine ? total_ : -1;
}

int32_t TTextStore::LineLength(int32_t position) {
    int32_t index;
    TMemoRow* row = FindRow(position, &index);
    if (!row || index >= rowCount_) return 0;
    return row->Length - (row->EndsWithCR() ? 1 : 0);
}

// Copies at most max characters without the CR and writes no terminating NUL; the return value is
// the count copied.
int32_t TTextStore::GetLine(int32_t line, char* buffer, int32_t max) {
    if (line < 0 || line >= rowCount_ || max <= 0) return 0;
    TMemoRow* row = RowByIndex(line);
    int32_t n = std::min<int32_t>(row->Length - (row->EndsWithCR() ? 1 : 0), max);
    std::memcpy(buffer, row->Text, size_t(n));
    return n;
}

// ---- row surgery ------------------------------------------------------------

void TTextStore::FreeRow(TMemoRow* row) {
    // Unlinks the row, clears every cache that points at it and adds its size to freedChars_ and
    // freedRows_, which the edit later passes to ShiftChecks.
    if (row->Prev)
        row->Prev->Next = row->Next;
    else
        first_ = row->Next;
    if (row->Next)
        row->Next->Prev = row->Prev;
    else
        last_ = row->Prev;
    --rowCount_;
    if (rowCount_ < 0) rowCount_ = 0;
    if (topRow_ == row) topRow_ = nullptr;
    if (firstChanged_ == row) firstChanged_ = nullptr;
    // Only the row pointer is cleared; cursor_.start keeps its old value.
    if (cursor_.row == row) cursor_.row = nullptr;
    UncountLength(row->Length);
    freedChars_ += row->Length;
    ++freedRows_;
    delete row;
}

// bytes runs parallel to the text being joined, one class byte per character; a row without Attrs
// adds zero bytes recorded as unknown.
void TTextStore::TClassBytes::Add(const TMemoRow* row, size_t from, size_t n) {
    if (n == 0) return;
    if (row->Attrs) {
        bytes.append(reinterpret_cast<const char*>(row->Attrs) + from, n);
        return;
    }
    AddUnknown(n);
}

// unknown holds sorted half-open ranges, and a range that ends where the new one begins is
// extended. For example, (0,3) with 3 bytes becomes (0,5) after AddUnknown(2).
void TTextStore::TClassBytes::AddUnknown(size_t n) {
    if (n == 0) return;
    if (!unknown.empty() && unknown.back().second == bytes.size())
        unknown.back().second += n;
    else
        unknown.push_back({bytes.size(), bytes.size() + n});
    bytes.append(n, '\0');
}

// Inserts [at, at+1) in start order and then merges ranges that overlap or touch; for example,
// (2,4) and (4,5) become (2,5).
void TTextStore::TClassBytes::MarkUnknown(size_t at) {
    if (at >= bytes.size()) return;
    auto it = std::lower_bound(unknown.begin(), unknown.end(), at,
                               [](const std::pair<size_t, size_t>& u, size_t v) { return u.first < v; });
    unknown.insert(it, {at, at + 1});
    size_t w = 0;  // merge what now overlaps or touches
    for (size_t i = 1; i < unknown.size(); ++i) {
        if (unknown[i].first <= unknown[w].second)
            unknown[w].second = std::max(unknown[w].second, unknown[i].second);
        else
            unknown[++w] = unknown[i];
    }
    unknown.resize(w + 1);
}

// Finds the first unknown range that ends after from; the stretch is known when there is none or
// it starts at or after to. With unknown (5,8), Known(0,5) is true and Known(0,6) is false.
bool TTextStore::TClassBytes::Known(size_t from, size_t to) const {
    if (to > bytes.size()) return false;
    auto it = std::lower_bound(unknown.begin(), unknown.end(), from,
                               [](const std::pair<size_t, size_t>& u, size_t v) { return u.second <= v; });
    return it == unknown.end() || it->first >= to;
}

// Splits text into rows at each CR, which stays as the last character of its row, or after kMaxRow
// characters, and links them between prev and next. kept must not be empty: its first entry gives
// the first new row's marks and colours. Each later entry is merged into the row that holds its
// offset. Returns the last new row, or null when text is empty; an empty text also leaves prev and
// next unlinked.
TMemoRow* TTextStore::MakeRows(const std::string& text, TMemoRow* prev, TMemoRow* next,
                               const std::vector<TRowMarks>& kept, bool changed, int32_t* made,
                               const TClassBytes* classes) {
    size_t i = 0, n = text.size();
    const char* s = text.data();
    TMemoRow* p = prev;
    int32_t count = 0;
    const int32_t fore = kept.front().fore;
    size_t k = 1;  // the next kept entry after the first, in text order
    while (i < n) {
        // For example, a 5-character text with a CR at offset 1 makes rows of 2 and 3 characters.
        size_t limit = std::min(n, i + size_t(kMaxRow));
        const void* cr = std::memchr(s + i, CR, limit - i);
        size_t end = cr ? size_t(static_cast<const char*>(cr) - s) + 1 : limit;
        auto* row = new TMemoRow;
        row->Length = uint16_t(end - i);
        row->Text = new char[end - i + 1];
        std::memcpy(row->Text, s + i, end - i);
        row->Text[end - i] = 0;
        row->Flags =
            (changed ? uint32_t(rfChanged) : 0u) | (std::memchr(row->Text, '\t', end - i) ? uint32_t(rfHasTab) : 0u);
        // Attrs are copied only when every class byte of the row's stretch is known; otherwise the
        // row is left for highlighting again.
        if (classes && classes->Known(i, end)) {
            row->Attrs = new uint8_t[end - i];
            std::memcpy(row->Attrs, classes->bytes.data() + i, end - i);
        }
        if (count == 0) {
            row->Marks = kept.front().marks;
            row->Marks2 = kept.front().marks2;
            row->RowBack = kept.front().back;
        }
        row->RowText = fore;
        // The first entry that falls in a row not yet holding any sets its colours; later entries
        // only fill colours still at -1, while marks from all of them are ORed together.
        for (bool held = count == 0; k < kept.size() && size_t(kept[k].at) < end; ++k, held = true) {
            const TRowMarks& m = kept[k];
            row->Marks |= m.marks;
            row->Marks2 |= m.marks2;
            if (!held) {
                row->RowBack = m.back;
                row->RowText = m.fore;
            } else {
                if (row->RowBack == -1) row->RowBack = m.back;
                if (row->RowText == -1) row->RowText = m.fore;
            }
        }
        row->Prev = p;
        if (p)
            p->Next = row;
        else
            first_ = row;
        p = row;
        ++count;
        ++rowCount_;
        CountLength(row->Length);
        i = end;
    }
    if (p) {
        p->Next = next;
        if (next)
            next->Prev = p;
        else
            last_ = p;
    }
    if (made) *made = count;
    return count ? p : nullptr;
}

// A row that does not end with a CR continues on the next row, so following rows are absorbed
// until the text ends with a CR or the list ends. Each absorbed row's marks are recorded at its
// offset in text, and the next row not taken is returned.
TMemoRow* TTextStore::TakeRestOfLine(TMemoRow* next, std::string& text, std::vector<TRowMarks>& kept,
                                     TClassBytes* classes) {
    while (next && (text.empty() || text.back() != CR)) {
        // A wrapped continuation is the wrapper's to decide again.
        kept.push_back(
            {int32_t(text.size()), uint16_t(next->Marks & ~kMarkWrapped), next->Marks2, next->RowBack, next->RowText});
        text.append(next->Text, next->Length);
        if (classes) classes->Add(next, 0, next->Length);
        TMemoRow* after = next->Next;
        FreeRow(next);
        next = after;
    }
    return next;
}

// Frees whole rows that end at or before end; the row that end falls inside gives its characters
// from end on to tail and is freed too. For example, rows of 5 from start 10 with end 18 free the
// first row and take the last 2 characters of the second.
TMemoRow* TTextStore::FreeRows(TMemoRow* from, int32_t fromStart, int32_t end, std::string& tail,
                               TClassBytes* classes) {
    TMemoRow* r = from;
    int32_t st = fromStart;
    while (r && st + r->Length <= end) {
        TMemoRow* next = r->Next;
        st += r->Length;
        FreeRow(r);
        r = next;
    }
    if (r && st < end) {
        tail.append(r->Text + (end - st), size_t(r->Length - (end - st)));
        if (classes) classes->Add(r, size_t(end - st), size_t(r->Length - (end - st)));
        TMemoRow* next = r->Next;
        FreeRow(r);
        r = next;
    }
    return r;
}

void TTextStore::MarkChanged(TMemoRow* from, int count) {
    for (TMemoRow* r = from; r && count > 0; r = r->Next, --count)
        r->Flags |= rfChanged;
}

// A top row starting at or after the edit may be freed, so it is dropped and found again later.
void TTextStore::DropTopIfAffected(int32_t editStart) {
    if (topRow_ && topStart_ >= editStart) topRow_ = nullptr;
}

// Inserts n characters at the caret; total_, edits_ and bookmarks are updated before the rows
// change, and the freed counters start at zero for this edit.
void TTextStore::Splice(const char* text, int32_t n) {
    int32_t index = 0, start = 0;
    TMemoRow* row = FindRow(caret_, &index, &start);
    // The caret after a final CR belongs to the last row, at its end.
    if (row && index >= rowCount_) index = rowCount_ - 1;  // after a final CR: the last row
    int32_t col = row ? std::clamp(caret_ - start, 0, int32_t(row->Length)) : 0;
    int32_t at = start + col;
    total_ += n;
    ++edits_;
    bookmarks_.InsertShift(n, at);
    freedChars_ = freedRows_ = 0;

    // A single non-CR character inside a row that is not full is put into that row in place.
    // Inserting at the row's end goes the general way, since it may join with the next row.
    if (n == 1 && text[0] != CR && row && col < row->Length && row->Length < kMaxRow) {
        char* t = new char[row->Length + 2];
        std::memcpy(t, row->Text, size_t(col));
        t[col] = text[0];
        // The +1 also copies the terminating NUL.
        std::memcpy(t + col + 1, row->Text + col, size_t(row->Length - col) + 1);
        delete[] row->Text;
        row->Text = t;
        UncountLength(row->Length);
        ++row->Length;
        CountLength(row->Length);
        row->DiscardAttrs();
        row->Flags |= rfRepaint | rfChanged | (text[0] == '\t' ? uint32_t(rfHasTab) : 0u);
        if (!firstChanged_) firstChanged_ = row;
        if (topRow_ && topStart_ > start) topRow_ = nullptr;
        cursor_ = {row, index, start};
        // The row's own start is unchanged, so checkpoints from start + 1 on move one character.
        ShiftChecks(start + 1, 0, 1, 0);
        if (OnRewrap) OnRewrap(row, row);
        return;
    }

    // General case: the caret row is rebuilt with the insertion and the rest of its line, and the
    // inserted characters are marked unknown in the class bytes.
    std::string combined;
    std::vector<TRowMarks> kept{{0, 0, 0, -1, -1}};
    TClassBytes classes;
    TMemoRow* prev = nullptr;
    TMemoRow* next = nullptr;
    if (row) {
        combined.reserve(size_t(row->Length) + size_t(n));
        combined.append(row->Text, size_t(col));
        combined.append(text, size_t(n));
        combined.append(row->Text + col, size_t(row->Length - col));
        classes.Add(row, 0, size_t(col));
        classes.AddUnknown(size_t(n));
        classes.Add(row, size_t(col), size_t(row->Length - col));
        kept[0] = {0, row->Marks, row->Marks2, row->RowBack, row->RowText};
        prev = row->Prev;
        next = row->Next;
        DropTopIfAffected(start);
        FreeRow(row);
        // The rows absorbed here are counted in freedChars_ and freedRows_, so ShiftChecks below
        // drops the checkpoints that pointed into them.
        next = TakeRestOfLine(next, combined, kept, &classes);
    } else {
        combined.assign(text, size_t(n));
    }
    int32_t made = 0;
    TMemoRow* lastNew = MakeRows(combined, prev, next, kept, false, &made, row ? &classes : nullptr);
    TMemoRow* firstNew = prev ? prev->Next : first_;
    if (!firstChanged_) firstChanged_ = firstNew;
    // MakeRows was told not to mark the rows, so only about a screenful from the first new row is
    // flagged as changed.
    MarkChanged(firstNew, VisibleRows + 2);
    cursor_ = {lastNew, index + made - 1, start + int32_t(combined.size()) - lastNew->Length};
    // ShiftChecks gets the characters freed from start on and the net change; for example, freeing
    // one 10-character row and inserting 3 gives 13 characters in one row, a char delta of 3 and a
    // row delta of 0.
    ShiftChecks(start, freedChars_, int32_t(combined.size()) - freedChars_, made - freedRows_);
    if (OnRewrap) OnRewrap(firstNew, lastNew);
}

// A negative length means a NUL-terminated text. The return value counts characters after folding,
// which may differ from n.
int32_t TTextStore::InsertText(const char* text, int32_t length) {
    if (!text) return 0;
    size_t n = length < 0 ? std::strlen(text) : size_t(length);
    if (n == 0) return 0;
    if (length >= 0 && text[0] == '\0') return 0;  // a counted text that starts with NUL inserts nothing
    caret_ = std::clamp(caret_, 0, total_);        // a deletion may have left it past the end
    int32_t sum = 0;
    // A single character goes through FoldChar; longer text is folded in chunks into fold_. The
    // caret and anchor move after each chunk, so the next chunk lands after it.
    if (n == 1) {
        char c = edfold::FoldChar(text[0]);
        Splice(&c, 1);
        sum = 1;
        caret_ += 1;
        anchor_ = caret_;
    } else {
        size_t done = 0;
        while (done < n) {
            edfold::TFoldResult r = edfold::FoldLineEnds(text + done, n - done, kChunk, true, fold_);
            done += r.consumed;
            Splice(fold_, int32_t(r.produced));
            caret_ += int32_t(r.produced);
            anchor_ = caret_;
            sum += int32_t(r.produced);
            if (!topRow_) RefindTop();
        }
    }
    if (rescanLongest_) RescanLongest();
    return sum;
}

// Rows are joined around the deleted stretch [s, e). The first row keeps its text before s,
// FreeRows frees through e and adds the tail of the row e falls in, and the rest of that line is
// pulled in.
void TTextStore::DeleteSelection() {
    if (anchor_ == caret_ || !first_) return;
    int32_t s = std::min(anchor_, caret_), e = std::max(anchor_, caret_);
    int32_t index = 0, start = 0;
    TMemoRow* row = FindRow(s, &index, &start);
    total_ -= e - s;
    ++edits_;
    bookmarks_.DeleteShift(e - s, s);
    freedChars_ = freedRows_ = 0;

    std::string combined(row->Text, size_t(s - start));
    TClassBytes classes;
    classes.Add(row, 0, size_t(s - start));
    // The first row's marks stay on the joined row; the row the stretch ends in lost
    // its first character, and its marks go with it.
    std::vector<TRowMarks> kept{{0, row->Marks, row->Marks2, row->RowBack, row->RowText}};
    TMemoRow* prev = row->Prev;
    DropTopIfAffected(start);
    TMemoRow* next = FreeRows(row, start, e, combined, &classes);
    // The character now at the join lost its old neighbour, so its class is unknown and its row is
    // highlighted again.
    classes.MarkUnknown(size_t(s - start));  // the join: its row is highlighted again
    // When nothing remains before or after the cut on these rows, the next row is left in place;
    // FreeRow has already relinked the list.
    if (!combined.empty()) next = TakeRestOfLine(next, combined, kept, &classes);
    FinishCut(prev, next, index, start, combined, kept, &classes);
}

// Rebuilds rows from combined between prev and next, marked as changed, or only shifts checkpoints
// when nothing remains. An emptied list is cleared and reported through OnEmptied.
void TTextStore::FinishCut(TMemoRow* prev, TMemoRow* next, int32_t index, int32_t start, const std::string& combined,
                           const std::vector<TRowMarks>& kept, const TClassBytes* classes) {
    if (!combined.empty()) {
        int32_t made = 0;
        TMemoRow* lastNew = MakeRows(combined, prev, next, kept, true, &made, classes);
        TMemoRow* firstNew = prev ? prev->Next : first_;
        if (!firstChanged_) firstChanged_ = firstNew;
        cursor_ = {lastNew, index + made - 1, start + int32_t(combined.size()) - lastNew->Length};
        ShiftChecks(start, freedChars_, int32_t(combined.size()) - freedChars_, made - freedRows_);
    } else {
        ShiftChecks(start, freedChars_, -freedChars_, -freedRows_);
        // With no new rows, the row before the cut is the last known one, one index and its length
        // before start.
        cursor_ = prev ? TRowRef{prev, index - 1, start - prev->Length} : TRowRef{nullptr, 0, 0};
        if (!firstChanged_) firstChanged_ = next ? next : prev;
    }
    if (!first_) {
        Clear();
        if (OnEmptied) OnEmptied();
        return;
    }
    if (rescanLongest_) RescanLongest();
    if (OnRewrap) OnRewrap(prev, next);
}

// A null text gives an empty result. Text without CR or LF is folded character by character; other
// text goes through FoldLineEnds in chunks of kChunk.
std::string TTextStore::Folded(const char* text) {
    std::string out;
    size_t n = text ? std::strlen(text) : 0;
    if (!std::strpbrk(text ? text : "", "\r\n")) {
        out.assign(text ? text : "", n);
        for (char& c : out)
            c = edfold::FoldChar(c);
        return out;
    }
    out.resize(n);
    size_t done = 0, made = 0;
    std::vector<char> piece(size_t(kChunk) + 1);
    while (done < n) {
        edfold::TFoldResult r = edfold::FoldLineEnds(text + done, n - done, kChunk, true, piece.data());
        std::memcpy(&out[made], piece.data(), r.produced);
        done += r.consumed;
        made += r.produced;
    }
    out.resize(made);
    return out;
}

// Replaces several stretches in one pass over the rows they touch. front() is taken as the first
// stretch and back().End as the farthest end, so the stretches are expected in ascending order.
void TTextStore::ReplaceRanges(const std::vector<TTextRange>& ranges) {
    if (ranges.empty()) return;
    std::vector<std::string> texts;
    texts.reserve(ranges.size());
    int64_t delta = 0;
    for (const TTextRange& r : ranges) {
        // A stretch whose text equals the previous one's reuses that folded copy.
        texts.push_back(texts.empty() || r.Text != (&r - 1)->Text ? Folded(r.Text.c_str()) : texts.back());
        delta += int64_t(texts.back().size()) - (r.End - r.Start);
    }
    // Named bookmarks move as they would, stretch by stretch from the last.
    if (bookmarks_.First())
        for (size_t i = ranges.size(); i-- > 0;) {
            bookmarks_.DeleteShift(ranges[i].End - ranges[i].Start, ranges[i].Start);
            bookmarks_.InsertShift(int32_t(texts[i].size()), ranges[i].Start);
        }
    // In an empty store the texts are joined and become the whole text.
    if (!first_) {  // an empty text: the only stretch is [0, 0)
        std::string all;
        for (const std::string& t : texts)
            all += t;
        if (all.empty()) return;
        total_ = int32_t(all.size());
        ++edits_;
        int32_t made = 0;
        MakeRows(all, nullptr, nullptr, {{0, 0, 0, -1, -1}}, true, &made);
        firstChanged_ = first_;
        cursor_ = {last_, made - 1, total_ - last_->Length};
        if (rescanLongest_) RescanLongest();
        if (OnRewrap) OnRewrap(first_, last_);
        return;
    }
    int32_t index = 0, start = 0;
    TMemoRow* row = FindRow(ranges.front().Start, &index, &start);
    if (index >= rowCount_) index = rowCount_ - 1;  // after a final CR: the last row
    // A full repaint is asked for when there are several stretches or the last one ends beyond the
    // first row.
    if (OnRepaintAll && (ranges.size() > 1 || row->Length < ranges.back().End - start)) OnRepaintAll();
    freedChars_ = freedRows_ = 0;

    // The new text of the rows the stretches touch, each old row's marks and colours at
    // the place its first character went (a row that begins inside a replaced stretch
    // loses them, as it does when the stretch is deleted).
    std::string combined;
    combined.reserve(size_t(std::max<int64_t>(0, int64_t(ranges.back().End) - start + delta)) + kMaxRow);
    std::vector<TRowMarks> kept{{0, row->Marks, row->Marks2, row->RowBack, row->RowText}};
    TMemoRow* prev = row->Prev;
    DropTopIfAffected(start);
    size_t k = 0;  // the next stretch
    int32_t at = start;
    TMemoRow* r = row;
    // at is the start of row r in the old text. The loop ends once every stretch is placed and the
    // rows up to the last stretch's end are consumed.
    for (bool firstRow = true; r && (k < ranges.size() || at < ranges.back().End); firstRow = false) {
        const int32_t rowEnd = at + r->Length;
        if (!firstRow) {
            // A row that starts strictly inside the previous stretch loses its marks.
            if (!(k > 0 && ranges[k - 1].Start < at && at < ranges[k - 1].End))
                kept.push_back(
                    {int32_t(combined.size()), uint16_t(r->Marks & ~kMarkWrapped), r->Marks2, r->RowBack, r->RowText});
        }
        // This row's characters, the stretches that start in it replaced.
        int32_t p = std::max(at, k > 0 ? ranges[k - 1].End : at);
        // Each stretch starting in this row (or exactly at the end of the last row) appends the
        // unchanged characters before it, then its text. For row "abcdef" with [1,3) replaced by
        // "X" and [4,5) by "YZ", the result is "aXdYZf".
        while (k < ranges.size() && (ranges[k].Start < rowEnd || (ranges[k].Start == rowEnd && !r->Next))) {
            const TTextRange& x = ranges[k];
            if (x.Start > p) combined.append(r->Text + (p - at), size_t(x.Start - p));
            combined += texts[k];
            p = std::max(p, x.End);
            ++k;
        }
        if (p < rowEnd) combined.append(r->Text + (p - at), size_t(rowEnd - p));
        TMemoRow* next = r->Next;
        FreeRow(r);
        r = next;
        at = rowEnd;
        if (k == ranges.size() && at >= ranges.back().End) break;
    }
    // at - start is the old length of the freed rows, so total_ gains the new length minus that.
    total_ += int32_t(combined.size()) - (at - start);
    ++edits_;
    // No class bytes are passed, so every rebuilt row is highlighted anew.
    TMemoRow* next = TakeRestOfLine(r, combined, kept);
    FinishCut(prev, next, index, start, combined, kept, nullptr);
}

// Rows are repainted in full when the selection spans more than one row. The text goes in at the
// lower end of the selection, and the undo transaction is closed only if the text transaction is
// still the open one.
void TTextStore::ReplaceSelection(const char* text) {
    bool log = Undo && Undo->ShouldLog();
    if (log) Undo->BeginText(text);
    if (OnRepaintAll && anchor_ != caret_) {
        int32_t a, b;
        FindRow(anchor_, &a);
        FindRow(caret_, &b);
        if (a != b) OnRepaintAll();
    }
    DeleteSelection();
    if (!topRow_) RefindTop();
    int32_t s = std::min(anchor_, caret_);
    anchor_ = caret_ = s;
    InsertText(text, -1);
    if (OnReplaced) OnReplaced();
    if (log && Undo->TransactionOpen() == TUndoRecorder::taText) Undo->EndTransaction(TUndoRecorder::taText);
}

// Reads the stream in chunks of kChunk. Each pass folds what is buffered, inserts the result at
// the caret, and keeps unconsumed bytes for the next pass.
void TTextStore::LoadText(TStream& stream, bool counted) {
    bool log = Undo && Undo->ShouldLog();
    if (log) Undo->BeginStream(stream, counted);
    DeleteSelection();
    int32_t s = std::min(anchor_, caret_);
    anchor_ = caret_ = s;
    std::vector<char> buf(kChunk + 1);
    size_t have = 0;
    bool atEnd = false;
    for (;;) {
        if (!atEnd) {
            size_t want = size_t(kChunk) - have;
            int64_t got = stream.Read(buf.data() + have, int64_t(want));
            if (got < 0) got = 0;
            // An uncounted stream ends at its first NUL; what follows it is not inserted.
            if (!counted) {
                if (const void* nul = std::memchr(buf.data() + have, 0, size_t(got))) {
                    got = static_cast<const char*>(nul) - (buf.data() + have);
                    atEnd = true;
                }
            }
            // A short read is taken as the end of the stream.
            if (size_t(got) < want) atEnd = true;
            have += size_t(got);
        }
        if (have == 0) break;
        // atEnd tells FoldLineEnds that no more bytes will follow; bytes it leaves unconsumed are
        // moved to the front below and folded again with the next read.
        edfold::TFoldResult r = edfold::FoldLineEnds(buf.data(), have, kChunk, atEnd, fold_);
        if (r.produced) {
            Splice(fold_, int32_t(r.produced));
            caret_ += int32_t(r.produced);
            anchor_ = caret_;
            if (!topRow_) RefindTop();
        }
        std::memmove(buf.data(), buf.data() + r.consumed, have - r.consumed);
        have -= r.consumed;
        if (atEnd && have == 0) break;
    }
    if (rescanLongest_) RescanLongest();
    if (log && Undo->TransactionOpen() == TUndoRecorder::taStream) Undo->EndTransaction(TUndoRecorder::taStream);
}

// ---- word wrap ----------------------------------------------------------------

TMemoRow* TTextStore::ReplaceRows(TMemoRow* first, TMemoRow* last, int32_t start, const std::string& text,
                                  const uint8_t* attrs, const std::vector<TRowPiece>& pieces) {
    TMemoRow* prev = first->Prev;
    TMemoRow* next = last->Next;
    bool wasFirstChanged = false;
    freedChars_ = freedRows_ = 0;
    // firstChanged_ is remembered if it is among the freed rows, so it can point at the first new
    // row afterwards.
    for (TMemoRow* r = first;;) {
        TMemoRow* after = r->Next;
        bool end = r == last;
        wasFirstChanged |= firstChanged_ == r;
        FreeRow(r);
        if (end) break;
        r = after;
    }
    TMemoRow* p = prev;
    size_t at = 0;
    for (const TRowPiece& piece : pieces) {
        auto* row = new TMemoRow;
        // Each piece takes its Length characters in turn, clipped to what is left of text; attrs
        // advances in step with text.
        size_t n = std::min(size_t(piece.Length), text.size() - at);
        row->Length = uint16_t(n);
        row->Text = new char[n + 1];
        std::memcpy(row->Text, text.data() + at, n);
        row->Text[n] = 0;
        if (attrs) {
            row->Attrs = new uint8_t[n ? n : 1];
            std::memcpy(row->Attrs, attrs + at, n);
        }
        row->Flags = piece.Flags;
        row->Marks = piece.Marks;
        row->Marks2 = piece.Marks2;
        row->RowBack = piece.RowBack;
        row->RowText = piece.RowText;
        row->Prev = p;
        if (p)
            p->Next = row;
        else
            first_ = row;
        p = row;
        ++rowCount_;
        CountLength(row->Length);
        at += n;
    }
    if (p)
        p->Next = next;
    else
        first_ = next;
    if (next)
        next->Prev = p;
    else
        last_ = p;
    TMemoRow* firstNew = prev ? prev->Next : first_;
    if (wasFirstChanged) firstChanged_ = firstNew;
    int32_t delta = int32_t(pieces.size()) - freedRows_;
    // The characters are the same, so checkpoints inside the replaced rows are dropped and later
    // ones only change index.
    ShiftChecks(start, freedChars_, 0, delta);
    // Known rows after the stretch keep their starts; their indexes move.
    if (cursor_.row && cursor_.start >= start) cursor_.index += delta;
    if (topRow_ && topStart_ >= start) topIndex_ += delta;
    // When pieces is empty, p is prev and null is returned.
    return p != prev ? p : nullptr;
}
