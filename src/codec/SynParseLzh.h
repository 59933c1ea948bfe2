// LZHUF coder of the compressor's LZH method: LZSS over a 4096-byte window (hash
// chains of bounded depth, one byte of lazy look-ahead), and adaptive Huffman
// coding of literals and match lengths.
// The bit stream is the standard one (window prefilled with blanks, positions by
// the fixed 6-bit upper table and 6 plain lower bits, most significant bit first).
#pragma once
#include <cstdint>
#include <functional>

namespace lzh {

// Fills buf with up to cap bytes; returns the count, 0 at the end of the input.
using TReadFn = std::function<int(uint8_t* buf, int cap)>;
// Takes n bytes of output.
using TWriteFn = std::function<void(const uint8_t* buf, int n)>;

constexpr int kIoBuffer = 32768;

// Codes exactly size bytes of input (fewer when the input ends first; the count
// coded is returned). Writes nothing for size 0.
int64_t Encode(const TReadFn& read, const TWriteFn& write, uint32_t size);

// Produces exactly size bytes. Returns false, having written at most size bytes,
// when the stream needs more bits than the input holds.
bool Decode(const TReadFn& read, const TWriteFn& write, uint32_t size);

}  // namespace lzh
