// A full paint of the editor control under Wine (the script editor's scheme, a 100 000
// line script scrolled to its middle) against a bare Win32 window of the same size that
// draws the same visible rows with the same font, one call per row (the peer, measured
// side by side in the same rounds); and what a typed character repaints in the control.
// Usage: editor_paint_bench [rounds=5] [paints=30]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "EdControlBench.h"

namespace {
using Clock = std::chrono::steady_clock;

// The peer: a window that draws the rows it is given, one ExtTextOut per row.
struct TBare {
    std::vector<std::string> rows;
    HFONT font = nullptr;
    int rowHeight = 16;
};
TBare bare;

LRESULT CALLBACK BareProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(wnd, &ps);
        RECT client;
        GetClientRect(wnd, &client);
        HGDIOBJ old = SelectObject(dc, bare.font);
        SetBkColor(dc, RGB(255, 255, 255));
        SetTextColor(dc, RGB(0, 0, 0));
        int y = 0;
        for (const std::string& row : bare.rows) {
            RECT r{0, y, client.right, y + bare.rowHeight};
            ExtTextOutA(dc, 0, y, ETO_OPAQUE | ETO_CLIPPED, &r, row.data(), UINT(row.size()), nullptr);
            y += bare.rowHeight;
        }
        RECT rest{0, y, client.right, client.bottom};
        ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rest, nullptr, 0, nullptr);
        SelectObject(dc, old);
        EndPaint(wnd, &ps);
        return 0;
    }
    if (msg == WM_ERASEBKGND) return 1;
    return DefWindowProcA(wnd, msg, wp, lp);
}

// Milliseconds per full paint of a window.
double FullPaints(HWND wnd, int paints) {
    auto t0 = Clock::now();
    for (int i = 0; i < paints; ++i) {
        InvalidateRect(wnd, nullptr, TRUE);
        UpdateWindow(wnd);
        GdiFlush();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / paints;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int paints = argc > 2 ? std::atoi(argv[2]) : 30;

    TForm* form = nullptr;
    TCodeMemo* memo = ScriptEditorInForm(form, "Paint benchmark", 640, 640);
    form->Show();
    memo->SetText(MakeScript(size_t(1) << 30, 100000));
    memo->HighlightAll();
    SendMessageA(memo->Handle(), SEM_TOPROW, 1, 50000);
    Pump();

    // The peer beside it: the same client size, font and rows.
    RECT client;
    GetClientRect(memo->Handle(), &client);
    WNDCLASSA wc{};
    wc.lpfnWndProc = BareProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "BarePaintPeer";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    RECT frame = client;
    AdjustWindowRect(&frame, WS_POPUP | WS_BORDER, FALSE);
    HWND peer =
        CreateWindowA("BarePaintPeer", "Bare window", WS_POPUP | WS_BORDER | WS_VISIBLE, 670, 0,
                      frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
    bare.font = CreateFontA(-MulDiv(10, 96, 72), 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FIXED_PITCH | FF_MODERN,
                            "Courier New");
    bare.rowHeight = memo->RowHeight();
    {
        int32_t start = 0;
        TMemoRow* r = memo->Store().RowByIndex(memo->Store().TopIndex(), &start);
        for (int i = 0; r && i < memo->VisibleRows() + 1; ++i, r = r->Next)
            bare.rows.emplace_back(r->Text, r->Length - (r->EndsWithCR() ? 1 : 0));
    }
    Pump();

    TRounds ctl, peerMs, ratio, typed;
    for (int round = 0; round < rounds; ++round) {
        double a, b;
        if (round % 2) {
            b = FullPaints(peer, paints);
            a = FullPaints(memo->Handle(), paints);
        } else {
            a = FullPaints(memo->Handle(), paints);
            b = FullPaints(peer, paints);
        }
        ctl.v.push_back(a);
        peerMs.v.push_back(b);
        ratio.v.push_back(a / b);
        // A character typed in a row on the screen: only that row is drawn again.
        int32_t at = memo->Store().TopStart() + 5;
        memo->SetSelStart(at);
        Pump();
        auto t0 = Clock::now();
        SendMessageA(memo->Handle(), SEM_REPLACESEL, 0, LPARAM("k"));
        GdiFlush();
        typed.v.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::printf(
            "round %d: control %.2f ms, bare window %.2f ms, ratio %.2f; a typed character %.2f ms (%d rows "
            "drawn)\n",
            round + 1, a, b, a / b, typed.v.back(), memo->LastPaintedRows());
        std::fflush(stdout);
        Pump();
    }
    std::printf(
        "full paint of %d rows x %d columns, %d rounds of %d paints: control median %.2f ms (%.2f-%.2f), bare "
        "window %.2f ms (%.2f-%.2f), ratio median %.2f (%.2f-%.2f) (aim <= 3); a typed character median "
        "%.2f ms (%.2f-%.2f)\n",
        memo->VisibleRows(), memo->VisibleColumns(), rounds, paints, ctl.Median(), ctl.Min(), ctl.Max(),
        peerMs.Median(), peerMs.Min(), peerMs.Max(), ratio.Median(), ratio.Min(), ratio.Max(), typed.Median(),
        typed.Min(), typed.Max());
    DestroyWindow(peer);
    DeleteObject(bare.font);
    delete form;
    return 0;
}
