// The blocks that carry dragged or copied shell items, built and read apart
// from the window system:
//  - the item-list array ("Shell IDList Array"): a 32-bit item count n, n + 1
//    32-bit offsets from the start of the block, then the parent folder's
//    absolute item list (offset 0) and the n item lists relative to it;
//  - the file drop block: a 20-byte header (offset of the names, a point, a
//    non-client flag, a wide-text flag), then each name with its NUL and one
//    more NUL.
// The readers check everything against the block's size first: a block from
// another program that is short, points outside itself or lacks a terminator
// is refused, never read past its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Builds an item-list array. parent may be null (stored as the empty list);
// every list is copied whole with its terminator.
std::vector<uint8_t> BuildIdListArray(const uint8_t* parent, const std::vector<const uint8_t*>& items);

struct TIdListSpan {
    const uint8_t* Data = nullptr;
    size_t Size = 0;  // terminator included
};
struct TIdListArrayView {
    TIdListSpan Parent;
    std::vector<TIdListSpan> Items;
};
// Reads an item-list array of size bytes: the count and offset table must fit,
// every offset must lie past the table and inside the block, and every list it
// points at must end inside the block.
bool ReadIdListArray(const uint8_t* data, size_t size, TIdListArrayView& view);

constexpr size_t DropFilesHeaderSize = 20;

// Builds an ANSI file drop block sized from the names: header, each name and its
// NUL, one more NUL.
std::vector<uint8_t> BuildFileDrop(const std::vector<std::string>& names);

struct TFileDropView {
    bool Wide = false;
    std::vector<std::string> Names;  // wide names as UTF-8
};
// Reads a file drop block of size bytes: the names' offset must lie past the
// header and inside the block, and every name and the closing empty name must
// end inside it.
bool ReadFileDrop(const uint8_t* data, size_t size, TFileDropView& view);
