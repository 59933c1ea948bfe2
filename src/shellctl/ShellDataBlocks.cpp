/*
 * Builds and parses the item-list array and file drop blocks byte by byte through the
 * little-endian helpers. The builders add up the full size first, then write the header and copy
 * each part. The readers check every offset and terminator against size before reading. An
 * item-list view's spans point into the caller's buffer, so they stay valid only while that buffer
 * lives; file drop names are copied into strings.
 */
#include "shellctl/ShellDataBlocks.h"

#include <cstring>

#include "shellctl/IdListBytes.h"

namespace {
// Two zero bytes form the empty item list, which is stored in place of a null or malformed list.
const uint8_t kEmptyList[2] = {0, 0};

// Encodes one code point as 1 to 4 UTF-8 bytes by range; a lone surrogate value below 0x10000
// takes the three-byte form.
void AppendUtf8(std::string& s, uint32_t c) {
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
}
}  // namespace

std::vector<uint8_t> BuildIdListArray(const uint8_t* parent, const std::vector<const uint8_t*>& items) {
    std::vector<TIdListSpan> lists;
    // The parent goes first so that it gets offset slot 0, with the items following in order.
    lists.push_back({parent ? parent : kEmptyList, parent ? IdListSize(parent) : 2});
    for (const uint8_t* it : items)
        lists.push_back({it ? it : kEmptyList, it ? IdListSize(it) : 2});
    for (auto& l : lists)
        if (l.Size == 0) l = {kEmptyList, 2};  // malformed: stored as the empty list
    size_t n = items.size();
    // The header is the count plus n + 1 offsets. For example, n = 2 gives 4 + 3 * 4 = 16 bytes
    // before the first list.
    size_t total = 4 + (n + 1) * 4;
    for (auto& l : lists)
        total += l.Size;
    std::vector<uint8_t> block(total, 0);
    WriteDWordLE(block.data(), uint32_t(n));
    size_t at = 4 + (n + 1) * 4;
    for (size_t i = 0; i < lists.size(); ++i) {
        // Each offset is measured from the start of the block and is written just before its list
        // is copied there.
        WriteDWordLE(block.data() + 4 + i * 4, uint32_t(at));
        std::memcpy(block.data() + at, lists[i].Data, lists[i].Size);
        at += lists[i].Size;
    }
    return block;
}

bool ReadIdListArray(const uint8_t* data, size_t size, TIdListArrayView& view) {
    view = TIdListArrayView{};
    if (!data || size < 8) return false;
    uint64_t n = ReadDWordLE(data);
    // The table size is computed in 64 bits so that a hostile count cannot wrap. For example, n =
    // 0xFFFFFFFF gives about 2^34 bytes, which is more than any size, so the block is refused.
    uint64_t table = 4 + (n + 1) * 4;
    if (table > size) return false;
    std::vector<TIdListSpan> lists;
    lists.reserve(size_t(n) + 1);
    for (uint64_t i = 0; i <= n; ++i) {
        uint32_t off = ReadDWordLE(data + 4 + i * 4);
        if (off < table || off >= size) return false;
        TIdListShape shape;
        // MeasureIdList is given only the bytes left after off, so a list without a terminator
        // inside the block fails here.
        if (!MeasureIdList(data + off, size - off, shape)) return false;
        lists.push_back({data + off, shape.Size});
    }
    // lists is never empty at this point, because the loop runs for i = 0 even when n is 0.
    view.Parent = lists[0];
    view.Items.assign(lists.begin() + 1, lists.end());
    return true;
}

std::vector<uint8_t> BuildFileDrop(const std::vector<std::string>& names) {
    // The size is the header, each name with its NUL, and a final NUL. For example, the names "a"
    // and "bc" give 20 + 2 + 3 + 1 = 26 bytes.
    size_t total = DropFilesHeaderSize + 1;
    for (const auto& n : names)
        total += n.size() + 1;
    std::vector<uint8_t> block(total, 0);
    // Only the names' offset is written; the point, the non-client flag and the wide flag stay
    // zero, so the block reads as ANSI.
    WriteDWordLE(block.data(), uint32_t(DropFilesHeaderSize));  // point, flags: zero
    size_t at = DropFilesHeaderSize;
    for (const auto& n : names) {
        if (!n.empty()) std::memcpy(block.data() + at, n.data(), n.size());
        at += n.size() + 1;
    }
    return block;
}

bool ReadFileDrop(const uint8_t* data, size_t size, TFileDropView& view) {
    view = TFileDropView{};
    if (!data || size < DropFilesHeaderSize) return false;
    uint32_t off = ReadDWordLE(data);
    // The wide-text flag is the dword at offset 16 of the header.
    view.Wide = ReadDWordLE(data + 16) != 0;
    if (off < DropFilesHeaderSize || off >= size) return false;
    size_t at = off;
    if (!view.Wide) {
        for (;;) {
            // The search is bounded by the bytes left, so a name without a NUL refuses the block;
            // an empty name ends the list successfully.
            const void* nul = std::memchr(data + at, 0, size - at);
            if (!nul) return false;
            size_t len = size_t(static_cast<const uint8_t*>(nul) - (data + at));
            if (len == 0) return true;
            view.Names.emplace_back(reinterpret_cast<const char*>(data + at), len);
            at += len + 1;
        }
    }
    for (;;) {
        std::string name;
        for (;;) {
            // Every UTF-16 unit needs two whole bytes, which also covers the closing empty name.
            if (size - at < 2) return false;
            uint32_t c = ReadWordLE(data + at);
            at += 2;
            if (c == 0) break;
            // A high surrogate followed by a low one becomes one code point. For example, D83D
            // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate without a
            // following low one is kept as it is.
            if (c >= 0xD800 && c < 0xDC00 && size - at >= 2) {
                uint32_t lo = ReadWordLE(data + at);
                if (lo >= 0xDC00 && lo < 0xE000) {
                    at += 2;
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                }
            }
            AppendUtf8(name, c);
        }
        // The first empty name is the end of the list.
        if (name.empty()) return true;
        view.Names.push_back(std::move(name));
    }
}
