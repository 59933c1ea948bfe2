// The editor's word-character tests, which the published hooks may replace.
#pragma once
#include <functional>

using TCharTest = std::function<bool(char c)>;

struct TCharTests {
    TCharTest fn_CharStartsWord;
    TCharTest fn_CharIsInWord;

    // A-Z, a-z and the underscore unless the hook says otherwise.
    bool StartsWord(char c) const {
        if (fn_CharStartsWord) return fn_CharStartsWord(c);
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    }
    // Letters, digits, the underscore, the apostrophe and the hyphen unless the hook
    // says otherwise.
    bool IsInWord(char c) const {
        if (fn_CharIsInWord) return fn_CharIsInWord(c);
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '\'' ||
               c == '-';
    }
};
