// Add, locate, fetch, delete and pack of N items (random keys, 256-byte values) in
// the database, in SQLite (one table, one transaction) and in gdbm, in one run.
// Usage: dav_bench [N ...]   (default 10000 100000 1000000)
#include <gdbm.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dav/DAV.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct TWorkload {
    std::vector<std::string> keys;     // distinct, random order
    std::vector<std::string> probes;   // existing keys, random order
    std::vector<std::string> deletes;  // half of the keys
    std::string value;
};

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
    std::sort(w.keys.begin(), w.keys.end());
    w.keys.erase(std::unique(w.keys.begin(), w.keys.end()), w.keys.end());
    std::shuffle(w.keys.begin(), w.keys.end(), rng);
    w.probes = w.keys;
    std::shuffle(w.probes.begin(), w.probes.end(), rng);
    w.deletes.assign(w.probes.begin(), w.probes.begin() + w.probes.size() / 2);
    w.value.resize(256);
    for (auto& c : w.value)
        c = static_cast<char>(rng());
    return w;
}

struct TTimes {
    double add = 0, locate = 0, fetch = 0, del = 0, pack = 0;
};

TTimes RunDav(const TWorkload& w, const std::string& dir, int cacheBytes) {
    TTimes t;
    const std::string name = dir + "bench.DAV";
    RemoveFile(name);
    DavTempFolder = dir;
    TDavStore s;
    s.SetCacheSize(cacheBytes);
    s.SetFileName(name);
    TMemoryStream m;
    m.WriteBuffer(w.value.data(), static_cast<int64_t>(w.value.size()));
    t.add = Seconds([&] {
        for (const auto& k : w.keys)
            s.StoreItem(m, k);
    });
    t.locate = Seconds([&] {
        for (const auto& k : w.probes)
            if (!s.LocateKey(k)) std::abort();
    });
    TMemoryStream out;
    t.fetch = Seconds([&] {
        for (const auto& k : w.probes) {
            if (!s.LocateKey(k)) std::abort();
            s.FetchCurrent(out);
        }
    });
    t.del = Seconds([&] {
        for (const auto& k : w.deletes) {
            if (!s.LocateKey(k)) std::abort();
            s.RemoveCurrent();
        }
    });
    t.pack = Seconds([&] { s.PackData(); });
    const double close = Seconds([&] { s.SetFileName(""); });
    std::printf("    (database close with index save and join: %.2f s, file %lld bytes)\n", close,
                static_cast<long long>(FileSizeByName(name)));
    RemoveFile(name);
    return t;
}

void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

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
    auto run = [&](sqlite3_stmt* st, const std::string& k, bool withValue) {
        sqlite3_bind_text(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        if (withValue) sqlite3_bind_blob(st, 2, w.value.data(), static_cast<int>(w.value.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(st);
        Check(rc, db);
        sqlite3_reset(st);
        return rc;
    };
    t.add = Seconds([&] {
        for (const auto& k : w.keys)
            run(ins, k, true);
    });
    t.locate = Seconds([&] {
        for (const auto& k : w.probes)
            if (run(has, k, false) != SQLITE_ROW) std::abort();
    });
    t.fetch = Seconds([&] {
        for (const auto& k : w.probes) {
            sqlite3_bind_text(get, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
            if (sqlite3_step(get) != SQLITE_ROW) std::abort();
            std::string v(static_cast<const char*>(sqlite3_column_blob(get, 0)), sqlite3_column_bytes(get, 0));
            sqlite3_reset(get);
        }
    });
    t.del = Seconds([&] {
        for (const auto& k : w.deletes)
            run(del, k, false);
    });
    for (auto* st : {ins, has, get, del})
        sqlite3_finalize(st);
    t.pack = Seconds([&] { Check(sqlite3_exec(db, "COMMIT; VACUUM", nullptr, nullptr, nullptr), db); });
    sqlite3_close(db);
    RemoveFile(name);
    return t;
}

TTimes RunGdbm(const TWorkload& w, const std::string& dir) {
    TTimes t;
    const std::string name = dir + "bench.gdbm";
    RemoveFile(name);
    GDBM_FILE db = gdbm_open(name.c_str(), 0, GDBM_NEWDB, 0644, nullptr);
    if (!db) std::abort();
    auto datum = [](const std::string& s) { return ::datum{const_cast<char*>(s.data()), static_cast<int>(s.size())}; };
    t.add = Seconds([&] {
        for (const auto& k : w.keys)
            if (gdbm_store(db, datum(k), datum(w.value), GDBM_INSERT) != 0) std::abort();
    });
    t.locate = Seconds([&] {
        for (const auto& k : w.probes)
            if (!gdbm_exists(db, datum(k))) std::abort();
    });
    t.fetch = Seconds([&] {
        for (const auto& k : w.probes) {
            ::datum v = gdbm_fetch(db, datum(k));
            if (!v.dptr) std::abort();
            std::free(v.dptr);
        }
    });
    t.del = Seconds([&] {
        for (const auto& k : w.deletes)
            gdbm_delete(db, datum(k));
    });
    t.pack = Seconds([&] { gdbm_reorganize(db); });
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
    const std::string dir = IncludeTrailingPathDelimiter(GetTempDir() + "davbench");
    ForceDirectories(dir);
    for (int n : sizes) {
        const TWorkload w = MakeWorkload(n);
        const double items = static_cast<double>(w.keys.size());
        const double halves = static_cast<double>(w.deletes.size());
        const double live = items - halves;
        std::printf("N = %d (256-byte values)\n", n);
        const TTimes d = RunDav(w, dir, 65536);
        const TTimes big = RunDav(w, dir, 64 << 20);
        const TTimes q = RunSqlite(w, dir);
        const TTimes g = RunGdbm(w, dir);
        auto row = [&](const char* op, double count, double td, double tq, double tg) {
            const double od = count / td, oq = count / tq, og = count / tg;
            std::printf("  %-7s dav %12.0f/s   sqlite %12.0f/s (x%.2f)   gdbm %12.0f/s (x%.2f)\n", op, od, oq, od / oq,
                        og, od / og);
        };
        row("add", items, d.add, q.add, g.add);
        row("locate", items, d.locate, q.locate, g.locate);
        row("fetch", items, d.fetch, q.fetch, g.fetch);
        row("delete", halves, d.del, q.del, g.del);
        row("pack", live, d.pack, q.pack, g.pack);
        std::printf("  with CacheSize 64 MiB:\n");
        row("add", items, big.add, q.add, g.add);
        row("fetch", items, big.fetch, q.fetch, g.fetch);
        std::printf("  (dav add of %.0f items: %.2f s; pack counted in live items per second)\n", items, d.add);
        std::fflush(stdout);
    }
    RemoveDir(dir);
    return 0;
}
