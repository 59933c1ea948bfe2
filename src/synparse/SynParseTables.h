// The compiled tables of a highlighting parser: handler entries, token entries and
// state records, and their fixed-size stored forms (little-endian, padding zeroed).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "editor/SyntaxEdSet.h"

// Built-in recognizers: 14 of them, indexed 0..13; script ids 10..20 name 3..13.
constexpr int kRecognizerCount = 14;
constexpr int kFirstRecognizerId = 10;
constexpr int kLastRecognizerId = 20;

// One part of an entry: a recognizer (built-in index, or a custom id handed to the
// parser's OnCustomParse) or character sets, one per position.
struct TEntryPart {
    bool IsRecognizer = false;
    bool Custom = false;
    int32_t Id = 0;
};

// A handler entry (run after a keyword of its token value) and the common part of a
// token entry: a start part, matched once per pass, and a continuation that ends
// the token.
struct THandlerEntry {
    static constexpr size_t kStoredSize = 196;

    bool InUse = false;
    bool StartOptional = false;
    TSet256 StartSet;
    TEntryPart Start;
    bool IncludeTerminator = false;
    TEntryPart Cont;
    int32_t ContCount = 0;  // character positions of the continuation (0: none)
    std::array<TSet256, 4> ContSets{};

    void Store(uint8_t* out) const;  // kStoredSize bytes
    // False when the bytes hold values that no compiler writes.
    bool Load(const uint8_t* in);
};

// A token-table entry: the handler fields, the states in which it is live and the
// token value it yields.
struct TTokenEntry : THandlerEntry {
    static constexpr size_t kStoredSize = 280;

    TSet256 States;
    int32_t Result = 0;

    void Store(uint8_t* out) const;
    bool Load(const uint8_t* in);
};

// What a token value does to the scanner's state set.
struct TStateRecord {
    static constexpr size_t kStoredSize = 98;

    TSet256 Valid{0};
    TSet256 Add;
    TSet256 Remove;
    bool Bound = false;
    bool NoChange = true;

    bool IsDefault() const { return Valid == TSet256{0} && Add.Empty() && Remove.Empty(); }
    void Store(uint8_t* out) const;
    bool Load(const uint8_t* in);
};

// A token table: one entry slot per first character.
using TTokenTable = std::array<TTokenEntry, 256>;
constexpr size_t kTokenTableStoredSize = 256 * TTokenEntry::kStoredSize;  // 71680

// Little-endian field helpers for the stored forms.
inline void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Set operations the scanner needs beyond TSet256's own.
inline TSet256 SetUnion(const TSet256& a, const TSet256& b) {
    TSet256 r = a;
    r |= b;
    return r;
}
inline TSet256 SetMinus(const TSet256& a, const TSet256& b) {
    TSet256 r;
    for (int i = 0; i < 32; ++i)
        r.Bytes[i] = uint8_t(a.Bytes[i] & ~b.Bytes[i]);
    return r;
}
inline TSet256 SetComplement(const TSet256& a) {
    TSet256 r;
    for (int i = 0; i < 32; ++i)
        r.Bytes[i] = uint8_t(~a.Bytes[i]);
    return r;
}
