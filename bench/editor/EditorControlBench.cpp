// The editor control under Wine with the add-in script editor's compiled scheme: a
// 10 MB script loaded and fully highlighted, the time from a keystroke to its repaint
// in the middle of the script's longest row against a key in a short row (the peer
// measured in the same run), and at the end of a 100 000-line text, the time of a
// full-window paint, and the process's peak memory against the text size.
// Usage: editor_control_bench [megabytes=10]
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "EdControlBench.h"
#include "rtl/Files.h"
#include "rtl/Streams.h"

namespace {
using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Keys typed one after another at a position: the average and the worst time from
// the key's messages to the repaint.
struct TKeyTimes {
    double average = 0, worst = 0;
    int over16 = 0;  // keys that took 16 ms or more
};
TKeyTimes TypeAt(TCodeMemo* memo, int32_t position, int keys, void (*pump)()) {
    memo->SetSelStart(position);
    pump();
    double total = 0, worst = 0;
    int over = 0;
    for (int i = 0; i < keys; ++i) {
        char ch = "begin:=x;"[i % 9];
        auto t0 = Clock::now();
        SendMessageA(memo->Handle(), WM_KEYDOWN, WPARAM(VkKeyScanA(ch) & 0xFF), 1);
        SendMessageA(memo->Handle(), WM_CHAR, WPARAM(uint8_t(ch)), 1);
        GdiFlush();
        double t = Ms(t0);
        total += t;
        worst = std::max(worst, t);
        if (t >= 16.0) ++over;
        pump();
    }
    return {total / keys, worst, over};
}

size_t PeakBytes() {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return std::max(pmc.PeakWorkingSetSize, pmc.PeakPagefileUsage);
}

}  // namespace

int main(int argc, char** argv) {
    double mb = argc > 1 ? std::atof(argv[1]) : 10.0;
    // The script goes to a file first, so that the peak measured below is the editor's.
    size_t textBytes = 0;
    {
        TFileStream f("bench-script.txt", fmCreate);
        size_t want = size_t(mb * 1024 * 1024);
        while (textBytes < want) {
            std::string piece = MakeScript(std::min<size_t>(want - textBytes, 1 << 20), size_t(-1));
            f.Write(piece.data(), int64_t(piece.size()));
            textBytes += piece.size();
            if (textBytes >= want / 2 && textBytes - piece.size() < want / 2) {
                // Half way down: the longest row, 1500 characters of statements.
                std::string longest = "  ";
                while (longest.size() < 1500)
                    longest += "Total := Total + Items[i] * 2; ";
                longest.resize(1500);
                longest += "\r\n";
                f.Write(longest.data(), int64_t(longest.size()));
                textBytes += longest.size();
            }
        }
    }
    TForm* form = nullptr;
    TCodeMemo* memo = ScriptEditorInForm(form, "Editor benchmark", 800, 600);
    form->Show();
    Pump();

    // 0. The same keys in an empty script: what a key to repaint costs here with
    // no text to speak of, the floor for the figures below.
    const int keys = 200;
    memo->SetFocus();
    TKeyTimes empty = TypeAt(memo, 0, keys, Pump);
    std::printf("keystroke to repaint in an empty script: %.2f ms average, %.2f ms worst, %d of %d keys >= 16 ms\n",
                empty.average, empty.worst, empty.over16, keys);

    // 1. Load and highlight a big script.
    size_t base = PeakBytes();
    {
        auto t0 = Clock::now();
        memo->Lines().LoadFromFile("bench-script.txt");
        memo->HighlightAll();
        double load = Ms(t0);
        size_t peak = PeakBytes();
        std::printf("load + highlight %.1f MB (%d rows): %.0f ms (aim < 2000)\n", double(textBytes) / 1048576.0,
                    memo->Store().RowCount(), load);
        double extra = double(peak > base ? peak - base : 0);
        std::printf("peak memory: %.1f MB above the window's = %.2f x the text (aim < 4 x text + 20 MB)\n",
                    extra / 1048576.0, extra / double(textBytes));
        std::printf("peak memory against the aim: %.1f MB of %.1f MB allowed\n", extra / 1048576.0,
                    (4.0 * double(textBytes) + 20.0 * 1048576.0) / 1048576.0);
    }

    // 2. Typing in the middle of the longest row, against typing in a short row.
    {
        memo->SetFocus();
        int longest = memo->Store().LongestLength();
        int32_t start = 0, shortStart = 0;
        for (TMemoRow* r = memo->Store().FirstRow(); r; start += r->Length, r = r->Next) {
            if (r->Length == longest) break;
            if (shortStart == 0 && start > 1000000 && r->Length < 60) shortStart = start;
        }
        TKeyTimes elsewhere = TypeAt(memo, shortStart + 10, keys, Pump);
        TKeyTimes inLongest = TypeAt(memo, start + longest / 2, keys, Pump);
        std::printf(
            "keystroke to repaint in a %.1f MB script (%d rows), compiled script scheme: in the middle of the "
            "longest row (%d characters) %.2f ms average, %.2f ms worst; in a short row %.2f ms average, "
            "%.2f ms worst; longest / short %.2f average, %.2f worst (aim: every key < 16 ms); keys >= 16 ms: "
            "%d of %d in the longest row, %d of %d in a short row\n",
            double(memo->Store().TextLength()) / 1048576.0, memo->Store().RowCount(), longest, inLongest.average,
            inLongest.worst, elsewhere.average, elsewhere.worst, inLongest.average / elsewhere.average,
            inLongest.worst / elsewhere.worst, inLongest.over16, keys, elsewhere.over16, keys);
    }

    // 3. Keystroke to repaint at the end of a 100 000-line text.
    std::string lines = MakeScript(size_t(1) << 30, 100000);
    memo->SetText(lines);
    memo->HighlightAll();
    int32_t end = memo->Store().TextLength();
    memo->SetFocus();
    memo->SetSelStart(end);
    Pump();
    // Characters typed into the last row, and line ends that open a new row (and
    // scroll the window by one row now and then).
    double worst[2] = {}, total[2] = {};
    int count[2] = {};
    for (int i = 0; i < keys; ++i) {
        int kind = i % 20 == 19 ? 1 : 0;
        auto t0 = Clock::now();
        SendMessageA(memo->Handle(), SEM_REPLACESEL, 0, LPARAM(kind ? "\r" : "k"));
        GdiFlush();
        double t = Ms(t0);
        total[kind] += t;
        worst[kind] = std::max(worst[kind], t);
        ++count[kind];
        Pump();
    }
    std::printf(
        "keystroke to repaint at the end of %d lines: a character %.2f ms average, %.2f ms worst; "
        "a line end %.2f ms average, %.2f ms worst (aim < 16)\n",
        memo->Store().RowCount(), total[0] / count[0], worst[0], total[1] / count[1], worst[1]);

    // 4. Full-window paint.
    SendMessageA(memo->Handle(), SEM_TOPROW, 1, 50000);
    const int paints = 30;
    auto t0 = Clock::now();
    for (int i = 0; i < paints; ++i) {
        InvalidateRect(memo->Handle(), nullptr, TRUE);
        UpdateWindow(memo->Handle());
        GdiFlush();
    }
    std::printf("full-window paint (%d x %d rows x columns): %.2f ms\n", memo->VisibleRows(), memo->VisibleColumns(),
                Ms(t0) / paints);
    delete form;
    DeleteFileA("bench-script.txt");
    return 0;
}
