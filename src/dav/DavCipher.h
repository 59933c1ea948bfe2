// Password key, verifier and the keystream cipher of protected files. This is
// obfuscation against casual reading, not encryption: the keystream has 2^32 seeds,
// restarts with every chunk and carries no integrity check.
#pragma once
#include <cstdint>
#include <string>

#include "dav/Sha1.h"

using TPassword = std::string;  // at most 255 characters

TSha1Digest PasswordKey(const TPassword& password);    // SHA-1 of the password's bytes
TSha1Digest PasswordVerifier(const TSha1Digest& key);  // SHA-1 of the key's 20 bytes

// Enciphers or deciphers c bytes in place (the same operation both ways); the
// keystream starts afresh with every call.
void CipherBuffer(uint8_t* buffer, int64_t c, const TSha1Digest& key);

// The same keystream fed piecewise: a chunk fed in pieces whose lengths (all but
// the last) are multiples of 4 comes out as one CipherBuffer call over the chunk.
class TDavKeystream {
public:
    explicit TDavKeystream(const TSha1Digest& key);
    void Restart();
    void Apply(uint8_t* buffer, int64_t c);

private:
    uint32_t start_;
    uint32_t seed_;
};

// Section chunking: a section of n bytes is enciphered in chunks of this many bytes
// (the work-buffer size for n: n clamped to 1024 .. 524288), the last one shorter.
int64_t DavSectionChunk(int64_t n);
