// The editor control under Wine: a 10 MB script loaded and fully highlighted, the
// time from a keystroke to its repaint at the end of a 100 000-line text, the time of
// a full-window paint, and the process's peak memory against the text size.
// Usage: editor_control_bench [megabytes=10]
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "EdTestParser.h"
#include "editor/SyntaxEdControl.h"
#include "forms/Forms.h"
#include "rtl/Files.h"
#include "rtl/Streams.h"

namespace {
using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Script-like lines: words, numbers, punctuation and a comment now and then.
std::string MakeScript(size_t bytes, size_t maxLines) {
    std::mt19937 rng(7);
    static const char* words[] = {"procedure", "begin",  "end",   "if", "then", "value",   "count",
                                  "x",         "result", "while", "do", "var",  "integer", "string",
                                  ":=",        ";",      "(",     ")",  "+",    "-"};
    std::uniform_int_distribution<int> w(0, 19), n(0, 99999), len(3, 12), pick(0, 9);
    std::string s;
    s.reserve(std::min(bytes, maxLines * 100) + 256);
    size_t lines = 0;
    while (s.size() < bytes && lines < maxLines) {
        int k = len(rng);
        s += "  ";
        for (int i = 0; i < k; ++i) {
            int p = pick(rng);
            if (p == 0)
                s += std::to_string(n(rng));
            else
                s += words[w(rng)];
            s += ' ';
        }
        if (pick(rng) == 0) s += "{ a comment }";
        s += "\r\n";
        ++lines;
    }
    return s;
}

size_t PeakBytes() {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return std::max(pmc.PeakWorkingSetSize, pmc.PeakPagefileUsage);
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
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
        }
    }
    auto* form = new TForm(nullptr);
    form->SetCaption("Editor benchmark");
    form->SetClientSize(800, 600);
    auto* memo = new TCodeMemo(form);
    memo->SetParent(form);
    memo->SetAlign(alClient);
    TTestParser parser(form);
    memo->SetParser(1, &parser);
    form->Show();
    Pump();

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

    // 2. Keystroke to repaint at the end of a 100 000-line text.
    std::string lines = MakeScript(size_t(1) << 30, 100000);
    memo->SetText(lines);
    memo->HighlightAll();
    int32_t end = memo->Store().TextLength();
    memo->SetFocus();
    memo->SetSelStart(end);
    Pump();
    // Characters typed into the last row, and line ends that open a new row (and
    // scroll the window by one row now and then).
    const int keys = 200;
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

    // 3. Full-window paint.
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
