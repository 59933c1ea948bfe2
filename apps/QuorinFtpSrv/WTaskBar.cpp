/*
 * Puts one icon in the shell's notification area for a form and turns the shell's callback
 * messages into mouse events. TCustomWinTaskbar owns a hidden window whose user data points back
 * to the object. The shell sends WM_TASKBAR_NOTIFY to that window, and WindowProc finds the object
 * and lets HandleNotify map the mouse message to MouseDown, MouseUp, MouseMove or DblClick. The
 * setters change the NOTIFYICONDATA record and call Update, which adds, modifies or deletes the
 * icon. TWinTaskbar overrides the handlers to pop up its menu on a right press and to keep a
 * double click from also firing a click.
 */
#include "QuorinFtpSrv/WTaskBar.h"

#include <cstring>

#include "forms/Application.h"
#include "forms/Forms.h"
#include "forms/Guard.h"
#include "forms/Menus.h"

const char* const WinTaskbarWindowClass = "TWinTaskbarWindow";

namespace {

constexpr unsigned kTipChars = 63;  // the record's tip holds 64 characters with its end

// A class the module already knows is left as it is, so a second taskbar object reuses it.
void RegisterWindowClass(WNDPROC proc) {
    WNDCLASSA wc{};
    if (GetClassInfoA(GetModuleHandleA(nullptr), WinTaskbarWindowClass, &wc)) return;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = WinTaskbarWindowClass;
    RegisterClassA(&wc);
}

}  // namespace

TCustomWinTaskbar::TCustomWinTaskbar(TForm* owner) : TComponent(owner), form_(owner) {
    // The application's icon is not owned by this object; ownIcon_ stays null until SetIcon copies
    // one.
    icon_ = Application->Icon();
    RegisterWindowClass(&TCustomWinTaskbar::WindowProc);
    // A hidden top-level window (not a message-only one) so that the shell, and
    // anyone looking for the icon's window by class, can find it.
    wnd_ = CreateWindowExA(WS_EX_TOOLWINDOW, WinTaskbarWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
    // The stored pointer is how the static WindowProc reaches this object.
    if (wnd_) SetWindowLongPtrA(wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    data_.cbSize = NOTIFYICONDATAA_V1_SIZE;  // 88 bytes: the classic record
    data_.hWnd = wnd_;
    data_.uID = 0;
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data_.uCallbackMessage = WM_TASKBAR_NOTIFY;
    data_.hIcon = nullptr;
}

// The icon is removed while its window still exists. The user data is cleared before
// DestroyWindow, so messages arriving during destruction find no object.
TCustomWinTaskbar::~TCustomWinTaskbar() {
    try {
        SetShowIcon(false);
    } catch (...) {}
    if (popUpMenu_) popUpMenu_->RemoveFreeNotification(this);
    if (wnd_) {
        SetWindowLongPtrA(wnd_, GWLP_USERDATA, 0);
        DestroyWindow(wnd_);
    }
    if (ownIcon_) DestroyIcon(ownIcon_);
}

void TCustomWinTaskbar::SetHint(const std::string& hint) {
    if (hint != hint_) {
        // The tip is zeroed first and cut to 63 characters, so it always ends in a zero; a shorter
        // hint leaves no tail of the old one, and a 70-character hint shows its first 63.
        std::memset(data_.szTip, 0, sizeof data_.szTip);
        std::memcpy(data_.szTip, hint.data(), std::min<size_t>(hint.size(), kTipChars));
        hint_ = hint;
        Update();
    }
}

void TCustomWinTaskbar::SetIcon(HICON icon) {
    // The copy lets the caller destroy its own icon. Copying before the old icon is destroyed
    // means passing the current one back still works.
    HICON copy = icon ? CopyIcon(icon) : nullptr;
    if (ownIcon_) DestroyIcon(ownIcon_);
    ownIcon_ = copy;
    icon_ = copy;
    Update();
}

void TCustomWinTaskbar::SetShowIcon(bool show) {
    showIcon_ = show;
    Update();
}

// Free notification lets Notification clear popUpMenu_ when the menu is destroyed first, keeping
// MouseDown from using a freed menu.
void TCustomWinTaskbar::SetPopUpMenu(TPopupMenu* menu) {
    if (popUpMenu_) popUpMenu_->RemoveFreeNotification(this);
    popUpMenu_ = menu;
    if (menu) menu->FreeNotification(this);
}

void TCustomWinTaskbar::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == popUpMenu_) popUpMenu_ = nullptr;
}

// Cases: shown with an icon and not yet added gives NIM_ADD; shown and already added gives
// NIM_MODIFY; hidden or iconless while added gives NIM_DELETE; hidden and never added does
// nothing.
void TCustomWinTaskbar::Update() {
    DWORD op;
    if (showIcon_ && icon_) {
        op = added_ ? NIM_MODIFY : NIM_ADD;
        data_.hIcon = icon_;
    } else {
        if (!added_) return;  // nothing in the notification area to remove
        op = NIM_DELETE;
        data_.hIcon = nullptr;
    }
    BOOL ok = Shell_NotifyIconA(op, &data_);
    // The icon counts as shown once asked for: a shell that is not running yet
    // (no notification area) must not make a later delete skip the icon.
    added_ = op != NIM_DELETE;
    (void)ok;
}

void TCustomWinTaskbar::ForegroundOwner() {
    if (form_ && form_->HandleAllocated()) SetForegroundWindow(form_->Handle());
}

LRESULT CALLBACK TCustomWinTaskbar::WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Messages that arrive before the user data is set, or after it is cleared, go to
    // DefWindowProcA.
    auto* self = reinterpret_cast<TCustomWinTaskbar*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    if (msg == WM_TASKBAR_NOTIFY && self) {
        GuardCallback([&] { self->HandleNotify(lp); });
        return 0;
    }
    return DefWindowProcA(wnd, msg, wp, lp);
}

void TCustomWinTaskbar::HandleNotify(LPARAM mouseMsg) {
    // lParam carries the mouse message itself, not a position, so the point is taken from the
    // cursor in screen coordinates.
    POINT pt{};
    GetCursorPos(&pt);
    unsigned shift = KeyboardShiftState();
    switch (static_cast<UINT>(mouseMsg)) {
        case WM_MOUSEMOVE: MouseMove(shift, pt.x, pt.y); break;
        case WM_LBUTTONDOWN: MouseDown(mbLeft, shift, pt.x, pt.y); break;
        case WM_RBUTTONDOWN: MouseDown(mbRight, shift, pt.x, pt.y); break;
        case WM_MBUTTONDOWN: MouseDown(mbMiddle, shift, pt.x, pt.y); break;
        case WM_LBUTTONUP: MouseUp(mbLeft, shift, pt.x, pt.y); break;
        case WM_RBUTTONUP: MouseUp(mbRight, shift, pt.x, pt.y); break;
        case WM_MBUTTONUP: MouseUp(mbMiddle, shift, pt.x, pt.y); break;
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK: DblClick(); break;
        default: break;
    }
}

void TCustomWinTaskbar::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

void TCustomWinTaskbar::MouseDown(TMouseButton button, unsigned shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TCustomWinTaskbar::MouseMove(unsigned shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TCustomWinTaskbar::MouseUp(TMouseButton button, unsigned shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

// ---- TWinTaskbar

void TWinTaskbar::MouseDown(TMouseButton button, unsigned shift, int x, int y) {
    // Only a right press with a menu set does anything; the owner is brought to the foreground
    // first, and the menu opens at the screen point HandleNotify read.
    if (button != mbRight || !PopUpMenu()) return;
    ForegroundOwner();
    PopUpMenu()->Popup(x, y);
    // Lets the menu close when the user clicks elsewhere: any message will do,
    // and WM_NULL means nothing to the form.
    if (OwnerForm() && OwnerForm()->HandleAllocated()) PostMessageA(OwnerForm()->Handle(), WM_NULL, 0, 0);
}

void TWinTaskbar::MouseUp(TMouseButton button, unsigned shift, int x, int y) {
    if (button != mbLeft) return;
    // The second release of a double click would otherwise fire OnClick right after OnDblClick;
    // the flag swallows exactly that one release.
    if (justDblClicked_) {
        justDblClicked_ = false;
        return;
    }
    if (OnClick) {
        ForegroundOwner();
        OnClick(this);
    }
}

void TWinTaskbar::DblClick() {
    if (OnDblClick) {
        // The flag is set only when a double-click handler exists, so without one every left
        // release still counts as a click.
        justDblClicked_ = true;
        ForegroundOwner();
        OnDblClick(this);
    }
}
