/*
 * Keeps each named mark twice. A doubly linked list ordered by position is walked by the shift
 * methods. names_, a sorted case-sensitive string list whose object slot holds the position cast
 * to a pointer, is used by Find. Every change to a mark's position must be followed by SyncName,
 * and every removal must also drop the name, or Find and the list disagree.
 */
#include "editor/SyntaxEdBookmarks.h"

namespace {
// Packs a position into the object slot; ObjPos turns it back.
TObject* PosObj(int32_t p) {
    return reinterpret_cast<TObject*>(static_cast<intptr_t>(p));
}
int32_t ObjPos(TObject* o) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(o));
}
}  // namespace

TCustomBookmarks::TCustomBookmarks() {
    names_.SetSorted(true);
    names_.SetCaseSensitive(true);
}

TCustomBookmarks::~TCustomBookmarks() {
    Clear();
}

void TCustomBookmarks::Clear() {
    while (first_) {
        TCustBookmark* next = first_->Next;
        delete first_;
        first_ = next;
    }
    names_.Clear();
}

void TCustomBookmarks::Unlink(TCustBookmark* b) {
    if (b->Prev)
        b->Prev->Next = b->Next;
    else
        first_ = b->Next;
    if (b->Next) b->Next->Prev = b->Prev;
    b->Next = b->Prev = nullptr;
}

void TCustomBookmarks::LinkSorted(TCustBookmark* b) {
    TCustBookmark* prev = nullptr;
    TCustBookmark* cur = first_;
    // Using <= places a new mark after any marks at the same position.
    while (cur && cur->Position <= b->Position) {
        prev = cur;
        cur = cur->Next;
    }
    b->Prev = prev;
    b->Next = cur;
    if (prev)
        prev->Next = b;
    else
        first_ = b;
    if (cur) cur->Prev = b;
}

void TCustomBookmarks::SyncName(const TCustBookmark* b) {
    int i;
    if (names_.Find(b->Name, i)) names_.PutObject(i, PosObj(b->Position));
}

void TCustomBookmarks::Add(const std::string& name, int32_t position) {
    // A name that is already present is moved, not duplicated; the search walks the list, not
    // names_.
    for (TCustBookmark* b = first_; b; b = b->Next) {
        if (b->Name == name) {
            Unlink(b);
            b->Position = position;
            LinkSorted(b);
            SyncName(b);
            return;
        }
    }
    auto* b = new TCustBookmark{name, position};
    LinkSorted(b);
    names_.AddObject(name, PosObj(position));
}

int32_t TCustomBookmarks::Find(const std::string& name) const {
    int i;
    return names_.Find(name, i) ? ObjPos(names_.GetObject(i)) : -1;
}

void TCustomBookmarks::InsertShift(int32_t count, int32_t position) {
    for (TCustBookmark* b = first_; b; b = b->Next) {
        // Every mark at or after position moves by the same count, so the list order holds and no
        // relinking is needed.
        if (b->Position >= position) {
            b->Position += count;
            SyncName(b);
        }
    }
}

void TCustomBookmarks::DeleteShift(int32_t count, int32_t position) {
    if (count <= 0) return;
    int32_t end = position + count;
    TCustBookmark* b = first_;
    while (b) {
        TCustBookmark* next = b->Next;
        // Example: position 10, count 5, end 15. A mark at 12 is removed, one at 10 stays, 15
        // becomes 10 and 20 becomes 15.
        if (b->Position > position && b->Position < end) {
            int i;
            if (names_.Find(b->Name, i)) names_.Delete(i);
            Unlink(b);
            delete b;
        } else if (b->Position >= end) {
            b->Position -= count;
            SyncName(b);
        }
        b = next;
    }
}
