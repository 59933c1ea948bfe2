// Symbol table of the preprocessor: 128 chained buckets, names compared without
// regard to case, each entry optionally holding a macro definition.
#pragma once
#include <array>
#include <memory>
#include <string>

#include "rtl/Component.h"

// A macro definition. The body is held as 16-bit units so that every text byte
// 0..255 keeps its value: units from kMacroParamBase stand for parameter
// (unit - kMacroParamBase), kMacroPaste for a "##" paste point.
struct TMacroDef {
    static constexpr char16_t kMacroParamBase = 0x100;
    static constexpr char16_t kMacroPaste = 0xFFFF;
    static constexpr size_t kMaxBody = 255;  // longer bodies are cut
    int paramCountMinus1 = -1;               // -1: no parameter list
    std::u16string body;
    bool undefined = false;
};

struct THashEntry {
    THashEntry* next = nullptr;
    std::string name;  // at most 64 characters
    std::unique_ptr<TMacroDef> def;
};

class THashTable : public TObject {
public:
    static constexpr int kBuckets = 128;
    static constexpr size_t kMaxName = 64;

    THashTable() = default;
    ~THashTable() override;
    THashTable(const THashTable&) = delete;
    THashTable& operator=(const THashTable&) = delete;

    // Finds or inserts the entry of name; frees and clears its definition.
    THashEntry* Define(const std::string& name);
    THashEntry* Find(const std::string& name) const;

    static int BucketOf(const std::string& name);

private:
    std::array<THashEntry*, kBuckets> buckets_{};
};
