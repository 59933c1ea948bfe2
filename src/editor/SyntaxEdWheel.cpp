// Mouse-wheel handler of the editor control.
#include "editor/SyntaxEdWheel.h"

#include "forms/Controls.h"
#include "forms/Forms.h"
#include "forms/Guard.h"

namespace {
// Name of the window property through which the static FormProc finds the handler object that
// hooked a form.
const char kProp[] = "QuorinWheelHandler";
}

// Starts from the defaults (no wheel, not page mode, 3 lines); if SystemParametersInfoA fails,
// Page and Lines keep those defaults. In page mode Lines becomes 1, so the scroll callback counts
// pages.
TWheelSettings TWheelSettings::FromSystem() {
    TWheelSettings s;
    s.Present = GetSystemMetrics(SM_MOUSEWHEELPRESENT) != 0;
    UINT lines = 3;
    if (SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) {
        s.Page = lines == WHEEL_PAGESCROLL;
        s.Lines = s.Page ? 1 : int(lines);
    }
    return s;
}

// Partial deltas add up in remainder until they make a whole notch. With 3 lines per notch and
// remainder 0, a delta of 60 returns 0 and leaves 60; a second 60 makes 120, one notch, and
// returns -3 with remainder 0. Division truncates towards zero, so negative partial deltas stay in
// remainder as negative values, and -120 returns +3.
int WheelLines(int delta, int linesPerNotch, int& remainder) {
    remainder += delta;
    int notches = remainder / WHEEL_DELTA;
    remainder -= notches * WHEEL_DELTA;
    return -notches * linesPerNotch;
}

TIntellimouse::TIntellimouse(TComponent* owner, TWinControl* control) : TComponent(owner), control_(control) {
    ReadSettings();
}

TIntellimouse::~TIntellimouse() {
    Unhook();
}

void TIntellimouse::ReadSettings() {
    Settings = TWheelSettings::FromSystem();
}

// Hooking needs the form's window to exist; without it the call returns and Active stays false.
// The wheel remainder restarts at zero on each hook, so partial notches do not carry over from an
// earlier activation.
void TIntellimouse::SetActive(bool active) {
    if (active == active_) return;
    if (!active) {
        Unhook();
        return;
    }
    TForm* form = control_ ? control_->ParentForm() : nullptr;
    if (!form || !form->HandleAllocated()) return;
    form_ = form->Handle();
    formGone_ = false;
    remainder_ = 0;
    // The property is set before the procedure is swapped, so FormProc can find this object from
    // the very first message it receives.
    SetPropA(form_, kProp, this);
    previous_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(form_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TIntellimouse::FormProc)));
    active_ = true;
}

void TIntellimouse::Unhook() {
    if (!active_) return;
    active_ = false;
    // formGone_ means Handle has already given the procedure back while the window was being
    // destroyed, so there is nothing left to restore.
    if (!formGone_ && form_ && IsWindow(form_)) {
        // Only when nobody replaced the procedure after us; else leave ours to pass on.
        if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(form_, GWLP_WNDPROC)) == &TIntellimouse::FormProc) {
            SetWindowLongPtrA(form_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
            RemovePropA(form_, kProp);
        }
    }
    form_ = nullptr;
}

LRESULT CALLBACK TIntellimouse::FormProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Once the property has been removed, messages that still reach this procedure go to the
    // default procedure.
    auto* self = static_cast<TIntellimouse*>(GetPropA(wnd, kProp));
    if (!self) return DefWindowProcA(wnd, msg, wp, lp);
    // Handle runs under GuardCallback, which falls back to 0 as the message's result.
    return GuardCallback([&] { return self->Handle(wnd, msg, wp, lp); }, LRESULT(0));
}

LRESULT TIntellimouse::Handle(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (formGone_) return 0;
    if (msg == WheelMessage()) {
        if (OnScroll && control_ && control_->HandleAllocated()) {
            // The wheel message gives screen coordinates as signed 16-bit values; the short casts
            // keep negative positions, which are then made relative to the control.
            POINT pt{short(LOWORD(lp)), short(HIWORD(lp))};
            ScreenToClient(control_->Handle(), &pt);
            // The high word of wParam holds the signed wheel delta.
            int lines = WheelLines(short(HIWORD(wp)), Settings.Lines, remainder_);
            if (Settings.Present && lines != 0) OnScroll(pt, Settings.Page, lines);
        }
        // The wheel message is answered here and not passed on to the previous procedure, even
        // when no callback is set.
        return 0;
    }
    // Copied first, because the destroy branch may restore the procedure before the message is
    // passed on.
    WNDPROC previous = previous_;
    if (msg == WM_DESTROY || msg == WM_NCDESTROY) {
        // The form's window goes: give it back its procedure and answer nothing more.
        if (active_ && form_ == wnd) {
            SetWindowLongPtrA(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            RemovePropA(wnd, kProp);
            formGone_ = true;
            active_ = false;
            form_ = nullptr;
        }
    }
    return CallWindowProcA(previous, wnd, msg, wp, lp);
}
