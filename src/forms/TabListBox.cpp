/*
 * Keeps a list box's horizontal scroll extent equal to its widest item, measured with the tab
 * stops the items use. SetTabStops stores the pixel stops, which ItemExtent uses for measuring,
 * and a dialog-unit copy, which the list takes through LB_SETTABSTOPS. CreateWnd applies stops
 * that were set before the window existed, and then measures every item. WndProc watches adds,
 * inserts and deletes, so the extent grows with each new item and is measured again only after the
 * widest item goes.
 */
#include "forms/TabListBox.h"

#include <algorithm>

#include "rtl/Exceptions.h"

TTabListbox::TTabListbox(TComponent* owner) : TListBox(owner) {
}

void TTabListbox::CreateParams(TCreateParams& p) {
    TListBox::CreateParams(p);
    p.Style |= LBS_USETABSTOPS | WS_HSCROLL;
}

void TTabListbox::CreateWnd() {
    TListBox::CreateWnd();
    // Stops set while there was no window exist only as dialog units, so they are applied here.
    if (!dialogTabs_.empty()) SendMessageA(Handle(), LB_SETTABSTOPS, dialogTabs_.size(), LPARAM(dialogTabs_.data()));
    Remeasure();
}

// Pixel positions become dialog units: times 4, over the font's average character width.
void TTabListbox::SetTabStops(const std::vector<int>& pixels) {
    tabs_ = pixels;
    // Without a window this measures on the screen's device context.
    HDC dc = GetDC(HandleAllocated() ? Handle() : nullptr);
    HGDIOBJ old = SelectObject(dc, Font.Handle());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(HandleAllocated() ? Handle() : nullptr, dc);
    int avg = std::max<int>(tm.tmAveCharWidth, 1);
    dialogTabs_.clear();
    for (int px : pixels)
        dialogTabs_.push_back(px * 4 / avg);
    if (HandleAllocated()) {
        // When this throws, tabs_ and dialogTabs_ already hold the new stops.
        if (!SendMessageA(Handle(), LB_SETTABSTOPS, dialogTabs_.size(), LPARAM(dialogTabs_.data())))
            throw ETabListboxError("Failed to set tabs.");
        Remeasure();
        InvalidateRect(Handle(), nullptr, TRUE);
    }
}

int TTabListbox::ItemExtent(const char* text) {
    if (!HandleAllocated() || !text) return 0;
    HDC dc = GetDC(Handle());
    // Measures with the font the list itself draws in; the 4 added below is spare room past the
    // text.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0)));
    std::vector<INT> stops(tabs_.begin(), tabs_.end());
    DWORD e =
        GetTabbedTextExtentA(dc, text, int(strlen(text)), int(stops.size()), stops.empty() ? nullptr : stops.data());
    SelectObject(dc, old);
    ReleaseDC(Handle(), dc);
    return LOWORD(e) + 4;
}

void TTabListbox::Remeasure() {
    if (!HandleAllocated()) return;
    widest_ = 0;
    for (int i = 0; i < Items.Count(); ++i)
        widest_ = std::max(widest_, ItemExtent(Items.Get(i).c_str()));
    SendMessageA(Handle(), LB_SETHORIZONTALEXTENT, widest_, 0);
}

void TTabListbox::WndProc(TMessage& m) {
    switch (m.Msg) {
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
            // The base handler runs first so that the item is already in the list when the extent
            // grows; adding or inserting only ever widens the extent.
            TListBox::WndProc(m);
            int e = ItemExtent(reinterpret_cast<const char*>(m.LParam));
            if (e > widest_) {
                widest_ = e;
                SendMessageA(Handle(), LB_SETHORIZONTALEXTENT, widest_, 0);
            }
            return;
        }
        case LB_DELETESTRING: {
            bool wasWidest = false;
            // The text has to be read before the base handler removes it; LB_ERR (-1) for a bad
            // index skips the measuring.
            int len = int(SendMessageA(Handle(), LB_GETTEXTLEN, m.WParam, 0));
            if (len >= 0) {
                std::string s(size_t(len) + 1, '\0');
                SendMessageA(Handle(), LB_GETTEXT, m.WParam, LPARAM(s.data()));
                wasWidest = ItemExtent(s.c_str()) >= widest_;
            }
            TListBox::WndProc(m);
            // Only removing an item as wide as the current extent can narrow it, and then every
            // remaining item is measured again.
            if (SizeAfterDel && wasWidest) Remeasure();
            return;
        }
        default: TListBox::WndProc(m);
    }
}
