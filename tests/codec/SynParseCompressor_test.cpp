// Compressor: formats, round trips, hostile input, file mode, Advise, and an
// independent decode of the LZH stream by Debian's lhasa.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/BlockCodec.h"
#include "rtl/Files.h"
#include "codec/SynParseCompressor.h"
#include "util/TimeLimit.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Builds a deterministic token soup from a fixed seed: Pascal-like keywords, CRLFs and identifiers
// joined by spaces and cut to n bytes, giving the short repeats typical of source code.
TBytes SourceText(size_t n) {
    static const char* words[] = {"begin", "end",   "procedure", "var",    "if",        "then", "else",
                                  ":=",    ";",     "\r\n",      "TLexer", "NextToken", "(",    ")",
                                  "  ",    "while", "do",        "42",     "'text'"};
    std::mt19937 rng(7);
    TBytes out;
    while (out.size() < n) {
        const char* w = words[rng() % (sizeof words / sizeof *words)];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(' ');
    }
    out.resize(n);
    return out;
}

TBytes Binary(size_t n) {  // structured binary: records with small counters
    TBytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>((i % 16 < 4) ? (i / 16) & 0xFF : (i % 7) * 3);
    return out;
}

TBytes Random(size_t n, unsigned seed = 1) {
    // The seed makes each size's random data reproducible.
    std::mt19937 rng(seed);
    TBytes out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

// Zeros with a 7 and, 392 bytes later, a 9 in every 4096 bytes, placed so that a match
// of full length starts on the ring's last slot and reads the copy of the ring's first
// bytes kept past its end, up to the last of them.
TBytes SparseMarks(size_t n) {
    TBytes out(n, 0);
    // A 7 is written only when its 9 also fits below n.
    for (size_t i = 3822; i + 392 < n; i += 4096) {
        out[i] = 7;
        out[i + 392] = 9;
    }
    return out;
}

// Random bytes that repeat every `period` bytes: the only matches lie exactly one
// period back, so periods around the 4096-byte window test its far edge.
TBytes Periodic(size_t period, size_t n) {
    // Seeding by the period gives each period its own random block.
    const TBytes block = Random(period, static_cast<unsigned>(period));
    TBytes out;
    while (out.size() < n)
        out.insert(out.end(), block.begin(), block.end());
    out.resize(n);
    return out;
}

// Returns a heap stream that the caller must own, rewound to 0 so readers start at the first byte;
// an empty input writes nothing.
TMemoryStream* Mem(const TBytes& b) {
    auto* m = new TMemoryStream;
    if (!b.empty()) m->WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    m->SetPosition(0);
    return m;
}

TBytes Bytes(TMemoryStream& m) {
    // Copies the whole stream from its start, whatever its present position.
    const auto* p = static_cast<const uint8_t*>(m.Memory());
    return TBytes(p, p + m.Size());
}

// Runs a stream-mode compression and checks that the returned count equals what landed in the
// initially empty output.
TBytes Pack(const TBytes& in, uint8_t method) {
    std::unique_ptr<TMemoryStream> src(Mem(in)), dst(new TMemoryStream);
    TCompressor c;
    c.StreamMode = true;
    c.Method = method;
    c.InputStream = src.get();
    c.OutputStream = dst.get();
    const int32_t n = c.Compress();
    EXPECT_EQ(n, dst->Size());
    return Bytes(*dst);
}

// No method is set here, yet streams of both methods come back, so the header's magic decides how
// to decode.
TBytes Unpack(const TBytes& packed) {
    std::unique_ptr<TMemoryStream> src(Mem(packed)), dst(new TMemoryStream);
    TCompressor c;
    c.StreamMode = true;
    c.InputStream = src.get();
    c.OutputStream = dst.get();
    const int32_t n = c.Decompress();
    EXPECT_EQ(n, dst->Size());
    return Bytes(*dst);
}

// Decompresses under RunWithin's limit, so a decoder stuck on bad input fails the test. It returns
// the ECompressorException message, empty when none was thrown, and can report how much output was
// written either way.
std::string UnpackError(const TBytes& packed, int64_t* produced = nullptr) {
    std::string err;
    RunWithin(20, [&] {
        std::unique_ptr<TMemoryStream> src(Mem(packed)), dst(new TMemoryStream);
        TCompressor c;
        c.StreamMode = true;
        c.InputStream = src.get();
        c.OutputStream = dst.get();
        try {
            c.Decompress();
        } catch (const ECompressorException& e) {
            err = e.Message;
        }
        if (produced) *produced = dst->Size();
    });
    return err;
}

// Builds the eight-byte container header: four magic bytes, then the original size in
// little-endian order.
TBytes Header(const char* magic, uint32_t size) {
    TBytes h(magic, magic + 4);
    for (int i = 0; i < 4; ++i)
        h.push_back(static_cast<uint8_t>(size >> (8 * i)));
    return h;
}

void Append(TBytes& to, const TBytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Message texts are compared exactly, so any rewording in the compressor must be mirrored here.
constexpr const char* kKHMismatch =
    "Compressor (decompression Compressor/KH) : Original and compressed sizes do not match !";
constexpr const char* kLZHMismatch = "Compressor (LZH decompression) : Original and compressed sizes do not match !";
constexpr const char* kReadError = "Compressor : Error reading from input stream !";

}  // namespace

TEST(TCompressor, RoundTripsBothMethods) {
    // Sizes straddle 32768, the amount one KH block covers in the exact-bytes test, and include
    // zero to three bytes. The four kinds are text, binary, random data and the ring-edge pattern.
    for (size_t n : {0, 1, 2, 3, 32767, 32768, 32769, 65536}) {
        for (int kind = 0; kind < 4; ++kind) {
            const TBytes data = kind == 0   ? SourceText(n)
                                : kind == 1 ? Binary(n)
                                : kind == 2 ? Random(n, static_cast<unsigned>(n))
                                            : SparseMarks(n);
            for (uint8_t method : {TCompressor::kMethodKH, TCompressor::kMethodLZH}) {
                const TBytes packed = Pack(data, method);
                ASSERT_EQ(Unpack(packed), data) << "size " << n << " kind " << kind << " method " << int(method);
            }
        }
    }
}

TEST(TCompressor, ExactKHBytes) {
    // Empty: magic, size 0, the empty block.
    EXPECT_EQ(Pack({}, TCompressor::kMethodKH), (TBytes{'W', 'R', 'Z', 'L', 0, 0, 0, 0, 1, 0, 0x80}));
    EXPECT_EQ(Unpack(Pack({}, TCompressor::kMethodKH)), TBytes{});
    // LZH writes only its magic and a zero size when there is nothing to code.
    EXPECT_EQ(Pack({}, TCompressor::kMethodLZH), (TBytes{'!', 'H', 'Z', 'L', 0, 0, 0, 0}));
    // A stored 3-byte block.
    EXPECT_EQ(Pack({'a', 'b', 'c'}, TCompressor::kMethodKH),
              (TBytes{'W', 'R', 'Z', 'L', 3, 0, 0, 0, 4, 0, 0x80, 'a', 'b', 'c'}));
    // 32768 equal bytes: one 38-byte coded block, then the empty block.
    const TBytes packed = Pack(TBytes(32768, 'z'), TCompressor::kMethodKH);
    // That is an 8-byte header, a 2-byte block length, the 38-byte coded block spelled out in the
    // block codec test, and the 3-byte closing block.
    ASSERT_EQ(packed.size(), 8u + 2 + 38 + 3);
    // Size 32768 in little-endian order: 0x00 then 0x80.
    EXPECT_EQ(packed[4], 0x00);
    EXPECT_EQ(packed[5], 0x80);
    // The block length sits at offsets 8 and 9, and the block itself starts at offset 10.
    EXPECT_EQ(packed[8], 38);
    EXPECT_EQ(packed[10], 0x40);
    EXPECT_EQ(packed[11], 0xFF);
    EXPECT_EQ(packed[12], 0x40);
    // The stream closes with a block of length 1 holding only the stored tag, just as the empty
    // input does.
    EXPECT_EQ(TBytes(packed.end() - 3, packed.end()), (TBytes{1, 0, 0x80}));
}

TEST(TCompressor, StreamModeStartsAtThePresentPosition) {
    const TBytes data = SourceText(5000);
    std::unique_ptr<TMemoryStream> src(Mem(data)), dst(new TMemoryStream);
    // Compression reads from the present input position to the end and writes at the present
    // output position, leaving earlier output bytes in place.
    src->SetPosition(1000);
    dst->WriteBuffer("keep", 4);
    for (uint8_t method : {TCompressor::kMethodKH, TCompressor::kMethodLZH}) {
        // Both streams are reset before each method, so the two runs start from the same state.
        src->SetPosition(1000);
        dst->SetSize(4);
        dst->SetPosition(4);
        TCompressor c;
        c.StreamMode = true;
        c.Method = method;
        c.InputStream = src.get();
        c.OutputStream = dst.get();
        c.Compress();
        const TBytes out = Bytes(*dst);
        EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "keep");
        EXPECT_EQ(out[8] | out[9] << 8, 4000);  // the bytes actually compressed
        // Skipping the 4 kept bytes leaves a standalone stream that holds input bytes 1000 to
        // 4999.
        EXPECT_EQ(Unpack(TBytes(out.begin() + 4, out.end())), TBytes(data.begin() + 1000, data.end()));
    }
}

TEST(TCompressor, HeaderAndTruncationErrors) {
    // A wrong magic is reported as a missing header, distinct from a short read.
    EXPECT_EQ(UnpackError({'X', 'Y', 'Z', 'W', 0, 0, 0, 0}),
              "Compressor decompression : input stream contains no valid header !");
    // Having fewer than the eight header bytes counts as a read error, whether the magic or the
    // size is cut.
    EXPECT_EQ(UnpackError({'W', 'R'}), kReadError);
    EXPECT_EQ(UnpackError({'W', 'R', 'Z', 'L', 0}), kReadError);
    const TBytes packed = Pack(SourceText(40000), TCompressor::kMethodKH);
    // A cut at 9 falls inside the first block length, and the rest fall inside the body or its
    // closing block. Each one surfaces as a read error, not as a mismatch.
    for (size_t cut : {size_t(9), size_t(20), packed.size() / 2, packed.size() - 4, packed.size() - 1})
        EXPECT_EQ(UnpackError(TBytes(packed.begin(), packed.begin() + cut)), kReadError) << cut;
}

TEST(TCompressor, CorruptKHIsRefusedWithinBounds) {
    TBytes stored = Header("WRZL", 3);
    Append(stored, {4, 0, 0x80, 'a', 'b', 'c'});
    // A valid stored block that decodes without error, as the baseline the cases below depart
    // from.
    ASSERT_EQ(UnpackError(stored), "");

    struct {
        const char* what;
        TBytes body;
        uint32_t size;
    } const cases[] = {
        {"zero block length", {0, 0}, 3},
        {"block longer than a stored block", {0x02, 0x80, 0x80}, 3},
        {"copy before the output start", {5, 0, 0x40, 0x40, 0x00, 0x01, 0x00}, 3},
        {"more output than the header", {4, 0, 0x80, 'a', 'b', 'c'}, 2},
        {"less output than the header", {4, 0, 0x80, 'a', 'b', 'c'}, 9},
        {"unknown block tag", {4, 0, 0x13, 'a', 'b', 'c'}, 3},
        {"item cut at the block end", {4, 0, 0x40, 0x80, 0x00, 0x01}, 3},
        {"huge header, tiny body", {1, 0, 0x80}, 0xFFFFFFFF},
    };
    // Each case wraps its body in a header that claims its size, and every kind of corruption is
    // reported with the same size-mismatch text.
    for (const auto& c : cases) {
        TBytes in = Header("WRZL", c.size);
        Append(in, c.body);
        int64_t produced = 0;
        EXPECT_EQ(UnpackError(in, &produced), kKHMismatch) << c.what;
        // Output never exceeds the size the header claims.
        EXPECT_LE(produced, static_cast<int64_t>(c.size)) << c.what;
    }
}

TEST(TCompressor, CorruptLZHIsRefusedWithinBounds) {
    const TBytes data = SourceText(20000);
    const TBytes packed = Pack(data, TCompressor::kMethodLZH);
    // Truncated bodies and a size far beyond the body.
    for (size_t cut : {size_t(8), size_t(9), packed.size() / 3, packed.size() - 8}) {
        int64_t produced = 0;
        // A cut at 8 leaves the bare header. Unlike KH, LZH reports any shortfall as a size
        // mismatch rather than a read error.
        EXPECT_EQ(UnpackError(TBytes(packed.begin(), packed.begin() + cut), &produced), kLZHMismatch) << cut;
        EXPECT_LE(produced, 20000);
    }
    TBytes huge = packed;
    // With the header size set to 0xFFFFFFFF, decoding must stop at the end of the body rather
    // than chase the claimed size, which the 1 MiB bound on output checks.
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;
    int64_t produced = 0;
    EXPECT_EQ(UnpackError(huge, &produced), kLZHMismatch);
    EXPECT_LT(produced, 1 << 20);
    // Flipped bits decode to something of the right size or fail cleanly.
    for (size_t i = 8; i < 200; i += 7) {
        TBytes bad = packed;
        // XOR with 0x5A flips four bits in every seventh byte from offset 8 up to 200.
        bad[i] ^= 0x5A;
        int64_t n = 0;
        const std::string err = UnpackError(bad, &n);
        // A flip may still decode without error; either way the output stays within the header
        // size, and only the mismatch text is accepted.
        EXPECT_TRUE(err.empty() || err == kLZHMismatch) << err;
        EXPECT_LE(n, 20000);
    }
}

TEST(TCompressor, FileModeRoundTripAndCleanup) {
    const TBytes data = Binary(70000);
    {
        // The scope closes the file before compression opens it.
        TFileStream f("plain.bin", fmCreate);
        f.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    }
    for (uint8_t method : {TCompressor::kMethodKH, TCompressor::kMethodLZH}) {
        TCompressor c;
        c.Method = method;
        c.InputFileName = "plain.bin";
        c.OutputFileName = "packed.bin";
        // In file mode, Compress returns the size of the packed file.
        const int32_t packed = c.Compress();
        EXPECT_EQ(packed, FileSizeByName("packed.bin"));
        c.InputFileName = "packed.bin";
        c.OutputFileName = "back.bin";
        EXPECT_EQ(c.Decompress(), 70000);
        TMemoryStream back;
        back.LoadFromFile("back.bin");
        EXPECT_EQ(Bytes(back), data);
    }
    // A failed decompression leaves no output file behind.
    {
        TFileStream f("bad.bin", fmCreate);
        // The header claims 16 bytes but the single stored block holds only "xyz", so
        // decompression fails after writing.
        f.WriteBuffer("WRZL\x10\0\0\0\x04\0\x80xyz", 14);
    }
    TCompressor c;
    c.InputFileName = "bad.bin";
    c.OutputFileName = "out.bin";
    try {
        c.Decompress();
        FAIL();
    } catch (const ECompressorException& e) {
        EXPECT_EQ(e.Message, kKHMismatch);
    }
    // The partial output file is removed when decompression throws.
    EXPECT_FALSE(FileExists("out.bin"));
    {
        TFileStream f("nohdr.bin", fmCreate);
        f.WriteBuffer("ABCDEFGH", 8);
    }
    c.InputFileName = "nohdr.bin";
    try {
        c.Decompress();
        FAIL();
    } catch (const ECompressorException& e) {
        // Header errors in file mode name the input file, unlike the stream-mode text.
        EXPECT_EQ(e.Message, "nohdr.bin : Compressor decompression : this file has no valid header !");
    }
    EXPECT_FALSE(FileExists("out.bin"));
    c.InputFileName = "absent.bin";
    try {
        c.Compress();
        FAIL();
    } catch (const ECompressorException& e) {
        // A missing input fails at the size query when compressing but at opening when
        // decompressing, with different texts.
        EXPECT_EQ(e.Message, "Compressor compression : Failed to obtain the size of : absent.bin");
    }
    try {
        c.Decompress();
        FAIL();
    } catch (const ECompressorException& e) {
        EXPECT_EQ(e.Message, "Compressor (de)compression : Failed to open input file : absent.bin");
    }
}

TEST(TCompressor, AdviseSamplesTheInput) {
    struct {
        TBytes data;
        bool kh;
    } const cases[] = {
        {TBytes(98304, 'a'), true},
        {Random(300000), false},
        {SourceText(200000), true},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TMemoryStream> src(Mem(c.data));
        // Sampling starts from position 123, to show that Advise puts the position back.
        src->SetPosition(123);
        TCompressor comp;
        comp.StreamMode = true;
        comp.InputStream = src.get();
        // Advise answers true, meaning KH, for long runs and source text, and false for random
        // bytes.
        EXPECT_EQ(comp.Advise(), c.kh) << c.data.size();
        EXPECT_EQ(src->Position(), 123);
        // With enough input, Advise only answers and leaves Method at KH.
        EXPECT_EQ(comp.Method, TCompressor::kMethodKH);
    }
    // Too small to sample: LZH from now on.
    std::unique_ptr<TMemoryStream> small(Mem(TBytes(98303, 'a')));
    // 98303 is one byte under 3 × 32768, the smallest size sampled here; for such input Advise
    // sets Method to LZH for later calls.
    TCompressor comp;
    comp.StreamMode = true;
    comp.InputStream = small.get();
    EXPECT_FALSE(comp.Advise());
    EXPECT_EQ(comp.Method, TCompressor::kMethodLZH);
    // Method 2 lets Advise pick per call.
    EXPECT_EQ(Pack(SourceText(200000), TCompressor::kMethodAdvise)[0], 'W');
    EXPECT_EQ(Pack(Random(200000), TCompressor::kMethodAdvise)[0], '!');
}

namespace {
// A read-only stream of any size whose every byte is 'a'; it notes where reads start.
class TVastStream : public TStream {
public:
    explicit TVastStream(int64_t size) : size_(size) {}
    int64_t Read(void* buffer, int64_t count) override {
        // Clamps reads at the end, returning 0 there, and logs the start of each nonempty read.
        const int64_t n = std::max<int64_t>(0, std::min(count, size_ - pos_));
        if (n > 0) reads.push_back(pos_);
        std::memset(buffer, 'a', static_cast<size_t>(n));
        pos_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        // Any origin other than the two named counts from the end.
        pos_ = origin == soBeginning ? offset : origin == soCurrent ? pos_ + offset : size_ + offset;
        return pos_;
    }
    std::vector<int64_t> reads;

private:
    int64_t size_, pos_ = 0;
};
}  // namespace

TEST(TCompressor, AdviseAndSizesBeyond32Bits) {
    // 6 GiB: the sample offsets and the threshold product need 64 bits.
    const int64_t size = int64_t(6) << 30;
    TVastStream vast(size);
    TCompressor c;
    c.StreamMode = true;
    c.InputStream = &vast;
    EXPECT_TRUE(c.Advise());
    ASSERT_GE(vast.reads.size(), 2u);
    // 6 GiB / 3 is exactly 2 GiB, already a multiple of 32768. The second sample starts at 4 GiB,
    // which does not fit in 32 bits, so these offsets prove 64-bit arithmetic.
    EXPECT_EQ(vast.reads.front(), size / 3 / 32768 * 32768);
    EXPECT_EQ(vast.reads.back(), size * 2 / 3 / 32768 * 32768);
    // The header holds 32 bits: a larger input is refused, not truncated.
    TMemoryStream out;
    c.OutputStream = &out;
    c.Method = TCompressor::kMethodKH;
    try {
        c.Compress();
        FAIL();
    } catch (const ECompressorException& e) {
        // The size is refused before any output, rather than being written cut to 32 bits.
        EXPECT_EQ(e.Message, "Compressor compression : Failed to obtain the size of the input stream !");
    }
}

namespace {
// A memory stream that can be told to fail its reads, writes or seeks.
class TFaultyStream : public TMemoryStream {
public:
    bool failRead = false, failWrite = false, failSeek = false;
    int64_t Read(void* buffer, int64_t count) override {
        // Reads throw, writes report zero bytes written, and seeks throw, giving three distinct
        // kinds of failure.
        if (failRead) throw EReadError("Stream read error");
        return TMemoryStream::Read(buffer, count);
    }
    int64_t Write(const void* buffer, int64_t count) override {
        return failWrite ? 0 : TMemoryStream::Write(buffer, count);
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (failSeek) throw EStreamError("seek");
        return TMemoryStream::Seek(offset, origin);
    }
};

// Returns the compressor exception's text, or an empty string if the call finished; other
// exceptions escape to the test.
std::string ErrorOf(const std::function<void(TCompressor&)>& call) {
    try {
        TCompressor c;
        call(c);
    } catch (const ECompressorException& e) {
        return e.Message;
    }
    return "";
}
}  // namespace

TEST(TCompressor, StreamAndFileErrorTexts) {
    const TBytes data = SourceText(200000);
    TFaultyStream in, out;
    in.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    // Rewinds the shared input and wires both faulty streams into stream mode.
    auto streams = [&](TCompressor& c) {
        in.SetPosition(0);
        c.StreamMode = true;
        c.InputStream = &in;
        c.OutputStream = &out;
    };
    struct {
        const char* what;
        std::function<void(TCompressor&)> call;
        std::string message;
    } const cases[] = {
        {"write fails",
         [&](TCompressor& c) {
             streams(c);
             out.failWrite = true;
             c.Compress();
         },
         "Compressor : Error writing to output stream !"},
        {"KH read fails",
         [&](TCompressor& c) {
             streams(c);
             in.failRead = true;
             // Uses the default method, which the message tags as KH.
             c.Compress();
         },
         "Compressor : Error reading from input stream ! (Compressor/KH)"},
        {"LZH read fails",
         [&](TCompressor& c) {
             streams(c);
             in.failRead = true;
             // Method 0 takes the LZH path, as the message tag shows.
             c.Method = 0;
             c.Compress();
         },
         "Compressor : Error reading from input stream ! (LZH)"},
        {"output seek fails",
         [&](TCompressor& c) {
             streams(c);
             out.failSeek = true;
             // Decompression fails on seeking the output before any input is read.
             c.Decompress();
         },
         "Compressor (de)compression : Failed to initialize output stream !"},
        {"advise read fails",
         [&](TCompressor& c) {
             streams(c);
             in.failRead = true;
             c.Advise();
         },
         "Compressor advise : input stream read error !"},
        {"advise file missing",
         [&](TCompressor& c) {
             c.InputFileName = "none.bin";
             c.Advise();
         },
         "Compressor advise : can not get the size of : none.bin"},
        {"output folder missing",
         [&](TCompressor& c) {
             TMemoryStream m;
             m.WriteBuffer("x", 1);
             m.SaveToFile("one.bin");
             c.InputFileName = "one.bin";
             c.OutputFileName = "no/such/dir/out.bin";
             c.Compress();
         },
         "Compressor (de)compression : Failed to open output file : no/such/dir/out.bin"},
    };
    for (const auto& c : cases) {
        // The streams are shared by all cases, so the failure flags and the output are reset
        // before each one.
        in.failRead = in.failWrite = in.failSeek = false;
        out.failRead = out.failWrite = out.failSeek = false;
        out.Clear();
        EXPECT_EQ(ErrorOf(c.call), c.message) << c.what;
    }
}

#ifndef _WIN32
// The LZH body after the magic is a plain LZHUF stream: wrapped in a level-0
// "-lh1-" archive header, Debian's lhasa must extract the original bytes.
namespace {
// CRC-16 with the reflected polynomial 0xA001 and a zero start, the checksum that LHA headers
// store for the original data.
uint16_t Crc16(const TBytes& d) {
    uint16_t crc = 0;
    for (uint8_t b : d) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// Wraps an LZH body as the only entry of a level-0 LHA archive with the -lh1- method, so that
// lhasa decodes it as LZHUF.
TBytes Lh1Archive(const std::string& name, const TBytes& original, const TBytes& bits) {
    TBytes h;
    auto u16 = [&](uint32_t v) {
        h.push_back(v & 0xFF);
        h.push_back((v >> 8) & 0xFF);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    h.push_back(0);  // header size, set below
    h.push_back(0);  // header checksum, set below
    for (char c : std::string("-lh1-"))
        h.push_back(static_cast<uint8_t>(c));
    // Packed size, then original size, both as 32-bit little-endian values.
    u32(static_cast<uint32_t>(bits.size()));
    u32(static_cast<uint32_t>(original.size()));
    u16(0);       // time
    u16(0x5A21);  // date
    h.push_back(0x20);
    h.push_back(0);  // level 0
    h.push_back(static_cast<uint8_t>(name.size()));
    for (char c : name)
        h.push_back(static_cast<uint8_t>(c));
    u16(Crc16(original));
    // The first byte counts the header bytes after itself and the checksum byte.
    h[0] = static_cast<uint8_t>(h.size() - 2);
    uint8_t sum = 0;
    // The checksum is the byte sum, modulo 256, of everything after those two bytes.
    for (size_t i = 2; i < h.size(); ++i)
        sum = static_cast<uint8_t>(sum + h[i]);
    h[1] = sum;
    Append(h, bits);
    h.push_back(0);  // end of archive
    return h;
}
}  // namespace

TEST(TCompressor, LZHStreamDecodesWithLhasa) {
    // The one decoder of the stream not written here: missing, it is a failure (./test.sh installs it).
    ASSERT_EQ(std::system("command -v lhasa >/dev/null 2>&1"), 0) << "lhasa is not installed";
    int k = 0;
    // Periods 4034 to 4037, 4095 and 4096 put the only matches at or near the far edge of the
    // 4096-byte window.
    for (const TBytes& data : {SourceText(100000), Binary(50000), Random(5000), TBytes(70000, ' '), TBytes{'x'},
                               Periodic(4034, 20000), Periodic(4035, 20000), Periodic(4036, 20000),
                               Periodic(4037, 20000), Periodic(4095, 20000), Periodic(4096, 20000)}) {
        const TBytes packed = Pack(data, TCompressor::kMethodLZH);
        const std::string name = "f" + std::to_string(k++) + ".dat";
        // Drops the 8-byte magic and size, so only the coded bits go into the archive.
        const TBytes arc = Lh1Archive(name, data, TBytes(packed.begin() + 8, packed.end()));
        {
            TFileStream f("test.lzh", fmCreate);
            f.WriteBuffer(arc.data(), static_cast<int64_t>(arc.size()));
        }
        // Deletes any earlier extraction, so a stale file cannot pass the comparison.
        RemoveFile(name);
        ASSERT_EQ(std::system("lhasa xfq2 test.lzh >lhasa.log 2>&1"), 0) << name;
        TMemoryStream out;
        out.LoadFromFile(name);
        EXPECT_EQ(Bytes(out), data) << name;
    }
}
#endif
