// Highlighting parser: compile time of the script editor's scheme and of a generated
// scheme of 10 000 keywords; tokenizing speed over a 10 MB generated script, against a
// hand-written single-pass lexer of the same language in the same run.
// Both must make the same token stream (count and checksum) before a ratio is shown;
// without a scheme that compiles to something there is nothing to measure.
// Usage: synparse_bench SCHEME_FILE [megabytes=10] [rounds=7]
// The speeds are medians over interleaved rounds; the ratio is the median of the
// rounds' ratios, with their range.
#include <cctype>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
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

// Reads every cache line of the text.
void ReadThrough(const std::string& text) {
    uint64_t sum = 0;
    for (size_t i = 0; i < text.size(); i += 64)
        sum += uint8_t(text[i]);
    volatile uint64_t sink = sum;
    (void)sink;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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
            Add(r, 7, kPlain);
        Add("property", 21, kPlain);
        Add("exports", 26, kPlain);
        int value = 22;
        for (const char* w : {"default", "read", "write", "stored"})
            Add(w, value++, kProperty);
        for (const char* w : {"name", "index", "resident"})
            Add(w, value++ + 1, kExports);
        Build();
    }
    // The word list as one lower-case word -> (value, states) table, for checking.
    const std::vector<std::pair<std::string, std::pair<int, unsigned>>>& Words() const { return list_; }
    // Returns the checksum of the token stream and counts the tokens. A function of its
    // own, as the parser's loop is (Tokenize): what main inlines around the one does
    // not change the code of the other. Aligned to a cache line, so that its loops lie
    // across the same instruction-fetch boundaries whatever code comes before it.
    [[gnu::noinline, gnu::aligned(64)]] uint64_t Run(const std::string& text, uint64_t& tokens) const {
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
    static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsWord(char c) { return IsAlpha(c) || IsDigit(c); }
    static bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

public:
    // The value of the word [p, w) when it is a keyword live in the states, else 0.
    // Keywords are found by their length and first letter, then compared in place,
    // ignoring case: (c | 0x20) lowers a letter and never turns a digit or "_" into one.
    int WordValue(const char* p, const char* w, unsigned states) const {
        const size_t n = size_t(w - p);
        const unsigned first = unsigned((p[0] | 0x20) - 'a');
        if (n > kLongest || first >= 26) return 0;
        const TBucket& b = buckets_[n][first];
        for (int i = b.from; i < b.to; ++i) {
            const TWord& k = table_[i];
            size_t j = 1;
            while (j < n && char(p[j] | 0x20) == k.text[j])
                ++j;
            if (j == n) return k.states & states ? k.value : 0;
        }
        return 0;
    }

private:
    static constexpr size_t kLongest = 15;
    struct TWord {
        char text[kLongest + 1];
        int value;
        unsigned states;
    };
    struct TBucket {
        int from = 0, to = 0;
    };
    void Add(const char* word, int value, unsigned states) { list_.push_back({word, {value, states}}); }
    // Words of one length and first letter lie together in table_.
    void Build() {
        auto order = list_;
        std::sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
            return std::make_pair(x.first.size(), x.first[0]) < std::make_pair(y.first.size(), y.first[0]);
        });
        for (const auto& [word, entry] : order) {
            TWord k{};
            std::memcpy(k.text, word.data(), word.size());
            k.value = entry.first;
            k.states = entry.second;
            TBucket& b = buckets_[word.size()][unsigned(word[0] - 'a')];
            if (b.from == b.to) b.from = b.to = int(table_.size());
            table_.push_back(k);
            ++b.to;
        }
    }
    std::vector<TWord> table_;
    TBucket buckets_[kLongest + 1][26];
    std::vector<std::pair<std::string, std::pair<int, unsigned>>> list_;
};

// The lexer's keyword finder against a plain table of the same words: every word in
// several spellings of case, cut short, made longer and in every set of states.
bool KeywordsFoundAsListed(const THandLexer& hand) {
    std::map<std::string, std::pair<int, unsigned>> table;
    for (const auto& [word, entry] : hand.Words())
        table[word] = entry;
    std::vector<std::string> probes;
    for (const auto& [word, entry] : table) {
        std::string upper = word, mixed = word;
        for (size_t i = 0; i < word.size(); ++i) {
            upper[i] = char(std::toupper(word[i]));
            if (i % 2) mixed[i] = upper[i];
        }
        for (const std::string& w : {word, upper, mixed})
            for (const std::string& v : {w, w.substr(0, w.size() - 1), w + "s", w + "_", w + "1", "_" + w, "x" + w})
                if (!v.empty()) probes.push_back(v);
    }
    for (const char* odd : {"a", "Z", "_", "x1", "_end", "end_", "b3gin", "b_egin", "abcdefghijklmnop"})
        probes.push_back(odd);
    for (const std::string& v : probes)
        for (unsigned states = 1; states < 8; ++states) {
            std::string lower = v;
            for (char& c : lower)
                c = char(std::tolower(c));
            const auto it = table.find(lower);
            const int want = it != table.end() && (it->second.second & states) ? it->second.first : 0;
            const int got = hand.WordValue(v.data(), v.data() + v.size(), states);
            if (got != want) {
                std::fprintf(stderr, "hand-written lexer: '%s' in states %u gives %d, its word list %d\n", v.c_str(),
                             states, got, want);
                return false;
            }
        }
    return true;
}

// Over the cursor's own type, so that the loop's own calls to it are direct, as the
// hand-written lexer's reads are. Out of line and aligned as THandLexer::Run is.
template <class C>
[[gnu::noinline, gnu::aligned(64)]] uint64_t Tokenize(DOruvizOzevIzavov& p, C& cur, uint64_t& tokens) {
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
        std::fprintf(stderr, "usage: %s SCHEME_FILE [megabytes] [rounds]\n", argv[0]);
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
    const int timedRounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;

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
    if (!KeywordsFoundAsListed(hand)) return 1;
    // The same text in the editor's store, read through its row stream.
    TTextStore store;
    {
        TMemoryStream ms;
        ms.WriteBuffer(text.data(), int64_t(text.size()));
        ms.SetPosition(0);
        store.LoadText(ms, true);
    }
    // Interleaved rounds: each round times the three runs one after another, so that a
    // change in the machine's load falls on all of them; the ratio is taken per round.
    std::vector<double> times[3], ratios, rowRatios;
    uint64_t sums[3] = {}, tokens[3] = {};
    for (int round = 0; round < timedRounds; ++round) {
        uint64_t roundSums[3] = {}, roundTokens[3] = {};
        double took[3];
        // Both runs over the string start with it just read, so that neither finds it
        // warmer in the caches than the other (the rows' run reads other memory).
        ReadThrough(text);
        t0 = Clock::now();
        TStringCursor cur(text);
        roundSums[0] = Tokenize(p, cur, roundTokens[0]);
        took[0] = Seconds(t0);
        ReadThrough(text);
        t0 = Clock::now();
        roundSums[1] = hand.Run(text, roundTokens[1]);
        took[1] = Seconds(t0);
        t0 = Clock::now();
        TEdStream rows(&store);
        rows.Restart(store.FirstRow(), 0, 0);
        roundSums[2] = Tokenize(p, rows, roundTokens[2]);
        took[2] = Seconds(t0);
        for (int k = 0; k < 3; ++k) {
            // Every round must make the first round's tokens.
            if (round > 0 && (roundSums[k] != sums[k] || roundTokens[k] != tokens[k])) {
                std::fprintf(stderr, "round %d made other tokens than round 1 (run %d): no ratio\n", round + 1, k);
                return 1;
            }
            sums[k] = roundSums[k];
            tokens[k] = roundTokens[k];
            times[k].push_back(took[k]);
        }
        ratios.push_back(took[1] / took[0]);
        rowRatios.push_back(took[1] / took[2]);
    }
    std::printf("compile script editor scheme (%zu bytes): %.2f ms\n", scheme.size(), compileMs);
    std::printf("compile stress scheme (10000 keywords, %zu bytes): %.1f ms\n", stress.size(), stressMs);
    std::printf(
        "tokenize %.1f MB, %d interleaved rounds, medians: parser %.1f MB/s (%llu tokens, checksum %016llx), "
        "hand-written lexer %.1f MB/s (%llu tokens, checksum %016llx)\n",
        mb, timedRounds, mb / Median(times[0]), (unsigned long long)tokens[0], (unsigned long long)sums[0],
        mb / Median(times[1]), (unsigned long long)tokens[1], (unsigned long long)sums[1]);
    // A ratio means something only when both sides made the same tokens.
    if (sums[0] != sums[1] || tokens[0] != tokens[1]) {
        std::fprintf(stderr, "the token streams differ: no ratio\n");
        ShowFirstDifference(p, hand, text);
        return 1;
    }
    std::printf("ratio parser / hand-written: median %.2f (%.2f-%.2f)\n", Median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    if (sums[2] != sums[0] || tokens[2] != tokens[0]) {
        std::fprintf(stderr,
                     "over the text store's rows the parser made other tokens (%llu, checksum %016llx): no ratio\n",
                     (unsigned long long)tokens[2], (unsigned long long)sums[2]);
        return 1;
    }
    std::printf(
        "parser over the text store's rows: %.1f MB/s, ratio to the hand-written lexer median %.2f (%.2f-%.2f)\n",
        mb / Median(times[2]), Median(rowRatios), *std::min_element(rowRatios.begin(), rowRatios.end()),
        *std::max_element(rowRatios.begin(), rowRatios.end()));
    return 0;
}
