// Integers stored little-endian, byte by byte, whatever the host's byte order and
// the pointer's alignment.
#pragma once
#include <cstdint>

inline uint16_t ReadLE16(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    // Both bytes are promoted to int before the shift and OR, so the bytes 0x34 and 0x12 give
    // 0x1234.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadLE32(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    // Each byte is widened to uint32_t before shifting, so a top byte of 0x80 or more lands in bit
    // 31 without passing through signed int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void WriteLE16(void* at, uint16_t v) {
    auto* p = static_cast<uint8_t*>(at);
    // The casts keep the low eight bits of each shift; 0x1234 stores 0x34 and then 0x12.
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void WriteLE32(void* at, uint32_t v) {
    auto* p = static_cast<uint8_t*>(at);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
