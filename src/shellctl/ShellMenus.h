// The shell's context menu for items, the program's own Send To submenu, menu
// hints, and the small shell and window routines the shell tree and list share.
// Menu command identifiers: 1..49 Send To entries (entry = id - 1), 50..0x7FFF
// the shell's commands (offset = id - 50), 99 the Send To placeholder.
#pragma once
#include "forms/Win32.h"
#include <shlobj.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/Controls.h"
#include "shellctl/ShellCom.h"

constexpr UINT ShellMenuFirstId = 50;
constexpr UINT ShellMenuLastId = 0x7FFF;
constexpr UINT SendToPlaceholderId = 99;
constexpr int SendToMaxEntries = 49;

// Raises the framework's general exception with the system message of a failed code.
void OleCheck(HRESULT hr);
std::string SystemErrorText(HRESULT hr);

// GetUIObjectOf(IContextMenu) of count items of folder; a popup menu filled by
// QueryContextMenu(firstId .. 0x7FFF, flags). A failed GetUIObjectOf is
// returned; a failed QueryContextMenu raises (after freeing both).
HRESULT CreateShellMenu(HWND window, IShellFolder* folder, UINT count, LPCITEMIDLIST* items, UINT firstId, UINT flags,
                        TComRef<IContextMenu>& menu, HMENU& popup);
// The offset of a verb in the menu (case ignored); -1 when the menu has no such verb.
int FindVerbCommand(IContextMenu* menu, const std::string& verb);
// Runs a shell command by offset.
HRESULT InvokeMenuCommand(HWND window, IContextMenu* menu, int offset);
// Runs a shell command by verb; a verb the menu does not know runs nothing and
// gives E_INVALIDARG.
HRESULT InvokeMenuCommand(HWND window, IContextMenu* menu, const std::string& verb);

// WM_MENUSELECT: the help text of a shell command to hint (empty for Send To
// entries, submenus, system-menu items and commands without help).
void MenuSelectHint(WPARAM wp, LPARAM lp, IContextMenu* menu, const std::function<void(const std::string&)>& hint);

// The display name of an item; a failure shows the system message in a message
// box and gives ''.
std::string DisplayNameOf(IShellFolder* folder, LPCITEMIDLIST item, DWORD flags);

// Size and modified texts of a file-system path longer than a drive root; a
// path that cannot be found leaves both as they are.
void FileDetails(const std::string& path, std::string& size, std::string& modified);
// The same with the values the texts show: the size in bytes (-1 for a folder or
// a path not found) and the local modification time (0 when not found).
void FileDetails(const std::string& path, std::string& size, std::string& modified, int64_t& bytes,
                 uint64_t& localTime);
// The same for a UTF-16 path: every name as it is on disk.
void FileDetails(const std::wstring& path, std::string& size, std::string& modified, int64_t& bytes,
                 uint64_t& localTime);
// The same from a directory entry already read, or a file's attribute data.
void FileDetails(const WIN32_FIND_DATAA& entry, std::string& size, std::string& modified, int64_t& bytes,
                 uint64_t& localTime);
void FileDetails(const WIN32_FIND_DATAW& entry, std::string& size, std::string& modified, int64_t& bytes,
                 uint64_t& localTime);
void FileDetails(const WIN32_FILE_ATTRIBUTE_DATA& data, std::string& size, std::string& modified, int64_t& bytes,
                 uint64_t& localTime);
// Size, modified and type texts of an item (absolute list) with its attributes.
void ItemDetails(LPCITEMIDLIST absolute, ULONG attributes, std::string& size, std::string& modified, std::string& type);
// The type text of a file-system item whose detail texts are known apart from
// the type: SHGetFileInfo's type name.
std::string ItemTypeName(LPCITEMIDLIST absolute);

// GetUIObjectOf(no window, one item, iid) of an absolute list's parent folder;
// the desktop itself stands for its file-system folder.
HRESULT GetUIObjectOfPidl(LPCITEMIDLIST pidl, REFIID iid, void** object);
HRESULT DesktopDropTarget(IDropTarget*& target);
// Copies (shell allocator) of the first and last item of the desktop folder's list.
HRESULT DesktopFirstLast(LPITEMIDLIST& first, LPITEMIDLIST& last);
// DROPEFFECT_COPY | MOVE | LINK, limited by what every dragged shell item allows.
DWORD CommonDropEffects(IDataObject* data);

// Sends one scroll step (bar SB_HORZ or SB_VERT, code SB_LINEUP ...) when the bar has room.
void ScrollOneStep(HWND window, int bar, int code);
// While dragging over a control: at most every 100 ms, one step towards the edge
// the (screen) point is near. True when it scrolled; lastScroll keeps the time.
bool ScrollNearEdge(HWND window, POINTL pt, const RECT& client, DWORD& lastScroll);
// The window of the topmost parent when it is a form, else none.
HWND OwnerFormHandle(TControl* control);
void SetWindowStyleBits(HWND window, DWORD bits, bool on);
// Longer than 3 characters, unless it starts with a double-byte character and ':'.
bool IsLongPath(const std::string& path);

// ---- Send To ----
struct TSendToEntry {
    std::string FileName;  // with extension
    int IconIndex = 0;     // system small image list
};
using TSendToList = std::vector<TSendToEntry>;
// The Send To folder's files (not hidden, not folders), sorted by name.
TSendToList ReadSendToEntries();
// Name shown for an entry: the file name without its extension.
std::string SendToCaption(const TSendToEntry& entry);
// WM_INITMENUPOPUP of a shell menu's popup: the shell fills its own submenus;
// the Send To submenu (one grayed item) is replaced by the program's entries.
void InitSendToMenu(HMENU submenu, IContextMenu* menu, std::unique_ptr<TSendToList>& entries, WPARAM wp, LPARAM lp);
void MeasureSendToItem(MEASUREITEMSTRUCT* measure, const TSendToList* entries);
void DrawSendToItem(DRAWITEMSTRUCT* draw, HIMAGELIST images, const TSendToList* entries);
// WM_MENUCHAR in the Send To submenu: the result for the typed character.
LRESULT SendToMenuChar(WPARAM wp, HMENU menu, const TSendToList* entries);
// The messages a control's open shell menu sends to its owner window:
// WM_INITMENUPOPUP, WM_MENUCHAR, WM_MENUSELECT and owner-drawn Send To entries.
// True when the message was handled (inherited runs the control's own handling
// first where it should); false leaves it to the control. No open menu: false.
bool RouteShellMenuMessage(TMessage& m, IContextMenu* openMenu, std::unique_ptr<TSendToList>& sendTo,
                           const std::function<void()>& inherited, const std::function<void(const std::string&)>& hint);
// Drops data on the Send To entry's file, as Explorer's Send To does.
void ExecuteSendTo(const std::string& fileName, IDataObject* data);
