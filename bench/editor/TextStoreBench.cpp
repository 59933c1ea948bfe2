// Text store under load: a 10 MB, 200 000-line text loaded through LoadText, 100 000
// random inserts and deletes, and the whole text read back through TEdStream. Smaller
// loads first show that loading grows linearly with the text.
// Usage: editor_store_bench [lines=200000] [edits=100000] [flat]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdStreams.h"

namespace {

using Clock = std::chrono::steady_clock;
// Returns the elapsed steady-clock time in seconds.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string MakeText(int lines, std::mt19937& rng) {
    // Indexing stops at sizeof words - 2 to leave out the terminating NUL; the five spaces and the
    // tab make blanks frequent.
    static const char words[] = "abcdefghijklmnopqrstuvwxyz     \t{}();=+-*/";
    std::string s;
    // Lines average 50 characters plus "\r\n", hence 52 bytes reserved per line.
    s.reserve(size_t(lines) * 52);
    std::uniform_int_distribution<int> len(10, 90), ch(0, int(sizeof words) - 2);
    for (int i = 0; i < lines; ++i) {
        int n = len(rng);
        for (int k = 0; k < n; ++k)
            s += words[ch(rng)];
        s += "\r\n";
    }
    return s;
}

// Only LoadText is timed; filling the memory stream happens before the clock starts.
double Load(TTextStore& st, const std::string& text) {
    TMemoryStream ms;
    ms.WriteBuffer(text.data(), int64_t(text.size()));
    ms.SetPosition(0);
    auto t0 = Clock::now();
    st.LoadText(ms, true);
    return Seconds(t0);
}

}  // namespace

int main(int argc, char** argv) {
    int lines = argc > 1 ? std::atoi(argv[1]) : 200000;
    int edits = argc > 2 ? std::atoi(argv[2]) : 100000;
    bool flat = argc > 3 && std::string(argv[3]) == "flat";
    std::mt19937 rng(8);
    std::string text = MakeText(lines, rng);

    // An eighth, a quarter and a half of the text each go into a fresh store; similar MB/s across
    // the sizes shows linear loading.
    for (int part : {8, 4, 2}) {
        TTextStore st;
        std::string piece = text.substr(0, text.size() / size_t(part));
        double t = Load(st, piece);
        std::printf("load %9zu bytes: %7.3f s (%.1f MB/s)\n", piece.size(), t, piece.size() / t / 1e6);
    }

    TTextStore st;
    double tLoad = Load(st, text);
    std::printf("load %9zu bytes, %d lines: %7.3f s (%.1f MB/s), %d rows, %d characters\n", text.size(), lines, tLoad,
                text.size() / tLoad / 1e6, st.RowCount(), st.TextLength());

    std::uniform_int_distribution<int> len(1, 24);
    // expected tracks the length apart from the store and is checked against the bytes read back
    // at the end; it adds InsertText's return value, not the requested size.
    int64_t expected = st.TextLength();
    auto t0 = Clock::now();
    for (int i = 0; i < edits; ++i) {
        int32_t total = st.TextLength();
        // p runs from 0 to total inclusive, so inserts at the very end occur.
        int32_t p = int32_t(rng() % uint32_t(total + 1));
        if (i % 2 == 0) {
            std::string ins(size_t(len(rng)), char('a' + i % 26));
            // i % 10 == 0 implies an even i, so these line breaks always go with inserts and add
            // rows.
            if (i % 10 == 0) ins += "\r\n";
            st.SetSelection(p, p);
            expected += st.InsertText(ins.data(), int32_t(ins.size()));
        } else {
            // The delete is clipped at the end of the text; when p equals total it removes
            // nothing.
            int32_t e = std::min(total, p + len(rng));
            st.SetSelection(p, e);
            st.DeleteSelection();
            expected -= e - p;
        }
    }
    double tEdit = Seconds(t0);
    std::printf("%d random inserts and deletes: %7.3f s (%.1f us each), %d rows\n", edits, tEdit, tEdit / edits * 1e6,
                st.RowCount());

    // The same kind of edits on one flat string, for scale (fewer: each moves the tail);
    // only when asked, so that the peak memory of a plain run is the store's.
    if (flat) {
        std::string flatText = text;
        // Fewer flat edits, a fiftieth, at least one; the printed ratio compares time per edit.
        int flatEdits = std::max(1, edits / 50);
        std::mt19937 rng2(8);
        auto t1 = Clock::now();
        for (int i = 0; i < flatEdits; ++i) {
            size_t p = rng2() % (flatText.size() + 1);
            if (i % 2 == 0)
                flatText.insert(p, size_t(len(rng2)), 'x');
            else
                flatText.erase(p, std::min(flatText.size() - p, size_t(len(rng2))));
        }
        double tFlat = Seconds(t1);
        std::printf("flat string, %d of the same edits: %7.3f s (%.1f us each, %.0fx the store's)\n", flatEdits, tFlat,
                    tFlat / flatEdits * 1e6, (tFlat / flatEdits) / (tEdit / edits));
    }

    TEdStream es(&st);
    es.Restart(st.FirstRow(), 0, 0);
    std::vector<char> buf(65536);
    int64_t read = 0, n;
    uint64_t sum = 0;
    t0 = Clock::now();
    while ((n = es.Read(buf.data(), int64_t(buf.size()))) > 0) {
        read += n;
        // Only the first byte of each block is summed; the return value depends on sum, so the
        // reads cannot be dropped.
        sum += uint8_t(buf[0]);
    }
    double tRead = Seconds(t0);
    std::printf("read back through TEdStream: %lld characters in %7.3f s (%.1f MB/s)\n", (long long)read, tRead,
                read / tRead / 1e6);
    // The bytes read must equal both the tracked length and the store's own TextLength.
    if (read != expected || read != st.TextLength()) {
        std::printf("MISMATCH: read %lld, expected %lld\n", (long long)read, (long long)expected);
        return 1;
    }
    return sum == 0xFFFFFFFF ? 2 : 0;
}
