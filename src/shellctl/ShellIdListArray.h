// TQIdListArray: a read-only view of one item list as an array of items. The
// viewed list is neither copied nor owned; the result of the latest Item or
// GetHead is owned (shell allocator) and replaced by the next one.
#pragma once
#include "forms/Win32.h"
#include <shlobj.h>

#include "rtl/Component.h"
#include "shellctl/ShellCom.h"

class TQIdListArray : public TObject {
public:
    explicit TQIdListArray(LPCITEMIDLIST pidl) : pidl_(pidl) {}

    int Count() const;
    // A one-item list: a copy of item index plus terminator. Raises
    // "TQIdListArray - index %d out of range" for a null list or an index
    // outside the items (index 0 of an empty list gives the empty list).
    LPITEMIDLIST Item(int index);
    // The first Count - dropCount items: 0 the whole list, 1 the parent's. Null
    // for a null list or a dropCount outside 0..Count.
    LPITEMIDLIST GetHead(int dropCount);

private:
    LPCITEMIDLIST pidl_;
    TPidlRef result_;
};
