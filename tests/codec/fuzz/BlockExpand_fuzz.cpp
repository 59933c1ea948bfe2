// Expands arbitrary bytes as one coded block; whatever expands must compress back
// to something that expands to the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/BlockCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kCodecBlockSize + 1) return 0;
    std::vector<uint8_t> block(data, data + size);  // exact size: reads past it are caught
    std::vector<uint8_t> out(kCodecBlockSize);
    const int n = ExpandBlock(block.data(), static_cast<int>(size), out.data(), kCodecBlockSize);
    if (n <= 0) return 0;
    std::vector<uint8_t> again(static_cast<size_t>(n) + 1);
    std::vector<uint16_t> table(kCodecHashEntries);
    const int len = CompressBlock(out.data(), n, again.data(), table.data());
    std::vector<uint8_t> back(kCodecBlockSize);
    if (ExpandBlock(again.data(), len, back.data(), kCodecBlockSize) != n ||
        std::memcmp(back.data(), out.data(), n) != 0)
        __builtin_trap();
    return 0;
}
