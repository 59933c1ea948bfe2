// The built-in recognizers of the tokenizer: each takes what it accepts at the
// cursor, adds it to the running token length and says whether it accepted. They are
// templates over the cursor type, so that text held in one piece is read directly.
#pragma once
#include <cstdint>

#include "editor/SyntaxEdCursor.h"
#include "editor/SyntaxEdSet.h"

namespace recognize {

inline constexpr char CR = '\r';

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

template <class C>
inline void Take(C& s, int32_t& length) {
    s.Advance();
    ++length;
}

// Takes characters while pred holds; stops at the end of the text.
template <class C, class Pred>
inline int32_t TakeWhile(C& s, int32_t& length, Pred pred) {
    int32_t n = 0;
    while (!s.AtEnd() && pred(s.CurrentChar())) {
        Take(s, length);
        ++n;
    }
    return n;
}

template <class C>
inline void GiveBack(C& s, int32_t& length, int32_t count) {
    s.SeekTo(s.Pos() - count);
    length -= count;
}

// 0: the body of a quoted string: up to a single quote (a doubled one goes on) or CR.
template <class C>
[[gnu::always_inline]] inline bool QuotedBody(C& s, int32_t& length) {
    while (!s.AtEnd()) {
        char c = s.CurrentChar();
        if (c == CR) break;
        if (c == '\'') {
            s.Advance();
            bool doubled = !s.AtEnd() && s.CurrentChar() == '\'';
            s.Retreat();
            if (!doubled) break;
            Take(s, length);
        }
        Take(s, length);
    }
    return true;
}

inline bool IsUrlChar(char ch) {
    auto c = uint8_t(ch);
    if (c < 32 || c > 127) return false;
    if (IsLetter(ch) || IsDigit(ch)) return true;
    switch (ch) {
        case '#':
        case '&':
        case '-':
        case '.':
        case '/':
        case ':':
        case '=':
        case '?':
        case '@':
        case '\\':
        case '_':
        case '~':
        case '|': return true;
        default: return false;
    }
}

// 1: a run of URL characters, a trailing dot given back.
template <class C>
inline bool UrlRun(C& s, int32_t& length) {
    int32_t start = s.Pos();
    if (TakeWhile(s, length, IsUrlChar) == 0) return false;
    s.Retreat();
    bool dot = s.CurrentChar() == '.';
    s.Advance();
    if (dot) GiveBack(s, length, 1);
    return s.Pos() > start;
}

// 2: the rest of the row, only for a token that began at the start of a row.
template <class C>
inline bool RowFromStart(C& s, int32_t& length) {
    int32_t start = s.Pos() - length;
    if (start > 0) {
        int32_t here = s.Pos();
        s.SeekTo(start - 1);
        bool rowStart = s.CurrentChar() == CR;
        s.SeekTo(here);
        if (!rowStart) return false;
    }
    TakeWhile(s, length, [](char c) { return c != CR; });
    return true;
}

// 3: letter or underscore, then letters, digits and underscores.
inline constexpr int kIdentifier = 3;
// The characters an identifier goes on with, as a table for a scanner that reads the
// text itself.
inline constexpr struct TIdentChars {
    bool Is[256] = {};
    constexpr TIdentChars() {
        for (int c = 0; c < 256; ++c)
            Is[c] = IsLetter(char(c)) || IsDigit(char(c)) || c == '_';
    }
} kIdentChars;
template <class C>
inline bool Identifier(C& s, int32_t& length) {
    char c = s.CurrentChar();
    if (s.AtEnd() || !(IsLetter(c) || c == '_')) return false;
    TakeWhile(s, length, [](char ch) { return IsLetter(ch) || IsDigit(ch) || ch == '_'; });
    return true;
}

inline constexpr int kNumberOrFloat = 4;
// 4: digits, a dot and digits (a dot without a digit after it is given back), an
// exponent (given back without its digits).
template <class C>
[[gnu::always_inline]] inline bool NumberOrFloat(C& s, int32_t& length) {
    int32_t digits = TakeWhile(s, length, IsDigit);
    if (!s.AtEnd() && s.CurrentChar() == '.') {
        Take(s, length);
        int32_t fraction = TakeWhile(s, length, IsDigit);
        if (fraction == 0) GiveBack(s, length, 1);
        digits += fraction;
    }
    if (digits == 0) return false;
    if (!s.AtEnd() && (s.CurrentChar() == 'E' || s.CurrentChar() == 'e')) {
        int32_t mark = length;
        Take(s, length);
        if (!s.AtEnd() && (s.CurrentChar() == '+' || s.CurrentChar() == '-')) Take(s, length);
        if (TakeWhile(s, length, IsDigit) == 0) GiveBack(s, length, length - mark);
    }
    return true;
}

// 5: a quoted string with doubled quotes, ended by CR.
inline constexpr int kPascalString = 5;
template <class C>
[[gnu::always_inline]] inline bool PascalString(C& s, int32_t& length) {
    if (s.AtEnd() || s.CurrentChar() != '\'') return false;
    Take(s, length);
    QuotedBody(s, length);
    if (!s.AtEnd() && s.CurrentChar() == '\'') Take(s, length);
    return true;
}

// A string with backslash escapes between quote characters; ends at CR (or the end).
template <class C>
inline bool EscapedString(C& s, int32_t& length, char quote) {
    if (s.AtEnd() || s.CurrentChar() != quote) return false;
    Take(s, length);
    while (!s.AtEnd()) {
        char c = s.CurrentChar();
        if (c == CR) break;
        Take(s, length);
        if (c == quote) break;
        if (c == '\\' && !s.AtEnd() && s.CurrentChar() != CR) Take(s, length);
    }
    return true;
}

template <class C>
inline bool CString(C& s, int32_t& length) {
    return EscapedString(s, length, '"');
}
template <class C>
inline bool CChar(C& s, int32_t& length) {
    return EscapedString(s, length, '\'');
}

// 8: an optional sign, then a number as 4.
template <class C>
inline bool SignedNumber(C& s, int32_t& length) {
    int32_t mark = length;
    if (!s.AtEnd() && (s.CurrentChar() == '+' || s.CurrentChar() == '-')) Take(s, length);
    if (NumberOrFloat(s, length)) return true;
    GiveBack(s, length, length - mark);
    return false;
}

// 9: one or more digits.
template <class C>
inline bool Number(C& s, int32_t& length) {
    return TakeWhile(s, length, IsDigit) > 0;
}

inline bool IsMailChar(char ch) {
    auto c = uint8_t(ch);
    return ch == '-' || ch == '.' || IsDigit(ch) || (c >= '@' && c <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '~';
}

// 10: a run of mail-address characters holding an at sign; a trailing dot given back.
template <class C>
inline bool MailUrl(C& s, int32_t& length) {
    int32_t start = s.Pos();
    int32_t run = 0;
    bool at = false;
    while (!s.AtEnd() && IsMailChar(s.CurrentChar())) {
        at = at || s.CurrentChar() == '@';
        s.Advance();
        ++run;
    }
    if (!at) {
        s.SeekTo(start);
        return false;
    }
    s.Retreat();
    if (s.CurrentChar() != '.')
        s.Advance();
    else
        --run;
    length += run;
    return true;
}

// 11: everything up to and including the next double quote, or up to CR.
template <class C>
inline bool HtmlString(C& s, int32_t& length) {
    if (length == 0 && !s.AtEnd() && s.CurrentChar() == '"') Take(s, length);
    while (!s.AtEnd()) {
        char c = s.CurrentChar();
        if (c == CR) break;
        Take(s, length);
        if (c == '"') break;
    }
    return true;
}

// 12: the rest of the row, stopping before two or more dashes followed by '>'.
template <class C>
inline bool JsLineComment(C& s, int32_t& length) {
    while (!s.AtEnd()) {
        char c = s.CurrentChar();
        if (c == CR) break;
        if (c == '-') {
            int32_t here = s.Pos();
            int32_t dashes = 0;
            while (!s.AtEnd() && s.CurrentChar() == '-') {
                s.Advance();
                ++dashes;
            }
            bool closer = dashes >= 2 && !s.AtEnd() && s.CurrentChar() == '>';
            s.SeekTo(here);
            if (closer) break;
        }
        Take(s, length);
    }
    return true;
}

template <class C>
inline bool CStringSq(C& s, int32_t& length) {
    return EscapedString(s, length, '\'');
}

// Runs recognizer index (0..13) at the cursor; false for any other index.
template <class C>
inline bool Run(int index, C& s, int32_t& length) {
    switch (index) {
        case 0: return QuotedBody(s, length);
        case 1: return UrlRun(s, length);
        case 2: return RowFromStart(s, length);
        case 3: return Identifier(s, length);
        case 4: return NumberOrFloat(s, length);
        case 5: return PascalString(s, length);
        case 6: return CString(s, length);
        case 7: return CChar(s, length);
        case 8: return SignedNumber(s, length);
        case 9: return Number(s, length);
        case 10: return MailUrl(s, length);
        case 11: return HtmlString(s, length);
        case 12: return JsLineComment(s, length);
        case 13: return CStringSq(s, length);
        default: return false;
    }
}
}  // namespace recognize

using TRecognizer = bool (*)(TEdCursor& s, int32_t& length);

// Recognizer of an index 0..13 over any cursor (nil outside).
TRecognizer RecognizerAt(int index);
// Characters a recognizer can start with (the start set of a token entry that
// names it).
const TSet256& RecognizerStartSet(int index);
// Index of a start part given as a number: ids 10..20 name 3..13, 0..13 name
// themselves; -1 for anything else.
int RecognizerIndexOfStart(uint32_t number);
