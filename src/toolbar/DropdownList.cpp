#include "toolbar/DropdownList.h"

#include <algorithm>

#include "forms/Application.h"
#include "forms/Forms.h"
#include "forms/Menus.h"

namespace {
// Whether item sits in the tree under root.
bool Owns(TMenuItem* root, TMenuItem* item) {
    for (TMenuItem* i = item; i; i = i->Parent())
        if (i == root) return true;
    return false;
}
}  // namespace

TDropdownList* DropdownList() {
    static auto* list = new TDropdownList;
    return list;
}

TDropdownList::TDropdownList() : TComponent(nullptr) {
}

TDropdownList::~TDropdownList() {
    Destroying();
    if (wnd_) DeallocateHWnd(wnd_);
}

void TDropdownList::AddMenu(TPopupMenu* menu) {
    if (!menu || std::find(menus_.begin(), menus_.end(), menu) != menus_.end()) return;
    if (menus_.empty() && !wnd_) wnd_ = AllocateHWnd([this](TMessage& m) { HandleMessage(m); });
    menus_.push_back(menu);
    menu->FreeNotification(this);
}

void TDropdownList::RemoveMenu(TPopupMenu* menu) {
    auto it = std::find(menus_.begin(), menus_.end(), menu);
    if (it == menus_.end()) return;
    menus_.erase(it);
    if (menus_.empty() && wnd_) {
        DeallocateHWnd(wnd_);
        wnd_ = nullptr;
    }
}

void TDropdownList::Notification(TComponent* c, TOperation op) {
    TComponent::Notification(c, op);
    if (op == opRemove) RemoveMenu(static_cast<TPopupMenu*>(static_cast<TComponent*>(c)));
}

void TDropdownList::HandleMessage(TMessage& m) {
    try {
        switch (m.Msg) {
            case WM_COMMAND:
                if (HIWORD(m.WParam) == 0) {
                    TMenuItem* item = TMenuItem::FindCommand(LOWORD(m.WParam));
                    for (TPopupMenu* menu : menus_)
                        if (item && Owns(menu->Items(), item)) {
                            item->Click();
                            break;
                        }
                }
                break;
            default: break;
        }
    } catch (...) {
        Application->HandleException(this);
    }
    m.Result = DefWindowProcA(wnd_, m.Msg, m.WParam, m.LParam);
}
