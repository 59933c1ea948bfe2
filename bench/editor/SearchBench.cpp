// Search over a 10 MB text: the plain search against std::string_view::find and memmem
// in the same run, the expression search against std::regex, and replace-all of
// 100 000 matches in a text store with its undo log (time and undo bytes).
// Usage: editor_search_bench [megabytes=10]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <string_view>

#include "editor/SyntaxEdRegex.h"
#include "editor/SyntaxEdSearch.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdUndo.h"
#include "rtl/Streams.h"

namespace {

using Clock = std::chrono::steady_clock;
// Returns the wall time elapsed since the given point, in seconds, from the monotonic steady
// clock.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Source-like lines of random words; "needle" + a digit now and then.
std::string MakeText(size_t bytes, std::mt19937& rng) {
    // "needle" is not in this pool, so every hit on "needle7" comes from the rare branch below.
    static const char* words[] = {"int",   "return", "value", "count",    "for",    "while", "buffer",
                                  "index", "(",      ")",     "{",        "}",      ";",     "=",
                                  "+",     "size",   "text",  "position", "result", "0",     "1"};
    std::string s;
    s.reserve(bytes + 100);
    // rare(0, 4000) gives 0 with odds 1 in 4001 per word, so needle words are sparse, and rng() %
    // 10 makes about a tenth of them "needle7".
    std::uniform_int_distribution<int> w(0, int(sizeof words / sizeof *words) - 1), line(4, 14), rare(0, 4000);
    // The check runs once per line, so the text can pass bytes by up to one line; the extra 100
    // bytes reserved cover that.
    while (s.size() < bytes) {
        int n = line(rng);
        s += "    ";
        for (int i = 0; i < n; ++i) {
            if (rare(rng) == 0)
                s += "needle" + std::to_string(rng() % 10);
            else
                s += words[w(rng)];
            s += ' ';
        }
        // Lines end with a lone '\r', not "\r\n".
        s += '\r';
    }
    return s;
}

class TBenchTarget : public TUndoTarget {
public:
    explicit TBenchTarget(TTextStore& st) : st_(st) {}
    void GetSelection(int32_t& a, int32_t& c) override { a = st_.Anchor(), c = st_.Caret(); }
    void SetSelection(int32_t a, int32_t c) override { st_.SetSelection(a, c); }
    std::string SelectedText() override { return st_.GetText(st_.Anchor(), st_.Caret()); }
    void ReplaceSelection(const char* t) override { st_.ReplaceSelection(t); }
    void InsertStream(TStream& s) override { st_.LoadText(s, true); }

private:
    TTextStore& st_;
};

}  // namespace

int main(int argc, char** argv) {
    // The megabyte count is shifted left by 20 below, so the default 10 gives 10 485 760 bytes.
    size_t mb = argc > 1 ? size_t(std::atoi(argv[1])) : 10;
    // A fixed seed gives the same text and the same hit counts on every run.
    std::mt19937 rng(42);
    std::string text = MakeText(mb << 20, rng);
    const double size = double(text.size()) / (1 << 20);
    std::string_view tv(text);
    std::printf("text: %.1f MB\n", size);

    // Plain search: every occurrence of a word that is there now and then.
    const std::string pat = "needle7";
    int reps = 5;
    size_t nFind = 0, nMem = 0, nOurs = 0, nFold = 0;
    auto t0 = Clock::now();
    // Each search resumes one past the last hit, the same rule the memmem and PlainSearch loops
    // use, so the three counts can be compared at the end.
    for (int r = 0; r < reps; ++r)
        for (size_t p = tv.find(pat); p != std::string::npos; p = tv.find(pat, p + 1))
            ++nFind;
    double tFind = Seconds(t0);
    t0 = Clock::now();
    for (int r = 0; r < reps; ++r) {
        const char* p = text.data();
        const char* end = p + text.size();
        while (const void* hit = memmem(p, size_t(end - p), pat.data(), pat.size())) {
            ++nMem;
            // Resuming one past the hit, not past the pattern, counts overlapping matches as find
            // does.
            p = static_cast<const char*>(hit) + 1;
        }
    }
    double tMem = Seconds(t0);
    TSkipTables tables;
    TCharTests words;
    TPlainSearch how;
    how.MatchCase = true;
    t0 = Clock::now();
    for (int r = 0; r < reps; ++r)
        for (int32_t p = PlainSearch(tv, int32_t(tv.size()), tables, words, how, 0, pat); p >= 0;
             p = PlainSearch(tv, int32_t(tv.size()), tables, words, how, p + 1, pat))
            ++nOurs;
    double tOurs = Seconds(t0);
    // The case-free pass looks for "NEEDLE7"; its count is printed but not compared with the
    // others.
    how.MatchCase = false;
    t0 = Clock::now();
    for (int r = 0; r < reps; ++r)
        for (int32_t p = PlainSearch(tv, int32_t(tv.size()), tables, words, how, 0, "NEEDLE7"); p >= 0;
             p = PlainSearch(tv, int32_t(tv.size()), tables, words, how, p + 1, "NEEDLE7"))
            ++nFold;
    double tFold = Seconds(t0);
    // Each rate is megabytes times repetitions over the pass time, e.g. 10 MB times 5 in 0.05 s
    // gives 1000 MB/s.
    double mbFind = size * reps / tFind, mbMem = size * reps / tMem, mbOurs = size * reps / tOurs;
    std::printf(
        "plain search \"%s\" (%zu hits): ours %.0f MB/s, string_view::find %.0f MB/s, memmem %.0f MB/s; "
        "ours/memmem %.2f, ours/find %.2f; without case %.0f MB/s (%zu hits)\n",
        pat.c_str(), nOurs / size_t(reps), mbOurs, mbFind, mbMem, mbOurs / mbMem, mbOurs / mbFind, size * reps / tFold,
        nFold / size_t(reps));
    if (nOurs != nFind || nOurs != nMem) std::printf("MISMATCH: %zu %zu %zu\n", nOurs, nFind, nMem);

    // Expression search: all matches of a few patterns, against std::regex (ECMAScript).
    for (const char* expr : {"ne+dle[0-9]", "value +count", "[a-z]+ \\(", "(while|for) \\("}) {
        std::string ours = expr;
        TREParser re;
        if (!re.Compile(ours)) {
            std::printf("compile %s: %s\n", expr, re.ErrorReport().c_str());
            continue;
        }
        size_t n1 = 0, n2 = 0;
        t0 = Clock::now();
        // After a match the next search starts at its end, or one past its start when the match is
        // empty, so an empty match cannot repeat forever; p may equal tv.size(), so a match at the
        // very end is still tried.
        for (int32_t p = 0; p <= int32_t(tv.size()) && re.Execute(tv, p, true); ++n1)
            p = re.MatchEnd() > re.MatchStart() ? re.MatchEnd() : re.MatchStart() + 1;
        double tRe = Seconds(t0);
        // The std::regex is built before the clock starts, so only matching is timed.
        std::regex sre(expr, std::regex::ECMAScript | std::regex::optimize);
        t0 = Clock::now();
        for (auto it = std::cregex_iterator(text.data(), text.data() + text.size(), sre); it != std::cregex_iterator();
             ++it)
            ++n2;
        double tStd = Seconds(t0);
        // The ratio is std::regex time over ours, so a value above 1 means ours was faster.
        std::printf("regex \"%s\" (%zu / %zu matches): ours %.1f MB/s, std::regex %.1f MB/s, ratio %.1fx\n", expr, n1,
                    n2, size / tRe, size / tStd, tStd / tRe);
    }

    // Replace-all of 100 000 matches in a store, logged for undo.
    {
        std::string t2;
        t2.reserve(text.size());
        // per is the spacing of planted pairs, e.g. 10 485 760 / 100 000 = 104, so "QQ" follows
        // every 104 copied bytes until 100 000 are planted.
        size_t per = text.size() / 100000;
        for (size_t i = 0, k = 0, planted = 0; i < text.size(); ++i) {
            // Any 'Q' already in the text is lowered, so only planted pairs match "QQ".
            t2 += text[i] == 'Q' ? 'q' : text[i];
            if (++k == per && planted < 100000) {
                t2 += "QQ";
                k = 0;
                ++planted;
            }
        }
        TTextStore st;
        TBenchTarget target(st);
        TUndoRecorder undo(target);
        st.Undo = &undo;
        TMemoryStream ms;
        ms.WriteBuffer(t2.data(), int64_t(t2.size()));
        ms.SetPosition(0);
        // Recording is off during the load and the log is cleared after it, so the printed undo
        // size covers only the replace-all.
        undo.SetRecording(false);
        st.LoadText(ms, true);
        undo.SetRecording(true);
        undo.ClearLog();
        TSearchText cache;
        TPlainSearch h;
        h.MatchCase = true;
        t0 = Clock::now();
        std::string_view cur = cache.Get(st);
        int32_t n = ReplaceAllInStore(st, cur, 0, PlainMatcher(cur, tables, words, h, "QQ", "<replaced>"));
        double tRep = Seconds(t0);
        // The undo stack's byte count over 2^20 gives the log size in MB, shown next to the text
        // size.
        std::printf("replace-all: %d matches in %.3f s; undo log %.1f MB (text %.1f MB)\n", n, tRep,
                    double(undo.Stack()->ByteCount()) / (1 << 20), double(st.TextLength()) / (1 << 20));
        t0 = Clock::now();
        // One Undo call is timed; the printed length shows whether the text came back to its size
        // before the replace.
        undo.Undo();
        std::printf("undo of it: %.3f s, text back to %d bytes\n", Seconds(t0), st.TextLength());
        // The recorder is destroyed before the store at the end of the block, so the store's
        // pointer to it is cleared first.
        st.Undo = nullptr;
    }
    return 0;
}
