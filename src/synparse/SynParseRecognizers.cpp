/*
 * Exposes the header's recognizers as plain function pointers over TEdCursor, one per index. It
 * also builds, once, the set of bytes each one can start with, and maps start-part numbers to
 * recognizer indices.
 */
#include "synparse/SynParseRecognizers.h"

#include <array>

#include "synparse/SynParseTables.h"

namespace {
using namespace recognize;

// Each instantiation is a separate function with the TRecognizer signature that is bound to one
// index, which allows a constant pointer table.
template <int I>
bool Entry(TEdCursor& s, int32_t& length) {
    return recognize::Run(I, s, length);
}

constexpr TRecognizer kRecognizers[kRecognizerCount] = {
    Entry<0>, Entry<1>, Entry<2>, Entry<3>,  Entry<4>,  Entry<5>,  Entry<6>,
    Entry<7>, Entry<8>, Entry<9>, Entry<10>, Entry<11>, Entry<12>, Entry<13>,
};

std::array<TSet256, kRecognizerCount> MakeStartSets() {
    std::array<TSet256, kRecognizerCount> sets{};
    TSet256 letters = TSet256::Range('A', 'Z');
    letters |= TSet256::Range('a', 'z');
    TSet256 digits = TSet256::Range('0', '9');
    TSet256 notCr = TSet256::Range(1, 255);
    notCr.Exclude(CR);
    // The recognizers for a quoted body, the rest of a row and a line comment can start at any
    // byte except 0 and CR.
    sets[0] = notCr;
    for (int c = 32; c < 128; ++c)
        if (IsUrlChar(char(c))) sets[1].Include(c);
    sets[2] = notCr;
    sets[3] = letters;
    sets[3].Include('_');
    sets[4] = digits;
    sets[4].Include('.');
    sets[5] = TSet256{'\''};
    sets[6] = TSet256{'"'};
    sets[7] = TSet256{'\''};
    sets[8] = sets[4];
    sets[8].Include('+');
    sets[8].Include('-');
    sets[9] = digits;
    for (int c = 1; c < 256; ++c)
        if (IsMailChar(char(c))) sets[10].Include(c);
    sets[11] = TSet256{'"'};
    sets[12] = notCr;
    sets[13] = TSet256{'\''};
    return sets;
}
}  // namespace

TRecognizer RecognizerAt(int index) {
    return index >= 0 && index < kRecognizerCount ? kRecognizers[index] : nullptr;
}

const TSet256& RecognizerStartSet(int index) {
    static const std::array<TSet256, kRecognizerCount> sets = MakeStartSets();
    static const TSet256 none;
    return index >= 0 && index < kRecognizerCount ? sets[size_t(index)] : none;
}

int RecognizerIndexOfStart(uint32_t number) {
    // An id range check comes first. The first id maps to 3, and each later id maps to the next
    // index.
    if (number >= uint32_t(kFirstRecognizerId) && number <= uint32_t(kLastRecognizerId))
        return int(number) - (kFirstRecognizerId - 3);
    if (number < uint32_t(kRecognizerCount)) return int(number);
    return -1;
}
