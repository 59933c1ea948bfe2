#include <gtest/gtest.h>

#include <cstring>

#include "rtl/LittleEndian.h"

// Byte order on the wire, at an odd address, and every value round trip.
TEST(LittleEndian, ByteOrderAtAnyAlignment) {
    uint8_t buffer[9] = {};
    WriteLE32(buffer + 1, 0x12345678u);
    WriteLE16(buffer + 6, 0xBEEF);
    const uint8_t want[9] = {0, 0x78, 0x56, 0x34, 0x12, 0, 0xEF, 0xBE, 0};
    EXPECT_EQ(std::memcmp(buffer, want, sizeof want), 0);
    EXPECT_EQ(ReadLE32(buffer + 1), 0x12345678u);
    EXPECT_EQ(ReadLE16(buffer + 6), 0xBEEF);
    for (uint32_t v : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        WriteLE32(buffer + 3, v);
        EXPECT_EQ(ReadLE32(buffer + 3), v);
        EXPECT_EQ(static_cast<int32_t>(ReadLE32(buffer + 3)), static_cast<int32_t>(v));
    }
}
