/*
 * Exercises the single-block codec. CompressBlock fills a caller buffer using a caller hash table
 * and returns the coded length. ExpandBlock decodes into a bounded buffer and returns the byte
 * count, or -1. The tests pin the exact bytes for a run of equal bytes and for stored blocks,
 * round-trip many sizes and contents, and check that corrupt or cut blocks are refused.
 */
#include "codec/BlockCodec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Compress(const std::vector<uint8_t>& src) {
    // One byte more than the input is enough, since a block that does not shrink is stored behind
    // a single 0x80 tag, as the incompressible case shows.
    std::vector<uint8_t> out(src.size() + 1);
    // Scratch hash table for the compressor; a fresh zeroed one is supplied on every call.
    std::vector<uint16_t> table(kCodecHashEntries);
    const int len = CompressBlock(src.data(), static_cast<int>(src.size()), out.data(), table.data());
    out.resize(static_cast<size_t>(len));
    return out;
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

void ExpectRoundTrip(const std::vector<uint8_t>& src) {
    const auto block = Compress(src);
    // Any block must fit the src.size() + 1 buffer that Compress handed over.
    ASSERT_LE(block.size(), src.size() + 1);
    std::vector<uint8_t> back(kCodecBlockSize);
    // The output buffer is a full block in size, so the count check below is what ties the result
    // to the source length.
    const int n = ExpandBlock(block.data(), static_cast<int>(block.size()), back.data(), kCodecBlockSize);
    ASSERT_EQ(n, static_cast<int>(src.size()));
    back.resize(static_cast<size_t>(n));
    EXPECT_EQ(back, src);
}

}  // namespace

TEST(BlockCodec, EqualBytesCodeAsRunsLiteralAndCopy) {
    const std::vector<uint8_t> src(kCodecBlockSize, 'x');
    const auto block = Compress(src);
    // Tag 0x40 marks a coded block and the next two bytes are a control word. Eight run items of
    // 'x' follow, then one literal 'x' and a copy reaching one byte back, 3 + 32 + 1 + 2 = 38
    // bytes in all.
    std::vector<uint8_t> expected = {0x40, 0xFF, 0x40};
    for (int i = 0; i < 8; ++i)
        expected.insert(expected.end(), {0x00, 0x0F, 0xEF, 'x'});
    expected.push_back('x');
    expected.insert(expected.end(), {0x00, 0x14});  // offset 1, length 7
    EXPECT_EQ(block, expected);
    ExpectRoundTrip(src);
}

TEST(BlockCodec, ShortAndIncompressibleInputIsStored) {
    // Inputs of one to three bytes are stored: tag 0x80 followed by the bytes unchanged.
    EXPECT_EQ(Compress(Bytes("a")), Bytes("\x80"
                                          "a"));
    EXPECT_EQ(Compress(Bytes("ab")), Bytes("\x80"
                                           "ab"));
    EXPECT_EQ(Compress(Bytes("abc")), Bytes("\x80"
                                            "abc"));
    std::mt19937 rng(7);
    std::vector<uint8_t> noise(kCodecBlockSize);
    for (auto& b : noise)
        b = static_cast<uint8_t>(rng());
    const auto block = Compress(noise);
    // Random bytes do not code shorter, so the block is stored and costs exactly one byte over its
    // input.
    ASSERT_EQ(block.size(), noise.size() + 1);
    EXPECT_EQ(block[0], 0x80);
}

TEST(BlockCodec, RoundTripsAcrossSizesAndContents) {
    std::mt19937 rng(42);
    const std::string words = "the quick brown fox jumps over the lazy dog ";
    // Sizes straddle small item lengths and the 4096 and 32768 marks. The three contents are text
    // with many repeats, text salted with random bytes, and 37-byte runs cycling through the
    // values 0, 1 and 2.
    for (int n : {1, 2, 3, 4, 15, 16, 17, 18, 19, 100, 4095, 4096, 4097, 20000, 32767, 32768}) {
        std::vector<uint8_t> text(static_cast<size_t>(n)), mixed(static_cast<size_t>(n)), runs(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            text[i] = static_cast<uint8_t>(words[(i * 7 + i / 13) % words.size()]);
            mixed[i] = (rng() % 4 == 0) ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(words[i % words.size()]);
            runs[i] = static_cast<uint8_t>((i / 37) % 3);
        }
        SCOPED_TRACE(n);
        ExpectRoundTrip(text);
        ExpectRoundTrip(mixed);
        ExpectRoundTrip(runs);
    }
}

TEST(BlockCodec, ExpandRejectsCorruptBlocks) {
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        int capacity;
    };
    const std::vector<Case> cases = {
        {"unknown tag", {0x41, 0x00, 0x00, 'a'}, 100},
        {"coded block without control word", {0x40, 0x00}, 100},
        {"copy before the output start", {0x40, 0x80, 0x00, 0x00, 0x10}, 100},
        {"copy further back than produced", {0x40, 0x40, 0x00, 'a', 0x00, 0x20}, 100},
        {"truncated copy item", {0x40, 0x40, 0x00, 'a', 0x00}, 100},
        {"truncated run item", {0x40, 0x80, 0x00, 0x00, 0x00, 0x05}, 100},
        {"run past the capacity", {0x40, 0x80, 0x00, 0x00, 0x00, 0x10, 'z'}, 20},
        {"literal past the capacity", {0x40, 0x00, 0x00, 'a', 'b', 'c'}, 2},
        {"stored past the capacity", {0x80, 'a', 'b', 'c'}, 2},
        {"control word with no item",
         {0x40, 0x00, 0x00, 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 0x00},
         100},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(static_cast<size_t>(c.capacity));
        // Each malformed block must yield -1 rather than a partial count, whichever part of it is
        // wrong.
        EXPECT_EQ(ExpandBlock(c.block.data(), static_cast<int>(c.block.size()), out.data(), c.capacity), -1) << c.what;
    }
    uint8_t out[4];
    const uint8_t tiny[] = {0x40};
    // A coded tag with nothing after it, or no input at all, decodes to zero bytes instead of
    // failing.
    EXPECT_EQ(ExpandBlock(tiny, 1, out, 4), 0);
    EXPECT_EQ(ExpandBlock(tiny, 0, out, 4), 0);
}

TEST(BlockCodec, EveryTruncationIsSafe) {
    std::vector<uint8_t> src;
    for (int i = 0; i < 3000; ++i)
        src.push_back(static_cast<uint8_t>(i % 50 < 20 ? 'q' : "abcab"[i % 5]));
    const auto block = Compress(src);
    ASSERT_EQ(block[0], 0x40);
    std::vector<uint8_t> out(src.size());
    // Decodes every prefix of the block, from empty up to the whole.
    for (size_t len = 0; len <= block.size(); ++len) {
        std::vector<uint8_t> cut(block.begin(), block.begin() + static_cast<long>(len));  // exact size for ASan
        const int n = ExpandBlock(cut.data(), static_cast<int>(len), out.data(), static_cast<int>(out.size()));
        // A cut block may fail or stop early, but it never reports more output than the source;
        // only the whole block must give it all back.
        EXPECT_LE(n, static_cast<int>(src.size()));
        if (len == block.size()) {
            EXPECT_EQ(n, static_cast<int>(src.size()));
        }
    }
}
