/*
 * Tracks the tool windows of each form and keeps floating bars shown, hidden and stacked in step
 * with application activation. One shared state holds a hidden window that lives from the first
 * AddBar to the last RemoveBar, a call-window-procedure hook on the GUI thread that is installed
 * while any form has bars, reference-counted entries for each form, and bars still waiting to be
 * shown. AddBar queues a bar and posts TWM_SHOWPENDINGBARS, and the handler then applies
 * UpdateVisibility. The hook reacts to activation, focus, position changes and window destruction:
 * it refreshes visibility, remembers each form's last focused control and puts floating bars back
 * above their form, checking again on a timer.
 */
#include <algorithm>
#include <vector>

#include "forms/Forms.h"
#include "forms/Guard.h"
#include "toolbar/ToolWindow.h"
#include "toolbar/ToolWindowRegistry.h"

namespace {
// One entry per form with registered bars; Refs counts those bars, and SavedFocus is the form's
// last focused window that belongs to one of its controls.
struct THookEntry {
    TForm* Form;
    HWND SavedFocus;
    int Refs;
};

struct TRegistryState {
    HWND Window = nullptr;  // the library's hidden window
    HHOOK Hook = nullptr;   // call-window-procedure hook of the GUI thread
    std::vector<THookEntry> Entries;
    std::vector<TCustomToolWindow*> Pending;
    // Bars counts registered bars across all forms, and the hidden window exists only while it is
    // nonzero.
    int Bars = 0;
    // Taken from the foreground window's process at the first AddBar, then changed only by
    // WM_ACTIVATEAPP seen by the hook or the hidden window.
    bool AppActive = false;
    int RecheckTicks = 0;  // checks of the floating bars' stacking still to come
};

// Floating bars are owned windows and belong above their form. Under Wine without
// a window manager a form that takes the focus is raised on the display above all
// other windows, its own floating bars too (also when the display's focus event
// reaches it later), and the uncovered part then stacks the form above them in
// the window order as well: the bars are put back above their form at once, and
// checked a few times more while those events arrive.
constexpr UINT_PTR kRecheckTimer = 1;
constexpr UINT kRecheckInterval = 100;  // ms
constexpr int kRecheckCount = 5;

// Created on first use and never deleted, so the hook and the hidden window can reach it at any
// time.
TRegistryState& State() {
    static auto* s = new TRegistryState;
    return *s;
}

THookEntry* FindEntry(TForm* form) {
    for (auto& e : State().Entries)
        if (e.Form == form) return &e;
    return nullptr;
}

// Walks a copy and checks each form again with FindEntry, so a form that is removed while the loop
// runs is skipped and the vector is not walked while it changes.
void UpdateAllForms(bool active) {
    auto entries = State().Entries;
    for (const auto& e : entries)
        if (FindEntry(e.Form)) TToolWindowRegistry::UpdateVisibility(e.Form, active);
}

// Restacks at once, then arms the timer for kRecheckCount more checks 100 ms apart; calling it
// again restarts the count and the timer.
void KeepBarsAboveSoon(TForm* form) {
    auto& s = State();
    TToolWindowRegistry::KeepFloatingBarsAbove(form, false);
    s.RecheckTicks = kRecheckCount;
    SetTimer(s.Window, kRecheckTimer, kRecheckInterval, nullptr);
}

// The count is decremented before the test, so after a reset to 5 the fifth tick kills the timer
// and still runs its check. With onlyIfBelow set, only the active form's bars are moved.
void RecheckStacking() {
    auto& s = State();
    if (--s.RecheckTicks <= 0) KillTimer(s.Window, kRecheckTimer);
    auto entries = s.Entries;
    for (const auto& e : entries)
        if (FindEntry(e.Form)) TToolWindowRegistry::KeepFloatingBarsAbove(e.Form, true);
}

void HandleWindowMessage(TMessage& m) {
    auto& s = State();
    if (m.Msg == WM_TIMER && m.WParam == kRecheckTimer) {
        RecheckStacking();
        return;
    }
    // Both parameters must equal the constant, so any other sender of this message number falls
    // through to default processing.
    if (m.Msg == TWM_SHOWPENDINGBARS && m.WParam == static_cast<WPARAM>(kShowPendingBarsParam) &&
        m.LParam == kShowPendingBarsParam) {
        // Each pending bar refreshes its whole form with the current activation state, so a form
        // with two pending bars is updated twice.
        while (!s.Pending.empty()) {
            TCustomToolWindow* bar = s.Pending.back();
            s.Pending.pop_back();
            TToolWindowRegistry::UpdateVisibility(bar->ParentFormOfBar(), s.AppActive);
        }
        return;
    }
    // This message can reach both this window and the hook; only a real change triggers an update,
    // so the second arrival does nothing.
    if (m.Msg == WM_ACTIVATEAPP) {
        bool active = m.WParam != 0;
        if (active != s.AppActive) {
            s.AppActive = active;
            UpdateAllForms(active);
        }
    }
    m.Result = DefWindowProcA(s.Window, m.Msg, m.WParam, m.LParam);
}

LRESULT CALLBACK CallWndHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) {
        GuardCallback([&] {
            auto* cwp = reinterpret_cast<CWPSTRUCT*>(lp);
            auto& s = State();
            if (cwp->message == WM_ACTIVATEAPP) {
                bool active = cwp->wParam != 0;
                if (active != s.AppActive) {
                    s.AppActive = active;
                    UpdateAllForms(active);
                }
                return;
            }
            // Walks a copy for the same reason as UpdateAllForms, and skips forms with no handle
            // or that are being destroyed.
            auto entries = s.Entries;
            for (const auto& e : entries) {
                THookEntry* live = FindEntry(e.Form);
                if (!live || !e.Form->HandleAllocated() || e.Form->IsDestroying()) continue;
                HWND formWnd = e.Form->Handle();
                switch (cwp->message) {
                    case WM_DESTROY:
                        // Forgets the saved focus when that window is destroyed, so SavedFocus
                        // does not return a dead handle.
                        if (cwp->hwnd == live->SavedFocus) live->SavedFocus = nullptr;
                        break;
                    case WM_SETFOCUS:
                        if (cwp->hwnd == formWnd || IsChild(formWnd, cwp->hwnd)) KeepBarsAboveSoon(e.Form);
                        if (IsChild(formWnd, cwp->hwnd)) {
                            live->SavedFocus = nullptr;
                            // Walks up from the focused window towards the form and saves the
                            // first window whose control reports this form as its ParentForm.
                            // Inner windows that have no such control give way to an ancestor that
                            // has one.
                            for (HWND w = cwp->hwnd; w && w != formWnd; w = GetParent(w)) {
                                TWinControl* c = TWinControl::FindControl(w);
                                if (c && c->ParentForm() == e.Form) {
                                    live->SavedFocus = w;
                                    break;
                                }
                            }
                        }
                        break;
                    case WM_WINDOWPOSCHANGED:
                        if (cwp->hwnd == formWnd) {
                            TToolWindowRegistry::UpdateVisibility(e.Form, s.AppActive);
                            const auto* pos = reinterpret_cast<const WINDOWPOS*>(cwp->lParam);
                            // Restacks when the form's Z order may have changed or when the form
                            // was just shown; a plain move or resize only refreshes visibility.
                            if (!(pos->flags & SWP_NOZORDER) || (pos->flags & SWP_SHOWWINDOW))
                                KeepBarsAboveSoon(e.Form);
                        }
                        break;
                    case WM_ACTIVATE:
                        if (cwp->hwnd == formWnd && LOWORD(cwp->wParam) != WA_INACTIVE) KeepBarsAboveSoon(e.Form);
                        break;
                }
            }
        });
    }
    // Every message goes on down the hook chain, whether or not it was handled above.
    return CallNextHookEx(nullptr, code, wp, lp);
}
}  // namespace

bool TToolWindowRegistry::ApplicationActive() {
    return State().AppActive;
}
bool TToolWindowRegistry::Pending(TCustomToolWindow* bar) {
    const auto& p = State().Pending;
    return std::find(p.begin(), p.end(), bar) != p.end();
}
HWND TToolWindowRegistry::Window() {
    return State().Window;
}
bool TToolWindowRegistry::HookInstalled() {
    return State().Hook != nullptr;
}

HWND TToolWindowRegistry::SavedFocus(TForm* form) {
    THookEntry* e = FindEntry(form);
    return e ? e->SavedFocus : nullptr;
}

// The first bar records whether this process owns the foreground window and creates the hidden
// window. The first bar of a form adds its entry and installs the hook if none exists.
void TToolWindowRegistry::AddBar(TCustomToolWindow* bar) {
    auto& s = State();
    if (s.Bars++ == 0) {
        DWORD pid = 0;
        GetWindowThreadProcessId(GetForegroundWindow(), &pid);
        s.AppActive = pid == GetCurrentProcessId();
        s.Window = AllocateHWnd(HandleWindowMessage);
    }
    TForm* form = bar->ParentFormOfBar();
    if (THookEntry* e = FindEntry(form)) {
        ++e->Refs;
    } else {
        s.Entries.push_back({form, nullptr, 1});
        if (!s.Hook) s.Hook = SetWindowsHookExA(WH_CALLWNDPROC, CallWndHook, nullptr, GetCurrentThreadId());
    }
    s.Pending.push_back(bar);
    // The bar shows (or stays hidden) once the message loop runs: posted to our
    // own hidden window, never to a host's application window.
    PostMessageA(s.Window, TWM_SHOWPENDINGBARS, static_cast<WPARAM>(kShowPendingBarsParam), kShowPendingBarsParam);
}

// Reverses AddBar: the bar's form must be the same one it had when it was added, or the wrong
// entry loses a reference. The hook goes once no form has bars, and the hidden window goes with
// the last bar.
void TToolWindowRegistry::RemoveBar(TCustomToolWindow* bar) {
    auto& s = State();
    s.Pending.erase(std::remove(s.Pending.begin(), s.Pending.end(), bar), s.Pending.end());
    TForm* form = bar->ParentFormOfBar();
    for (auto it = s.Entries.begin(); it != s.Entries.end(); ++it)
        if (it->Form == form) {
            if (--it->Refs == 0) s.Entries.erase(it);
            break;
        }
    if (s.Entries.empty() && s.Hook) {
        UnhookWindowsHookEx(s.Hook);
        s.Hook = nullptr;
    }
    if (--s.Bars == 0) {
        DeallocateHWnd(s.Window);
        s.Window = nullptr;
    }
}

// A floating bar is hidden when its form is invisible or minimised, when the main form is
// minimised, or when it hides while inactive and the application is inactive. A floating bar that
// stays visible while the application is inactive shows an inactive caption. For example, with
// HideWhenInactive false and the application inactive, the bar stays shown with a grey caption.
void TToolWindowRegistry::UpdateVisibility(TForm* form, bool active) {
    if (!form || form->IsDestroying()) return;
    bool formHidden = !form->Visible() || (form->HandleAllocated() && IsIconic(form->Handle()));
    if (Application && Application->MainForm && Application->MainForm->HandleAllocated() &&
        IsIconic(Application->MainForm->Handle()))
        formHidden = true;
    for (int i = 0; i < form->ComponentCount(); ++i) {
        auto* bar = dynamic_cast<TCustomToolWindow*>(form->Components(i));
        if (!bar || bar->IsDestroying()) continue;
        bar->SetHiddenWhileInactive(!bar->Docked() && (formHidden || (bar->HideWhenInactive() && !active)));
        bar->SetInactiveCaption(!(bar->Docked() || bar->HideWhenInactive() || active));
    }
}

void TToolWindowRegistry::KeepFloatingBarsAbove(TForm* form, bool onlyIfBelow) {
    if (!form || form->IsDestroying() || !form->HandleAllocated()) return;
    HWND formWnd = form->Handle();
    // The active form's bars go to the top (which restacks them on the display as
    // well); another form's bars only go back above it when they lie below it.
    const bool active = GetActiveWindow() == formWnd;
    if (onlyIfBelow && !active) return;
    for (int i = 0; i < form->ComponentCount(); ++i) {
        auto* bar = dynamic_cast<TCustomToolWindow*>(form->Components(i));
        if (!bar || bar->IsDestroying() || bar->Docked() || !bar->HandleAllocated()) continue;
        HWND barWnd = bar->Handle();
        if (!IsWindowVisible(barWnd)) continue;
        // A bar that is already above its form is left alone, unless its form is active and this
        // is not a recheck.
        if (onlyIfBelow || !active) {
            bool below = false;
            for (HWND w = GetWindow(formWnd, GW_HWNDNEXT); w && !below; w = GetWindow(w, GW_HWNDNEXT))
                below = w == barWnd;
            if (!below) continue;
        }
        HWND after = HWND_TOP;
        // For an inactive form the bar goes just below the window directly above the form, so it
        // ends up immediately above the form; if nothing is above the form, it goes to the top.
        if (!active)
            if (HWND above = GetWindow(formWnd, GW_HWNDPREV)) after = above;
        SetWindowPos(barWnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}
