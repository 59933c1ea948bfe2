/*
 * Adds draw objects and chosen popup menus to the framework list view. Each reflected
 * NM_CUSTOMDRAW runs through RunCustomDrawNotify, and the draw object CustomDraw builds stays
 * readable through CurrentDraw until the next one. Right clicks, the menu key and WM_CONTEXTMENU
 * reach PopupAt or PopupAtItem, which let OnItemPopup replace the attached menu and set
 * rightClickHandled_ for the following button-up. Drag notifications set dragStarted_, which
 * nothing here clears.
 */
#include "shellctl/QCustomListView.h"

#include <windowsx.h>

#include "shellctl/QCustomTreeView.h"

TQCustomListView::TQCustomListView(TComponent* owner) : TCustomListView(owner) {
}

TQCustomListView::~TQCustomListView() = default;

void TQCustomListView::CreateWnd() {
    TCustomListView::CreateWnd();
    SendMessageA(Handle(), LVM_SETTEXTBKCOLOR, 0, LPARAM(ColorToRGB(Color())));
    SendMessageA(Handle(), LVM_SETBKCOLOR, 0, LPARAM(ColorToRGB(Color())));
}

void TQCustomListView::ColorChanged() {
    TCustomListView::ColorChanged();
    // Before the window exists, CreateWnd sends both colours instead.
    if (!HandleAllocated()) return;
    SendMessageA(Handle(), LVM_SETBKCOLOR, 0, LPARAM(ColorToRGB(Color())));
    SendMessageA(Handle(), LVM_SETTEXTBKCOLOR, 0, LPARAM(ColorToRGB(Color())));
}

std::unique_ptr<TQCustomDraw> TQCustomListView::CreateCustomDraw(NMCUSTOMDRAW* nm, LRESULT* result) {
    auto d = std::make_unique<TQLvCustomDraw>(nm, &Font, result);
    // The list's draw object asks for no item notifications; CustomDraw adds that flag itself
    // after Apply.
    d->NotifyItemDraw = false;
    return d;
}

std::unique_ptr<TQCustomDraw> TQCustomListView::CustomDraw(NMCUSTOMDRAW* nm, LRESULT* result) {
    auto d = RaiseCustomDraw(
        this, nm, OnCustomDrawEx, OnCustomDraw, [&] { return CreateCustomDraw(nm, result); },
        [&] { return ItemAtNative(int(nm->dwItemSpec)); });
    // Bit 1 is set in both CDDS_PREPAINT and CDDS_ITEMPREPAINT, so every prepaint stage asks for
    // item drawing whether or not a draw event is set. It is added after RaiseCustomDraw because
    // Apply clears the result.
    if (nm->dwDrawStage & 1) *result |= CDRF_NOTIFYITEMDRAW;
    return d;
}

void TQCustomListView::ChoosePopup(TListItem* item, POINT pt, TPopupMenu*& popup) {
    if (OnItemPopup) OnItemPopup(this, item, pt, popup);
}

void TQCustomListView::ShowPopup(TPopupMenu* popup, POINT client) {
    ShowPopupAtClient(this, popup, client);
}

void TQCustomListView::PopupAt(POINT pt) {
    TListItem* first = Selected();
    if (!first) {
        if (PopupMenu) ShowPopup(PopupMenu, pt);
        return;
    }
    int index = ListView_GetNextItem(Handle(), -1, LVNI_SELECTED);
    RECT r{};
    r.left = LVIR_ICON;
    // LVM_GETITEMRECT reads left as the kind of rectangle wanted, here the icon, and overwrites r
    // with that rectangle.
    if (index >= 0) SendMessageA(Handle(), LVM_GETITEMRECT, WPARAM(index), LPARAM(&r));
    PopupAtItem(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void TQCustomListView::PopupAtItem(POINT pt) {
    TPopupMenu* popup = PopupMenu;
    ChoosePopup(Selected(), pt, popup);
    rightClickHandled_ = true;
    if (popup) ShowPopup(popup, pt);
}

void TQCustomListView::KeyDown(WORD& key, TShiftState shift) {
    if (IsContextMenuKey(key, shift)) {
        // Zeroing key lets the base KeyDown run without acting on the key again.
        key = 0;
        PopupAt(POINT{0, 0});
    }
    TCustomListView::KeyDown(key, shift);
}

void TQCustomListView::NotifyReflect(NMHDR* hdr, TMessage& m) {
    switch (hdr->code) {
        case NM_CUSTOMDRAW:
            m.Result = RunCustomDrawNotify(
                draw_, [&](LRESULT* result) { return CustomDraw(reinterpret_cast<NMCUSTOMDRAW*>(hdr), result); },
                [&] { TCustomListView::NotifyReflect(hdr, m); });
            return;
        case NM_RCLICK: {
            POINT pt;
            GetCursorPos(&pt);
            ScreenToClient(Handle(), &pt);
            // The popup is handled here alone; the base never sees NM_RCLICK.
            PopupAt(pt);
            m.Result = 0;
            return;
        }
        case LVN_BEGINDRAG:
        case LVN_BEGINRDRAG: dragStarted_ = true; break;
    }
    TCustomListView::NotifyReflect(hdr, m);
}

void TQCustomListView::WndProc(TMessage& m) {
    switch (m.Msg) {
        case WM_RBUTTONDOWN:
            rightClickHandled_ = false;  // see the tree: the button-up may never come
            break;
        case WM_RBUTTONUP: {
            if (rightClickHandled_ && PopupMenu) {
                RunWithoutPopupMenu(this, rightClickHandled_, [&] { TCustomListView::WndProc(m); });
                return;
            }
            rightClickHandled_ = false;
            break;
        }
        case WM_CONTEXTMENU: {
            // With no selection, or when this click's menu was already shown, the message is
            // dropped and never reaches the base.
            if (rightClickHandled_ || SelCount() == 0 || !Selected()) return;
            // An lParam of -1 marks a keyboard context menu, which carries no cursor point.
            if (m.LParam == -1) {
                PopupAt(POINT{0, 0});
            } else {
                POINT pt{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
                ScreenToClient(Handle(), &pt);
                PopupAtItem(pt);
            }
            return;
        }
    }
    TCustomListView::WndProc(m);
}
