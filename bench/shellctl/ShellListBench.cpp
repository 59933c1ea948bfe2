// The shell folder list over folders of 1 000, 10 000 and 50 000 files under
// Wine: first page (the folder set and the window painted), full fill (every
// row's name asked for, as scrolling to the end does), sorting by each
// column, and the refresh after the folder was emptied outside (every row
// removed) against the one after it came back (every row added).
// Usage: shellctl_bench [work folder] [N ...]
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "forms/Application.h"
#include "forms/Forms.h"
#include "shellctl/QShellList.h"

namespace {
using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void MakeFolder(const std::string& dir, int n) {
    if (GetFileAttributesA((dir + "\\done").c_str()) != INVALID_FILE_ATTRIBUTES) return;
    CreateDirectoryA(dir.c_str(), nullptr);
    const char* ext[] = {"txt", "dat", "htm", "zip"};
    for (int i = 0; i < n; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "\\f%06d.%s", (i * 7919) % n, ext[i % 4]);
        HANDLE h = CreateFileA((dir + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD w;
        WriteFile(h, name, DWORD(i % 50), &w, nullptr);
        CloseHandle(h);
    }
    CloseHandle(CreateFileA((dir + "\\done").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
}

void ClickColumn(TQShellList* list, int column) {
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = list->Handle();
    nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID(list->Handle()));
    nm.hdr.code = LVN_COLUMNCLICK;
    nm.iItem = -1;
    nm.iSubItem = column;
    SendMessageA(GetParent(list->Handle()), WM_NOTIFY, nm.hdr.idFrom, LPARAM(&nm));
}
}  // namespace

int main(int argc, char** argv) {
    std::string work = argc > 1 ? argv[1] : ".";
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 10000, 50000};
    TForm form(nullptr);
    form.SetBounds(0, 0, 640, 480);
    auto* list = new TQShellList(&form);
    list->SetParent(&form);
    list->SetAlign(alClient);
    list->SetViewStyle(vsReport);
    list->SetOptions(list->Options() & ~qsloDynamicRefresh);
    form.Show();
    std::printf("%8s %12s %12s %10s %10s %10s %10s %10s %10s %8s\n", "files", "first page", "full fill", "sort name",
                "size", "type", "modified", "remove all", "add all", "ratio");
    for (int n : sizes) {
        const std::string dir = work + "\\files" + std::to_string(n);
        MakeFolder(dir, n);
        list->Folder()->SetPath(work);
        Application->ProcessMessages();
        auto t = Clock::now();
        list->Folder()->SetPath(dir);
        UpdateWindow(list->Handle());
        const double first = Since(t);
        t = Clock::now();
        char buf[260];
        const int count = int(SendMessageA(list->Handle(), LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            LVITEMA it{};
            it.pszText = buf;
            it.cchTextMax = sizeof buf;
            SendMessageA(list->Handle(), LVM_GETITEMTEXTA, WPARAM(i), LPARAM(&it));
        }
        const double fill = Since(t);
        double sorts[4];
        for (int c = 0; c < 4; ++c) {
            t = Clock::now();
            ClickColumn(list, c);
            UpdateWindow(list->Handle());
            sorts[c] = Since(t);
        }
        // Emptied outside: the folder's items move away at once (a rename), and
        // come back the same way.
        const std::string away = dir + ".away";
        MoveFileA(dir.c_str(), away.c_str());
        CreateDirectoryA(dir.c_str(), nullptr);
        t = Clock::now();
        list->Refresh();
        UpdateWindow(list->Handle());
        const double removeAll = Since(t);
        const int left = list->ItemCount();
        RemoveDirectoryA(dir.c_str());
        MoveFileA(away.c_str(), dir.c_str());
        t = Clock::now();
        list->Refresh();
        UpdateWindow(list->Handle());
        const double addAll = Since(t);
        std::printf("%8d %10.0fms %10.0fms %8.0fms %8.0fms %8.0fms %8.0fms %8.0fms %8.0fms %8.2f%s\n", count, first,
                    fill, sorts[0], sorts[1], sorts[2], sorts[3], removeAll, addAll, removeAll / addAll,
                    left == 0 && list->ItemCount() == count ? "" : "  (rows wrong)");
    }
    return 0;
}
