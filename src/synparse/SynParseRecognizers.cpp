#include "synparse/SynParseRecognizers.h"

#include <array>

#include "synparse/SynParseTables.h"

namespace {
constexpr char CR = '\r';

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void Take(TEdCursor& s, int32_t& length) {
    s.Advance();
    ++length;
}

// Takes characters while pred holds; stops at the end of the text.
template <class Pred>
int32_t TakeWhile(TEdCursor& s, int32_t& length, Pred pred) {
    int32_t n = 0;
    while (!s.AtEnd() && pred(s.CurrentChar())) {
        Take(s, length);
        ++n;
    }
    return n;
}

void GiveBack(TEdCursor& s, int32_t& length, int32_t count) {
    s.SeekTo(s.Pos() - count);
    length -= count;
}

// 0: the body of a quoted string: up to a single quote (a doubled one goes on) or CR.
bool QuotedBody(TEdCursor& s, int32_t& length) {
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

bool IsUrlChar(char ch) {
    auto c = uint8_t(ch);
    if (c < 32 || c > 127) return false;
    if (IsLetter(ch) || IsDigit(ch)) return true;
    switch (ch) {
    case '#': case '&': case '-': case '.': case '/': case ':': case '=': case '?':
    case '@': case '\\': case '_': case '~': case '|': return true;
    default: return false;
    }
}

// 1: a run of URL characters, a trailing dot given back.
bool UrlRun(TEdCursor& s, int32_t& length) {
    int32_t start = s.Pos();
    if (TakeWhile(s, length, IsUrlChar) == 0) return false;
    s.Retreat();
    bool dot = s.CurrentChar() == '.';
    s.Advance();
    if (dot) GiveBack(s, length, 1);
    return s.Pos() > start;
}

// 2: the rest of the row, only for a token that began at the start of a row.
bool RowFromStart(TEdCursor& s, int32_t& length) {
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
bool Identifier(TEdCursor& s, int32_t& length) {
    char c = s.CurrentChar();
    if (s.AtEnd() || !(IsLetter(c) || c == '_')) return false;
    TakeWhile(s, length, [](char ch) { return IsLetter(ch) || IsDigit(ch) || ch == '_'; });
    return true;
}

// 4: digits, a dot and digits (a dot without a digit after it is given back), an
// exponent (given back without its digits).
bool NumberOrFloat(TEdCursor& s, int32_t& length) {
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
bool PascalString(TEdCursor& s, int32_t& length) {
    if (s.AtEnd() || s.CurrentChar() != '\'') return false;
    Take(s, length);
    QuotedBody(s, length);
    if (!s.AtEnd() && s.CurrentChar() == '\'') Take(s, length);
    return true;
}

// A string with backslash escapes between quote characters; ends at CR (or the end).
bool EscapedString(TEdCursor& s, int32_t& length, char quote) {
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

bool CString(TEdCursor& s, int32_t& length) { return EscapedString(s, length, '"'); }
bool CChar(TEdCursor& s, int32_t& length) { return EscapedString(s, length, '\''); }

// 8: an optional sign, then a number as 4.
bool SignedNumber(TEdCursor& s, int32_t& length) {
    int32_t mark = length;
    if (!s.AtEnd() && (s.CurrentChar() == '+' || s.CurrentChar() == '-')) Take(s, length);
    if (NumberOrFloat(s, length)) return true;
    GiveBack(s, length, length - mark);
    return false;
}

// 9: one or more digits.
bool Number(TEdCursor& s, int32_t& length) { return TakeWhile(s, length, IsDigit) > 0; }

bool IsMailChar(char ch) {
    auto c = uint8_t(ch);
    return ch == '-' || ch == '.' || IsDigit(ch) || (c >= '@' && c <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '~';
}

// 10: a run of mail-address characters holding an at sign; a trailing dot given back.
bool MailUrl(TEdCursor& s, int32_t& length) {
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
    if (s.CurrentChar() != '.') s.Advance(); else --run;
    length += run;
    return true;
}

// 11: everything up to and including the next double quote, or up to CR.
bool HtmlString(TEdCursor& s, int32_t& length) {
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
bool JsLineComment(TEdCursor& s, int32_t& length) {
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

bool CStringSq(TEdCursor& s, int32_t& length) { return EscapedString(s, length, '\''); }

constexpr TRecognizer kRecognizers[kRecognizerCount] = {
    QuotedBody, UrlRun, RowFromStart, Identifier, NumberOrFloat, PascalString, CString,
    CChar, SignedNumber, Number, MailUrl, HtmlString, JsLineComment, CStringSq,
};

std::array<TSet256, kRecognizerCount> MakeStartSets() {
    std::array<TSet256, kRecognizerCount> sets{};
    TSet256 letters = TSet256::Range('A', 'Z');
    letters |= TSet256::Range('a', 'z');
    TSet256 digits = TSet256::Range('0', '9');
    TSet256 notCr = TSet256::Range(1, 255);
    notCr.Exclude(CR);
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
    if (number >= uint32_t(kFirstRecognizerId) && number <= uint32_t(kLastRecognizerId))
        return int(number) - (kFirstRecognizerId - 3);
    if (number < uint32_t(kRecognizerCount)) return int(number);
    return -1;
}
