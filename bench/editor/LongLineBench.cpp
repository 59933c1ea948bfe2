// Keys in a line of 100 000 characters in the editor control under Wine (the script
// editor's scheme), against the same keys in an empty script (the peer, measured in
// the same rounds): a letter, Enter in the middle of the line and Backspace that joins
// it again, each from its messages to the end of its repaint. Rounds alternate the
// two; the medians and ranges of the averages and of the ratios are printed at the end.
// Usage: editor_longline_bench [rounds=5] [keys=20] [line length=100000]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EdControlBench.h"

namespace {
using Clock = std::chrono::steady_clock;

// One key as the window gets it (key down, then its character), to the end of the repaint.
double Key(TCodeMemo* memo, WORD vk, char ch) {
    auto t0 = Clock::now();
    SendMessageA(memo->Handle(), WM_KEYDOWN, vk, 1);
    SendMessageA(memo->Handle(), WM_CHAR, WPARAM(uint8_t(ch)), 1);
    UpdateWindow(memo->Handle());
    GdiFlush();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    Pump();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int keys = argc > 2 ? std::atoi(argv[2]) : 20;
    const size_t length = argc > 3 ? size_t(std::atol(argv[3])) : 100000;
    std::string line;
    while (line.size() < length)
        line += "Total := Total + Items[i] * 2; { note } s := 'text'; ";
    line.resize(length);
    const std::string text = "begin\r\n" + line + "\r\nend;\r\n";

    TForm* form = nullptr;
    TCodeMemo* memo = ScriptEditorInForm(form, "Long line benchmark", 800, 600);
    form->Show();
    memo->SetFocus();
    Pump();

    const char* names[3] = {"letter", "Enter", "Backspace"};
    TRounds avg[2][3], ratio[3];
    double worst[2][3] = {};
    for (int round = 0; round < rounds; ++round) {
        for (int kind = 0; kind < 2; ++kind) {
            const int k = (round % 2) ? 1 - kind : kind;  // alternate which goes first
            memo->SetText(k ? text : std::string());
            memo->HighlightAll();
            const int32_t at = k ? 7 + int32_t(length / 2) : 0;
            memo->SetSelStart(at);
            Pump();
            double sum[3] = {};
            for (int i = 0; i < keys; ++i) {
                double t[3];
                t[0] = Key(memo, 'X', 'x');
                t[1] = Key(memo, VK_RETURN, '\r');
                t[2] = Key(memo, VK_BACK, '\b');
                for (int j = 0; j < 3; ++j) {
                    sum[j] += t[j];
                    worst[k][j] = std::max(worst[k][j], t[j]);
                }
            }
            if (memo->Store().TextLength() != (k ? int32_t(text.size() - 3 + keys) : keys)) {
                std::printf("unexpected text length %d\n", memo->Store().TextLength());
                return 1;
            }
            for (int j = 0; j < 3; ++j)
                avg[k][j].v.push_back(sum[j] / keys);
        }
        for (int j = 0; j < 3; ++j)
            ratio[j].v.push_back(avg[1][j].v.back() / avg[0][j].v.back());
        std::printf(
            "round %d: in the long line %.2f / %.2f / %.2f ms, empty script %.2f / %.2f / %.2f ms "
            "(letter / Enter / Backspace)\n",
            round + 1, avg[1][0].v.back(), avg[1][1].v.back(), avg[1][2].v.back(), avg[0][0].v.back(),
            avg[0][1].v.back(), avg[0][2].v.back());
        std::fflush(stdout);
    }
    std::printf("%d rounds of %d keys each, a line of %zu characters\n", rounds, keys, length);
    for (int j = 0; j < 3; ++j)
        std::printf(
            "%s: in the long line median %.2f ms (%.2f-%.2f, worst key %.1f) (aim < 8); empty script %.2f ms "
            "(%.2f-%.2f, worst key %.1f); ratio median %.2f (%.2f-%.2f)\n",
            names[j], avg[1][j].Median(), avg[1][j].Min(), avg[1][j].Max(), worst[1][j], avg[0][j].Median(),
            avg[0][j].Min(), avg[0][j].Max(), worst[0][j], ratio[j].Median(), ratio[j].Min(), ratio[j].Max());
    delete form;
    return 0;
}
