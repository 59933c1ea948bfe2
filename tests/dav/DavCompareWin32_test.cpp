// The native key order (the run-time library's AnsiCompareStr/AnsiCompareText) must
// agree with CompareStringA of the user locale for ANSI keys.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rtl/Strings.h"

namespace {

// Only the sign of a comparison is checked, so each result is reduced to -1, 0 or 1.
int Sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// CompareStringA gives CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN (1, 2, 3), so subtracting
// CSTR_EQUAL gives -1, 0 or 1. The explicit lengths let an embedded NUL take part in the
// comparison.
int Platform(const std::string& a, const std::string& b, DWORD flags) {
    return ::CompareStringA(LOCALE_USER_DEFAULT, flags, a.data(), static_cast<int>(a.size()), b.data(),
                            static_cast<int>(b.size())) -
           CSTR_EQUAL;
}

// The fixed keys cover the empty key, case pairs, punctuation, digit runs whose text order differs
// from their numeric order ("a10" before "a2"), leading zeros and embedded spaces.
std::vector<std::string> Keys() {
    std::vector<std::string> k = {
        "",   "a", "A",  "b", "B", "ab",    "aB",    "Ab",    "AB",    "abc",  "a b", "a_b", "a.b", "a1", "a10",
        "a2", "1", "10", "2", "0", "9",     "_",     " ",     "!",     "#",    "$",   "%",   "&",   "(",  ")",
        "*",  "+", ",",  "/", ":", ";",     "<",     "=",     ">",     "?",    "@",   "[",   "\\",  "]",  "^",
        "`",  "{", "|",  "}", "~", "00002", "00010", "Key 1", "key 2", "KEY3", "z",   "Z",   "zz",  "aa", "Item_9"};
    // Every seventh byte from 0xC0 to 0xFF gives ten single-byte high-ANSI keys: 0xC0, 0xC7, and
    // so on up to 0xFF.
    for (int c = 0xC0; c <= 0xFF; c += 7)
        k.push_back(std::string(1, static_cast<char>(c)));
    for (const char* s : {"\xE9", "\xC9", "e", "E", "f", "\xE4", "ae", "\xDF", "ss", "\x9A", "\x8A", "\xFF", "\x9F"})
        k.push_back(s);
    return k;
}

}  // namespace

// Every ordered pair is checked, each key against itself included, both with case and with
// NORM_IGNORECASE.
TEST(DavKeyOrder, NativeComparisonAgreesWithCompareStringA) {
    const auto keys = Keys();
    int mismatches = 0;
    for (const auto& a : keys) {
        for (const auto& b : keys) {
            const int want = Sign(Platform(a, b, 0));
            const int wantText = Sign(Platform(a, b, NORM_IGNORECASE));
            // A mismatch always raises the count, but only the first 39 are reported, to keep the
            // log short; the closing EXPECT_EQ still fails on the full total.
            if (Sign(AnsiCompareStr(a, b)) != want && ++mismatches < 40)
                ADD_FAILURE() << "AnsiCompareStr('" << a << "', '" << b << "') = " << AnsiCompareStr(a, b)
                              << ", CompareStringA " << want;
            if (Sign(AnsiCompareText(a, b)) != wantText && ++mismatches < 40)
                ADD_FAILURE() << "AnsiCompareText('" << a << "', '" << b << "') = " << AnsiCompareText(a, b)
                              << ", CompareStringA " << wantText;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Random short keys over letters, accents, ligatures, digits and the characters the
// order treats specially (hyphen, apostrophe, controls, soft hyphen).
TEST(DavKeyOrder, RandomKeysAgree) {
    const std::string set =
        "aAbBzZ09 _.-'\x01\x7f\xad\x96\xdf\xe6\xc6\xe9\xc9"
        "e\x8c\x9c\xaa\xb2\xd0\xf0\xde\xfe";
    // A fixed seed makes every run draw the same 20000 pairs, so a failure can be reproduced.
    std::mt19937 rng(11);
    int mismatches = 0;
    for (int t = 0; t < 20000; ++t) {
        std::string a, b;
        // Each key gets a length of 0 to 5 characters; the loop counts down, so the length is
        // drawn only once.
        for (int i = static_cast<int>(rng() % 6); i > 0; --i)
            a += set[rng() % set.size()];
        for (int i = static_cast<int>(rng() % 6); i > 0; --i)
            b += set[rng() % set.size()];
        if (rng() % 2) b = a.substr(0, a.size() / 2) + b;  // shared prefixes reach the later levels
        // The same pair is checked case-sensitively and then with case ignored.
        for (bool ignoreCase : {false, true}) {
            const int want = Sign(Platform(a, b, ignoreCase ? NORM_IGNORECASE : 0));
            const int got = Sign(ignoreCase ? AnsiCompareText(a, b) : AnsiCompareStr(a, b));
            if (got != want && ++mismatches < 20)
                ADD_FAILURE() << "'" << a << "' vs '" << b << "' ignoreCase " << ignoreCase << ": " << got << " want "
                              << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
}
