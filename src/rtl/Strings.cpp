/*
 * Implements the string, integer-conversion and file-name helpers over std::string_view input,
 * each returning a new std::string or value. All integer parsing funnels through TryStrToInt64:
 * TryStrToInt range-checks its result, and the throwing and defaulting variants wrap those two.
 * Case-insensitive work comes in two kinds: ASCII-only folding (CompareText, SameText, StartsText,
 * EndsText) and the Windows-1252 mapping of AnsiUpperChar/AnsiLowerChar, which StringReplace uses
 * for its ignore-case search. The file-name helpers share LastDelimiter, which gives the 1-based
 * position of the last separator, or 0 for none.
 */
#include "rtl/Strings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "rtl/AnsiCollation.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"

#ifdef _WIN32
// The platform's own separator, appended by IncludeTrailingPathDelimiter; the parsing helpers
// accept both separators on every platform.
const char PathDelim = '\\';
#else
const char PathDelim = '/';
#endif

void Abort() {
    throw EAbort("Operation aborted");
}

std::string IntToStr(int64_t value) {
    return std::to_string(value);
}

// digits is a minimum width: shorter results are left-padded with '0' and longer ones are never
// cut. For example, IntToHex(255, 4) gives "00FF", and a value of 0 still gives "0" because the
// do-while emits one digit.
std::string IntToHex(uint64_t value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), hex[value & 15]);
        value >>= 4;
    } while (value);
    while (static_cast<int>(out.size()) < digits)
        out.insert(out.begin(), '0');
    return out;
}

// Accepts only spaces (not tabs) around the number, an optional sign, then either '$' or "0x"/"0X"
// for hex. The sign comes before the prefix, so "-$FF" yields -255.
bool TryStrToInt64(std::string_view text, int64_t& value) {
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    if (s.empty()) return false;
    bool neg = false;
    if (s.front() == '-' || s.front() == '+') {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    int base = 10;
    if (s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    uint64_t acc = 0;
    // A negative number may reach one past INT64_MAX, so INT64_MIN itself parses.
    const uint64_t limit = neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        // Rejects overflow before it happens. For "-9223372036854775808", acc ends at exactly
        // 2^63, which equals the negative limit and passes.
        if (acc > (limit - d) / base) return false;
        acc = acc * base + d;
    }
    // Negation is done in unsigned arithmetic: 0 - 2^63 wraps to 2^63, which converts to INT64_MIN
    // without signed overflow.
    value = neg ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
    return true;
}

bool TryStrToInt(std::string_view text, int& value) {
    int64_t v;
    // Parses as 64-bit first, so values outside int are rejected rather than truncated.
    if (!TryStrToInt64(text, v) || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

static std::string NotInteger(std::string_view text) {
    return Format("'%s' is not a valid integer value", std::string(text));
}

int StrToInt(std::string_view text) {
    int v;
    if (!TryStrToInt(text, v)) throw EConvertError(NotInteger(text));
    return v;
}

int64_t StrToInt64(std::string_view text) {
    int64_t v;
    if (!TryStrToInt64(text, v)) throw EConvertError(NotInteger(text));
    return v;
}

int StrToIntDef(std::string_view text, int def) {
    int v;
    return TryStrToInt(text, v) ? v : def;
}

int64_t StrToInt64Def(std::string_view text, int64_t def) {
    int64_t v;
    return TryStrToInt64(text, v) ? v : def;
}

static bool IsBlank(char c) {
    // The unsigned cast keeps bytes 0x80 and above from counting as blanks, since a plain char may
    // be negative.
    return static_cast<unsigned char>(c) <= ' ';
}

std::string Trim(std::string_view s) {
    return TrimRight(TrimLeft(s));
}

std::string TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1]))
        --n;
    return std::string(s.substr(0, n));
}

// Only 'a'..'z' change; accented Windows-1252 letters pass through unchanged, unlike
// AnsiUpperCase.
std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return r;
}

// Windows-1252: letters in 0xC0..0xDE (but 0xD7) pair with 0xE0..0xFE (but 0xF7);
// 0x8A/0x9A, 0x8C/0x9C, 0x8E/0x9E, 0x9F/0xFF pair as well.
char AnsiUpperChar(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') return char(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char(c - 32);
    switch (c) {
        case 0x9A: return char(0x8A);
        case 0x9C: return char(0x8C);
        case 0x9E: return char(0x8E);
        case 0xFF: return char(0x9F);
    }
    return ch;
}

char AnsiLowerChar(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') return char(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char(c + 32);
    switch (c) {
        case 0x8A: return char(0x9A);
        case 0x8C: return char(0x9C);
        case 0x8E: return char(0x9E);
        case 0x9F: return char(0xFF);
    }
    return ch;
}

std::string AnsiUpperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = AnsiUpperChar(c);
    return r;
}

std::string AnsiLowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = AnsiLowerChar(c);
    return r;
}

int CompareStr(std::string_view a, std::string_view b) {
    // std::string_view::compare orders by char_traits, and the result is squashed to -1, 0 or 1.
    int r = a.compare(b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Folds 'A'..'Z' to lower case and compares bytes unsigned, so bytes 0x80 and above sort after all
// ASCII. When one string is a prefix of the other, the shorter one sorts first.
int CompareText(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool SameText(std::string_view a, std::string_view b) {
    return CompareText(a, b) == 0;
}

// The user locale's order (checked against CompareStringA under Wine).
int AnsiCompareStr(std::string_view a, std::string_view b) {
    // The only difference from AnsiCompareText is the false passed as AnsiCollate's last argument,
    // where AnsiCompareText passes true.
    return AnsiCollate(a, b, false);
}
int AnsiCompareText(std::string_view a, std::string_view b) {
    return AnsiCollate(a, b, true);
}
bool AnsiSameText(std::string_view a, std::string_view b) {
    return AnsiCompareText(a, b) == 0;
}

size_t Pos(std::string_view sub, std::string_view s) {
    // An empty sub reports 0 (not found) rather than a match at position 1.
    if (sub.empty()) return 0;
    size_t p = s.find(sub);
    return p == std::string_view::npos ? 0 : p + 1;
}

std::string Copy(std::string_view s, int64_t index, int64_t count) {
    // Index is clamped up to 1, and substr clips count at the end. For example, Copy("abcdef", 0,
    // 3) gives "abc", and Copy("abc", 2, 99) gives "bc".
    if (index < 1) index = 1;
    if (count <= 0 || index > static_cast<int64_t>(s.size())) return {};
    return std::string(s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

std::string StringOfChar(char c, size_t count) {
    return std::string(count, c);
}

// Wraps s in single quotes and doubles each embedded single quote: it's becomes 'it''s'.
std::string QuotedStr(std::string_view s) {
    std::string r = "'";
    for (char c : s) {
        r += c;
        if (c == '\'') r += c;
    }
    return r + "'";
}

std::string StringReplace(std::string_view s, std::string_view from, std::string_view to, int flags) {
    // An empty from would match at every position without advancing start, so the text is returned
    // unchanged instead.
    if (from.empty()) return std::string(s);
    // Only the search runs on the upper-cased copies; the pieces kept are taken from the original
    // s. This works because AnsiUpperCase maps byte for byte, so positions in hay and s line up.
    std::string hay = (flags & rfIgnoreCase) ? AnsiUpperCase(s) : std::string(s);
    std::string needle = (flags & rfIgnoreCase) ? AnsiUpperCase(from) : std::string(from);
    std::string out;
    size_t start = 0;
    while (true) {
        size_t p = hay.find(needle, start);
        if (p == std::string::npos) break;
        out.append(s.substr(start, p - start));
        out.append(to);
        start = p + needle.size();
        // Without rfReplaceAll, only the first match is replaced and the rest of s is copied as
        // is.
        if (!(flags & rfReplaceAll)) break;
    }
    out.append(s.substr(start));
    return out;
}

bool StartsText(std::string_view prefix, std::string_view s) {
    // The length check comes first so the substr never goes past the end; case is folded for ASCII
    // only.
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

static size_t LastDelimiter(std::string_view name, std::string_view delims) {
    size_t p = name.find_last_of(delims);
    // A 1-based result lets 0 mean "no separator", and lets the callers use it directly as a
    // prefix length.
    return p == std::string_view::npos ? 0 : p + 1;  // 1-based, 0 = none
}

std::string ExtractFilePath(std::string_view name) {
    return std::string(name.substr(0, LastDelimiter(name, "\\/:")));
}

std::string ExtractFileDir(std::string_view name) {
    size_t i = LastDelimiter(name, "\\/:");
    // Drops the trailing separator unless it follows another separator or a drive colon.
    // "C:\a\b.txt" gives i = 5, trimmed to 4, giving "C:\a"; "C:\x" gives i = 3 with ':' before
    // it, so "C:\" keeps its separator.
    if (i > 1 && (name[i - 1] == '\\' || name[i - 1] == '/') && name[i - 2] != '\\' && name[i - 2] != '/' &&
        name[i - 2] != ':')
        --i;
    return std::string(name.substr(0, i));
}

std::string ExtractFileName(std::string_view name) {
    return std::string(name.substr(LastDelimiter(name, "\\/:")));
}

std::string ExtractFileExt(std::string_view name) {
    // Separators are included so a dot in a folder name is not taken. "dir.v2\readme" ends at the
    // '\', giving "", while "a.tar.gz" gives ".gz".
    size_t i = LastDelimiter(name, ".\\/:");
    if (i > 0 && name[i - 1] == '.') return std::string(name.substr(i - 1));
    return {};
}

std::string ChangeFileExt(std::string_view name, std::string_view ext) {
    size_t i = LastDelimiter(name, ".\\/:");
    // With no extension, i becomes size + 1, so the whole name is kept and ext is appended.
    // "a.txt" with ".bak" gives "a.bak".
    if (i == 0 || name[i - 1] != '.') i = name.size() + 1;
    return std::string(name.substr(0, i - 1)) + std::string(ext);
}

std::string IncludeTrailingPathDelimiter(std::string_view s) {
    std::string r(s);
    // Either separator counts as already present; an empty string gains a lone separator.
    if (r.empty() || (r.back() != '\\' && r.back() != '/')) r += PathDelim;
    return r;
}

std::string ExcludeTrailingPathDelimiter(std::string_view s) {
    std::string r(s);
    // Only one trailing separator is removed, so "dir//" becomes "dir/".
    if (!r.empty() && (r.back() == '\\' || r.back() == '/')) r.pop_back();
    return r;
}
