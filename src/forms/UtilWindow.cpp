// Hidden utility windows: one window class, an HWND-to-handler map.
#include <map>
#include <memory>
#include <mutex>

#include "forms/Application.h"
#include "forms/FormsInstance.h"
#include "forms/Guard.h"

namespace {
using Handler = std::function<void(TMessage&)>;
const char kUtilClass[] = "TUtilWindow";
std::mutex gMapMutex;
// Allocated once and never deleted, so no static destructor tears the map down while utility
// windows may still receive messages.
std::map<HWND, std::shared_ptr<Handler>>& Handlers() {
    static auto* map = new std::map<HWND, std::shared_ptr<Handler>>;
    return *map;
}

// Returns a copy of the shared pointer taken under the lock, so a handler erased by DeallocateHWnd
// while it runs stays alive until the call ends.
std::shared_ptr<Handler> Find(HWND wnd) {
    std::lock_guard<std::mutex> lock(gMapMutex);
    auto it = Handlers().find(wnd);
    return it == Handlers().end() ? nullptr : it->second;
}

LRESULT CALLBACK UtilWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    std::shared_ptr<Handler> h = Find(wnd);  // kept alive while it runs
    // Messages sent during CreateWindowExA, such as WM_NCCREATE and WM_CREATE, come before
    // AllocateHWnd stores the handler, so they get default processing here.
    if (!h || !*h) return DefWindowProcA(wnd, msg, wp, lp);
    TMessage m{msg, wp, lp, 0};
    return GuardCallback(
        [&] {
            (*h)(m);
            return m.Result;
        },
        LRESULT(0));
}
}  // namespace

HWND AllocateHWnd(std::function<void(TMessage&)> handler) {
    HINSTANCE inst = FormsInstance();
    RegisterFormsClass(kUtilClass, UtilWndProc);
    HWND wnd = CreateWindowExA(WS_EX_TOOLWINDOW, kUtilClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, inst, nullptr);
    if (wnd) {
        std::lock_guard<std::mutex> lock(gMapMutex);
        // The handler is stored only when the window was created; on failure nullptr is returned
        // and nothing is kept.
        Handlers()[wnd] = std::make_shared<Handler>(std::move(handler));
    }
    return wnd;
}

void DeallocateHWnd(HWND wnd) {
    if (!wnd) return;
    {
        std::lock_guard<std::mutex> lock(gMapMutex);
        // The entry goes before DestroyWindow, so WM_DESTROY and any later messages reach
        // DefWindowProcA rather than the handler.
        Handlers().erase(wnd);
    }
    DestroyWindow(wnd);
}
