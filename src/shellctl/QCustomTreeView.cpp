/*
 * Holds the context-menu key test and the client-point popup helper that both extended views use,
 * and the extended tree view itself. The tree pushes its background and text colours to the
 * control on window creation and on every colour or font change. Custom drawing takes the list
 * view's path. Right clicks, the menu key and WM_CONTEXTMENU end in PopupAtNode or the NM_RCLICK
 * case, both of which let OnNodePopup replace the attached menu.
 */
#include "shellctl/QCustomTreeView.h"

#include <windowsx.h>

#include "shellctl/ShellUtils.h"

bool IsContextMenuKey(WORD key, TShiftState shift) {
    TShiftState keys = shift & (ssShift | ssCtrl | ssAlt);
    // Only Shift, Ctrl and Alt are compared, so other state bits such as held mouse buttons do not
    // matter: Apps alone, or Shift+F10.
    return (key == VK_APPS && keys == 0) || (key == VK_F10 && keys == ssShift);
}

void ShowPopupAtClient(TWinControl* control, TPopupMenu* popup, POINT client) {
    ClientToScreen(control->Handle(), &client);
    // Set before showing, so the menu records the control it was opened from.
    popup->PopupComponent = control;
    popup->Popup(client.x, client.y);
}

TQCustomTreeView::TQCustomTreeView(TComponent* owner) : TCustomTreeView(owner) {
}

TQCustomTreeView::~TQCustomTreeView() = default;

void TQCustomTreeView::CreateParams(TCreateParams& p) {
    TCustomTreeView::CreateParams(p);
    if (IsWinNT()) p.Style |= TVS_NOTOOLTIPS;
}

void TQCustomTreeView::CreateWnd() {
    TCustomTreeView::CreateWnd();
    SendColors();
}

void TQCustomTreeView::SendColors() {
    if (!HandleAllocated()) return;
    constexpr TColor clNone = 0x1FFFFFFF;
    // A colour of clNone sends -1, which makes the control use its system default colour.
    SendMessageA(Handle(), TVM_SETBKCOLOR, 0, Color() == clNone ? LPARAM(-1) : LPARAM(ColorToRGB(Color())));
    SendMessageA(Handle(), TVM_SETTEXTCOLOR, 0, Font.Color() == clNone ? LPARAM(-1) : LPARAM(ColorToRGB(Font.Color())));
}

void TQCustomTreeView::ColorChanged() {
    TCustomTreeView::ColorChanged();
    SendColors();
}

void TQCustomTreeView::FontChanged() {
    TCustomTreeView::FontChanged();
    SendColors();
}

std::unique_ptr<TQCustomDraw> TQCustomTreeView::CreateCustomDraw(NMCUSTOMDRAW* nm, LRESULT* result) {
    auto d = std::make_unique<TQTvCustomDraw>(nm, &Font, result);
    // The tree's draw object asks for item notifications at prepaint whenever an event raised it.
    d->NotifyItemDraw = true;
    return d;
}

std::unique_ptr<TQCustomDraw> TQCustomTreeView::CustomDraw(NMCUSTOMDRAW* nm, LRESULT* result) {
    auto d = RaiseCustomDraw(
        this, nm, OnCustomDrawEx, OnCustomDraw, [&] { return CreateCustomDraw(nm, result); },
        [&] { return NodeFromId(HTREEITEM(nm->dwItemSpec)); });
    // Unlike the list view, the tree asks for item drawing here only when a draw event is set.
    if ((nm->dwDrawStage & 1) && (OnCustomDraw || OnCustomDrawEx)) *result |= CDRF_NOTIFYITEMDRAW;
    return d;
}

void TQCustomTreeView::ChoosePopup(TTreeNode* node, POINT pt, TPopupMenu*& popup) {
    if (OnNodePopup) OnNodePopup(this, node, pt, popup);
}

void TQCustomTreeView::ShowPopup(TPopupMenu* popup, POINT client) {
    ShowPopupAtClient(this, popup, client);
}

void TQCustomTreeView::KeyboardPopup() {
    if (TTreeNode* node = Selected()) {
        RECT r = node->DisplayRect(true);
        PopupAtNode(node, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    } else if (PopupMenu) {
        ShowPopup(PopupMenu, POINT{0, 0});
    }
}

void TQCustomTreeView::PopupAtNode(TTreeNode* node, POINT pt) {
    TPopupMenu* popup = PopupMenu;
    ChoosePopup(node, pt, popup);
    // Only a menu that ChoosePopup replaced marks the click handled; the list view marks it every
    // time.
    if (popup != PopupMenu) rightClickHandled_ = true;
    if (popup) ShowPopup(popup, pt);
}

void TQCustomTreeView::Delete(TTreeNode* node) {
    // Runs while the node still exists, before the base removes it.
    NodeDeleted(node);
    TCustomTreeView::Delete(node);
}

void TQCustomTreeView::KeyDown(WORD& key, TShiftState shift) {
    if (IsContextMenuKey(key, shift)) {
        key = 0;
        KeyboardPopup();
    }
    TCustomTreeView::KeyDown(key, shift);
}

void TQCustomTreeView::NotifyReflect(NMHDR* hdr, TMessage& m) {
    switch (hdr->code) {
        case NM_CUSTOMDRAW:
            m.Result = RunCustomDrawNotify(
                draw_, [&](LRESULT* result) { return CustomDraw(reinterpret_cast<NMCUSTOMDRAW*>(hdr), result); },
                [&] { TCustomTreeView::NotifyReflect(hdr, m); });
            return;
        case NM_RCLICK: {
            POINT pt;
            GetCursorPos(&pt);
            ScreenToClient(Handle(), &pt);
            // A right click off any node shows nothing here and leaves the flag as it was; the
            // base sees NM_RCLICK in both cases.
            if (TTreeNode* node = GetNodeAt(pt.x, pt.y)) {
                TPopupMenu* popup = PopupMenu;
                ChoosePopup(node, pt, popup);
                if (popup) ShowPopup(popup, pt);
                rightClickHandled_ = true;
            }
            break;
        }
    }
    TCustomTreeView::NotifyReflect(hdr, m);
}

void TQCustomTreeView::WndProc(TMessage& m) {
    switch (m.Msg) {
        case WM_RBUTTONDOWN:
            // A new right click starts afresh (some common-control versions eat
            // the button-up that would clear the flag).
            rightClickHandled_ = false;
            break;
        case WM_RBUTTONUP:
            if (rightClickHandled_ && PopupMenu) {
                // The menu of this click was shown already: none from the framework.
                RunWithoutPopupMenu(this, rightClickHandled_, [&] { TCustomTreeView::WndProc(m); });
                return;
            }
            rightClickHandled_ = false;
            break;
        case WM_CONTEXTMENU: {
            // A selected node or an already shown menu drops the message. Only with no selection
            // does it reach a popup: at the origin for a keyboard request (lParam -1), or with no
            // node at the cursor.
            if (Selected() || rightClickHandled_) return;
            if (m.LParam == -1) {
                KeyboardPopup();
            } else {
                POINT pt{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
                ScreenToClient(Handle(), &pt);
                PopupAtNode(nullptr, pt);
            }
            return;
        }
    }
    TCustomTreeView::WndProc(m);
}
