// Replace All in the editor control under Wine (the script editor's scheme), against the same change made as one
// edit (the peer, measured in the same rounds): a script where every "b" becomes "bb"
// (about one match in 22 characters), replaced by the control's Replace All, then undone
// and redone (EM_UNDO and SEM_REDO, what Ctrl+Z and Ctrl+Shift+Z send); and the whole
// text selected and replaced by the finished text, undone and redone. Rounds alternate
// the two; medians and ranges of the ratios are printed at the end.
// Usage: editor_replace_bench [megabytes=10] [rounds=3] [line length=one statement]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EdControlBench.h"
#include "editor/SyntaxEdSearch.h"

namespace {
using Clock = std::chrono::steady_clock;

// Milliseconds of action, the window's repaint included.
template <class F>
double Time(TCodeMemo* memo, F action) {
    auto t0 = Clock::now();
    action();
    UpdateWindow(memo->Handle());
    GdiFlush();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    Pump();
    return ms;
}

// Statements, each line of them ending after at least lineBytes characters.
std::string StatementLines(size_t bytes, size_t lineBytes) {
    static const char* lines[] = {
        "begin Counter := Counter + b * 3 div b; end;",
        "  if Name <> 'a bb string' then Exit; // a line comment",
        "  { a brace comment } while i < 100 do inc(i);",
        "  for i := 0 to High(Items) do Items[i] := Items[i] * b;",
    };
    std::string s;
    s.reserve(bytes + 128);
    for (unsigned i = 0, line = 0; s.size() < bytes; ++i) {
        s += lines[(i * 7 + i / 3) % 4];
        if (s.size() - line >= lineBytes) {
            s += "\r\n";
            line = s.size();
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const double mb = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const size_t lineBytes = argc > 3 ? size_t(std::atol(argv[3])) : 1;
    const std::string text = StatementLines(size_t(mb * 1048576), lineBytes);
    std::string replaced;
    replaced.reserve(text.size() * 2);
    size_t matches = 0;
    for (char c : text) {
        replaced += c;
        if (c == 'b') replaced += 'b', ++matches;
    }

    TForm* form = nullptr;
    TCodeMemo* memo = ScriptEditorInForm(form, "Replace All benchmark", 800, 600);
    form->Show();
    Pump();
    auto load = [&] {
        memo->SetText(text);
        memo->Undo().ClearLog();
        memo->SetSelStart(0);
        Pump();
    };
    TRounds ratio[3], ms[2][3];
    const char* what[3] = {"change", "undo", "redo"};
    for (int round = 0; round < rounds; ++round) {
        for (int kind = 0; kind < 2; ++kind) {
            const int k = (round % 2) ? 1 - kind : kind;  // alternate which goes first
            load();
            double t[3];
            if (k == 0) {  // the peer: one edit
                t[0] = Time(memo, [&] {
                    memo->SelectAll();
                    SendMessageA(memo->Handle(), SEM_REPLACESEL, 0, LPARAM(replaced.c_str()));
                });
            } else {
                TFindRequest rq;
                rq.Text = "b";
                rq.Replacement = "bb";
                rq.MatchCase = true;
                t[0] = Time(memo, [&] { memo->ReplaceMatches(rq, false); });
            }
            if (memo->Store().TextLength() !=
                int32_t(replaced.size() - std::count(replaced.begin(), replaced.end(), '\n'))) {
                std::printf("wrong text length after the change: %d\n", memo->Store().TextLength());
                return 1;
            }
            t[1] = Time(memo, [&] { SendMessageA(memo->Handle(), EM_UNDO, 0, 0); });
            t[2] = Time(memo, [&] { SendMessageA(memo->Handle(), SEM_REDO, 0, 0); });
            for (int i = 0; i < 3; ++i)
                ms[k][i].v.push_back(t[i]);
        }
        for (int i = 0; i < 3; ++i)
            ratio[i].v.push_back(ms[1][i].v.back() / ms[0][i].v.back());
        std::printf(
            "round %d: Replace All %.0f / %.0f / %.0f ms, one edit %.0f / %.0f / %.0f ms (change / undo / redo)\n",
            round + 1, ms[1][0].v.back(), ms[1][1].v.back(), ms[1][2].v.back(), ms[0][0].v.back(), ms[0][1].v.back(),
            ms[0][2].v.back());
        std::fflush(stdout);
    }
    std::printf("%.1f MB script, %zu matches, %d rounds\n", double(text.size()) / 1048576.0, matches, rounds);
    for (int i = 0; i < 3; ++i)
        std::printf(
            "Replace All %s: median %.0f ms (%.0f-%.0f); one edit %.0f ms (%.0f-%.0f); ratio median %.2f "
            "(%.2f-%.2f) (aim <= 3)\n",
            what[i], ms[1][i].Median(), ms[1][i].Min(), ms[1][i].Max(), ms[0][i].Median(), ms[0][i].Min(),
            ms[0][i].Max(), ratio[i].Median(), ratio[i].Min(), ratio[i].Max());
    delete form;
    return 0;
}
