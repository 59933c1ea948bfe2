// Highlighting parser: compile time of the script editor's scheme and of a generated
// scheme of 10 000 keywords; tokenizing speed over a 10 MB generated script, against a
// hand-written single-pass lexer of the same language in the same run.
// Usage: synparse_bench SCHEME_FILE [megabytes=10]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>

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

// The hand-written lexer: one pass, token classes as the scheme gives them.
class THandLexer {
public:
    THandLexer() {
        for (const char* r : kReserved)
            reserved_.insert(r);
    }
    // Returns the sum of token classes (so the work cannot be dropped) and counts.
    uint64_t Run(const std::string& text, uint64_t& tokens) const {
        const char* p = text.data();
        const char* const end = p + text.size();
        uint64_t sum = 0;
        char word[64];
        while (p < end) {
            const char c = *p;
            int cls;
            const char* q = p + 1;
            if (IsAlpha(c)) {
                while (q < end && (IsAlpha(*q) || IsDigit(*q)))
                    ++q;
                cls = 2;
                const size_t n = size_t(q - p);
                if (n < sizeof word) {
                    for (size_t i = 0; i < n; ++i)
                        word[i] = char(p[i] | 0x20);
                    if (reserved_.count(std::string_view(word, n))) cls = 7;
                }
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
                cls = 4;
            } else if (c == '\'') {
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
                cls = 3;
            } else if (c == '{') {
                while (q < end && *q != '}')
                    ++q;
                if (q < end) ++q;
                cls = 8;
            } else if (c == '(' && q < end && *q == '*') {
                for (++q; q < end && !(q[-1] == '*' && *q == ')');)
                    ++q;
                if (q < end) ++q;
                cls = 9;
            } else if (c == '/' && q < end && *q == '/') {
                while (q < end && *q != '\r')
                    ++q;
                cls = 1;
            } else if (c == '#') {
                if (q < end && *q == '$')
                    for (++q; q < end && IsHex(*q);)
                        ++q;
                else
                    while (q < end && IsDigit(*q))
                        ++q;
                cls = 11;
            } else if (c == ':' || c == '<' || c == '>' || c == '.') {
                if (q < end && (*q == '=' || *q == '>' || *q == '.')) ++q;
                cls = 10;
            } else if (c == ' ' || c == '\r' || c == '\t') {
                cls = 0;
            } else {
                cls = 10;
            }
            sum += uint64_t(cls) * uint64_t(q - p);
            ++tokens;
            p = q;
        }
        return sum;
    }

private:
    static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    std::unordered_set<std::string_view> reserved_;
};

uint64_t Tokenize(DOruvizOzevIzavov& p, TEdCursor& cur, uint64_t& tokens) {
    p.SelectContext(0);
    uint64_t sum = 0;
    while (!cur.AtEnd()) {
        int32_t length = 0;
        sum += uint64_t(p.ScanToken(nullptr, cur, length)) * uint64_t(length);
        ++tokens;
    }
    return sum;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SCHEME_FILE [megabytes]\n", argv[0]);
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    const std::string scheme = ss.str();
    const size_t megabytes = argc > 2 ? size_t(std::atoi(argv[2])) : 10;

    DOruvizOzevIzavov p;
    const int rounds = 20;
    auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i)
        p.CompileText(scheme);
    const double compileMs = Seconds(t0) * 1000 / rounds;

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
    std::printf("tokenize %.1f MB: parser %.1f MB/s (%llu tokens), hand-written lexer %.1f MB/s (%llu tokens)\n", mb,
                mb / best[0], (unsigned long long)tokens[0], mb / best[1], (unsigned long long)tokens[1]);
    std::printf("ratio parser / hand-written: %.2f (checksums %llu / %llu)\n", best[1] / best[0],
                (unsigned long long)sums[0], (unsigned long long)sums[1]);
    std::printf("parser over the text store's rows: %.1f MB/s, ratio to the hand-written lexer %.2f (checksum %llu)\n",
                mb / best[2], best[1] / best[2], (unsigned long long)sums[2]);
    return 0;
}
