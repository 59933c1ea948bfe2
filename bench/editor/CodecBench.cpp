// Compress and decompress throughput of the compressor's KH and LZH methods,
// with zlib levels 1 and 6 on the same data in the same run.
// Data: 4 MB of this project's source text, 1 MB of a binary (this program).
#include <zlib.h>

#include <time.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codec/SynParseCompressor.h"

namespace {
using TBytes = std::vector<uint8_t>;

// Appends whole copies of seed until size is reached, then trims to exactly size bytes; a 3-byte
// seed with size 7 gives two copies plus the seed's first byte.
TBytes Repeat(const TBytes& seed, size_t size) {
    TBytes out;
    while (out.size() < size)
        out.insert(out.end(), seed.begin(), seed.end());
    out.resize(size);
    return out;
}

// Gathers .cpp and .h files from the source tree in directory iteration order, then repeats or
// trims them to exactly size bytes.
TBytes SourceText(size_t size) {
    TBytes all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(QUORIN_SOURCE_DIR)) {
        const auto ext = e.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream f(e.path(), std::ios::binary);
        all.insert(all.end(), std::istreambuf_iterator<char>(f), {});
        // Reading stops once size is reached; the last file may overshoot, and Repeat trims the
        // excess.
        if (all.size() >= size) break;
    }
    return Repeat(all, size);
}

TBytes Binary(size_t size) {
    // On Linux this path is the running program's own executable, so the binary data is this
    // benchmark itself.
    std::ifstream f("/proc/self/exe", std::ios::binary);
    TBytes all((std::istreambuf_iterator<char>(f)), {});
    return Repeat(all, size);
}

// CPU seconds of this thread per call of fn, over at least half a second: the
// machine may be busy with other work, and wall-clock time would count that too.
double CpuNow() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Calls fn at least once and keeps calling until 0.5 CPU seconds have passed, then returns the
// average; an fn of 0.2 s runs three times (0.6 s elapsed) and returns 0.2.
double Time(const std::function<void()>& fn) {
    int runs = 0;
    const double start = CpuNow();
    double elapsed = 0;
    do {
        fn();
        ++runs;
        elapsed = CpuNow() - start;
    } while (elapsed < 0.5);
    return elapsed / runs;
}

struct TResult {
    size_t packed;
    double compressMBs, expandMBs;
};

// The same streams are reused on every run, so each timed call first rewinds its input and clears
// its output. Compression is timed first, so packed holds finished output before decompression is
// timed.
TResult Ours(const TBytes& data, uint8_t method) {
    TMemoryStream src, packed, back;
    src.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    TCompressor c;
    c.StreamMode = true;
    c.Method = method;
    const double tc = Time([&] {
        src.SetPosition(0);
        packed.Clear();
        c.InputStream = &src;
        c.OutputStream = &packed;
        c.Compress();
    });
    const double td = Time([&] {
        packed.SetPosition(0);
        back.Clear();
        c.InputStream = &packed;
        c.OutputStream = &back;
        c.Decompress();
    });
    // Checks size and bytes of the last decompression against the original.
    if (back.Size() != static_cast<int64_t>(data.size()) || std::memcmp(back.Memory(), data.data(), data.size()) != 0)
        std::fprintf(stderr, "round trip FAILED\n");
    // Throughput in MiB per second: 4 MiB in 0.1 s gives 40.
    const double mb = data.size() / 1048576.0;
    return {static_cast<size_t>(packed.Size()), mb / tc, mb / td};
}

TResult Zlib(const TBytes& data, int level) {
    // compressBound gives the worst-case packed size, so one buffer fits any output of compress2.
    TBytes packed(compressBound(data.size())), back(data.size());
    uLongf plen = 0;
    const double tc = Time([&] {
        // compress2 overwrites plen with the actual packed length, so it is reset to the capacity
        // before each run.
        plen = packed.size();
        compress2(packed.data(), &plen, data.data(), data.size(), level);
    });
    const double td = Time([&] {
        uLongf blen = back.size();
        uncompress(back.data(), &blen, packed.data(), plen);
    });
    if (back != data) std::fprintf(stderr, "zlib round trip FAILED\n");
    const double mb = data.size() / 1048576.0;
    // plen holds the packed length from the last compression run.
    return {plen, mb / tc, mb / td};
}
}  // namespace

int main() {
    struct {
        const char* name;
        TBytes data;
    } const sets[] = {{"source text 4 MB", SourceText(4u << 20)}, {"binary 1 MB", Binary(1u << 20)}};
    std::printf("%-18s %-8s %10s %7s %14s %14s\n", "data", "codec", "packed", "ratio", "compress MB/s", "expand MB/s");
    for (const auto& s : sets) {
        const struct {
            const char* name;
            std::function<TResult()> run;
        } codecs[] = {
            {"KH", [&] { return Ours(s.data, TCompressor::kMethodKH); }},
            {"LZH", [&] { return Ours(s.data, TCompressor::kMethodLZH); }},
            {"zlib-1", [&] { return Zlib(s.data, 1); }},
            {"zlib-6", [&] { return Zlib(s.data, 6); }},
        };
        // The LZH and zlib-6 results are kept by name for the ratio line after the table.
        TResult lzh{}, zlib6{};
        for (const auto& c : codecs) {
            const TResult r = c.run();
            std::printf("%-18s %-8s %10zu %6.1f%% %14.1f %14.1f\n", s.name, c.name, r.packed,
                        100.0 * r.packed / s.data.size(), r.compressMBs, r.expandMBs);
            if (std::strcmp(c.name, "LZH") == 0) lzh = r;
            if (std::strcmp(c.name, "zlib-6") == 0) zlib6 = r;
        }
        // A speed ratio above 1 means LZH is faster than zlib-6; a size ratio above 1 means LZH
        // packs larger.
        std::printf("%-18s LZH / zlib-6: compress speed %.2f, expand speed %.2f, packed size %.2f\n", s.name,
                    lzh.compressMBs / zlib6.compressMBs, lzh.expandMBs / zlib6.expandMBs,
                    static_cast<double>(lzh.packed) / zlib6.packed);
    }
    return 0;
}
