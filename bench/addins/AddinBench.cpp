// Opening, showing and saving the add-in menu at several sizes under Wine: the
// menu is written into DATA\ADDINS.DAV beside this program (100 top-level items,
// the rest spread below them), then Plugora.dll runs as the host runs it while a
// timer on this thread times the steps.
// Usage: addins_bench [Plugora.dll] [N ...]   (default 1000 10000); an N written
// "N/flat" puts all items below one menu-bar item. Each row is also given as a
// ratio to the 100-item menu of its shape, measured first in the same run.
// Aim at 65 000 items: open+show under 2 s, one change under 100 ms.
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "addins/AddinRecords.h"
#include "dav/DAV.h"
#include "rtl/Files.h"
#include "rtl/Streams.h"
#include "rtl/Strings.h"
#include "testhost/CallPlugoraRun.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Folder() {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    return ExtractFilePath(std::string(buf, n));
}

// spread: 100 items on the menu bar, the rest spread below them; flat: one item
// on the menu bar with all the others below it.
void MakeMenu(const std::string& file, int n, bool flat) {
    std::remove(file.c_str());
    TDavStore store;
    store.SetFileName(file);
    for (int id = 2; id < n + 2; ++id) {
        const int parent = flat ? (id == 2 ? 0 : 2) : id < 102 ? 0 : 2 + (id % 100);
        const std::string bytes =
            EncodeAddinRecord(parent, "Item " + std::to_string(id), "script " + std::to_string(id));
        TMemoryStream s;
        s.Write(bytes.data(), int64_t(bytes.size()));
        store.StoreItem(s, FormatAddinKey(id));
    }
    store.SetFileName("");
}

struct TRun {
    Clock::time_point start, shown, changed;
    int step = 0;
} gRun;

struct TFind {
    const char* cls;
    HWND found;
};

BOOL CALLBACK FindVisible(HWND w, LPARAM lp) {
    auto* d = reinterpret_cast<TFind*>(lp);
    char c[64] = {};
    GetClassNameA(w, c, sizeof c);
    if (IsWindowVisible(w) && std::string(c) == d->cls) {
        d->found = w;
        return FALSE;
    }
    return TRUE;
}

HWND FindOwn(const char* cls) {
    TFind d{cls, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), FindVisible, reinterpret_cast<LPARAM>(&d));
    return d.found;
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    HWND designer = FindOwn("TAddinForm");
    if (!designer) return;
    if (gRun.step == 0) {
        gRun.shown = Clock::now();
        // One change: a new item stored (append, index, pack).
        HWND tree = FindWindowExA(designer, nullptr, "TTreeView", nullptr);
        SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        SendMessageA(FindWindowExA(designer, nullptr, "TButton", "Add &child menu item"), BM_CLICK, 0, 0);
        gRun.changed = Clock::now();
        gRun.step = 1;
        SendMessageA(FindWindowExA(designer, nullptr, "TButton", "Sa&ve changes and exit"), BM_CLICK, 0, 0);
    }
}

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string dll = Folder() + "Plugora.dll";
    std::vector<std::pair<int, bool>> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::atoi(argv[i]) > 0)
            sizes.push_back({std::atoi(argv[i]), std::string(argv[i]).find("/flat") != std::string::npos});
        else
            dll = argv[i];
    }
    if (sizes.empty()) sizes = {{1000, false}, {10000, false}};
    HMODULE lib = LoadLibraryA(dll.c_str());
    void* run = lib ? reinterpret_cast<void*>(GetProcAddress(lib, "PlugoraRun")) : nullptr;
    if (!run) {
        std::printf("cannot load %s\n", dll.c_str());
        return 1;
    }
    ForceDirectories(Folder() + "DATA");
    const std::string file = Folder() + "DATA\\ADDINS.DAV";
    HWND host = CreateWindowA("STATIC", "host", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // The peer of each row: the 100-item menu of the same shape, measured in the
    // same run (first, when the list does not start with it).
    if (sizes.front().first != 100) sizes.insert(sizes.begin(), {100, sizes.front().second});
    double peerOpen[2] = {0, 0}, peerChange[2] = {0, 0};
    std::printf("%7s %12s %12s %12s %12s %18s\n", "items", "open+show", "one change", "close+save", "us/item",
                "x 100-item peer");
    for (auto [n, flat] : sizes) {
        MakeMenu(file, n, flat);
        gRun = TRun{};
        UINT_PTR timer = SetTimer(nullptr, 0, 1, Tick);
        gRun.start = Clock::now();
        unsigned broken = CallPlugoraRun(run, host);
        const auto end = Clock::now();
        KillTimer(nullptr, timer);
        const double open = Ms(gRun.start, gRun.shown), change = Ms(gRun.shown, gRun.changed);
        if (n == 100) {
            peerOpen[flat] = open;
            peerChange[flat] = change;
        }
        std::printf("%6d%s %10.0fms %10.0fms %10.0fms %12.1f   open %5.1f change %5.1f%s\n", n, flat ? "f" : " ", open,
                    change, Ms(gRun.changed, end), Ms(gRun.start, end) * 1000.0 / n,
                    peerOpen[flat] > 0 ? open / peerOpen[flat] : 0.0,
                    peerChange[flat] > 0 ? change / peerChange[flat] : 0.0, broken ? "  (registers broken)" : "");
    }
    DestroyWindow(host);
    FreeLibrary(lib);
    return 0;
}
