/*
 * Derives the password key and verifier by SHA-1 and ciphers bytes by XOR with a 32-bit linear
 * congruential sequence seeded from the key: whole little-endian words first, then leftover bytes.
 */
#include "dav/DavCipher.h"

#include "rtl/LittleEndian.h"

TSha1Digest PasswordKey(const TPassword& password) {
    return Sha1OfString(password);
}

TSha1Digest PasswordVerifier(const TSha1Digest& key) {
    return Sha1(key.data(), key.size());
}

TDavKeystream::TDavKeystream(const TSha1Digest& key) {
    uint32_t s = 0;
    for (int w = 0; w < 5; ++w)
        s ^= ReadLE32(key.data() + 4 * w);
    start_ = seed_ = s;
}

void TDavKeystream::Restart() {
    seed_ = start_;
}

void TDavKeystream::Apply(uint8_t* p, int64_t c) {
    int64_t words = c / 4;
    for (int64_t i = 0; i < words; ++i, p += 4) {
        seed_ = seed_ * 1664525u + 1013904223u;
        WriteLE32(p, ReadLE32(p) ^ seed_);
    }
    // Each leftover byte still advances the sequence once and takes only its low byte.
    for (int64_t i = 0; i < c % 4; ++i) {
        seed_ = seed_ * 1664525u + 1013904223u;
        p[i] ^= static_cast<uint8_t>(seed_);
    }
}

void CipherBuffer(uint8_t* buffer, int64_t c, const TSha1Digest& key) {
    TDavKeystream ks(key);
    ks.Apply(buffer, c);
}

int64_t DavSectionChunk(int64_t n) {
    return n < 1024 ? 1024 : n > 524288 ? 524288 : n;
}
