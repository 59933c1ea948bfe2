// The owner-drawn Send To submenu of the shell controls' context menus.
#include <algorithm>

#include "rtl/Strings.h"
#include "shellctl/ShellMenus.h"
#include "shellctl/ShellUtils.h"

// Lists the Send To folder's files that are neither folders nor hidden, each with its small system
// icon index, sorted by AnsiCompareText order. The list comes back empty when the folder has no
// file-system path or cannot be enumerated.
TSendToList ReadSendToEntries() {
    TSendToList list;
    std::string dir = SpecialFolderPath(nullptr, CSIDL_SENDTO);
    if (dir.empty()) return list;
    // The trailing backslash lets the "*" pattern and each file's full path be built by plain
    // concatenation.
    dir = AppendCharIfMissing(dir, '\\');
    WIN32_FIND_DATAA fd{};
    HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return list;
    do {
        // This also drops the "." and ".." directory entries.
        if (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)) continue;
        TSendToEntry e;
        e.FileName = fd.cFileName;
        TPidlRef pidl;
        // An entry whose path cannot be parsed is still listed, keeping whatever IconIndex a new
        // TSendToEntry starts with.
        if (SUCCEEDED(PathToPidl(dir + e.FileName, *pidl.Out())) && pidl)
            e.IconIndex = GetPidlIconIndex(pidl.Get(), SHGFI_SMALLICON);
        list.push_back(std::move(e));
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    // Sorting after the scan makes menu order, and with it the command ids (position + 1),
    // independent of the order the file system enumerates in.
    std::sort(list.begin(), list.end(),
              [](const TSendToEntry& a, const TSendToEntry& b) { return AnsiCompareText(a.FileName, b.FileName) < 0; });
    return list;
}

// Cuts the name by the length of what ExtractFileExt returns, so the menu shows no extension; a
// name whose extension part is empty is returned whole.
std::string SendToCaption(const TSendToEntry& entry) {
    std::string ext = ExtractFileExt(entry.FileName);
    return entry.FileName.substr(0, entry.FileName.size() - ext.size());
}

// Turns a Send To submenu that holds one grayed item into owner-drawn entries. The shell's
// IContextMenu2 sees WM_INITMENUPOPUP first; if that changes the item count, the shell's items are
// replaced by one grayed placeholder so the check below fills the submenu from the file list. Any
// other menu shape is left alone. The entries pointer is filled once and then reused.
void InitSendToMenu(HMENU submenu, IContextMenu* menu, std::unique_ptr<TSendToList>& entries, WPARAM wp, LPARAM lp) {
    if (!submenu) return;
    if (menu) {
        TComRef<IContextMenu2> menu2;
        if (SUCCEEDED(menu->QueryInterface(IID_IContextMenu2, menu2.OutVoid()))) {
            int before = GetMenuItemCount(submenu);
            menu2->HandleMenuMsg(WM_INITMENUPOPUP, wp, lp);
            if (GetMenuItemCount(submenu) != before) {
                // Deleting position 0 until the count is zero removes every item whatever its id.
                while (GetMenuItemCount(submenu) > 0)
                    DeleteMenu(submenu, 0, MF_BYPOSITION);
                AppendMenuA(submenu, MF_STRING | MF_GRAYED, SendToPlaceholderId, "xxx");
            }
        }
    }
    // Only the one-grayed-item shape counts as unfilled, so a later WM_INITMENUPOPUP on a filled
    // menu changes nothing; an empty Send To folder leaves the menu with no items.
    if (GetMenuItemCount(submenu) != 1 || !(GetMenuState(submenu, 0, MF_BYPOSITION) & MF_GRAYED)) return;
    // The folder is scanned on the first popup only; later popups reuse the cached list until the
    // caller resets the pointer.
    if (!entries) entries = std::make_unique<TSendToList>(ReadSendToEntries());
    DeleteMenu(submenu, 0, MF_BYPOSITION);
    // The cap keeps ids within 1..SendToMaxEntries, the range RouteShellMenuMessage takes as this
    // submenu's owner-draw items.
    int n = std::min<int>(int(entries->size()), SendToMaxEntries);
    for (int i = 0; i < n; ++i)
        AppendMenuA(submenu, MF_OWNERDRAW, UINT(i + 1), reinterpret_cast<LPCSTR>(LPARAM(i)));
}

namespace {
// Maps a 1-based id to its entry, or null for id 0, for ids past the list or past
// SendToMaxEntries, and when there is no list. Id 3 with 5 entries gives (*entries)[2].
const TSendToEntry* EntryOf(UINT id, const TSendToList* entries) {
    if (!entries || id < 1 || id > entries->size() || id > UINT(SendToMaxEntries)) return nullptr;
    return &(*entries)[id - 1];
}
}  // namespace

// Width is the caption's extent in the menu font plus 32 pixels for the icon column; height is the
// system menu height plus 2. Items without an entry keep the sizes the menu gave them.
void MeasureSendToItem(MEASUREITEMSTRUCT* measure, const TSendToList* entries) {
    if (measure->CtlType != ODT_MENU) return;
    const TSendToEntry* e = EntryOf(measure->itemID, entries);
    if (!e) return;
    std::string caption = SendToCaption(*e);
    // The screen DC serves only to measure; the font must be deselected before DeleteObject, and
    // the DC is released last.
    HDC dc = GetDC(nullptr);
    NONCLIENTMETRICSA ncm{};
    ncm.cbSize = sizeof ncm;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    HFONT font = CreateFontIndirectA(&ncm.lfMenuFont);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE sz{};
    GetTextExtentPoint32A(dc, caption.c_str(), int(caption.size()), &sz);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    // The 32 matches the caption's x offset in DrawSendToItem, so the text ends at the item's
    // right edge.
    measure->itemWidth = UINT(sz.cx + 32);
    measure->itemHeight = UINT(GetSystemMetrics(SM_CYMENU) + 2);
}

// The background is filled first for every item, so an id without an entry still shows the plain
// or highlighted colour; the caption then goes at left + 32 and the icon at left + 8, both 2
// pixels below the top.
void DrawSendToItem(DRAWITEMSTRUCT* draw, HIMAGELIST images, const TSendToList* entries) {
    if (draw->CtlType != ODT_MENU) return;
    HDC dc = draw->hDC;
    bool selected = (draw->itemState & ODS_SELECTED) != 0;
    HBRUSH back = GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_MENU);
    FillRect(dc, &draw->rcItem, back);
    const TSendToEntry* e = EntryOf(draw->itemID, entries);
    if (!draw->itemID || !e) return;
    NONCLIENTMETRICSA ncm{};
    ncm.cbSize = sizeof ncm;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    HFONT font = CreateFontIndirectA(&ncm.lfMenuFont);
    HGDIOBJ old = SelectObject(dc, font);
    // Transparent mode keeps the filled background behind the text.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    std::string caption = SendToCaption(*e);
    TextOutA(dc, draw->rcItem.left + 32, draw->rcItem.top + 2, caption.c_str(), int(caption.size()));
    SelectObject(dc, old);
    DeleteObject(font);
    // With a null image list only the caption is drawn.
    if (images) ImageList_Draw(images, e->IconIndex, dc, draw->rcItem.left + 8, draw->rcItem.top + 2, ILD_TRANSPARENT);
}

// Finds the Send To item for a typed key. The search starts just after the highlighted or default
// item and wraps, so repeated presses cycle through captions with the same first letter; one match
// executes, several select the next one. With Apple, Archive, Box, Apple highlighted and key 'a':
// start 1, then positions 1, 2, 0 are checked, found = 1, matches = 2, so Archive is selected.
LRESULT SendToMenuChar(WPARAM wp, HMENU menu, const TSendToList* entries) {
    if (!(HIWORD(wp) & MF_POPUP) || !entries || entries->empty()) return MAKELRESULT(0, MNC_CLOSE);
    char typed = char(LOWORD(wp));
    // Key and each caption's first byte are both upper-cased with CharUpperBuffA, so the match
    // ignores case.
    CharUpperBuffA(&typed, 1);
    // The bound keeps positions valid in the menu and in the list alike.
    int count = std::min<int>(int(entries->size()), std::min(GetMenuItemCount(menu), SendToMaxEntries));
    if (count <= 0) return MAKELRESULT(0, MNC_CLOSE);
    int start = 0;
    for (int i = 0; i < count; ++i)
        if (GetMenuState(menu, UINT(i), MF_BYPOSITION) & (MF_HILITE | MFS_DEFAULT)) {
            start = i + 1;
            break;
        }
    auto begins = [&](int i) {
        std::string c = SendToCaption((*entries)[size_t(i)]);
        if (c.empty()) return false;
        char first = c[0];
        CharUpperBuffA(&first, 1);
        return first == typed;
    };
    int found = -1, matches = 0;
    for (int k = 0; k < count; ++k) {
        int i = (start + k) % count;
        if (begins(i)) {
            if (found < 0) found = i;
            ++matches;
        }
    }
    if (found < 0) return MAKELRESULT(0, MNC_CLOSE);
    // The low word carries the menu position, the high word whether to only select it or execute
    // it.
    return MAKELRESULT(WORD(found), matches > 1 ? MNC_SELECT : MNC_EXECUTE);
}

// Gives a shell context menu's Send To submenu its menu messages while that menu is open,
// returning true when a message is handled here. Popup, character and select messages run the
// inherited handler first. Measure and draw messages are taken only for owner-draw menu items with
// ids 1..SendToMaxEntries; all others return false for normal handling.
bool RouteShellMenuMessage(TMessage& m, IContextMenu* openMenu, std::unique_ptr<TSendToList>& sendTo,
                           const std::function<void()>& inherited,
                           const std::function<void(const std::string&)>& hint) {
    if (!openMenu) return false;
    switch (m.Msg) {
        case WM_INITMENUPOPUP:
            inherited();
            InitSendToMenu(HMENU(m.WParam), openMenu, sendTo, m.WParam, m.LParam);
            return true;
        case WM_MENUCHAR:
            inherited();
            // A first item with id 1 marks the Send To submenu; for any other popup m.Result stays
            // as the inherited handler set it.
            if (GetMenuItemCount(HMENU(m.LParam)) > 0 && GetMenuItemID(HMENU(m.LParam), 0) == 1)
                m.Result = SendToMenuChar(m.WParam, HMENU(m.LParam), sendTo.get());
            return true;
        case WM_MENUSELECT:
            inherited();
            MenuSelectHint(m.WParam, m.LParam, openMenu, hint);
            return true;
        case WM_MEASUREITEM: {
            auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam);
            if (mi->CtlType == ODT_MENU && mi->itemID >= 1 && mi->itemID <= UINT(SendToMaxEntries)) {
                MeasureSendToItem(mi, sendTo.get());
                m.Result = TRUE;
                return true;
            }
            return false;
        }
        case WM_DRAWITEM: {
            auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam);
            if (di->CtlType == ODT_MENU && di->itemID >= 1 && di->itemID <= UINT(SendToMaxEntries)) {
                // Index 0 is the small list, matching the SHGFI_SMALLICON indexes stored by
                // ReadSendToEntries.
                DrawSendToItem(di, GetSystemImageList(0), sendTo.get());
                m.Result = TRUE;
                return true;
            }
            return false;
        }
    }
    return false;
}

// Hands data to one Send To item as a simulated drop: the item is parsed inside the Send To
// folder, and its IDropTarget gets DragEnter, DragOver and Drop in that order, with a copy effect,
// left-button key state and point 0,0. Each step's HRESULT goes through OleCheck.
void ExecuteSendTo(const std::string& fileName, IDataObject* data) {
    TPidlRef sendTo;
    OleCheck(SpecialFolderPidl(nullptr, CSIDL_SENDTO, *sendTo.Out()));
    TComRef<IShellFolder> folder;
    OleCheck(GetShellFolder(sendTo.Get(), *folder.Out()));
    WCHAR wide[MAX_PATH];
    // A name that does not fit MAX_PATH wide characters becomes an E_INVALIDARG passed to
    // OleCheck.
    if (!ToShellWide(fileName, wide, MAX_PATH)) OleCheck(E_INVALIDARG);
    TPidlRef item;
    ULONG eaten = 0;
    OleCheck(folder->ParseDisplayName(nullptr, nullptr, wide, &eaten, item.Out(), nullptr));
    TComRef<IDropTarget> target;
    // GetUIObjectOf takes an array of relative lists; this one holds the single item.
    LPCITEMIDLIST one = item.Get();
    OleCheck(folder->GetUIObjectOf(nullptr, 1, &one, IID_IDropTarget, nullptr, target.OutVoid()));
    // The target may change effect at each step, and the changed value goes into the next call.
    DWORD effect = DROPEFFECT_COPY;
    POINTL pt{0, 0};
    OleCheck(target->DragEnter(data, MK_LBUTTON, pt, &effect));
    OleCheck(target->DragOver(MK_LBUTTON, pt, &effect));
    OleCheck(target->Drop(data, MK_LBUTTON, pt, &effect));
}
