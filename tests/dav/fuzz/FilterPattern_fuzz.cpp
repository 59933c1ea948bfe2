// Compiles the first part of the input as a filter pattern and matches it against
// the rest, in both case modes; the simple filter gets the same inputs.
#include <cstdint>
#include <string>

#include "dav/DavFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t cut = all.find('\n');
    std::string pattern = all.substr(0, cut == std::string::npos ? all.size() : cut);
    std::string key = cut == std::string::npos ? std::string() : all.substr(cut + 1);
    if (pattern.size() > 255) pattern.resize(255);
    if (key.size() > 255) key.resize(255);
    for (bool cs : {false, true}) {
        PatternPasses(key, pattern, cs);
        SimpleFilterPasses(key, pattern, cs);
    }
    return 0;
}
