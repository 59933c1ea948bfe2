// Compiles the first line of the input as a filter pattern and matches it against
// the rest, in both case modes; the simple filter gets the same inputs. Besides not
// crashing, the answers must hold up:
//  - a case-insensitive pattern answers as the case-sensitive one on lowered text
//    (and on upper-cased text when no range is written), the fold the key list uses;
//  - the simple filter agrees with a reading of its rules by starts/ends/contains;
//  - patterns made of literals, '.', ':a', ':d', ': ' and the anchors agree with a
//    small reference matcher, and misplaced anchors or ':' make every key pass.
// Each input is also mapped onto a small alphabet so that such patterns come often.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dav/DavFilter.h"
#include "rtl/Strings.h"

namespace {

void Check(bool ok, const char* what, const std::string& key, const std::string& pattern, bool cs) {
    if (ok) return;
    std::fprintf(stderr, "%s\n  pattern [%s]\n  key     [%s]\n  case-sensitive %d\n", what, pattern.c_str(),
                 key.c_str(), cs);
    std::abort();
}

std::string Fold(std::string s, bool lower) {
    for (char& c : s) {
        if (lower && c >= 'A' && c <= 'Z') c = char(c + 32);
        if (!lower && c >= 'a' && c <= 'z') c = char(c - 32);
    }
    return s;
}

// The simple filter's rules: '<' first lets the text start anywhere, '>' anywhere
// lets it end anywhere (removed only when the first '>' is the last character).
bool SimpleReference(const std::string& key, const std::string& filter, bool cs) {
    std::string k = cs ? key : AnsiUpperCase(key);
    std::string f = cs ? filter : AnsiUpperCase(filter);
    const bool startAnywhere = !f.empty() && f[0] == '<';
    if (startAnywhere) f.erase(0, 1);
    const bool endAnywhere = f.find('>') != std::string::npos;
    if (endAnywhere && f.find('>') == f.size() - 1) f.pop_back();
    if (f.empty()) return true;
    if (k.find(f) == std::string::npos) return false;
    const bool starts = k.compare(0, f.size(), f) == 0;
    const bool ends = k.size() >= f.size() && k.compare(k.size() - f.size(), f.size(), f) == 0;
    return (startAnywhere || starts) && (endAnywhere || ends);
}

// A pattern without classes or backslashes, read element by element.
struct TSimplePattern {
    enum Kind { Invalid, Known, Other } kind = Other;
    bool anchored = false, wordStart = false;
    char end = 0;                  // '$', '&' or none
    std::vector<std::string> els;  // "l" + char, ".", "a", "d", " "
};

TSimplePattern ReadSimple(const std::string& p) {
    TSimplePattern r;
    if (p.find('[') != std::string::npos || p.find('\\') != std::string::npos) return r;
    r.kind = TSimplePattern::Known;
    for (size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        const bool last = i + 1 == p.size();
        if (c == '^' || c == '%') {
            if (i != 0) return r.kind = TSimplePattern::Invalid, r;
            (c == '^' ? r.anchored : r.wordStart) = true;
        } else if (c == '$' || c == '&') {
            if (!last) return r.kind = TSimplePattern::Invalid, r;
            r.end = c;
        } else if (c == '.') {
            r.els.push_back(".");
        } else if (c == ':') {
            if (last) return r.kind = TSimplePattern::Invalid, r;
            const char d = Fold(std::string(1, p[++i]), true)[0];
            if (d == 'a' || d == 'd' || d == ' ')
                r.els.push_back(std::string(1, d));
            else if (d == 'n')
                r.kind = TSimplePattern::Other;  // its class is the matcher's own choice
            else
                return r.kind = TSimplePattern::Invalid, r;
        } else {
            r.els.push_back(std::string("l") + c);
        }
    }
    return r;
}

bool ReferenceMatch(const TSimplePattern& p, const std::string& rawKey, bool cs) {
    if (rawKey.empty() || (p.els.empty() && !p.end)) return false;  // empty key, empty program
    const std::string k = cs ? rawKey : Fold(rawKey, true);
    const size_t n = k.size();
    auto letter = [](uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (size_t s = 0; s < n; ++s) {
        if (p.anchored && s != 0) break;
        if (p.wordStart && s != 0 && uint8_t(k[s - 1]) > 64) continue;
        size_t pos = s;
        bool ok = true;
        for (const std::string& e : p.els) {
            if (pos >= n) {
                ok = false;
                break;
            }
            const uint8_t c = uint8_t(k[pos++]);
            if (e[0] == 'l')
                ok = c == uint8_t(cs ? e[1] : Fold(e.substr(1), true)[0]);
            else if (e == ".")
                ok = c != 0 && c != '\n' && c != '\r';
            else if (e == "a")
                ok = letter(c);
            else if (e == "d")
                ok = c >= '0' && c <= '9';
            else
                ok = c != ' ' && c <= 64;
            if (!ok) break;
        }
        if (ok && p.end == '$') ok = pos == n;
        if (ok && p.end == '&') ok = pos == n || uint8_t(k[pos]) <= 63;
        if (ok) return true;
    }
    return false;
}

void CheckAll(const std::string& key, const std::string& pattern) {
    const TSimplePattern simple = ReadSimple(pattern);
    for (bool cs : {false, true}) {
        const bool passes = PatternPasses(key, pattern, cs);
        Check(SimpleFilterPasses(key, pattern, cs) == SimpleReference(key, pattern, cs),
              "simple filter disagrees with its rules", key, pattern, cs);
        if (simple.kind == TSimplePattern::Invalid)
            Check(passes, "an invalid pattern must let every key pass", key, pattern, cs);
        else if (simple.kind == TSimplePattern::Known)
            Check(passes == ReferenceMatch(simple, key, cs), "pattern disagrees with the reference", key, pattern, cs);
    }
    const bool insensitive = PatternPasses(key, pattern, false);
    Check(insensitive == PatternPasses(Fold(key, true), Fold(pattern, true), true),
          "case-insensitive answer differs from the case-sensitive one on lowered text", key, pattern, false);
    // Upper-casing moves range bounds across the codes between 'Z' and 'a'; without
    // ranges it must not matter which way the text is folded.
    if (pattern.find('-') == std::string::npos)
        Check(insensitive == PatternPasses(Fold(key, false), Fold(pattern, false), true),
              "case-insensitive answer differs from the case-sensitive one on upper-cased text", key, pattern, false);
}

std::string MapOnto(const std::string& bytes, const std::vector<const char*>& alphabet) {
    std::string s;
    for (char c : bytes)
        s += alphabet[uint8_t(c) % alphabet.size()];
    return s.size() > 255 ? s.substr(0, 255) : s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t cut = all.find('\n');
    std::string pattern = all.substr(0, cut == std::string::npos ? all.size() : cut);
    std::string key = cut == std::string::npos ? std::string() : all.substr(cut + 1);
    if (pattern.size() > 255) pattern.resize(255);
    if (key.size() > 255) key.resize(255);
    CheckAll(key, pattern);
    static const std::vector<const char*> patternAlphabet = {"a", "b", "A", "B", "1", ".", ":a", ":D", ": ",
                                                             "^", "%", "$", "&", " ", "-", "<",  ">",  ":"};
    static const std::vector<const char*> keyAlphabet = {"a", "b", "A", "B", "1", " ", "-", ".", "\r", "_"};
    CheckAll(MapOnto(key, keyAlphabet), MapOnto(pattern, patternAlphabet));
    return 0;
}
