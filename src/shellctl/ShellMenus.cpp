/*
 * Builds and runs the shell's context menus for items, and holds the detail-text, drop and scroll
 * helpers the shell views share. Menu ids are split at ShellMenuFirstId: a shell command's offset,
 * as the menu object knows it, is its id minus 50, so FindVerbCommand, InvokeMenuCommand and
 * MenuSelectHint all subtract that base. Every FileDetails overload ends in the attribute-data
 * version, the one that makes the texts, whether it starts from an ANSI path, a UTF-16 path or a
 * directory entry.
 */
#include "shellctl/ShellMenus.h"

#include <cstdio>
#include <cstring>

#include "forms/Application.h"
#include "forms/Forms.h"
#include "rtl/Exceptions.h"
#include "shellctl/IdListBytes.h"
#include "shellctl/ShellDataBlocks.h"
#include "shellctl/ShellItemTexts.h"
#include "shellctl/ShellUtils.h"

std::string SystemErrorText(HRESULT hr) {
    char* text = nullptr;
    DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, DWORD(hr), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // FormatMessage returns the count of characters written, which sizes the copy; the buffer it
    // allocated is freed whether or not text came back.
    std::string s = n && text ? std::string(text, n) : std::string();
    if (text) LocalFree(text);
    // Trailing line breaks and blanks are trimmed so the text fits a single-line message.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    // A code with no system text gives its hex form: 0x80004005 becomes "Error 0x80004005".
    if (s.empty()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Error 0x%08lX", static_cast<unsigned long>(hr));
        s = buf;
    }
    return s;
}

void OleCheck(HRESULT hr) {
    if (FAILED(hr)) throw Exception(SystemErrorText(hr));
}

HRESULT CreateShellMenu(HWND window, IShellFolder* folder, UINT count, LPCITEMIDLIST* items, UINT firstId, UINT flags,
                        TComRef<IContextMenu>& menu, HMENU& popup) {
    popup = nullptr;
    HRESULT hr = folder->GetUIObjectOf(window, count, items, IID_IContextMenu, nullptr, menu.OutVoid());
    if (FAILED(hr)) return hr;
    popup = CreatePopupMenu();
    // QueryContextMenu's success code carries the number of ids it used; this function returns
    // plain S_OK, so that count is not passed on.
    hr = menu->QueryContextMenu(popup, 0, firstId, ShellMenuLastId, flags);
    // The popup and menu object are released before OleCheck throws, so the caller gets neither;
    // on success the caller owns the popup and must destroy it.
    if (FAILED(hr)) {
        DestroyMenu(popup);
        popup = nullptr;
        menu.Reset();
        OleCheck(hr);
    }
    return S_OK;
}

int FindVerbCommand(IContextMenu* menu, const std::string& verb) {
    // A throwaway popup filled with verbs only, from the same first id, so that id - 50 is the
    // offset InvokeMenuCommand takes: id 53 is offset 3.
    HMENU popup = CreatePopupMenu();
    int found = -1;
    if (SUCCEEDED(menu->QueryContextMenu(popup, 0, ShellMenuFirstId, ShellMenuLastId, CMF_VERBSONLY))) {
        int n = GetMenuItemCount(popup);
        for (int i = 0; i < n && found < 0; ++i) {
            UINT id = GetMenuItemID(popup, i);
            // Submenus give id -1 and separators 0, below the base; neither has a verb.
            if (id == UINT(-1) || id < ShellMenuFirstId) continue;
            char buf[261] = {};
            // The size passed is one short of buf, and the last byte is zeroed after, so a verb
            // that fills the buffer still ends in a terminator.
            if (FAILED(menu->GetCommandString(id - ShellMenuFirstId, GCS_VERBA, nullptr, buf, sizeof buf - 1)))
                continue;
            buf[sizeof buf - 1] = 0;
            if (lstrcmpiA(buf, verb.c_str()) == 0) found = int(id - ShellMenuFirstId);
        }
    }
    DestroyMenu(popup);
    return found;
}

HRESULT InvokeMenuCommand(HWND window, IContextMenu* menu, int offset) {
    if (!menu || offset < 0) return E_INVALIDARG;
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof info;  // 36
    info.hwnd = window;
    // An integer lpVerb is taken by the shell as a command offset from the menu's first id, not as
    // a verb string.
    info.lpVerb = MAKEINTRESOURCEA(offset);
    info.nShow = SW_SHOWNORMAL;
    return menu->InvokeCommand(&info);
}

HRESULT InvokeMenuCommand(HWND window, IContextMenu* menu, const std::string& verb) {
    if (!menu) return E_INVALIDARG;
    int offset = FindVerbCommand(menu, verb);
    if (offset < 0) return E_INVALIDARG;
    return InvokeMenuCommand(window, menu, offset);
}

void MenuSelectHint(WPARAM wp, LPARAM lp, IContextMenu* menu, const std::function<void(const std::string&)>& hint) {
    if (!menu || !hint) return;
    UINT id = LOWORD(wp), flags = HIWORD(wp);
    char buf[261] = {};
    // Ids below 50 (the Send To entries), popups and system-menu items have no shell help text, so
    // the hint is cleared for them, as for a command whose help the menu cannot give.
    if (id < ShellMenuFirstId || (flags & (MF_POPUP | MF_SYSMENU)) ||
        FAILED(menu->GetCommandString(id - ShellMenuFirstId, GCS_HELPTEXTA, nullptr, buf, sizeof buf - 1))) {
        hint(std::string());
        return;
    }
    buf[sizeof buf - 1] = 0;
    hint(buf);
}

std::string DisplayNameOf(IShellFolder* folder, LPCITEMIDLIST item, DWORD flags) {
    STRRET str{};
    str.uType = STRRET_CSTR;
    HRESULT hr = folder->GetDisplayNameOf(item, flags, &str);
    if (FAILED(hr)) {
        Application->MessageBox(SystemErrorText(hr), Application->Title, MB_OK | MB_ICONERROR);
        return {};
    }
    // The item goes along with the STRRET because an offset-type STRRET points into the item
    // itself.
    return StrRetToString(item, str);
}

std::string ItemTypeName(LPCITEMIDLIST absolute) {
    SHFILEINFOA info{};
    // With SHGFI_PIDL the first argument is the item list, not a path, hence the cast.
    if (!SHGetFileInfoA(reinterpret_cast<LPCSTR>(absolute), 0, &info, sizeof info, SHGFI_TYPENAME | SHGFI_PIDL))
        return {};
    return std::string(info.szTypeName, strnlen(info.szTypeName, sizeof info.szTypeName));
}

void FileDetails(const std::string& path, std::string& size, std::string& modified) {
    int64_t bytes = -1;
    uint64_t localTime = 0;
    FileDetails(path, size, modified, bytes, localTime);
}

void FileDetails(const std::string& path, std::string& size, std::string& modified, int64_t& bytes,
                 uint64_t& localTime) {
    FileDetails(AnsiToWide(path), size, modified, bytes, localTime);
}

void FileDetails(const std::wstring& path, std::string& size, std::string& modified, int64_t& bytes,
                 uint64_t& localTime) {
    bytes = -1;
    localTime = 0;
    // A path of three characters or fewer, a drive root such as "C:\", has no size or time: both
    // texts stay as they are, bytes -1, time 0.
    if (path.size() <= 3) return;
    // Read from the name itself: a name a search would take as a pattern (an ANSI
    // name with "?" for a character the code page lacks) finds nothing here.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return;
    FileDetails(data, size, modified, bytes, localTime);
}

namespace {
// Copies the fields the two find-data layouts share with the attribute data, so ANSI and wide
// entries take one path.
template <class TFindData>
WIN32_FILE_ATTRIBUTE_DATA AttributeDataOf(const TFindData& fd) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    d.dwFileAttributes = fd.dwFileAttributes;
    d.ftCreationTime = fd.ftCreationTime;
    d.ftLastAccessTime = fd.ftLastAccessTime;
    d.ftLastWriteTime = fd.ftLastWriteTime;
    d.nFileSizeHigh = fd.nFileSizeHigh;
    d.nFileSizeLow = fd.nFileSizeLow;
    return d;
}
}  // namespace

void FileDetails(const WIN32_FIND_DATAA& entry, std::string& size, std::string& modified, int64_t& bytes,
                 uint64_t& localTime) {
    FileDetails(AttributeDataOf(entry), size, modified, bytes, localTime);
}

void FileDetails(const WIN32_FIND_DATAW& entry, std::string& size, std::string& modified, int64_t& bytes,
                 uint64_t& localTime) {
    FileDetails(AttributeDataOf(entry), size, modified, bytes, localTime);
}

void FileDetails(const WIN32_FILE_ATTRIBUTE_DATA& fd, std::string& size, std::string& modified, int64_t& bytes,
                 uint64_t& localTime) {
    bytes = -1;
    // A folder gets no size: bytes stays -1 and size keeps its old text.
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // The two 32-bit halves join into one count: high 1, low 0 is 4294967296 bytes.
        bytes = int64_t((uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
        size = ItemSizeText(uint64_t(bytes));
    }
    FILETIME t = fd.ftLastWriteTime;
    // An entry that records no write time shows its creation time instead.
    if (t.dwLowDateTime == 0 && t.dwHighDateTime == 0) t = fd.ftCreationTime;
    FILETIME local{};
    // The file time is UTC; it is shifted to local time before both the stored value and the texts
    // are made.
    FileTimeToLocalFileTime(&t, &local);
    localTime = (uint64_t(local.dwHighDateTime) << 32) | local.dwLowDateTime;
    // The user's short date and short time, as the system's folder views show them.
    SYSTEMTIME st{};
    char date[80] = {}, time[80] = {};
    // If any of the three conversions fails, ItemDateText's fixed "mm/dd/yyyy hh:nn" form is used
    // instead.
    if (FileTimeToSystemTime(&local, &st) &&
        GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, sizeof date) &&
        GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, time, sizeof time))
        modified = std::string(date) + " " + time;
    else
        modified = ItemDateText(localTime);
}

void ItemDetails(LPCITEMIDLIST absolute, ULONG attributes, std::string& size, std::string& modified,
                 std::string& type) {
    size.clear();
    modified.clear();
    int64_t bytes = -1;
    uint64_t localTime = 0;
    // Only a path that is found fills size and modified; otherwise both stay cleared.
    FileDetails(PidlToPathW(absolute), size, modified, bytes, localTime);
    // Every item without SFGAO_FILESYSTEM is typed "System Folder" without asking SHGetFileInfo.
    type = (attributes & SFGAO_FILESYSTEM) ? ItemTypeName(absolute) : QShellSystemFolder;
}

HRESULT GetUIObjectOfPidl(LPCITEMIDLIST pidl, REFIID iid, void** object) {
    *object = nullptr;
    TPidlRef desktopFs;
    // A null or empty list stands for the desktop and is replaced by its file-system folder's
    // list, held in desktopFs for the rest of the call.
    if (!pidl || pidl->mkid.cb == 0) {
        HRESULT hr = PathToPidl(SpecialFolderPath(nullptr, CSIDL_DESKTOPDIRECTORY), *desktopFs.Out());
        if (FAILED(hr)) return hr;
        pidl = desktopFs.Get();
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pidl);
    std::vector<uint8_t> parent, last;
    int count = IdListCount(bytes);
    // The list is split in two: for three items, parent is the first two and last is the third
    // (index count - 1).
    if (!IdListHeadBytes(bytes, IdListUnbounded, 1, parent) ||
        !IdListItemBytes(bytes, IdListUnbounded, count - 1, last))
        return E_INVALIDARG;
    TComRef<IShellFolder> folder;
    HRESULT hr = GetShellFolder(reinterpret_cast<LPCITEMIDLIST>(parent.data()), *folder.Out());
    if (FAILED(hr)) return hr;
    LPCITEMIDLIST item = reinterpret_cast<LPCITEMIDLIST>(last.data());
    // The object is asked of the parent folder for that one relative item, with no owner window.
    return folder->GetUIObjectOf(nullptr, 1, &item, iid, nullptr, object);
}

HRESULT DesktopDropTarget(IDropTarget*& target) {
    target = nullptr;
    return GetUIObjectOfPidl(nullptr, IID_IDropTarget, reinterpret_cast<void**>(&target));
}

HRESULT DesktopFirstLast(LPITEMIDLIST& first, LPITEMIDLIST& last) {
    first = last = nullptr;
    TPidlRef desktop;
    HRESULT hr = PathToPidl(SpecialFolderPath(nullptr, CSIDL_DESKTOPDIRECTORY), *desktop.Out());
    if (FAILED(hr)) return hr;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(desktop.Get());
    int count = IdListCount(bytes);
    std::vector<uint8_t> a, b;
    // An empty desktop list has nothing to copy and fails; a one-item list gives two copies of the
    // same item.
    if (count == 0 || !IdListItemBytes(bytes, IdListUnbounded, 0, a) ||
        !IdListItemBytes(bytes, IdListUnbounded, count - 1, b))
        return E_FAIL;
    first = CopyPidl(nullptr, reinterpret_cast<LPCITEMIDLIST>(a.data()));
    last = CopyPidl(nullptr, reinterpret_cast<LPCITEMIDLIST>(b.data()));
    return first && last ? S_OK : E_OUTOFMEMORY;
}

DWORD CommonDropEffects(IDataObject* data) {
    const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    FORMATETC fmt{CLIPFORMAT(ShellState().CidaFormat), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    // A source that cannot give the item-list array in global memory allows all three effects.
    if (!data || FAILED(data->GetData(&fmt, &medium))) return all;
    DWORD effects = all;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
        SIZE_T size = GlobalSize(medium.hGlobal);
        const uint8_t* block = static_cast<const uint8_t*>(GlobalLock(medium.hGlobal));
        TIdListArrayView view;
        if (block && ReadIdListArray(block, size, view) && !view.Items.empty()) {
            TComRef<IShellFolder> folder;
            if (SUCCEEDED(GetShellFolder(reinterpret_cast<LPCITEMIDLIST>(view.Parent.Data), *folder.Out()))) {
                std::vector<LPCITEMIDLIST> items;
                for (auto& it : view.Items)
                    items.push_back(reinterpret_cast<LPCITEMIDLIST>(it.Data));
                ULONG attrs = SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANLINK;
                // attrs names the bits asked for and comes back with those every item has; the
                // SFGAO_CAN* bits share DROPEFFECT's values, so the AND limits the effects
                // directly.
                if (SUCCEEDED(folder->GetAttributesOf(UINT(items.size()), items.data(), &attrs))) effects &= attrs;
            }
        }
        if (block) GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return effects;
}

void ScrollOneStep(HWND window, int bar, int code) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    if (!GetScrollInfo(window, bar, &si)) return;
    // Scrolls only when the range exceeds the page: nMin 0, nMax 99 and nPage 100 give -1, so
    // there is no room and no message is sent.
    if (si.nMax - si.nMin - int(si.nPage) > 0)
        SendMessageA(window, bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, WPARAM(code), 0);
}

bool ScrollNearEdge(HWND window, POINTL pt, const RECT& client, DWORD& lastScroll) {
    DWORD now = GetTickCount();
    // Unsigned subtraction keeps the 100 ms spacing right across GetTickCount's wrap-around.
    if (now - lastScroll <= 100) return false;
    POINT p{pt.x, pt.y};
    ScreenToClient(window, &p);
    bool scrolled = false;
    // Edge bands are 26 pixels wide at the sides and 20 high at top and bottom; the two bars are
    // checked apart, so a corner scrolls both.
    if (p.x < 26)
        ScrollOneStep(window, SB_HORZ, SB_LINEUP), scrolled = true;
    else if (p.x > client.right - 26)
        ScrollOneStep(window, SB_HORZ, SB_LINEDOWN), scrolled = true;
    if (p.y < 20)
        ScrollOneStep(window, SB_VERT, SB_LINEUP), scrolled = true;
    else if (p.y > client.bottom - 20)
        ScrollOneStep(window, SB_VERT, SB_LINEDOWN), scrolled = true;
    if (scrolled) lastScroll = now;
    return scrolled;
}

HWND OwnerFormHandle(TControl* control) {
    if (!control) return nullptr;
    TControl* top = control;
    // Climbs to the control with no parent; only a form there yields a window.
    while (top->Parent())
        top = top->Parent();
    auto* form = dynamic_cast<TForm*>(top);
    return form ? form->Handle() : nullptr;
}

void SetWindowStyleBits(HWND window, DWORD bits, bool on) {
    LONG style = GetWindowLongA(window, GWL_STYLE);
    LONG want = on ? (style | LONG(bits)) : (style & ~LONG(bits));
    // The style is written only when the bits change it.
    if (want != style) SetWindowLongA(window, GWL_STYLE, want);
}

bool IsLongPath(const std::string& path) {
    // A first byte that is a double-byte lead byte, followed by ':', gives false whatever the
    // length.
    if (path.size() >= 2 && IsDBCSLeadByte(BYTE(path[0])) && path[1] == ':') return false;
    return path.size() > 3;
}
