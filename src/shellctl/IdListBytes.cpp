/*
 * Measures, slices, joins and orders item identifier lists held as raw bytes. MeasureIdList is the
 * only bounds check: each other routine measures first, then walks the records with ReadWordLE
 * unchecked, because that walk already kept every count word and record inside avail.
 */
#include "shellctl/IdListBytes.h"

#include <algorithm>
#include <cstring>

bool MeasureIdList(const uint8_t* p, size_t avail, TIdListShape& shape) {
    shape = TIdListShape{};
    if (!p) return false;
    size_t off = 0;
    int count = 0;
    for (;;) {
        // Testing avail < 2 first keeps avail - 2 from wrapping; e.g. avail 10 and off 9 fails,
        // since the word would need bytes 9 and 10.
        if (avail < 2 || off > avail - 2) return false;  // no room for a count word
        unsigned cb = ReadWordLE(p + off);
        if (cb == 0) break;
        // A count below 2 would not cover its own count word; off <= avail - 2 here, so avail -
        // off cannot wrap.
        if (cb < 2 || cb > avail - off) return false;
        if (count == 0x7FFFFFFF) return false;
        off += cb;
        ++count;
    }
    // Records of 6 and 4 bytes leave off at 10; the terminator adds 2, so Size 12 and Count 2.
    shape.Size = off + 2;
    shape.Count = count;
    return true;
}

size_t IdListSize(const uint8_t* p, size_t avail) {
    TIdListShape s;
    return MeasureIdList(p, avail, s) ? s.Size : 0;
}

int IdListCount(const uint8_t* p, size_t avail) {
    TIdListShape s;
    return MeasureIdList(p, avail, s) ? s.Count : 0;
}

bool IdListRecord(const uint8_t* p, size_t avail, int index, size_t& offset, size_t& length) {
    TIdListShape s;
    if (!MeasureIdList(p, avail, s) || index < 0 || index >= s.Count) return false;
    size_t off = 0;
    for (int i = 0; i < index; ++i)
        off += ReadWordLE(p + off);
    offset = off;
    length = ReadWordLE(p + off);
    return true;
}

bool IdListItemBytes(const uint8_t* p, size_t avail, int index, std::vector<uint8_t>& out) {
    out.clear();
    TIdListShape s;
    if (!MeasureIdList(p, avail, s)) return false;
    // IdListRecord rejects every index of an empty list, so index 0 is answered here with a bare
    // terminator.
    if (s.Count == 0 && index == 0) {
        out.assign(2, 0);
        return true;
    }
    size_t off = 0, len = 0;
    if (!IdListRecord(p, avail, index, off, len)) return false;
    out.assign(p + off, p + off + len);
    out.push_back(0);
    out.push_back(0);
    return true;
}

bool IdListHeadBytes(const uint8_t* p, size_t avail, int dropCount, std::vector<uint8_t>& out) {
    out.clear();
    TIdListShape s;
    if (!MeasureIdList(p, avail, s) || dropCount < 0 || dropCount > s.Count) return false;
    size_t off = 0;
    for (int i = 0; i < s.Count - dropCount; ++i)
        off += ReadWordLE(p + off);
    out.assign(p, p + off);
    out.push_back(0);
    out.push_back(0);
    return true;
}

std::vector<uint8_t> IdListConcatBytes(const uint8_t* a, size_t availA, const uint8_t* b, size_t availB) {
    size_t sa = IdListSize(a, availA), sb = IdListSize(b, availB);
    // Each part loses its terminator; a malformed part sizes as 0, and the guard keeps that from
    // wrapping. The zero-filled vector already ends in the new terminator.
    size_t la = sa >= 2 ? sa - 2 : 0, lb = sb >= 2 ? sb - 2 : 0;
    std::vector<uint8_t> out(la + lb + 2, 0);
    if (la) std::memcpy(out.data(), a, la);
    if (lb) std::memcpy(out.data() + la, b, lb);
    return out;
}

int CompareIdListBytes(const uint8_t* a, size_t sizeA, const uint8_t* b, size_t sizeB) {
    size_t n = std::min(sizeA, sizeB);
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return int(a[i]) - int(b[i]);
    return sizeA < sizeB ? -1 : sizeA > sizeB ? 1 : 0;
}
