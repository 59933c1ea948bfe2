#include "synparse/SynParseTables.h"

#include <cstring>

// Stored handler entry (196 bytes):
//   0 in use (u8, 3 pad)       4 start optional (u8)     5 start set (32, 3 pad)
//  40 start is recognizer (u8, 3 pad)                   44 start custom (u8, 3 pad)
//  48 start id (i32)          52 terminator included (u8)
//  53 continuation is recognizer (u8, 2 pad)            56 continuation custom (u8, 3 pad)
//  60 continuation id (i32)   64 continuation positions (i32)   68 four sets (4 x 32)
// Stored token entry (280 bytes): the handler entry, 196 states (32), 228 zero (48),
// 276 result (i32). Stored state record (98 bytes): valid, add, remove (32 each),
// 96 bound (u8), 97 no state change (u8).

namespace {
bool IsBool(uint8_t b) {
    return b <= 1;
}
}  // namespace

void THandlerEntry::Store(uint8_t* out) const {
    std::memset(out, 0, kStoredSize);
    out[0] = InUse;
    out[4] = StartOptional;
    std::memcpy(out + 5, StartSet.Bytes, 32);
    out[40] = Start.IsRecognizer;
    out[44] = Start.Custom;
    PutU32(out + 48, uint32_t(Start.Id));
    out[52] = IncludeTerminator;
    out[53] = Cont.IsRecognizer;
    out[56] = Cont.Custom;
    PutU32(out + 60, uint32_t(Cont.Id));
    PutU32(out + 64, uint32_t(ContCount));
    for (int i = 0; i < 4; ++i)
        std::memcpy(out + 68 + 32 * i, ContSets[size_t(i)].Bytes, 32);
}

bool THandlerEntry::Load(const uint8_t* in) {
    const uint8_t flags[] = {in[0], in[4], in[40], in[44], in[52], in[53], in[56]};
    for (uint8_t f : flags)
        if (!IsBool(f)) return false;
    InUse = in[0];
    StartOptional = in[4];
    std::memcpy(StartSet.Bytes, in + 5, 32);
    Start.IsRecognizer = in[40];
    Start.Custom = in[44];
    Start.Id = int32_t(GetU32(in + 48));
    IncludeTerminator = in[52];
    Cont.IsRecognizer = in[53];
    Cont.Custom = in[56];
    Cont.Id = int32_t(GetU32(in + 60));
    ContCount = int32_t(GetU32(in + 64));
    for (int i = 0; i < 4; ++i)
        std::memcpy(ContSets[size_t(i)].Bytes, in + 68 + 32 * i, 32);
    // A built-in recognizer must exist; a custom id may be anything.
    for (const TEntryPart* p : {&Start, &Cont})
        if (p->IsRecognizer && !p->Custom && (p->Id < 0 || p->Id >= kRecognizerCount)) return false;
    return ContCount >= 0 && ContCount <= 4;
}

void TTokenEntry::Store(uint8_t* out) const {
    THandlerEntry::Store(out);
    std::memset(out + THandlerEntry::kStoredSize, 0, kStoredSize - THandlerEntry::kStoredSize);
    std::memcpy(out + 196, States.Bytes, 32);
    PutU32(out + 276, uint32_t(Result));
}

bool TTokenEntry::Load(const uint8_t* in) {
    if (!THandlerEntry::Load(in)) return false;
    std::memcpy(States.Bytes, in + 196, 32);
    Result = int32_t(GetU32(in + 276));
    return Result >= 0 && Result <= 255;
}

void TStateRecord::Store(uint8_t* out) const {
    std::memcpy(out, Valid.Bytes, 32);
    std::memcpy(out + 32, Add.Bytes, 32);
    std::memcpy(out + 64, Remove.Bytes, 32);
    out[96] = Bound;
    out[97] = NoChange;
}

bool TStateRecord::Load(const uint8_t* in) {
    if (!IsBool(in[96]) || !IsBool(in[97])) return false;
    std::memcpy(Valid.Bytes, in, 32);
    std::memcpy(Add.Bytes, in + 32, 32);
    std::memcpy(Remove.Bytes, in + 64, 32);
    Bound = in[96];
    NoChange = in[97];
    return true;
}
