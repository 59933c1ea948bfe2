/*
 * Two key filters: a substring test whose marks loosen anchoring at the start or end, and a small
 * pattern language compiled to a byte program. CompilePattern emits opcodes, each followed by its
 * operands and ending with opStop; MatchPattern lowers the key when case is ignored and runs the
 * program through RunAt from each allowed start position. PatternPasses joins the two and lets
 * every key pass a pattern that does not compile.
 */
#include "dav/DavFilter.h"

#include "rtl/Strings.h"

namespace {

// Class operands are bytes of 16 or above, so a byte below 16 ends a class and is read as the next
// opcode.
enum : uint8_t {
    opLiteral = 1,
    opEnd = 3,
    opAny = 4,
    opClass = 5,
    opNotClass = 6,
    opEndOrWord = 9,
    opLetter = 10,
    opDigit = 11,
    opAlnum = 12,
    opPunct = 13,
    opRange = 14,
    opStop = 15,
};

// Only ASCII A..Z are lowered; other bytes pass unchanged.
inline uint8_t Lower(uint8_t c, bool caseSensitive) {
    return (!caseSensitive && c >= 'A' && c <= 'Z') ? c + 32 : c;
}
inline bool IsLetter(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}
inline bool IsWordBreak(uint8_t c) {
    return c <= 64;
}  // a blank or any code up to 64

}  // namespace

// Without marks the key must begin and end with the filter, e.g. ABAB passes AB; with startMark
// '<', "<AB" passes XAB but not ABX.
bool SimpleFilterPasses(const std::string& key, const std::string& filter, bool caseSensitive, char startMark,
                        char endMark) {
    std::string k = caseSensitive ? key : AnsiUpperCase(key);
    std::string f = caseSensitive ? filter : AnsiUpperCase(filter);
    bool startAnywhere = false, endAnywhere = false;
    if (!f.empty() && f[0] == startMark) {
        f.erase(0, 1);
        startAnywhere = true;
    }
    const size_t gt = f.find(endMark);
    if (gt != std::string::npos) {
        endAnywhere = true;
        // An end mark placed elsewhere still frees the end, but stays in the text as a character
        // to match.
        if (gt == f.size() - 1) f.erase(gt);
    }
    if (f.empty()) return true;
    const size_t first = k.find(f);
    if (first == std::string::npos) return false;
    // The last occurrence is found separately, so the start anchor tests the first match and the
    // end anchor tests the last.
    size_t last = first;
    for (size_t p = k.find(f, first + 1); p != std::string::npos; p = k.find(f, p + 1))
        last = p;
    if (!startAnywhere && first != 0) return false;
    if (!endAnywhere && last + f.size() != k.size()) return false;
    return true;
}

void CompilePattern(const std::string& pattern, bool caseSensitive, TDavPattern& out) {
    // Any error (an overlong program, a misplaced anchor, an unknown : code, an unclosed class or
    // a class member below 16) leaves out marked invalid, with no stop code.
    out = TDavPattern();
    const auto* p = reinterpret_cast<const uint8_t*>(pattern.data());
    const size_t n = pattern.size();
    int len = 0;
    bool ok = true;
    auto emit = [&](uint8_t b) {
        if (len >= TDavPattern::kMaxProgram - 1)
            ok = false;  // room is kept for the stop code
        else
            out.program[len++] = b;
    };
    // A character, or the one after two backslashes (an escaped special character).
    auto take = [&](size_t& i, bool& escaped) -> uint8_t {
        escaped = false;
        // The pair escapes only when a character follows it: "\\." gives a literal dot, while a
        // trailing "\\" stays two literal backslashes.
        if (p[i] == '\\' && i + 2 < n && p[i + 1] == '\\') {
            escaped = true;
            i += 2;
        }
        return p[i++];
    };
    size_t i = 0;
    while (i < n && ok) {
        const uint8_t c = p[i];
        const bool last = i == n - 1;
        // ^ anchors the match at the key's start and % at a word start; either is allowed only as
        // the first character.
        if (c == '^' || c == '%') {
            if (i != 0) {
                ok = false;
                break;
            }
            (c == '^' ? out.anchored : out.wordStart) = true;
            ++i;
        } else if (c == '$' || c == '&') {
            if (!last)
                ok = false;
            else
                emit(c == '$' ? opEnd : opEndOrWord);
            ++i;
        } else if (c == '.') {
            emit(opAny);
            ++i;
        } else if (c == ':') {
            // : takes the next character, in either case: a space, a, d or n.
            if (last) {
                ok = false;
                break;
            }
            const uint8_t d = Lower(p[i + 1], false);
            if (d == ' ')
                emit(opPunct);
            else if (d == 'a')
                emit(opLetter);
            else if (d == 'd')
                emit(opDigit);
            else if (d == 'n')
                emit(opAlnum);
            else
                ok = false;
            i += 2;
        } else if (c == '[') {
            ++i;
            const bool negated = i < n && p[i] == '^';
            if (negated) ++i;
            // Members (escapes resolved), ranges noted as (low, high) pairs.
            std::string members;
            std::string ranges;
            bool closed = false;
            size_t elements = 0;
            while (i < n) {
                if (p[i] == ']') {
                    closed = true;
                    ++i;
                    break;
                }
                bool esc;
                uint8_t lo = take(i, esc);
                ++elements;
                // A dash just before ] is a member, not a range; e.g. [a-] holds a and -.
                if (i + 1 < n && p[i] == '-' && p[i + 1] != ']') {
                    ++i;
                    uint8_t hi = take(i, esc);
                    ranges += char(Lower(lo, caseSensitive));
                    ranges += char(Lower(hi, caseSensitive));
                } else {
                    members += char(Lower(lo, caseSensitive));
                }
            }
            if (!closed) {
                ok = false;
                break;
            }
            // A lone positive range becomes opRange with its two bounds, e.g. [a-f] gives opRange,
            // a, f.
            if (!negated && elements == 1 && ranges.size() == 2 && members.empty()) {
                emit(opRange);
                emit(uint8_t(ranges[0]));
                emit(uint8_t(ranges[1]));
                continue;
            }
            // Mixed classes and negated ranges: ranges are spelled out as members.
            for (size_t r = 0; r < ranges.size(); r += 2)
                for (int x = uint8_t(ranges[r]); x <= uint8_t(ranges[r + 1]); ++x)
                    members += char(x);
            emit(negated ? opNotClass : opClass);
            for (char m : members) {
                if (uint8_t(m) < 16) ok = false;  // codes below 16 end a class
                emit(uint8_t(m));
            }
        } else {
            bool esc;
            const uint8_t lit = take(i, esc);
            emit(opLiteral);
            emit(Lower(lit, caseSensitive));
        }
    }
    if (!ok) return;
    // emit always keeps one slot free, so opStop fits here.
    out.program[len++] = opStop;
    out.length = len;
    out.valid = true;
}

namespace {

// Runs the program from key position s; true when it completes a match.
bool RunAt(const TDavPattern& pat, const std::string& key, size_t s) {
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    const size_t n = key.size();
    size_t pos = s;
    int pc = 0;
    for (;;) {
        const uint8_t op = pat.program[pc++];
        switch (op) {
            case opStop: return true;
            case opEnd: return pos == n;
            // Accepts the key's end, or a following space or byte up to 63, without consuming it.
            case opEndOrWord: return pos == n || k[pos] == ' ' || k[pos] <= 63;
            case opLiteral:
                if (pos >= n || k[pos] != pat.program[pc]) return false;
                ++pc;
                ++pos;
                break;
            case opAny:
                if (pos >= n || k[pos] == 0 || k[pos] == '\n' || k[pos] == '\r') return false;
                ++pos;
                break;
            case opClass:
            case opNotClass: {
                bool in = false;
                // Every member is compared, and the scan continues to the first byte below 16, the
                // next opcode.
                while (pat.program[pc] >= 16) {
                    if (pos < n && pat.program[pc] == k[pos]) in = true;
                    ++pc;
                }
                // A class fails at the key's end, even when it is negated.
                if (pos >= n || in != (op == opClass)) return false;
                ++pos;
                break;
            }
            case opLetter:
                if (pos >= n || !IsLetter(k[pos])) return false;
                ++pos;
                break;
            case opDigit:
                if (pos >= n || !IsDigit(k[pos])) return false;
                ++pos;
                break;
            case opAlnum:
                if (pos >= n || !(IsLetter(k[pos]) || IsDigit(k[pos]))) return false;
                ++pos;
                break;
            case opPunct:
                if (pos >= n || k[pos] == ' ' || k[pos] > 64) return false;
                ++pos;
                break;
            case opRange:
                if (pos >= n || k[pos] < pat.program[pc] || k[pos] > pat.program[pc + 1]) return false;
                pc += 2;
                ++pos;
                break;
            default: return false;
        }
    }
}

}  // namespace

bool MatchPattern(const TDavPattern& pat, const std::string& rawKey, bool caseSensitive) {
    // An empty key never matches, and neither does an empty program (opStop alone).
    if (rawKey.empty() || pat.length <= 1) return false;
    std::string key = rawKey;
    if (!caseSensitive)
        for (char& c : key)
            c = char(Lower(uint8_t(c), false));
    size_t start = 0;
    // When the program opens with a literal, starts before that literal's first occurrence are
    // skipped; e.g. "x." on key abxy starts at 2 and matches x then y.
    if (pat.program[0] == opLiteral) {
        start = key.find(char(pat.program[1]));
        if (start == std::string::npos) return false;
    }
    for (size_t s = start; s < key.size(); ++s) {
        // Anchored patterns try position 0 only; word-start patterns try only positions whose
        // preceding byte is 64 or below.
        if (pat.anchored && s != 0) break;
        if (pat.wordStart && s != 0 && !IsWordBreak(uint8_t(key[s - 1]))) continue;
        if (RunAt(pat, key, s)) return true;
    }
    return false;
}

bool PatternPasses(const std::string& key, const std::string& pattern, bool caseSensitive) {
    TDavPattern pat;
    CompilePattern(pattern, caseSensitive, pat);
    // An invalid pattern filters out nothing.
    if (!pat.valid) return true;
    return MatchPattern(pat, key, caseSensitive);
}
