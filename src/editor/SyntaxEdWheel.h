// Mouse-wheel scrolling for the editor control. While the control has the focus the
// handler replaces its form's window procedure and turns the wheel messages the
// form receives (the control passes its own on to the parent) into scroll calls.
#pragma once
#include "forms/Win32.h"

#include <functional>

#include "rtl/Component.h"

class TWinControl;

// The wheel's system settings: whether one is present and how far a notch moves
// (lines, or a page when Page is set).
struct TWheelSettings {
    bool Present = false;
    bool Page = false;
    int Lines = 3;
    static TWheelSettings FromSystem();
};

// Lines to scroll for a wheel delta (positive: towards the end of the text). A
// rotation towards the user (negative delta) scrolls down. Partial notches are kept
// in remainder until they make a whole one.
int WheelLines(int delta, int linesPerNotch, int& remainder);

class TIntellimouse : public TComponent {
public:
    // The scroll callback: client point, page flag, lines (or pages).
    using TScrollCallback = std::function<void(POINT client, bool page, int lines)>;
    TIntellimouse(TComponent* owner, TWinControl* control);
    ~TIntellimouse() override;

    bool Active() const { return active_; }
    void SetActive(bool active);
    TScrollCallback OnScroll;
    // The settings read at registration (window creation and focus); tests replace them.
    TWheelSettings Settings;
    void ReadSettings();
    // The message the wheel sends (WM_MOUSEWHEEL on every system we run on).
    UINT WheelMessage() const { return WM_MOUSEWHEEL; }

    const char* ClassName() const override { return "TIntellimouse"; }

private:
    static LRESULT CALLBACK FormProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Handle(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
    void Unhook();

    TWinControl* control_;
    HWND form_ = nullptr;
    WNDPROC previous_ = nullptr;
    bool active_ = false;
    bool formGone_ = false;
    int remainder_ = 0;
};
