// Item identifier lists as bytes: a run of records, each led by a 16-bit
// little-endian byte count that includes itself, ended by a zero 16-bit word.
// Every routine here reads at most `avail` bytes from its list, so a list that
// came from outside (a drag, the clipboard) can be measured before it is used;
// lists the shell itself handed out are read with IdListUnbounded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t IdListUnbounded = SIZE_MAX;

struct TIdListShape {
    size_t Size = 0;  // bytes, terminator included
    int Count = 0;    // records before the terminator
};

// Measures the list at p. False for a null list, a record shorter than its own
// count field, a record or terminator that runs past avail, or more than
// 0x7FFFFFFF records.
bool MeasureIdList(const uint8_t* p, size_t avail, TIdListShape& shape);

// Size with terminator (0 for null or malformed) and record count (0 likewise).
size_t IdListSize(const uint8_t* p, size_t avail = IdListUnbounded);
int IdListCount(const uint8_t* p, size_t avail = IdListUnbounded);

// Byte offset and length of record index; false when index is not below the count.
bool IdListRecord(const uint8_t* p, size_t avail, int index, size_t& offset, size_t& length);

// A one-record list (record index plus terminator); the empty list for index 0
// of an empty list; false for any other index out of range.
bool IdListItemBytes(const uint8_t* p, size_t avail, int index, std::vector<uint8_t>& out);
// The first Count - dropCount records plus terminator; false when dropCount is
// negative or above the count.
bool IdListHeadBytes(const uint8_t* p, size_t avail, int dropCount, std::vector<uint8_t>& out);
// The records of a, then those of b, then the terminator; a null or malformed
// part counts as empty.
std::vector<uint8_t> IdListConcatBytes(const uint8_t* a, size_t availA, const uint8_t* b, size_t availB);

// The order of lists compared without a folder: bytes (terminator included) over
// the shorter length, the first unsigned difference a - b; an equal prefix is
// decided by the sizes.
int CompareIdListBytes(const uint8_t* a, size_t sizeA, const uint8_t* b, size_t sizeB);

// The 16-bit little-endian word at p.
inline unsigned ReadWordLE(const uint8_t* p) {
    return unsigned(p[0]) | (unsigned(p[1]) << 8);
}
inline uint32_t ReadDWordLE(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void WriteDWordLE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
