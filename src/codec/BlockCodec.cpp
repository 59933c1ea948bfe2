/*
 * Packs one block into a tag byte and groups of up to 16 items, each group led by a big-endian
 * control word whose bits, from the top, mark a literal (0) or a copy or run (1). A copy is two
 * bytes, a 12-bit back offset and a 4-bit length minus 3; a run is four bytes, a zero byte, a
 * 16-bit count minus 16 and the byte, so a zero offset tells the expander it is a run. Copies are
 * found through a hash table of three-byte prefixes; when the coded form would pass n bytes, the
 * block is stored after tag 0x80 instead.
 */
#include "codec/BlockCodec.h"

#include <cstring>

namespace {

constexpr int kMaxRun = 4095;
constexpr int kMinRun = 16;
constexpr int kMaxOffset = 4095;
constexpr int kMinCopy = 3;
constexpr int kMaxCopy = 18;
constexpr int kGroupItems = 16;

inline unsigned HashAt(const uint8_t* p) {
    uint32_t h = ((((static_cast<uint32_t>(p[0]) << 4) ^ p[1]) << 4) ^ p[2]);
    // The result is a 12-bit index, 0 to 4095, matching kCodecHashEntries.
    return ((h * 40543u) >> 4) & 0xFFFu;
}

int StoreBlock(const uint8_t* src, int n, uint8_t* out) {
    out[0] = kCodecTagStored;
    std::memcpy(out + 1, src, static_cast<size_t>(n));
    return n + 1;
}

}  // namespace

int CompressBlock(const uint8_t* src, int n, uint8_t* out, uint16_t* hashTable) {
    // 0xFFFF marks an empty slot; stored positions stay below it since n is at most 32768.
    std::memset(hashTable, 0xFF, kCodecHashEntries * sizeof(uint16_t));
    // The coded form is kept only while it stays within n bytes; any item that
    // would write past the n + 1 bytes of the output means the block ends up
    // stored anyway, so the encoder stops there.
    const int capacity = n + 1;
    out[0] = kCodecTagCoded;
    int controlPos = 1;
    int outPos = 3;
    unsigned controlBits = 0;
    int itemsInGroup = 0;
    int pos = 0;
    while (pos < n && outPos <= n) {
        // A group is closed only when a 17th item is due, so no control word is left without
        // items; the next word's two bytes are reserved at the current output position.
        if (itemsInGroup == kGroupItems) {
            out[controlPos] = static_cast<uint8_t>(controlBits >> 8);
            out[controlPos + 1] = static_cast<uint8_t>(controlBits);
            controlPos = outPos;
            outPos += 2;
            itemsInGroup = 0;
            controlBits = 0;
        }
        const uint8_t c = src[pos];
        int run = 1;
        const int runLimit = (n - pos < kMaxRun) ? n - pos : kMaxRun;
        while (run < runLimit && src[pos + run] == c)
            ++run;
        unsigned bit;
        // Runs of 16 or more win over copies and leave the hash table alone; e.g. 100 bytes of
        // 0x41 give 00 00 54 41.
        if (run >= kMinRun) {
            if (outPos + 4 > capacity) return StoreBlock(src, n, out);
            const int x = run - kMinRun;
            out[outPos] = 0;
            out[outPos + 1] = static_cast<uint8_t>(x >> 8);
            out[outPos + 2] = static_cast<uint8_t>(x & 0xFF);
            out[outPos + 3] = c;
            outPos += 4;
            pos += run;
            bit = 1;
        } else {
            int length = 0;
            int offset = 0;
            if (pos + kMinCopy <= n) {
                const unsigned h = HashAt(src + pos);
                const uint16_t candidate = hashTable[h];
                // The slot always takes the newest position; a hash collision leaves length short,
                // and the byte goes out as a literal.
                hashTable[h] = static_cast<uint16_t>(pos);
                if (candidate != 0xFFFF && pos - candidate <= kMaxOffset) {
                    const int limit = (n - pos < kMaxCopy) ? n - pos : kMaxCopy;
                    // The match may reach past pos; the expander copies byte by byte, so an
                    // overlapping copy repeats the pattern.
                    while (length < limit && src[candidate + length] == src[pos + length])
                        ++length;
                    offset = pos - candidate;
                }
            }
            if (length >= kMinCopy) {
                if (outPos + 2 > capacity) return StoreBlock(src, n, out);
                // Example: offset 100 and length 5 give word 0x642, written 06 42; offset cannot
                // be 0 because candidate is below pos.
                const unsigned word = (static_cast<unsigned>(offset) << 4) | static_cast<unsigned>(length - kMinCopy);
                out[outPos] = static_cast<uint8_t>(word >> 8);
                out[outPos + 1] = static_cast<uint8_t>(word);
                outPos += 2;
                pos += length;
                bit = 1;
            } else {
                if (outPos + 1 > capacity) return StoreBlock(src, n, out);
                out[outPos++] = c;
                pos += 1;
                bit = 0;
            }
        }
        controlBits = (controlBits << 1) | bit;
        ++itemsInGroup;
    }
    if (outPos > n) return StoreBlock(src, n, out);
    // The last group's bits move up so its first item sits at bit 15; unused bits stay 0.
    controlBits <<= (kGroupItems - itemsInGroup);
    out[controlPos] = static_cast<uint8_t>(controlBits >> 8);
    out[controlPos + 1] = static_cast<uint8_t>(controlBits);
    return outPos;
}

int ExpandBlock(const uint8_t* block, int len, uint8_t* out, int outCapacity) {
    if (len < 2) return 0;
    if (block[0] == kCodecTagStored) {
        const int count = len - 1;
        if (count > outCapacity) return -1;
        std::memcpy(out, block + 1, static_cast<size_t>(count));
        return count;
    }
    if (block[0] != kCodecTagCoded || len < 3) return -1;
    unsigned control = (static_cast<unsigned>(block[1]) << 8) | block[2];
    int left = kGroupItems;
    int in = 3;
    int op = 0;
    while (in < len) {
        if (left == 0) {
            if (in + 2 > len) return -1;
            control = (static_cast<unsigned>(block[in]) << 8) | block[in + 1];
            in += 2;
            left = kGroupItems;
            if (in >= len) return -1;  // a control word with no item after it
        }
        if ((control & 0x8000u) == 0) {
            if (op >= outCapacity) return -1;
            out[op++] = block[in++];
        } else {
            if (in + 2 > len) return -1;
            const unsigned b0 = block[in];
            const unsigned b1 = block[in + 1];
            const int offset = static_cast<int>((b0 << 4) | (b1 >> 4));
            if (offset != 0) {
                const int length = static_cast<int>(b1 & 0x0F) + kMinCopy;
                // offset <= op keeps the source inside the bytes already produced; copy lengths
                // run 3 to 18.
                if (offset > op || length > outCapacity - op) return -1;
                for (int k = 0; k < length; ++k, ++op)
                    out[op] = out[op - offset];
                in += 2;
            } else {
                if (in + 4 > len) return -1;
                // A zero offset means b0 and b1's high half are 0, so the count is b1's low four
                // bits and the next byte, plus 16.
                const int count = static_cast<int>((b1 << 8) | block[in + 2]) + kMinRun;
                if (count > outCapacity - op) return -1;
                std::memset(out + op, block[in + 3], static_cast<size_t>(count));
                op += count;
                in += 4;
            }
        }
        control = (control << 1) & 0xFFFFu;
        --left;
    }
    return op;
}
