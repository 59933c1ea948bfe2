// Process-wide bookkeeping of tool windows (GUI thread only): the library's
// hidden window that receives the bars' private message and the application's
// activation, the bars made but not yet shown, the per-form entries of the
// call-window-procedure hook that remembers focus and watches form moves.
#pragma once
#include "forms/Win32.h"

class TCustomToolWindow;
class TForm;

class TToolWindowRegistry {
public:
    static void AddBar(TCustomToolWindow* bar);
    static void RemoveBar(TCustomToolWindow* bar);
    // Hides or shows every floating bar of the form for the application's state.
    static void UpdateVisibility(TForm* form, bool appActive);
    static bool ApplicationActive();
    // Puts the form's visible floating bars above it again (onlyIfBelow: only
    // those that lie below it, and only while the form is active).
    static void KeepFloatingBarsAbove(TForm* form, bool onlyIfBelow);
    // The bar waits for its private message (made, not yet shown).
    static bool Pending(TCustomToolWindow* bar);
    // The window saved by the focus hook for a form (nullptr when none).
    static HWND SavedFocus(TForm* form);
    // For tests: the hidden window, and whether the hook is installed.
    static HWND Window();
    static bool HookInstalled();
};
