// Test host: makes an application window like a terminal host's, loads the add-in
// library (first argument, else Plugora.dll beside this program or in the build's
// apps folder) and calls its PlugoraRun export as the terminal host does (handle
// in EAX, garbage on the stack). Afterwards it checks that the callee kept the
// registers it must keep and left no window of this thread behind, before and
// after the library is unloaded. Exit code: 0 when all held; else a mask of
// 1..16 (registers, see CallPlugoraRun.h), 32 (windows left), 64 (no library or
// export). After the unload it sends WM_SETTINGCHANGE to the thread's windows and
// runs its message loop briefly, as a host does. The add-in's data lies in the DATA folder beside this program.
#include <windows.h>

#include <cstdio>
#include <string>

#include "testhost/CallPlugoraRun.h"

namespace {

LRESULT CALLBACK HostWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(wnd, msg, wp, lp);
}

std::string ProgramFolder() {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    std::string path(buf, n);
    return path.substr(0, path.find_last_of("\\/") + 1);
}

HMODULE LoadAddIn(const std::string& given) {
    if (!given.empty()) return LoadLibraryA(given.c_str());
    std::string here = ProgramFolder();
    for (const std::string& candidate :
         {here + QUORIN_PLUGORA_DEFAULT, here + "..\\..\\apps\\Plugora\\" QUORIN_PLUGORA_DEFAULT}) {
        if (HMODULE m = LoadLibraryA(candidate.c_str())) return m;
    }
    return nullptr;
}

struct WindowCount {
    HWND host;
    int n;
};

BOOL CALLBACK CountWindow(HWND w, LPARAM lp) {
    auto* c = reinterpret_cast<WindowCount*>(lp);
    char cls[128] = {};
    GetClassNameA(w, cls, sizeof cls);
    // The system's input-method windows belong to the thread, not to the library.
    const std::string name = cls;
    if (w != c->host && name != "IME" && name != "MSCTFIME UI") {
        ++c->n;
        if (FILE* f = fopen("plugora_host.log", "a")) {
            fprintf(f, "window left: %s\n", cls);
            fclose(f);
        }
    }
    return TRUE;
}

// Windows of this thread other than the host's own (each one is written to
// plugora_host.log in the current folder).
int ThreadWindowsBesides(HWND host) {
    WindowCount c{host, 0};
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&c));
    return c.n;
}

BOOL CALLBACK TellSettingChanged(HWND w, LPARAM) {
    SendMessageA(w, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("intl"));
    return TRUE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR cmdLine, int) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostWndProc;
    wc.hInstance = inst;
    wc.lpszClassName = "QuorinTestHost";
    RegisterClassA(&wc);
    HWND app = CreateWindowA("QuorinTestHost", "Quorin Pro test host", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr,
                             nullptr, inst, nullptr);
    std::string arg = cmdLine ? cmdLine : "";
    while (!arg.empty() && (arg.front() == ' ' || arg.front() == '"'))
        arg.erase(arg.begin());
    while (!arg.empty() && (arg.back() == ' ' || arg.back() == '"'))
        arg.pop_back();
    HMODULE lib = LoadAddIn(arg);
    if (!lib) {
        MessageBoxA(nullptr, "Cannot load the add-in library.", "Quorin Pro test host", MB_OK | MB_ICONERROR);
        return 64;
    }
    void* run = reinterpret_cast<void*>(GetProcAddress(lib, "PlugoraRun"));
    if (!run || run != reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCEA(1)))) {
        MessageBoxA(nullptr, "The library has no PlugoraRun export at ordinal 1.", "Quorin Pro test host",
                    MB_OK | MB_ICONERROR);
        return 64;
    }
    unsigned result = CallPlugoraRun(run, app);
    if (ThreadWindowsBesides(app) != 0) result |= 32;
    FreeLibrary(lib);
    if (ThreadWindowsBesides(app) != 0) result |= 32;
    // The host lives on after the library is gone: a system setting changes (every
    // top-level window hears of it) and the host's loop runs a while. A window or
    // timer the library left behind would run unloaded code here.
    EnumThreadWindows(GetCurrentThreadId(), TellSettingChanged, 0);
    for (DWORD until = GetTickCount() + 300; GetTickCount() < until;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        Sleep(10);
    }
    // The host's window still works as before: its own procedure is back.
    if (GetWindowLongPtrA(app, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&HostWndProc)) result |= 32;
    DestroyWindow(app);
    return int(result);
}
