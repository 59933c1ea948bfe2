// Decompression of hostile input; MAGIC is "WRZL" (KH) or "!HZL" (LZH) and is put
// before the input, so the fuzzer works on the size and the body.
#include <cstdint>
#include <string>

#include "codec/SynParseCompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream src, dst;
    src.WriteBuffer(MAGIC, 4);
    src.WriteBuffer(data, static_cast<int64_t>(size));
    src.SetPosition(0);
    TCompressor c;
    c.StreamMode = true;
    c.InputStream = &src;
    c.OutputStream = &dst;
    try {
        const int32_t n = c.Decompress();
        if (n != dst.Size()) __builtin_trap();
    } catch (const ECompressorException&) {}
    return 0;
}
