// Highlighting parser: compile time of the script editor's scheme and of a generated
// scheme of 10 000 keywords; tokenizing speed over a 10 MB generated script, against a
// hand-written single-pass lexer of the same language in the same run.
// Both must make the same token stream (count and checksum) before a ratio is shown;
// without a scheme that compiles to something there is nothing to measure.
// Usage: synparse_bench SCHEME_FILE [megabytes=10]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "editor/SyntaxEdCursor.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdStreams.h"
#include "synparse/SynParse.h"
#include "synparse/ScriptWords.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A script of the host's language: declarations, statements, strings, numbers, comments.
std::string MakeScript(size_t bytes) {
    std::mt19937 rng(7);
    const char* const idents[] = {"Counter", "total", "FName", "x", "ItemList", "i", "Result", "buffer_size"};
    std::string s;
    s.reserve(bytes + 256);
    int n = 0;
    while (s.size() < bytes) {
        const char* id = idents[rng() % 8];
        switch (rng() % 8) {
            case 0: s += "procedure Do" + std::to_string(n) + "(var a: Integer; const b: string);\r"; break;
            case 1:
                s += "begin\r  " + std::string(id) + " := " + std::to_string(rng() % 100000) + " + 3.25e2;\r";
                break;
            case 2: s += "  if " + std::string(id) + " <> 'it''s a string' then Exit; // line comment\r"; break;
            case 3: s += "  { a brace comment\r    over two rows }\r  while i < 10 do inc(i);\r"; break;
            case 4: s += "  (* star comment *) s := #13#10 + #$0D + 'text';\r"; break;
            case 5: s += "  property Size: Integer read FSize write SetSize default 0;\r"; break;
            case 6: s += "  for i := 0 to High(Arr) do Arr[i] := Arr[i] * 2 div 3 mod 7;\rend;\r"; break;
            default: s += "  WriteLn(Format('%d items', [Count]), $FF, 1.5);\r"; break;
        }
        ++n;
    }
    return s;
}

// One token into the stream's checksum: each token's value weighted by where it ends,
// so that values, boundaries and order all count (a sum: no chain of multiplications
// to wait on in either loop).
inline uint64_t Mix(uint64_t sum, int value, int64_t end) {
    return sum + uint64_t(value + 1) * uint64_t(end);
}

// The hand-written lexer of the same language: one pass, the token values and lengths
// the script editor's scheme gives, context words and states included. States: plain
// code (0), inside a property declaration (1), inside an exports clause (2).
class THandLexer {
public:
    THandLexer() {
        for (const char* r : kReserved)
            words_.emplace(r, TWord{7, kPlain});
        words_["property"] = {21, kPlain};
        words_["exports"] = {26, kPlain};
        int value = 22;
        for (const char* w : {"default", "read", "write", "stored"})
            words_.emplace(w, TWord{value++, kProperty});
        for (const char* w : {"name", "index", "resident"})
            words_.emplace(w, TWord{value++ + 1, kExports});
    }
    // Returns the checksum of the token stream and counts the tokens.
    uint64_t Run(const std::string& text, uint64_t& tokens) const {
        const char* p = text.data();
        const char* const end = p + text.size();
        uint64_t sum = 0;
        unsigned states = kPlain;
        while (p < end) {
            int value;
            const char* q = Next(p, end, states, value);
            sum = Mix(sum, value, q - text.data());
            ++tokens;
            p = q;
        }
        return sum;
    }
    unsigned StartStates() const { return kPlain; }
    // One token at p (p < end): its value; returns where it ends.
    [[gnu::always_inline]] inline const char* Next(const char* p, const char* end, unsigned& states, int& value) const {
        const char c = *p;
        value = 0;
        const char* q = p + 1;
        if (IsAlpha(c)) {
            const char* w = q;
            while (w < end && IsWord(*w))
                ++w;
            const int word = WordValue(p, w, states);
            if (word) {
                value = word;
                q = w;
                if (value == 21) states = kProperty | (states & kExports);  // + 1 - 0
                if (value == 26) states |= kExports;                        // + 2
            } else if (states & kPlain) {
                value = 2;
                q = w;
            }
        } else if (c == ';') {
            if (states & (kPlain | kProperty)) {
                value = 20;
                states = kPlain;  // + 0 - (1 2)
            }
        } else if (!(states & kPlain)) {
            // Only the context words and ";" are live outside plain code.
        } else if (IsDigit(c)) {
            while (q < end && IsDigit(*q))
                ++q;
            if (q + 1 < end && *q == '.' && IsDigit(q[1]))
                for (++q; q < end && IsDigit(*q);)
                    ++q;
            if (q < end && (*q == 'e' || *q == 'E')) {
                const char* e = q + 1;
                if (e < end && (*e == '+' || *e == '-')) ++e;
                if (e < end && IsDigit(*e)) {
                    while (e < end && IsDigit(*e))
                        ++e;
                    q = e;
                }
            }
            value = 4;
        } else {
            const char n = q < end ? *q : '\0';
            switch (c) {
                case '\'':
                    while (q < end && *q != '\r') {
                        if (*q == '\'') {
                            if (q + 1 < end && q[1] == '\'') {
                                q += 2;
                                continue;
                            }
                            ++q;
                            break;
                        }
                        ++q;
                    }
                    value = 3;
                    break;
                case '{':
                    while (q < end && *q != '}')
                        ++q;
                    if (q < end) ++q;
                    value = 8;
                    break;
                case '(':
                    value = 10;
                    if (n == '*') {
                        for (++q; q < end; ++q)
                            if (*q == '*' && q + 1 < end && q[1] == ')') {
                                q += 2;
                                break;
                            }
                        value = 9;
                    }
                    break;
                case '/':
                    value = 10;
                    if (n == '/') {
                        while (q < end && *q != '\r')
                            ++q;
                        value = 1;
                    }
                    break;
                case '#':
                    if (IsDigit(n)) {
                        while (q < end && IsDigit(*q))
                            ++q;
                        value = 11;
                    } else if (n == '$' && q + 1 < end && IsHex(q[1])) {
                        for (++q; q < end && IsHex(*q);)
                            ++q;
                        value = 12;
                    }
                    break;
                case ':':
                    q += n == '=';
                    value = 10;
                    break;
                case '<':
                    q += n == '>' || n == '=';
                    value = 10;
                    break;
                case '>':
                    q += n == '=';
                    value = 10;
                    break;
                case '.':
                    q += n == '.';
                    value = 10;
                    break;
                case '+':
                case '-':
                case '*':
                case '=':
                case ')':
                case '[':
                case ']':
                case '^':
                case ',':
                case '@': value = 10; break;
                case '$': value = 6; break;
                default: break;  // blanks and anything else: one character of value 0
            }
        }
        return q;
    }

private:
    static constexpr unsigned kPlain = 1, kProperty = 2, kExports = 4;
    struct TWord {
        int value;
        unsigned states;
    };
    static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsWord(char c) { return IsAlpha(c) || IsDigit(c); }
    static bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    // The value of the word [p, w) when it is a keyword live in the states, else 0.
    int WordValue(const char* p, const char* w, unsigned states) const {
        char word[16];
        const size_t n = size_t(w - p);
        if (n >= sizeof word) return 0;
        for (size_t i = 0; i < n; ++i)
            word[i] = p[i] >= 'A' && p[i] <= 'Z' ? char(p[i] + 32) : p[i];
        const auto it = words_.find(std::string_view(word, n));
        return it != words_.end() && (it->second.states & states) ? it->second.value : 0;
    }
    std::unordered_map<std::string_view, TWord> words_;
};

uint64_t Tokenize(DOruvizOzevIzavov& p, TEdCursor& cur, uint64_t& tokens) {
    p.SelectContext(0);
    uint64_t sum = 0;
    while (!cur.AtEnd()) {
        int32_t length = 0;
        const int value = p.ScanToken(nullptr, cur, length);
        sum = Mix(sum, value, cur.Pos());
        ++tokens;
    }
    return sum;
}

// Where the parser's token stream and the hand-written lexer's first differ.
void ShowFirstDifference(DOruvizOzevIzavov& p, const THandLexer& hand, const std::string& text) {
    TStringCursor cur(text);
    p.SelectContext(0);
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    unsigned states = hand.StartStates();
    for (uint64_t i = 0; !cur.AtEnd(); ++i) {
        const int32_t at = cur.Pos();
        int32_t length = 0;
        const int value = p.ScanToken(nullptr, cur, length);
        int handValue;
        const char* q = hand.Next(begin + at, end, states, handValue);
        if (value != handValue || length != q - (begin + at)) {
            std::fprintf(stderr, "token %llu at offset %d: parser %d '%s', hand-written lexer %d '%s'\n",
                         (unsigned long long)i, at, value, text.substr(size_t(at), size_t(length)).c_str(), handValue,
                         std::string(begin + at, q).c_str());
            std::fprintf(stderr, "text there: '%s'\n", text.substr(size_t(at), 60).c_str());
            return;
        }
    }
    std::fprintf(stderr, "no token differs\n");
}

std::string StressScheme(int words) {
    std::mt19937 rng(11);
    std::string s = "%%language name = 'Stress'\r\n%%words\r\n";
    for (int i = 0; i < words; ++i) {
        std::string w;
        const int n = 3 + int(rng() % 10);
        for (int k = 0; k < n; ++k)
            w += char('a' + rng() % 26);
        s += "'" + w + std::to_string(i) + "' '[^a-z0-9]' " + std::to_string(1 + i % 200) + "\r\n";
    }
    s += "%%map 1 1 2 2\r\n%%effects 1 [fsBold] clNavy clWhite\r\n";
    return s;
}

// True when the parser holds something to tokenize with: a keyword or a token entry.
bool HasTables(const DOruvizOzevIzavov& p) {
    if (const_cast<DOruvizOzevIzavov&>(p).Keywords().KeywordList().Count() > 0 || p.UsesStateTables()) return true;
    for (const TTokenEntry& e : p.DefaultTokens())
        if (e.InUse) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SCHEME_FILE [megabytes]\n", argv[0]);
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "cannot read the scheme file %s: nothing to measure\n", argv[1]);
        return 1;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    const std::string scheme = ss.str();
    const size_t megabytes = argc > 2 ? size_t(std::atoi(argv[2])) : 10;

    DOruvizOzevIzavov p;
    const int rounds = 20;
    auto t0 = Clock::now();
    try {
        for (int i = 0; i < rounds; ++i)
            p.CompileText(scheme);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the scheme %s does not compile: %s\n", argv[1], e.what());
        return 1;
    }
    const double compileMs = Seconds(t0) * 1000 / rounds;
    if (!HasTables(p)) {
        std::fprintf(stderr,
                     "the scheme %s (%zu bytes) compiles to no keyword and no token entry: nothing to measure\n",
                     argv[1], scheme.size());
        return 1;
    }

    const std::string stress = StressScheme(10000);
    DOruvizOzevIzavov big;
    t0 = Clock::now();
    big.CompileText(stress);
    const double stressMs = Seconds(t0) * 1000;

    const std::string text = MakeScript(megabytes << 20);
    const double mb = double(text.size()) / (1 << 20);
    THandLexer hand;
    // The same text in the editor's store, read through its row stream.
    TTextStore store;
    {
        TMemoryStream ms;
        ms.WriteBuffer(text.data(), int64_t(text.size()));
        ms.SetPosition(0);
        store.LoadText(ms, true);
    }
    double best[3] = {1e9, 1e9, 1e9};
    uint64_t sums[3] = {}, tokens[3] = {};
    for (int round = 0; round < 3; ++round) {
        tokens[0] = tokens[1] = tokens[2] = 0;
        t0 = Clock::now();
        TStringCursor cur(text);
        sums[0] = Tokenize(p, cur, tokens[0]);
        best[0] = std::min(best[0], Seconds(t0));
        t0 = Clock::now();
        sums[1] = hand.Run(text, tokens[1]);
        best[1] = std::min(best[1], Seconds(t0));
        t0 = Clock::now();
        TEdStream rows(&store);
        rows.Restart(store.FirstRow(), 0, 0);
        sums[2] = Tokenize(p, rows, tokens[2]);
        best[2] = std::min(best[2], Seconds(t0));
    }
    std::printf("compile script editor scheme (%zu bytes): %.2f ms\n", scheme.size(), compileMs);
    std::printf("compile stress scheme (10000 keywords, %zu bytes): %.1f ms\n", stress.size(), stressMs);
    std::printf(
        "tokenize %.1f MB: parser %.1f MB/s (%llu tokens, checksum %016llx), hand-written lexer %.1f MB/s "
        "(%llu tokens, checksum %016llx)\n",
        mb, mb / best[0], (unsigned long long)tokens[0], (unsigned long long)sums[0], mb / best[1],
        (unsigned long long)tokens[1], (unsigned long long)sums[1]);
    // A ratio means something only when both sides made the same tokens.
    if (sums[0] != sums[1] || tokens[0] != tokens[1]) {
        std::fprintf(stderr, "the token streams differ: no ratio\n");
        ShowFirstDifference(p, hand, text);
        return 1;
    }
    std::printf("ratio parser / hand-written: %.2f\n", best[1] / best[0]);
    if (sums[2] != sums[0] || tokens[2] != tokens[0]) {
        std::fprintf(stderr,
                     "over the text store's rows the parser made other tokens (%llu, checksum %016llx): no ratio\n",
                     (unsigned long long)tokens[2], (unsigned long long)sums[2]);
        return 1;
    }
    std::printf("parser over the text store's rows: %.1f MB/s, ratio to the hand-written lexer %.2f\n", mb / best[2],
                best[1] / best[2]);
    return 0;
}
