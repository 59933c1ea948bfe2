// How long the window stops answering while a large folder shown in the shell
// list, sorted by Size, is emptied and refilled by another (native) process:
// the longest single message dispatch during each change, against the longest
// one while the same window sits idle in the same run.
// Usage: shellctl_block_bench [work folder] [files]
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "forms/Forms.h"
#include "shellctl/QShellList.h"
#include "util/UnixPath.h"
#include "util/UnixProcess.h"

namespace {
using Clock = std::chrono::steady_clock;

struct TDispatchStats {
    double longest = 0;
    int count = 0;
    // The longest call that only looks for a message: how long the system
    // (under Wine its server) kept the thread waiting outside any dispatch.
    double longestPeek = 0;
    UINT longestMsg = 0;  // the message whose dispatch took longest
};

// Runs the message loop, timing every dispatch, until done() holds and then
// for quietMs more (the change's last notices are handled too).
TDispatchStats Loop(const std::function<bool()>& done, unsigned quietMs, unsigned limitMs = 120000) {
    TDispatchStats stats;
    auto start = Clock::now();
    Clock::time_point doneAt{};
    bool isDone = false;
    for (;;) {
        auto now = Clock::now();
        if (std::chrono::duration<double, std::milli>(now - start).count() > limitMs) break;
        if (!isDone && done()) {
            isDone = true;
            doneAt = now;
        }
        if (isDone && std::chrono::duration<double, std::milli>(now - doneAt).count() > quietMs) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        for (;;) {
            auto peek = Clock::now();
            BOOL got = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
            stats.longestPeek =
                std::max(stats.longestPeek, std::chrono::duration<double, std::milli>(Clock::now() - peek).count());
            if (!got) break;
            auto t = Clock::now();
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
            if (ms > stats.longest) {
                stats.longest = ms;
                stats.longestMsg = msg.message;
            }
            ++stats.count;
        }
    }
    return stats;
}

// A /bin/sh script in a native process; its end is noted in a file, as this
// platform does not signal the end of a native process.
void StartOutside(const std::string& script, const std::string& mark) {
    DeleteFileA(mark.c_str());
    std::string line = "/bin/sh -c \"(" + script + "); touch '" + UnixPath(mark) + "'\"";
    if (!StartUnixProcess(line)) {
        std::printf("cannot start: %s\n", line.c_str());
        std::exit(1);
    }
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
}  // namespace

int main(int argc, char** argv) {
    std::string work = argc > 1 ? argv[1] : ".";
    int n = argc > 2 ? std::atoi(argv[2]) : 50000;
    char full[MAX_PATH];
    GetFullPathNameA(work.c_str(), MAX_PATH, full, nullptr);
    work = full;
    const std::string dir = work + "\\block" + std::to_string(n), away = dir + ".away", mark = work + "\\block.done";
    const std::string udir = "'" + UnixPath(dir) + "'", uaway = "'" + UnixPath(away) + "'";
    StartOutside("rm -rf " + udir + " " + uaway + " && mkdir " + udir + " " + uaway + " && cd " + udir +
                     " && seq -w 1 " + std::to_string(n) +
                     " | awk -v e=.txt -v w=%*s '{f=$1 e; printf w, $1 % 50, e > f; close(f)}'",
                 mark);
    Loop([&] { return Exists(mark); }, 0, 600000);

    TForm form(nullptr);
    form.SetBounds(0, 0, 640, 480);
    auto* list = new TQShellList(&form);
    list->SetParent(&form);
    list->SetAlign(alClient);
    list->SetViewStyle(vsReport);
    form.Show();
    list->Folder()->SetPath(dir);
    list->SetSortState(2);  // by Size
    SetForegroundWindow(form.Handle());
    list->SetFocus();
    // A 10 ms timer of the thread: the cheapest dispatch there is, and the
    // probe that finds the window busy.
    SetTimer(nullptr, 0, 10, nullptr);
    Loop([] { return true; }, 500);

    auto count = [&] { return list->ItemCount(); };
    auto move = [&](const std::string& from, const std::string& to, const std::string& which) {
        StartOutside("cd " + from + " && find . -maxdepth 1 -name '" + which + "' -exec mv -t " + to + " {} +", mark);
    };
    struct Row {
        const char* what;
        TDispatchStats stats;
    } rows[4];
    rows[0] = {"idle", Loop([] { return true; }, 3000)};
    move(udir, uaway, "*.txt");
    rows[1] = {"all removed", Loop([&] { return Exists(mark) && count() == 0; }, 3000)};
    move(uaway, udir, "*.txt");
    rows[2] = {"all added", Loop([&] { return Exists(mark) && count() == n; }, 3000)};
    move(udir, uaway, "*[0-9]0.txt");  // one in ten
    rows[3] = {"tenth removed", Loop([&] { return Exists(mark) && count() == n - n / 10; }, 3000)};
    std::printf("%d files sorted by Size, a native process moving them; longest dispatch (ms)\n", n);
    std::printf("%-14s %10s %10s %8s %12s %8s\n", "change", "longest", "messages", "ratio", "longest peek", "message");
    for (const Row& r : rows)
        std::printf("%-14s %10.3f %10d %8.0f %12.3f %8x\n", r.what, r.stats.longest, r.stats.count,
                    r.stats.longest / std::max(rows[0].stats.longest, 0.001), r.stats.longestPeek, r.stats.longestMsg);
    std::printf("rows at the end: %d of %d\n", count(), n - n / 10);
    StartOutside("rm -rf " + udir + " " + uaway, mark);
    Loop([&] { return Exists(mark); }, 0, 600000);
    DeleteFileA(mark.c_str());
    return 0;
}
