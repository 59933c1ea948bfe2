// Any input survives compression and decompression by both methods unchanged.
#include <cstdint>
#include <cstring>

#include "codec/SynParseCompressor.h"

// Each fuzz input is run through both compression methods in turn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each method gets its own fresh streams and compressor, so a failure in one method cannot
    // hide behind the other.
    for (uint8_t method : {TCompressor::kMethodKH, TCompressor::kMethodLZH}) {
        TMemoryStream src, packed, back;
        // Nothing is written for an empty input, yet the round trip must still give back zero
        // bytes.
        if (size) src.WriteBuffer(data, static_cast<int64_t>(size));
        src.SetPosition(0);
        TCompressor c;
        c.StreamMode = true;
        c.Method = method;
        c.InputStream = &src;
        c.OutputStream = &packed;
        c.Compress();
        packed.SetPosition(0);
        c.InputStream = &packed;
        c.OutputStream = &back;
        // The count returned by Decompress, the output size and the bytes themselves must all
        // match; memcmp runs only for a nonempty input.
        if (c.Decompress() != static_cast<int32_t>(size) || back.Size() != static_cast<int64_t>(size) ||
            (size && std::memcmp(back.Memory(), data, size) != 0))
            __builtin_trap();
    }
    return 0;
}
