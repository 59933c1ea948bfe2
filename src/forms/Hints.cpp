// Hints as tooltips: one common-controls tooltip window per form, with one tool
// at a time, the control under the mouse (a windowed control, or a graphic one
// inside it). The form's windows pass their mouse messages on to it.
#include "forms/Forms.h"

#include <commctrl.h>

#include "forms/GraphicControl.h"

namespace {
// The tool record as every common-controls version reads it.
TOOLINFOA ToolInfo(HWND wnd) {
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.hwnd = wnd;
    ti.uId = 1;
    return ti;
}
}  // namespace

void TForm::RelayHint(TWinControl* window, const TMessage& m) {
    if (!window->HandleAllocated() || !HandleAllocated()) return;
    HWND wnd = window->Handle();
    POINT pt{static_cast<short>(LOWORD(m.LParam)), static_cast<short>(HIWORD(m.LParam))};
    const TControl* over = ControlAtPos(window, pt, true);
    if (!over) over = window;
    if (over->Hint.empty()) over = nullptr;
    if (hintWindow_ && !IsWindow(hintWindow_)) hintWindow_ = nullptr, hintControl_ = nullptr;
    if (over != hintControl_) {
        if (hintWindow_ && hintControl_) {
            TOOLINFOA ti = ToolInfo(hintToolWindow_);
            SendMessageA(hintWindow_, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
        }
        hintControl_ = over;
        if (!over) return;
        if (!hintWindow_) {
            INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
            InitCommonControlsEx(&icc);
            hintWindow_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                          WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                                          CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr, nullptr, nullptr);
            if (!hintWindow_) return;
            SendMessageA(hintWindow_, TTM_SETMAXTIPWIDTH, 0, 400);  // long hints wrap
        }
        TOOLINFOA ti = ToolInfo(wnd);
        if (over == window)
            GetClientRect(wnd, &ti.rect);
        else
            ti.rect = RECT{over->Left(), over->Top(), over->Left() + over->Width(), over->Top() + over->Height()};
        std::string text = over->Hint;
        ti.lpszText = text.data();
        SendMessageA(hintWindow_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
        hintToolWindow_ = wnd;
    }
    if (!hintControl_) return;
    MSG msg{wnd, m.Msg, m.WParam, m.LParam, static_cast<DWORD>(GetMessageTime()), {}};
    GetCursorPos(&msg.pt);
    SendMessageA(hintWindow_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

void TForm::CancelHint() {
    if (!hintWindow_ || !IsWindow(hintWindow_)) return;
    SendMessageA(hintWindow_, TTM_POP, 0, 0);
    if (hintControl_) {
        TOOLINFOA ti = ToolInfo(hintToolWindow_);
        SendMessageA(hintWindow_, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
        hintControl_ = nullptr;
    }
}
