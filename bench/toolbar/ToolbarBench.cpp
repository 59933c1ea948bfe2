// Timings of the dockable toolbars on real windows:
// 1. relayout of a top dock holding 50 toolbars of 20 buttons each (nothing moves;
//    and with every bar moved along its row);
// 2. time per mouse move while a toolbar is dragged: real absolute mouse input
//    from a helper thread, the GUI thread's CPU time over the drag loop divided by
//    the mouse moves the loop took from the queue.
// Aims: relayout under 5 ms, under 16 ms per move.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "forms/Forms.h"
#include "toolbar/Toolbar.h"
#include "toolbar/ToolbarButton.h"

namespace {
double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double ThreadCpuMs(HANDLE thread) {
    FILETIME c, e, k, u;
    GetThreadTimes(thread, &c, &e, &k, &u);
    auto v = [](FILETIME f) { return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return static_cast<double>(v(k) + v(u)) / 10000.0;
}

void Pump(unsigned ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        Application->ProcessMessages();
        Sleep(5);
    }
}

std::atomic<int> gMoves{0};
LRESULT CALLBACK CountMoves(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && wp == PM_REMOVE && reinterpret_cast<MSG*>(lp)->message == WM_MOUSEMOVE) ++gMoves;
    return CallNextHookEx(nullptr, code, wp, lp);
}

void SendAbs(int x, int y, DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = (x * 65535 + GetSystemMetrics(SM_CXSCREEN) / 2) / (GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = (y * 65535 + GetSystemMetrics(SM_CYSCREEN) / 2) / (GetSystemMetrics(SM_CYSCREEN) - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
    SendInput(1, &in, sizeof in);
}
}  // namespace

int main() {
    Application->Initialize();
    auto* form = new TForm(nullptr);
    form->SetBounds(0, 0, 1000, 700);
    auto* dock = new TDock(form);
    dock->SetParent(form);
    auto* left = new TDock(form);
    left->SetPosition(dpLeft);
    left->SetParent(form);
    std::vector<TToolbar*> bars;
    for (int i = 0; i < 50; ++i) {
        auto* bar = new TToolbar(form);
        bar->SetDockRow(i / 2);
        bar->SetDockedTo(dock);
        for (int j = 0; j < 20; ++j) {
            auto* b = new TToolbarButton(form);
            b->SetParent(bar);
        }
        bars.push_back(bar);
    }
    form->Show();
    Pump(300);

    const int rounds = 200;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        dock->ArrangeToolbars();
    double still = Ms(std::chrono::steady_clock::now() - t0) / rounds;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds / 10; ++i) {
        // Every bar asks for another place along its row: the dock moves them all.
        dock->LayoutLock++;
        for (auto* bar : bars)
            bar->SetDockPos((i % 2) * 40);
        dock->LayoutLock--;
        dock->ArrangeToolbars();
    }
    double moved = Ms(std::chrono::steady_clock::now() - t0) / (rounds / 10);
    // The system's share: the same 50 window moves by SetWindowPos alone.
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds / 10; ++i)
        for (auto* bar : bars)
            SetWindowPos(bar->Handle(), nullptr, bar->Left() + ((i % 2) ? 40 : -40), bar->Top(), 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    double system = Ms(std::chrono::steady_clock::now() - t0) / (rounds / 10);
    dock->ArrangeToolbars();
    std::printf("relayout, 50 toolbars x 20 buttons, nothing moves:  %.3f ms\n", still);
    std::printf("50 bar windows moved by SetWindowPos alone:          %.3f ms\n", system);
    std::printf("relayout, 50 toolbars x 20 buttons, every bar moved: %.3f ms\n", moved);

    // Drag the first bar around the form and back onto the dock.
    SetForegroundWindow(form->Handle());
    Pump(100);
    RECT r;
    GetWindowRect(bars[0]->Handle(), &r);
    const POINT grab{r.left + 6, r.top + 10};
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, CountMoves, nullptr, GetCurrentThreadId());
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    std::atomic<bool> pressed{false}, done{false};
    double cpu0 = 0, cpu1 = 0;
    int moves0 = 0;
    std::thread input([&] {
        SendAbs(grab.x, grab.y, 0);
        Sleep(100);
        SendAbs(grab.x, grab.y, MOUSEEVENTF_LEFTDOWN);
        pressed = true;
        for (int i = 0; i < 300; ++i) {
            // over the dock, the form, the left dock and back
            int x = grab.x + (i % 100) * 6, y = grab.y + ((i / 100) % 3) * 150;
            SendAbs(x, y, 0);
            Sleep(8);
        }
        SendAbs(grab.x, grab.y, 0);
        Sleep(20);
        SendAbs(grab.x, grab.y, MOUSEEVENTF_LEFTUP);
        done = true;
    });
    while (!pressed)
        Sleep(1);
    cpu0 = ThreadCpuMs(self);
    moves0 = gMoves;
    auto w0 = std::chrono::steady_clock::now();
    while (!done)
        Pump(20);
    Pump(100);
    cpu1 = ThreadCpuMs(self);
    double wall = Ms(std::chrono::steady_clock::now() - w0);
    input.join();
    UnhookWindowsHookEx(hook);
    int moves = gMoves - moves0;
    std::printf("drag: %d mouse moves taken by the loop in %.0f ms wall, %.0f ms GUI-thread CPU\n", moves, wall,
                cpu1 - cpu0);
    if (moves > 0)
        std::printf("time per mouse move while dragging: %.3f ms CPU (%.3f ms wall)\n", (cpu1 - cpu0) / moves,
                    wall / moves);
    CloseHandle(self);
    delete form;
    return 0;
}
