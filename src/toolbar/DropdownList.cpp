/*
 * Routes the commands and item highlights of registered popup menus through one hidden window.
 * AddMenu registers a menu, watches it being freed and makes the window with the first menu;
 * RemoveMenu, also reached through Notification, drops it and tears the window and tooltip down
 * with the last. HandleMessage clicks the item behind a menu command when it belongs to a
 * registered menu. MenuSelect puts the highlighted item's hint in Application->Hint and in a
 * tracking tooltip beside the item.
 */
#include "toolbar/DropdownList.h"

#include <algorithm>

#include "forms/Application.h"
#include "forms/Forms.h"
#include "forms/Menus.h"

#include <commctrl.h>

namespace {
// Whether item sits in the tree under root.
bool Owns(TMenuItem* root, TMenuItem* item) {
    // Walks up from the item itself, so an item counts as owned by itself.
    for (TMenuItem* i = item; i; i = i->Parent())
        if (i == root) return true;
    return false;
}
}  // namespace

TDropdownList* DropdownList() {
    // Created on the first call; later calls return the same object.
    static auto* list = new TDropdownList;
    return list;
}

TDropdownList::TDropdownList() : TComponent(nullptr) {
}

TDropdownList::~TDropdownList() {
    // Destroying is called before the tooltip and window are released.
    Destroying();
    if (tip_) DestroyWindow(tip_);
    if (wnd_) DeallocateHWnd(wnd_);
}

void TDropdownList::AddMenu(TPopupMenu* menu) {
    // Null and already-registered menus are ignored.
    if (!menu || std::find(menus_.begin(), menus_.end(), menu) != menus_.end()) return;
    if (menus_.empty() && !wnd_) wnd_ = AllocateHWnd([this](TMessage& m) { HandleMessage(m); });
    menus_.push_back(menu);
    // A freed menu is taken off the list through Notification, so menus_ holds no freed menus.
    menu->FreeNotification(this);
}

void TDropdownList::RemoveMenu(TPopupMenu* menu) {
    auto it = std::find(menus_.begin(), menus_.end(), menu);
    if (it == menus_.end()) return;
    menus_.erase(it);
    // With the last menu gone the tooltip is destroyed before its owner window.
    if (menus_.empty() && wnd_) {
        if (tip_) DestroyWindow(tip_);
        tip_ = nullptr;
        DeallocateHWnd(wnd_);
        wnd_ = nullptr;
    }
}

void TDropdownList::Notification(TComponent* c, TOperation op) {
    TComponent::Notification(c, op);
    // Every removed component comes through here; RemoveMenu ignores those not in the list.
    if (op == opRemove) RemoveMenu(static_cast<TPopupMenu*>(static_cast<TComponent*>(c)));
}

void TDropdownList::HandleMessage(TMessage& m) {
    try {
        switch (m.Msg) {
            case WM_COMMAND:
                // A zero high word marks a command from a menu; only an item found in one of the
                // registered menus' trees is clicked.
                if (HIWORD(m.WParam) == 0) {
                    TMenuItem* item = TMenuItem::FindCommand(LOWORD(m.WParam));
                    for (TPopupMenu* menu : menus_)
                        if (item && Owns(menu->Items(), item)) {
                            item->Click();
                            break;
                        }
                }
                break;
            case WM_MENUSELECT:
                MenuSelect(LOWORD(m.WParam), HIWORD(m.WParam), reinterpret_cast<HMENU>(m.LParam));
                break;
            default: break;
        }
    } catch (...) {
        // Exceptions are handed to the application instead of leaving the window procedure, and
        // the message still gets default processing below.
        Application->HandleException(this);
    }
    m.Result = DefWindowProcA(wnd_, m.Msg, m.WParam, m.LParam);
}

void TDropdownList::MenuSelect(UINT item, UINT flags, HMENU menu) {
    // The item's hint becomes the application's hint and shows beside the item.
    TMenuItem* found = nullptr;
    int pos = -1;
    // Flags of 0xFFFF mean the menu closed; popups and separators have no command id, so these
    // cases clear the hint.
    if (menu && flags != 0xFFFF && !(flags & (MF_POPUP | MF_SEPARATOR))) {
        found = TMenuItem::FindCommand(item);
        bool ours = false;
        for (TPopupMenu* m : menus_)
            ours = ours || (found && Owns(m->Items(), found));
        if (!ours) found = nullptr;
        // The item's position in the menu is needed for GetMenuItemRect.
        for (int i = 0, n = GetMenuItemCount(menu); i < n && pos < 0; ++i)
            if (GetMenuItemID(menu, i) == item) pos = i;
    }
    Application->Hint = found ? found->Hint : "";
    // With no hint or no position, any shown tooltip is switched off.
    if (Application->Hint.empty() || pos < 0) {
        if (tip_) SendMessageA(tip_, TTM_TRACKACTIVATE, FALSE, 0);
        return;
    }
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.hwnd = wnd_;
    ti.uId = 1;
    // The tooltip is made on the first hint to show, with tool 1 on the hidden window in absolute
    // tracking mode.
    if (!tip_) {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        tip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                               0, 0, wnd_, nullptr, nullptr, nullptr);
        if (!tip_) return;
        ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
        ti.lpszText = const_cast<char*>("");
        SendMessageA(tip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
        SendMessageA(tip_, TTM_SETMAXTIPWIDTH, 0, 400);
    }
    // A local copy supplies the non-const buffer the tool info asks for.
    std::string text = Application->Hint;
    ti.lpszText = text.data();
    SendMessageA(tip_, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
    RECT r{};
    GetMenuItemRect(nullptr, menu, static_cast<UINT>(pos), &r);
    // GetMenuItemRect gives screen coordinates, which the absolute tracking position uses: the tip
    // sits 2 pixels right of the item, level with its top.
    SendMessageA(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(r.right + 2, r.top));
    SendMessageA(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
}
