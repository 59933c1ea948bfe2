// Add, locate, fetch, delete and pack of N items (random keys, 256-byte values) in
// the database, in SQLite (one table, one transaction) and in gdbm, in one run.
// Every fetched value is compared with what was stored, deleted keys must be gone
// and kept ones intact after the deletes and after the pack; when anything differs
// the run says what and exits with 1 instead of printing ratios. The database is
// measured with no cache, the default cache and a 64 MiB one, and its fetches twice
// after opening: the first pass meets an empty cache.
// Usage: [BENCH_CLOCK=cpu] dav_bench [N ...]   (default 10000 100000 1000000)
#include <gdbm.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dav/DAV.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace {

using Clock = std::chrono::steady_clock;

// BENCH_CLOCK=cpu times by the thread's processor time (a busy machine's waits for a
// core left out; time spent waiting for the disk too), otherwise by the wall clock.
const bool cpuClock = [] {
    // This is read once, during static initialization. Any value other than exactly "cpu", or no
    // variable at all, selects the wall clock.
    const char* c = std::getenv("BENCH_CLOCK");
    return c && std::string(c) == "cpu";
}();

// Returns seconds as a double, and only differences between two calls mean anything. In cpu mode,
// tv_sec 2 and tv_nsec 500000000 give 2.5.
double Now() {
    if (cpuClock) {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Every timing in the program comes through here, so the clock choice applies to all stores alike.
double Seconds(const std::function<void()>& f) {
    const double t0 = Now();
    f();
    return Now() - t0;
}

struct TWorkload {
    std::vector<std::string> keys;     // distinct, random order
    std::vector<std::string> probes;   // existing keys, random order
    std::vector<std::string> deletes;  // half of the keys
    std::string value;                 // each item holds this with its own key over the first bytes
};

// The fixed seed gives every run, and every N, the same keys in the same order. Duplicates are
// removed, so keys.size() can fall below n, and every count printed later uses the real sizes. Of
// 10001 keys, deletes takes 5000 and 5001 are kept.
TWorkload MakeWorkload(int n) {
    TWorkload w;
    std::mt19937_64 rng(12345);
    const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    w.keys.reserve(n);
    for (int i = 0; i < n; ++i) {
        std::string k = "k";
        for (int j = 0; j < 15; ++j)
            k += alphabet[rng() % 36];
        w.keys.push_back(k);  // 15 random characters: duplicates are practically impossible
    }
    // std::unique removes only adjacent duplicates, so the keys are sorted first and shuffled
    // again afterwards.
    std::sort(w.keys.begin(), w.keys.end());
    w.keys.erase(std::unique(w.keys.begin(), w.keys.end()), w.keys.end());
    std::shuffle(w.keys.begin(), w.keys.end(), rng);
    w.probes = w.keys;
    std::shuffle(w.probes.begin(), w.probes.end(), rng);
    // The kept keys are exactly probes[deletes.size()] onward, and CheckAfterDeletes depends on
    // that split.
    w.deletes.assign(w.probes.begin(), w.probes.begin() + w.probes.size() / 2);
    w.value.resize(256);
    for (auto& c : w.value)
        c = static_cast<char>(rng());
    return w;
}

// The value stored under key: the common bytes with the key over their head.
void ValueOf(const TWorkload& w, const std::string& key, char* out) {
    // out must hold value.size() bytes. A 16-byte key fills the first 16 bytes, and the other 240
    // come from the common value.
    std::memcpy(out, w.value.data(), w.value.size());
    std::memcpy(out, key.data(), std::min(key.size(), w.value.size()));
}

// Sizes are compared first, so n - head cannot wrap below zero in the second memcmp. A value of
// the wrong length, head or tail is rejected.
bool IsValueOf(const TWorkload& w, const std::string& key, const void* p, size_t n) {
    const size_t head = std::min(key.size(), w.value.size());
    const char* c = static_cast<const char*>(p);
    return n == w.value.size() && std::memcmp(c, key.data(), head) == 0 &&
           std::memcmp(c + head, w.value.data() + head, n - head) == 0;
}

// What differed from the work asked for; a run with any of it prints no ratio.
std::vector<std::string> problems;

// Only positive counts are recorded, so a clean store adds nothing to problems.
void Count(const char* who, const char* what, long long bad) {
    if (bad > 0) problems.push_back(std::string(who) + ": " + std::to_string(bad) + " " + what);
}

// After the deletes (and again after the pack): every kept key holds its value and
// no deleted key is found.
template <class Has, class Get>
void CheckAfterDeletes(const char* who, const TWorkload& w, Has has, Get get) {
    // found counts deleted keys still reported present, and missing counts kept keys whose get
    // fails or returns other bytes.
    long long found = 0, missing = 0;
    for (const auto& k : w.deletes)
        found += has(k);
    for (size_t i = w.deletes.size(); i < w.probes.size(); ++i)
        missing += !get(w.probes[i]);
    Count(who, "deleted keys found", found);
    Count(who, "kept keys missing or with other bytes", missing);
}

// One timed pass of fetch(key) over the probes, each fetch checked by fetch itself.
template <class Fetch>
double TimedFetches(const char* who, const TWorkload& w, Fetch fetch) {
    // The byte check inside fetch falls within the timed span.
    long long bad = 0;
    const double sec = Seconds([&] {
        for (const auto& k : w.probes)
            bad += !fetch(k);
    });
    Count(who, "fetches missing or with other bytes", bad);
    return sec;
}

struct TTimes {
    double add = 0, locate = 0, fetchCold = 0, fetch = 0, del = 0, pack = 0;
};

// Each call starts from a removed file and sets the store's temporary folder to the run's own
// folder. The order is add, locate, close and reopen, two fetch passes, delete, check, pack, check
// again, then a timed close. The file is removed at the end.
TTimes RunDav(const TWorkload& w, const std::string& dir, int cacheBytes, const char* who) {
    TTimes t;
    const std::string name = dir + "bench.DAV";
    RemoveFile(name);
    DavTempFolder = dir;
    auto s = std::make_unique<TDavStore>();
    s->SetCacheSize(cacheBytes);
    s->SetFileName(name);
    TMemoryStream m;
    // One 256-byte stream is reused: ValueOf rewrites its memory for each key before StoreItem.
    m.SetSize(static_cast<int64_t>(w.value.size()));
    t.add = Seconds([&] {
        for (const auto& k : w.keys) {
            ValueOf(w, k, static_cast<char*>(m.Memory()));
            s->StoreItem(m, k);
        }
    });
    long long absent = 0;
    t.locate = Seconds([&] {
        for (const auto& k : w.probes)
            absent += !s->LocateKey(k);
    });
    Count(who, "keys not located", absent);
    // Closed and opened again, so that the first fetches meet an empty cache.
    s->SetFileName("");
    s = std::make_unique<TDavStore>();
    s->SetCacheSize(cacheBytes);
    s->SetFileName(name);
    TMemoryStream out;
    // A probe that is not located counts as bad and is not fetched. Otherwise the fetched bytes in
    // out are compared with the value expected for that key.
    auto fetchAll = [&](const char* what) {
        long long bad = 0;
        const double sec = Seconds([&] {
            for (const auto& k : w.probes) {
                if (!s->LocateKey(k)) {
                    ++bad;
                    continue;
                }
                s->FetchCurrent(out);
                bad += !IsValueOf(w, k, out.Memory(), static_cast<size_t>(out.Size()));
            }
        });
        Count(who, what, bad);
        return sec;
    };
    // The first pass starts on the freshly opened store, and the second meets whatever that pass
    // left in the cache.
    t.fetchCold = fetchAll("first fetches missing or with other bytes");
    t.fetch = fetchAll("second fetches missing or with other bytes");
    t.del = Seconds([&] {
        for (const auto& k : w.deletes)
            if (s->LocateKey(k))
                s->RemoveCurrent();
            else
                ++absent;
    });
    // absent still holds the misses from the locate pass, so this count includes them as well.
    Count(who, "keys to delete not found", absent);
    // These two lambdas serve the checks both after the deletes and after the pack.
    auto has = [&](const std::string& k) { return s->LocateKey(k); };
    auto get = [&](const std::string& k) {
        if (!s->LocateKey(k)) return false;
        s->FetchCurrent(out);
        return IsValueOf(w, k, out.Memory(), static_cast<size_t>(out.Size()));
    };
    CheckAfterDeletes(who, w, has, get);
    t.pack = Seconds([&] { s->PackData(); });
    CheckAfterDeletes(who, w, has, get);
    // The close is timed and printed here but not returned in TTimes.
    const double close = Seconds([&] { s->SetFileName(""); });
    std::printf("    (%s close with index save and join: %.2f s, file %lld bytes)\n", who, close,
                static_cast<long long>(FileSizeByName(name)));
    RemoveFile(name);
    return t;
}

// SQLITE_DONE and SQLITE_ROW are normal results of sqlite3_step. Any other non-OK code prints the
// database's message and ends the whole program.
void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The BEGIN in the CREATE statement keeps every add, locate, fetch and delete inside one
// transaction. Pack time is the COMMIT plus the VACUUM.
TTimes RunSqlite(const TWorkload& w, const std::string& dir) {
    TTimes t;
    const std::string name = dir + "bench.sqlite";
    RemoveFile(name);
    sqlite3* db;
    Check(sqlite3_open(name.c_str(), &db), db);
    Check(sqlite3_exec(db, "CREATE TABLE items(key TEXT PRIMARY KEY, value BLOB); BEGIN", nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt *ins, *has, *get, *del;
    sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?, ?)", -1, &ins, nullptr);
    sqlite3_prepare_v2(db, "SELECT 1 FROM items WHERE key = ?", -1, &has, nullptr);
    sqlite3_prepare_v2(db, "SELECT value FROM items WHERE key = ?", -1, &get, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM items WHERE key = ?", -1, &del, nullptr);
    std::string v(w.value.size(), '\0');
    // This binds the key, plus the value when withValue is set, steps once and resets, returning
    // the step's code. SQLITE_STATIC leaves k and v uncopied, which holds because both stay
    // unchanged until the step in this same call.
    auto run = [&](sqlite3_stmt* st, const std::string& k, bool withValue) {
        sqlite3_bind_text(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        if (withValue) {
            ValueOf(w, k, v.data());
            sqlite3_bind_blob(st, 2, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        }
        const int rc = sqlite3_step(st);
        Check(rc, db);
        sqlite3_reset(st);
        return rc;
    };
    t.add = Seconds([&] {
        for (const auto& k : w.keys)
            run(ins, k, true);
    });
    long long absent = 0;
    t.locate = Seconds([&] {
        for (const auto& k : w.probes)
            absent += run(has, k, false) != SQLITE_ROW;
    });
    Count("sqlite", "keys not located", absent);
    // The blob is copied into a string before the reset, because the column pointer is valid only
    // until the statement is reset or stepped again.
    auto fetch = [&](const std::string& k) {
        sqlite3_bind_text(get, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        bool ok = false;
        if (sqlite3_step(get) == SQLITE_ROW) {
            std::string got(static_cast<const char*>(sqlite3_column_blob(get, 0)), sqlite3_column_bytes(get, 0));
            ok = IsValueOf(w, k, got.data(), got.size());
        }
        sqlite3_reset(get);
        return ok;
    };
    t.fetch = TimedFetches("sqlite", w, fetch);
    t.del = Seconds([&] {
        for (const auto& k : w.deletes)
            run(del, k, false);
    });
    auto exists = [&](const std::string& k) { return run(has, k, false) == SQLITE_ROW; };
    CheckAfterDeletes("sqlite", w, exists, fetch);
    t.pack = Seconds([&] { Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db); });
    // exists and fetch capture has and get by reference, so the statements prepared again after
    // the VACUUM are the ones the final check uses.
    for (auto* st : {ins, has, get, del})
        sqlite3_finalize(st);
    t.pack += Seconds([&] { Check(sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr), db); });
    sqlite3_prepare_v2(db, "SELECT 1 FROM items WHERE key = ?", -1, &has, nullptr);
    sqlite3_prepare_v2(db, "SELECT value FROM items WHERE key = ?", -1, &get, nullptr);
    CheckAfterDeletes("sqlite", w, exists, fetch);
    sqlite3_finalize(has);
    sqlite3_finalize(get);
    sqlite3_close(db);
    RemoveFile(name);
    return t;
}

// GDBM_NEWDB creates an empty file, and GDBM_INSERT refuses a key that is already stored, so any
// nonzero return counts as a refused add.
TTimes RunGdbm(const TWorkload& w, const std::string& dir) {
    TTimes t;
    const std::string name = dir + "bench.gdbm";
    RemoveFile(name);
    GDBM_FILE db = gdbm_open(name.c_str(), 0, GDBM_NEWDB, 0644, nullptr);
    if (!db) {
        std::fprintf(stderr, "gdbm: cannot create %s\n", name.c_str());
        std::exit(1);
    }
    // The datum points straight at the string's bytes without copying them, and the const_cast is
    // there only because the field is non-const.
    auto datum = [](const std::string& s) { return ::datum{const_cast<char*>(s.data()), static_cast<int>(s.size())}; };
    std::string v(w.value.size(), '\0');
    long long failed = 0;
    t.add = Seconds([&] {
        for (const auto& k : w.keys) {
            ValueOf(w, k, v.data());
            failed += gdbm_store(db, datum(k), datum(v), GDBM_INSERT) != 0;
        }
    });
    Count("gdbm", "adds refused", failed);
    long long absent = 0;
    t.locate = Seconds([&] {
        for (const auto& k : w.probes)
            absent += !gdbm_exists(db, datum(k));
    });
    Count("gdbm", "keys not located", absent);
    auto fetch = [&](const std::string& k) {
        ::datum got = gdbm_fetch(db, datum(k));
        const bool ok = got.dptr && IsValueOf(w, k, got.dptr, static_cast<size_t>(got.dsize));
        std::free(got.dptr);
        return ok;
    };
    t.fetch = TimedFetches("gdbm", w, fetch);
    t.del = Seconds([&] {
        for (const auto& k : w.deletes)
            gdbm_delete(db, datum(k));
    });
    auto exists = [&](const std::string& k) { return gdbm_exists(db, datum(k)) != 0; };
    CheckAfterDeletes("gdbm", w, exists, fetch);
    // Reorganizing the file is gdbm's counterpart of the pack.
    t.pack = Seconds([&] { gdbm_reorganize(db); });
    CheckAfterDeletes("gdbm", w, exists, fetch);
    gdbm_close(db);
    RemoveFile(name);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000, 1000000};
    // A folder of this run's own: another run beside it must not touch its files.
    const std::string dir = IncludeTrailingPathDelimiter(GetTempDir() + "davbench" + std::to_string(getpid()));
    ForceDirectories(dir);
    std::printf("clock: %s\n", cpuClock ? "the thread's processor time" : "wall");
    for (int n : sizes) {
        const TWorkload w = MakeWorkload(n);
        // The rates use the real key count rather than n, because duplicate keys may have been
        // dropped.
        const double items = static_cast<double>(w.keys.size());
        const double halves = static_cast<double>(w.deletes.size());
        // Pack is rated per live item, meaning the keys kept after the deletes.
        const double live = items - halves;
        std::printf("N = %d (256-byte values)\n", n);
        const TTimes none = RunDav(w, dir, 0, "dav, no cache");
        const TTimes d = RunDav(w, dir, 65536, "dav");
        const TTimes big = RunDav(w, dir, 64 << 20, "dav, 64 MiB cache");
        const TTimes q = RunSqlite(w, dir);
        const TTimes g = RunGdbm(w, dir);
        // problems collects entries from all five stores for this N. If any store reports one, the
        // run prints it, removes the folder and exits with 1 before any ratio appears.
        if (!problems.empty()) {
            for (const auto& p : problems)
                std::printf("DIFFERS: %s\n", p.c_str());
            std::printf("no ratios: the stores did not all do the work asked for\n");
            RemoveDir(dir);
            return 1;
        }
        // Each column is count divided by seconds, and the ratio is dav's rate over the other
        // store's. For 10000 adds, dav at 0.5 s makes 20000/s and sqlite at 0.25 s makes 40000/s,
        // so x0.50 is printed.
        auto row = [&](const char* op, double count, double td, double tq, double tg) {
            const double od = count / td, oq = count / tq, og = count / tg;
            std::printf("  %-10s dav %12.0f/s   sqlite %12.0f/s (x%.2f)   gdbm %12.0f/s (x%.2f)\n", op, od, oq, od / oq,
                        og, od / og);
        };
        row("add", items, d.add, q.add, g.add);
        row("locate", items, d.locate, q.locate, g.locate);
        row("fetch", items, d.fetch, q.fetch, g.fetch);
        // SQLite and gdbm have a single fetch pass each, so dav's cold pass is compared with that
        // one pass.
        row("fetch 1st", items, d.fetchCold, q.fetch, g.fetch);
        row("delete", halves, d.del, q.del, g.del);
        row("pack", live, d.pack, q.pack, g.pack);
        std::printf("  with CacheSize 64 MiB:\n");
        row("add", items, big.add, q.add, g.add);
        row("fetch", items, big.fetch, q.fetch, g.fetch);
        row("fetch 1st", items, big.fetchCold, q.fetch, g.fetch);
        std::printf("  with no cache (CacheSize 0):\n");
        row("fetch", items, none.fetch, q.fetch, g.fetch);
        row("fetch 1st", items, none.fetchCold, q.fetch, g.fetch);
        // Each figure is no-cache time over cached time, so a value above 1 means the cache made
        // the fetches faster.
        std::printf("  cache against none, fetch first/again: default %.2f / %.2f, 64 MiB %.2f / %.2f\n",
                    none.fetchCold / d.fetchCold, none.fetch / d.fetch, none.fetchCold / big.fetchCold,
                    none.fetch / big.fetch);
        std::printf("  (dav add of %.0f items: %.2f s; pack counted in live items per second)\n", items, d.add);
        std::fflush(stdout);
    }
    RemoveDir(dir);
    return 0;
}
