/*
 * Computes a SHA-1 digest over a whole buffer in one call. Full 64-byte blocks go straight from
 * the input to Transform. The rest goes into a padded tail: the leftover bytes, a 0x80 byte,
 * zeros, and the length in bits as a big-endian 64-bit number at the end. Transform reads 16
 * big-endian words, expands them to 80 and runs four 20-step stages into the five-word state.
 */
#include "dav/Sha1.h"

#include <cstring>

namespace {

inline uint32_t Rol(uint32_t x, int n) {
    // n must be 1 to 31, since a shift by 32 is undefined; the calls here use 1, 5 and 30.
    return (x << n) | (x >> (32 - n));
}

void Transform(uint32_t h[5], const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) | (uint32_t(block[4 * i + 2]) << 8) |
               block[4 * i + 3];
    for (int i = 16; i < 80; ++i)
        w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = Rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

TSha1Digest Sha1(const void* data, size_t length) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = length;
    while (left >= 64) {
        Transform(h, p);
        p += 64;
        left -= 64;
    }
    uint8_t tail[128] = {};
    std::memcpy(tail, p, left);
    tail[left] = 0x80;
    // The tail needs 9 bytes beyond the leftover, so 55 leftover bytes still fit in one block
    // while 56 or more need two.
    const size_t tailLen = left < 56 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(length) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLen - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    Transform(h, tail);
    if (tailLen == 128) Transform(h, tail + 64);
    TSha1Digest out;
    // The digest is the five state words written out in big-endian order.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
    return out;
}
