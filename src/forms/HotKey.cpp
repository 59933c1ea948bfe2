/*
 * Wraps the common-controls hotkey edit as a control that reads and writes TShortCut values. The
 * key lives in key_ while no window exists and in the window otherwise: CreateWnd pushes key_ into
 * a new window and DestroyWnd reads it back first, so the value survives window re-creation.
 */
#include "forms/HotKey.h"

#include <commctrl.h>

namespace {
void EnsureHotKeyClass() {
    // The static initialiser runs the class registration once per process.
    static bool done = [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_HOTKEY_CLASS};
        InitCommonControlsEx(&icc);
        return true;
    }();
    (void)done;
}

TShortCut FromNative(LRESULT v) {
    // The native value packs the virtual key in the low byte and HOTKEYF_ flags in the next byte;
    // FromNative and ToNative map those flags to and from the sc bits and keep the key byte
    // unchanged.
    unsigned vk = unsigned(v) & 0xFF, mods = (unsigned(v) >> 8) & 0xFF;
    TShortCut s = vk;
    if (mods & HOTKEYF_SHIFT) s |= scShift;
    if (mods & HOTKEYF_CONTROL) s |= scCtrl;
    if (mods & HOTKEYF_ALT) s |= scAlt;
    return s;
}

WPARAM ToNative(TShortCut s) {
    unsigned mods = 0;
    if (s & scShift) mods |= HOTKEYF_SHIFT;
    if (s & scCtrl) mods |= HOTKEYF_CONTROL;
    if (s & scAlt) mods |= HOTKEYF_ALT;
    return WPARAM((s & 0xFF) | (mods << 8));
}
}  // namespace

THotKey::THotKey(TComponent* owner) : TWinControl(owner) {
    width_ = 121;
    height_ = 19;
    color_ = clWindow;
}

void THotKey::CreateParams(TCreateParams& p) {
    EnsureHotKeyClass();
    TWinControl::CreateParams(p);
    p.BaseClassName = HOTKEY_CLASSA;
    p.Style |= WS_TABSTOP;
    p.ExStyle |= WS_EX_CLIENTEDGE;
}

void THotKey::CreateWnd() {
    TWinControl::CreateWnd();
    SendMessageA(Handle(), HKM_SETHOTKEY, ToNative(key_), 0);
}

void THotKey::DestroyWnd() {
    key_ = HotKey();
    TWinControl::DestroyWnd();
}

TShortCut THotKey::HotKey() const {
    if (!HandleAllocated()) return key_;
    return FromNative(SendMessageA(const_cast<THotKey*>(this)->Handle(), HKM_GETHOTKEY, 0, 0));
}

void THotKey::SetHotKey(TShortCut key) {
    key_ = key;
    if (HandleAllocated()) SendMessageA(Handle(), HKM_SETHOTKEY, ToNative(key), 0);
}

void THotKey::CommandNotify(WORD code) {
    if (code == EN_CHANGE && OnChange) OnChange(this);
}

void THotKey::WndProc(TMessage& m) {
    TWinControl::WndProc(m);
    if (m.Msg == WM_GETDLGCODE && WantTab) m.Result |= DLGC_WANTTAB;
}
