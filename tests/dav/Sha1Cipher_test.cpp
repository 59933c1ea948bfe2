/*
 * Checks SHA-1 against known digests, including lengths on both sides of the padding edges, and
 * checks the section cipher. Its keystream follows a fixed recurrence from a seed taken from the
 * key, applying it twice restores any length, and a keystream object used over several calls
 * matches one call over the whole buffer. The last test covers the password key, its verifier and
 * the section chunk size.
 */
#include "dav/DavCipher.h"
#include "dav/Sha1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::string Hex(const TSha1Digest& d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}
}  // namespace

TEST(Sha1, Fips180_1Vectors) {
    EXPECT_EQ(Hex(Sha1OfString("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(Sha1OfString("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Hex(Sha1OfString(std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(Hex(Sha1OfString("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // Padding edges: 55, 56 and 64 bytes.
    EXPECT_EQ(Hex(Sha1OfString(std::string(55, 'a'))), "c1c8bbdc22796e28c0e15163d20899b65621d65a");
    EXPECT_EQ(Hex(Sha1OfString(std::string(56, 'a'))), "c2db330f6083854c99d4b5bfb6e8f29f201be699");
    EXPECT_EQ(Hex(Sha1OfString(std::string(64, 'a'))), "0098ba824b5c16427bd7a1122a5a442a25ec644d");
}

TEST(Cipher, KeystreamFollowsTheLinearCongruence) {
    TSha1Digest key{};
    // The seed combines the key's 32-bit words by XOR, as the two inline comments trace.
    key[0] = 1;  // seed = 1
    key[4] = 2;  // seed ^= 2 -> 3
    std::vector<uint8_t> buf(6, 0);
    CipherBuffer(buf.data(), 6, key);
    uint32_t s = 3;
    s = s * 1664525u + 1013904223u;
    // The buffer starts at zero, so each byte shows the keystream directly: a group of four bytes
    // takes a fresh seed's bytes, lowest first.
    EXPECT_EQ(buf[0], uint8_t(s));
    EXPECT_EQ(buf[3], uint8_t(s >> 24));
    s = s * 1664525u + 1013904223u;
    EXPECT_EQ(buf[4], uint8_t(s));  // trailing bytes take the low byte of a fresh seed each
    s = s * 1664525u + 1013904223u;
    EXPECT_EQ(buf[5], uint8_t(s));
}

TEST(Cipher, TwiceRestoresAnyLength) {
    const TSha1Digest key = PasswordKey("secret");
    for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 1023, 1024}) {
        std::vector<uint8_t> buf(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            buf[i] = static_cast<uint8_t>(i * 31 + 7);
        const auto orig = buf;
        // The same call both enciphers and deciphers.
        CipherBuffer(buf.data(), n, key);
        if (n >= 4) {
            EXPECT_NE(buf, orig) << n;
        }
        CipherBuffer(buf.data(), n, key);
        EXPECT_EQ(buf, orig) << n;
    }
}

TEST(Cipher, PiecewiseKeystreamMatchesOneCall) {
    const TSha1Digest key = PasswordKey("pw");
    std::vector<uint8_t> a(1001, 0x5A), b = a;
    CipherBuffer(a.data(), 1001, key);
    TDavKeystream ks(key);
    // Split at 400, a multiple of 4, so the second call picks up the keystream where the first
    // stopped.
    ks.Apply(b.data(), 400);
    ks.Apply(b.data() + 400, 601);
    EXPECT_EQ(a, b);
}

TEST(Cipher, VerifierIsSha1OfTheKey) {
    const TSha1Digest key = PasswordKey("abc");
    // The key for "abc" is the SHA-1 of "abc", the first digest checked above.
    EXPECT_EQ(Hex(key), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(PasswordVerifier(key), Sha1(key.data(), 20));
    // Here an empty section gives 1024, a mid-sized one is a single chunk of its own length, and a
    // large one is capped at 524288.
    EXPECT_EQ(DavSectionChunk(0), 1024);
    EXPECT_EQ(DavSectionChunk(5000), 5000);
    EXPECT_EQ(DavSectionChunk(600000), 524288);
}
