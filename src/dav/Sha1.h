// SHA-1 (FIPS 180-1).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using TSha1Digest = std::array<uint8_t, 20>;

TSha1Digest Sha1(const void* data, size_t length);
// Hashes the view's bytes exactly as they are, with no terminator.
inline TSha1Digest Sha1OfString(std::string_view bytes) {
    return Sha1(bytes.data(), bytes.size());
}
