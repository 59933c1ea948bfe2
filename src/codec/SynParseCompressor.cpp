/*
 * Compresses and expands a whole input, a stream or a file, into a header of four magic bytes and
 * the 32-bit original size, followed either by KH blocks, each a 16-bit length and one BlockCodec
 * block, or by the lzh coder's stream. Decompress picks the method from the magic, and Compress
 * can let Advise choose by trial-coding two sample blocks. TIo opens the input and output for one
 * call and turns open, read and write failures into an ECompressorException with a text for the
 * mode in use. In file mode the output file is removed unless the call reached its end and set
 * done.
 */
#include "codec/SynParseCompressor.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codec/BlockCodec.h"
#include "rtl/Files.h"
#include "codec/SynParseLzh.h"

namespace {
constexpr char kMagicKH[4] = {'W', 'R', 'Z', 'L'};
constexpr char kMagicLZH[4] = {'!', 'H', 'Z', 'L'};
constexpr int kIoSize = 32784;  // a block and the coder's overshoot
constexpr const char* kMismatchKH =
    "Compressor (decompression Compressor/KH) : Original and compressed sizes do not match !";
constexpr const char* kMismatchLZH = "Compressor (LZH decompression) : Original and compressed sizes do not match !";

// Most failures here leave as ECompressorException carrying a text that names the operation.
[[noreturn]] void Fail(const std::string& text) {
    throw ECompressorException(text);
}

// The two I/O buffers of a call.
struct TBuffers {
    std::vector<uint8_t> in, out;
    // An allocation failure comes out as the caller's error text, not as std::bad_alloc.
    explicit TBuffers(const char* failText) {
        try {
            in.resize(kIoSize);
            out.resize(kIoSize);
        } catch (const std::bad_alloc&) {
            Fail(failText);
        }
    }
};

std::vector<uint16_t> KHHashTable() {
    try {
        return std::vector<uint16_t>(kCodecHashEntries);
    } catch (const std::bad_alloc&) {
        throw ECompressorKHCompressor("CompressorKH : no memory for HASH table");
    }
}
}  // namespace

// The input and output of one call, in stream or file mode, with the error texts
// of each direction. In file mode a failed call removes its output file.
struct TCompressor::TIo {
    TCompressor& c;
    TStream* in = nullptr;
    TStream* out = nullptr;
    std::unique_ptr<TFileStream> inFile, outFile;
    bool done = false;

    explicit TIo(TCompressor& owner) : c(owner) {}
    // The input is closed first and the output is closed before it is removed; streams given in
    // stream mode are neither closed nor removed.
    ~TIo() {
        inFile.reset();
        if (outFile) {
            outFile.reset();
            if (!done) RemoveFile(c.OutputFileName);
        }
    }

    void Open() {
        if (c.StreamMode) {
            // Seek(0, soCurrent) leaves the position where it is and only probes that the stream
            // works; both streams are then used from their current positions.
            if (!c.InputStream) Fail("Compressor (de)compression : Failed to initialize input stream !");
            try {
                c.InputStream->Seek(0, soCurrent);
            } catch (const Exception&) {
                Fail("Compressor (de)compression : Failed to initialize input stream !");
            }
            if (!c.OutputStream) Fail("Compressor (de)compression : Failed to initialize output stream !");
            try {
                c.OutputStream->Seek(0, soCurrent);
            } catch (const Exception&) {
                Fail("Compressor (de)compression : Failed to initialize output stream !");
            }
            in = c.InputStream;
            out = c.OutputStream;
            return;
        }
        try {
            inFile = std::make_unique<TFileStream>(c.InputFileName, fmOpenRead | fmShareDenyWrite);
        } catch (const Exception&) {
            Fail("Compressor (de)compression : Failed to open input file : " + c.InputFileName);
        }
        try {
            // If the output cannot be created, outFile stays empty, so the destructor closes the
            // input and removes nothing.
            outFile = std::make_unique<TFileStream>(c.OutputFileName, fmCreate);
        } catch (const Exception&) {
            Fail("Compressor (de)compression : Failed to open output file : " + c.OutputFileName);
        }
        in = inFile.get();
        out = outFile.get();
    }

    std::string ReadErrorText() const {
        return c.StreamMode ? std::string("Compressor : Error reading from input stream !")
                            : "Compressor : Error reading from input file : " + c.InputFileName;
    }

    void Write(const void* data, int64_t n) {
        // A throwing write and a short write end in the same error.
        int64_t wrote = -1;
        try {
            wrote = out->Write(data, n);
        } catch (const Exception&) {}
        if (wrote != n) {
            Fail(c.StreamMode ? std::string("Compressor : Error writing to output stream !")
                              : "Compressor : Error writing to output file : " + c.OutputFileName);
        }
    }

    // Reads up to n bytes, as many as the input holds; suffix names the method.
    int64_t ReadSome(void* data, int64_t n, const char* suffix) {
        // Read may return fewer bytes than asked, so it loops until n bytes or a 0 return; a
        // negative return or an exception is a read error, and ECompressorException is rethrown as
        // it is so its text is not replaced.
        int64_t got = 0;
        try {
            while (got < n) {
                const int64_t k = in->Read(static_cast<uint8_t*>(data) + got, n - got);
                if (k < 0) Fail(ReadErrorText() + suffix);
                if (k == 0) break;
                got += k;
            }
        } catch (const ECompressorException&) {
            throw;
        } catch (const Exception&) {
            Fail(ReadErrorText() + suffix);
        }
        return got;
    }

    // Reads exactly n bytes; a short read is an error.
    void ReadAll(void* data, int64_t n) {
        if (ReadSome(data, n, "") != n) Fail(ReadErrorText());
    }
};

int32_t TCompressor::Compress() {
    bool kh = Method == kMethodKH;
    // Advise runs before the input is opened; for small input it also sets Method to kMethodLZH.
    if (Method == kMethodAdvise) kh = Advise();
    TBuffers buf("Compressor (de)compression : Failed to get memory for I/O buffers !");

    int64_t size = 0;
    if (StreamMode) {
        try {
            if (!InputStream) throw Exception("");
            // In stream mode only the bytes from the current position on are counted; the size
            // must fit the 32-bit header field.
            size = InputStream->Size() - InputStream->Position();
        } catch (const Exception&) {
            Fail("Compressor compression : Failed to obtain the size of the input stream !");
        }
        if (size < 0 || size > 0xFFFFFFFF)
            Fail("Compressor compression : Failed to obtain the size of the input stream !");
    } else {
        size = FileSizeByName(InputFileName);
        if (size < 0 || size > 0xFFFFFFFF)
            Fail("Compressor compression : Failed to obtain the size of : " + InputFileName);
    }

    TIo io(*this);
    io.Open();
    const uint32_t size32 = static_cast<uint32_t>(size);
    io.Write(kh ? kMagicKH : kMagicLZH, 4);
    io.Write(&size32, 4);  // little-endian targets only
    // written counts the eight header bytes and everything after them; it is the call's result.
    int64_t written = 8;
    const char* suffix = kh ? " (Compressor/KH)" : " (LZH)";

    int64_t taken = 0;
    if (kh) {
        std::vector<uint16_t> hash = KHHashTable();
        int64_t n;
        do {
            // Never past the size in the header, however much the input holds.
            n = io.ReadSome(buf.in.data(), std::min<int64_t>(kBlock, size - taken), suffix);
            taken += n;
            int len;
            // A read of 0 bytes writes an empty stored block, length 1 and the tag alone; since
            // the loop runs while blocks are full, an empty input or one whose size is a multiple
            // of kBlock ends with this block.
            if (n == 0) {
                buf.out[0] = kCodecTagStored;
                len = 1;
            } else {
                len = CompressBlock(buf.in.data(), static_cast<int>(n), buf.out.data(), hash.data());
            }
            const uint16_t len16 = static_cast<uint16_t>(len);
            io.Write(&len16, 2);
            io.Write(buf.out.data(), len);
            written += 2 + len;
        } while (n == kBlock);
    } else {
        try {
            // The coder pulls input through ReadSome and pushes output through Write, and returns
            // how many bytes it took.
            taken = lzh::Encode([&](uint8_t* p, int cap) { return static_cast<int>(io.ReadSome(p, cap, suffix)); },
                                [&](const uint8_t* p, int n) {
                                    io.Write(p, n);
                                    written += n;
                                },
                                size32);
        } catch (const std::bad_alloc&) {
            throw ElzhException("LZH : Cannot get memory for dictionary tables");
        }
    }
    // An input that held fewer bytes than its size would leave a false header.
    if (taken != size) Fail(io.ReadErrorText() + suffix);
    // done is set only after every check, so a failure anywhere above makes the file-mode
    // destructor delete the partial output.
    io.done = true;
    return static_cast<int32_t>(written);
}

int32_t TCompressor::Decompress() {
    TBuffers buf("Compressor (de)compression : Failed to get memory for I/O buffers !");
    TIo io(*this);
    io.Open();
    char magic[4];
    io.ReadAll(magic, 4);
    const bool kh = std::memcmp(magic, kMagicKH, 4) == 0;
    if (!kh && std::memcmp(magic, kMagicLZH, 4) != 0) {
        Fail(StreamMode ? std::string("Compressor decompression : input stream contains no valid header !")
                        : InputFileName + " : Compressor decompression : this file has no valid header !");
    }
    uint32_t size = 0;
    // The size is read in the same raw byte order in which Compress writes it.
    io.ReadAll(&size, 4);

    int64_t produced = 0;
    if (kh) {
        int n;
        do {
            uint16_t len = 0;
            io.ReadAll(&len, 2);
            // A block is at least its tag and at most kBlock bytes plus its tag.
            if (len < 1 || len > kBlock + 1) Fail(kMismatchKH);
            io.ReadAll(buf.in.data(), len);
            // Output is capped at the bytes the header still owes, so a block that would expand
            // past the stated size fails as corrupt.
            const int cap = static_cast<int>(std::min<int64_t>(kBlock, size - produced));
            if (len == 1) {
                n = 0;  // the empty block that ends a run of full ones
            } else {
                n = ExpandBlock(buf.in.data(), len, buf.out.data(), cap);
                if (n < 0) Fail(kMismatchKH);
            }
            io.Write(buf.out.data(), n);
            produced += n;
        } while (n == kBlock);
        if (produced != size) Fail(kMismatchKH);
    } else {
        bool complete;
        try {
            complete = lzh::Decode([&](uint8_t* p, int cap) { return static_cast<int>(io.ReadSome(p, cap, "")); },
                                   [&](const uint8_t* p, int n) {
                                       io.Write(p, n);
                                       produced += n;
                                   },
                                   size);
        } catch (const std::bad_alloc&) {
            throw ElzhException("LZH : Cannot get memory for dictionary tables");
        }
        // Decode reports whether the coded stream ended properly; the byte count must also match
        // the header.
        if (!complete || produced != size) Fail(kMismatchLZH);
    }
    io.done = true;
    return static_cast<int32_t>(produced);
}

// In stream mode the position is saved, the stream is read from anywhere, and TRestore puts the
// position back even when Fail throws; in file mode a separate stream is opened and closed on
// return.
bool TCompressor::Advise() {
    TBuffers buf("Compressor advise : Error getting I/O buffers");
    int64_t size = 0, keep = 0;
    std::unique_ptr<TFileStream> file;
    TStream* in = nullptr;
    if (StreamMode) {
        try {
            if (!InputStream) throw Exception("");
            keep = InputStream->Position();
            size = InputStream->Size();
        } catch (const Exception&) {
            Fail("Compressor advise : can not get size of inputstream !");
        }
        try {
            InputStream->Seek(0, soBeginning);
        } catch (const Exception&) {
            Fail("Compressor edvise : can not initialize the input stream!");
        }
        in = InputStream;
    } else {
        size = FileSizeByName(InputFileName);
        if (size < 0) Fail("Compressor advise : can not get the size of : " + InputFileName);
        try {
            file = std::make_unique<TFileStream>(InputFileName, fmOpenRead | fmShareDenyWrite);
        } catch (const Exception&) {
            Fail("Compressor advise : can open input file : " + InputFileName);
        }
        in = file.get();
    }
    struct TRestore {
        TStream* s;
        int64_t pos;
        ~TRestore() {
            if (s) {
                try {
                    s->SetPosition(pos);
                } catch (...) {}
            }
        }
    } restore{StreamMode ? in : nullptr, keep};

    // Input below kAdviseMinimum is left to LZH without sampling.
    if (size < kAdviseMinimum) {
        Method = kMethodLZH;
        return false;
    }
    const std::string readError = StreamMode ? std::string("Compressor advise : input stream read error !")
                                             : "Compressor advise : read error on input file : " + InputFileName;
    std::vector<uint16_t> hash = KHHashTable();
    auto sample = [&](int64_t offset, int64_t& coded) -> int64_t {
        // The offset is rounded down to a block boundary, so for small inputs both samples may
        // land in the same block; CompressBlock refills the table each time, so the samples share
        // it.
        offset = offset / kBlock * kBlock;
        int64_t got = 0;
        try {
            in->SetPosition(offset);
            while (got < kBlock) {
                const int64_t k = in->Read(buf.in.data() + got, kBlock - got);
                if (k <= 0) break;
                got += k;
            }
        } catch (const Exception&) {
            Fail(readError);
        }
        // A sample that reads nothing is an error, since CompressBlock needs at least one byte.
        if (got == 0) Fail(readError);
        coded = CompressBlock(buf.in.data(), static_cast<int>(got), buf.out.data(), hash.data());
        return got;
    };
    int64_t c1 = 0, c2 = 0;
    const int64_t r1 = sample(size / 3, c1);
    const int64_t r2 = sample(size * 2 / 3, c2);
    // KH wins when the coded samples are below AdviseThreshold percent of their raw size, the
    // limit rounded down; e.g. raw 60000 and a threshold of 50 need coded sizes summing under
    // 30000.
    return c1 + c2 < (r1 + r2) * AdviseThreshold / 100;
}
