// Whole-stream and whole-file compressor of the highlighting parser: the KH block
// codec (fast) or LZHUF (tighter), behind a 4-byte magic and the uncompressed size.
#pragma once
#include <cstdint>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

QUORIN_EXCEPTION(ECompressorException, Exception);
QUORIN_EXCEPTION(ECompressorKHCompressor, ECompressorException);
QUORIN_EXCEPTION(ElzhException, ECompressorException);

class TCompressor : public TObject {
public:
    static constexpr uint8_t kMethodLZH = 0;
    static constexpr uint8_t kMethodKH = 1;
    static constexpr uint8_t kMethodAdvise = 2;
    static constexpr int kBlock = 32768;
    static constexpr int64_t kAdviseMinimum = 98304;  // three blocks

    uint8_t Method = kMethodKH;  // 1 KH, 2 advise, any other value LZH
    bool StreamMode = false;
    int32_t AdviseThreshold = 40;               // percent
    std::string InputFileName, OutputFileName;  // file mode
    TStream* InputStream = nullptr;             // stream mode (not owned)
    TStream* OutputStream = nullptr;

    // Returns the bytes written, header included. Stream mode compresses from the
    // input's present position to its end.
    int32_t Compress();
    // Returns the bytes written (the uncompressed size).
    int32_t Decompress();
    // True: KH pays (the two samples shrink below the threshold).
    bool Advise();

private:
    struct TIo;
};
