// Block codec of the LZRW1 family: literal, copy and run items under 16-bit
// big-endian control words. Shared by the database's compressed items and the
// compressor's KH method; portable and without state between calls.
#pragma once
#include <cstdint>

constexpr int kCodecBlockSize = 32768;
constexpr int kCodecHashEntries = 4096;
constexpr uint8_t kCodecTagCoded = 0x40;
constexpr uint8_t kCodecTagStored = 0x80;

// Compresses n (1..32768) bytes; out must hold n + 1 bytes; returns the block
// length (coded, or n + 1 for a stored block, tag 0x80). hashTable: 4096 uint16_t
// entries, filled with 0xFF by the call.
int CompressBlock(const uint8_t* src, int n, uint8_t* out, uint16_t* hashTable);

// Expands one block; returns the bytes produced, or -1 when the block is corrupt
// (unknown tag, copy offset before the output start, output past outCapacity,
// truncated item, ...). A block shorter than 2 bytes produces nothing (0).
// Never reads or writes out of bounds.
int ExpandBlock(const uint8_t* block, int len, uint8_t* out, int outCapacity);
