// Password scrambler (see encrypt.h).
#include "settings/encrypt.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <random>

namespace {
// The 40 source characters and, at the same index, each one's substitute: a
// permutation of the same 40. Files written with this table read only with it.
constexpr std::string_view kSource = " .0123456789@_abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kImage = "vybh0jns.54ou ifdmtka1e629g_crxzw83@7pql";
static_assert(kSource.size() == 40 && kImage.size() == 40);

struct Tables {
    std::array<char, 256> encode{}, decode{};
    Tables() {
        for (int i = 0; i < 256; ++i)
            encode[i] = decode[i] = static_cast<char>(i);
        for (size_t i = 0; i < kSource.size(); ++i) {
            encode[static_cast<unsigned char>(kSource[i])] = kImage[i];
            decode[static_cast<unsigned char>(kImage[i])] = kSource[i];
        }
    }
};
const Tables& tables() {
    static const Tables t;
    return t;
}

// Filler letters are never read back: any generator will do.
char Filler() {
    thread_local std::minstd_rand gen(static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ reinterpret_cast<uintptr_t>(&gen)));
    return static_cast<char>('a' + std::uniform_int_distribution<int>(0, 24)(gen));
}
}  // namespace

char EncodeChar(char c) {
    return tables().encode[static_cast<unsigned char>(c)];
}
char DecodeChar(char c) {
    return tables().decode[static_cast<unsigned char>(c)];
}

std::string ReverseText(std::string_view text) {
    return std::string(text.rbegin(), text.rend());
}

std::string ScrambleText(std::string_view plain) {
    std::string work;
    work.reserve(2 + 2 * plain.size());
    work += Filler();
    work += Filler();
    for (char c : plain) {
        work += EncodeChar(c);
        work += Filler();
    }
    return ReverseText(work);
}

std::string UnscrambleText(std::string_view stored) {
    std::string work = ReverseText(stored);
    if (work.size() <= 3) return {};
    std::string plain;
    for (size_t i = 2; i < work.size(); i += 2)
        plain += DecodeChar(work[i]);
    return plain;
}
