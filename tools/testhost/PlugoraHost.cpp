// Test host: makes an application window like a terminal host's, loads the add-in
// library (first argument, else Plugora.dll beside this program or in the build's
// apps folder) and calls its PlugoraRun export with that window's handle.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The export takes the window handle in EAX, as the terminal host passes it.
using PlugoraRunProc = __attribute__((regparm(1))) void (*)(HWND);

LRESULT CALLBACK HostWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(wnd, msg, wp, lp);
}

std::string ProgramFolder() {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    std::string path(buf, n);
    return path.substr(0, path.find_last_of("\\/") + 1);
}

HMODULE LoadAddIn(const char* given) {
    if (given && *given) return LoadLibraryA(given);
    std::string here = ProgramFolder();
    for (const std::string& candidate : {here + QUORIN_PLUGORA_DEFAULT, here + "..\\..\\apps\\Plugora\\" QUORIN_PLUGORA_DEFAULT}) {
        if (HMODULE m = LoadLibraryA(candidate.c_str())) return m;
    }
    return nullptr;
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
    while (!arg.empty() && (arg.front() == ' ' || arg.front() == '"')) arg.erase(arg.begin());
    while (!arg.empty() && (arg.back() == ' ' || arg.back() == '"')) arg.pop_back();
    HMODULE lib = LoadAddIn(arg.c_str());
    if (!lib) {
        MessageBoxA(nullptr, "Cannot load the add-in library.", "Quorin Pro test host", MB_OK | MB_ICONERROR);
        return 1;
    }
    auto run = reinterpret_cast<PlugoraRunProc>(GetProcAddress(lib, "PlugoraRun"));
    if (!run) {
        MessageBoxA(nullptr, "The library has no PlugoraRun export.", "Quorin Pro test host", MB_OK | MB_ICONERROR);
        return 1;
    }
    run(app);
    FreeLibrary(lib);
    DestroyWindow(app);
    return 0;
}
