// Named marks at character positions, kept in step with insertions and deletions.
#pragma once
#include <cstdint>
#include <string>

#include "rtl/StringList.h"

struct TCustBookmark {
    std::string Name;
    int32_t Position = 0;
    TCustBookmark* Next = nullptr;
    TCustBookmark* Prev = nullptr;
};

class TCustomBookmarks : public TObject {
public:
    TCustomBookmarks();
    ~TCustomBookmarks() override;
    TCustomBookmarks(const TCustomBookmarks&) = delete;
    TCustomBookmarks& operator=(const TCustomBookmarks&) = delete;

    void Clear();
    // Adds a mark, or moves the mark of that name.
    void Add(const std::string& name, int32_t position);
    // Position of the named mark, -1 when there is none.
    int32_t Find(const std::string& name) const;
    int Count() const { return names_.Count(); }
    TCustBookmark* First() const { return first_; }

    // count characters were inserted at position: marks at or after it move on.
    void InsertShift(int32_t count, int32_t position);
    // count characters were deleted at position: marks strictly inside the deleted
    // stretch go, marks at or after its end move back by count.
    void DeleteShift(int32_t count, int32_t position);

private:
    void Unlink(TCustBookmark* b);
    void LinkSorted(TCustBookmark* b);
    void SyncName(const TCustBookmark* b);

    TCustBookmark* first_ = nullptr;
    TStringList names_;  // sorted; object slot = position
};
