/*
 * Treats a shell-allocated item list as an indexed array. Count, Item and GetHead walk the list's
 * bytes through the IdListBytes helpers. Item and GetHead copy the bytes they get into new shell
 * memory held in result_, so each call frees the previous result. The returned pointer is
 * therefore valid only until the next such call or the object's destruction.
 */
#include "shellctl/ShellIdListArray.h"

#include <cstring>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "shellctl/IdListBytes.h"
#include "shellctl/ShellUtils.h"

namespace {
const uint8_t* Bytes(LPCITEMIDLIST p) {
    return reinterpret_cast<const uint8_t*>(p);
}

LPITEMIDLIST ShellCopy(const std::vector<uint8_t>& bytes) {
    void* p = ShellAlloc(bytes.size());
    // A failed shell allocation is thrown as EOutOfMemory rather than returned as null.
    if (!p) throw EOutOfMemory("Out of memory");
    std::memcpy(p, bytes.data(), bytes.size());
    return static_cast<LPITEMIDLIST>(p);
}
}  // namespace

int TQIdListArray::Count() const {
    return IdListCount(Bytes(pidl_));
}

LPITEMIDLIST TQIdListArray::Item(int index) {
    std::vector<uint8_t> bytes;
    // A null list or an index the list cannot supply throws; IdListUnbounded walks without a size
    // limit.
    if (!pidl_ || !IdListItemBytes(Bytes(pidl_), IdListUnbounded, index, bytes))
        throw Exception(Format("TQIdListArray - index %d out of range", index));
    result_.Reset(ShellCopy(bytes));
    return result_.Get();
}

LPITEMIDLIST TQIdListArray::GetHead(int dropCount) {
    std::vector<uint8_t> bytes;
    // On the same failures as Item, this returns nullptr instead of throwing, and result_ keeps
    // its previous copy.
    if (!pidl_ || !IdListHeadBytes(Bytes(pidl_), IdListUnbounded, dropCount, bytes)) return nullptr;
    result_.Reset(ShellCopy(bytes));
    return result_.Get();
}
