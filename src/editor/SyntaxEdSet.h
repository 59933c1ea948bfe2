// A set of 256 members held in 32 bytes: member n is bit n mod 8 of byte n div 8.
// Scanner states and character sets of the editor's keyword tables use it, and it is
// stored byte for byte in a parser's data.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>

struct TSet256 {
    uint8_t Bytes[32] = {};

    TSet256() = default;
    TSet256(std::initializer_list<int> members) {
        for (int m : members)
            Include(m);
    }
    static TSet256 Range(int from, int to) {
        TSet256 s;
        for (int m = from; m <= to; ++m)
            s.Include(m);
        return s;
    }

    void Include(int m) { Bytes[(m & 255) >> 3] |= uint8_t(1u << (m & 7)); }
    void Exclude(int m) { Bytes[(m & 255) >> 3] &= uint8_t(~(1u << (m & 7))); }
    bool Contains(int m) const { return (Bytes[(m & 255) >> 3] >> (m & 7)) & 1u; }
    bool Contains(char c) const { return Contains(int(uint8_t(c))); }
    bool Empty() const {
        for (uint8_t b : Bytes)
            if (b) return false;
        return true;
    }
    // True when the two sets share a member.
    bool Meets(const TSet256& o) const {
        for (int i = 0; i < 32; ++i)
            if (Bytes[i] & o.Bytes[i]) return true;
        return false;
    }
    TSet256& operator|=(const TSet256& o) {
        for (int i = 0; i < 32; ++i)
            Bytes[i] |= o.Bytes[i];
        return *this;
    }
    bool operator==(const TSet256& o) const { return std::memcmp(Bytes, o.Bytes, 32) == 0; }
};
static_assert(sizeof(TSet256) == 32);
