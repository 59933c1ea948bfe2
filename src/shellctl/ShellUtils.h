// Process-wide shell state and the item-list routines every shell control uses.
// Item lists handed out come from the shell's task allocator (or the one the
// caller passes) and are freed by their receiver through it. Everything runs on
// the main thread; HRESULT routines report shell failures, they never raise.
#pragma once
#include "forms/Win32.h"
#include <commctrl.h>
#include <shlobj.h>

#include <string>

#include "shellctl/ShellCom.h"

// Set once, on first use (the first control or routine): OLE (and with it COM)
// on the calling thread, the system version, comctl32's file version and the
// shell's task allocator.
struct TQShellState {
    OSVERSIONINFOA Version{};
    DWORD ComctlVersionMS = 0, ComctlVersionLS = 0;
    IMalloc* Malloc = nullptr;
    bool OverlayFixDone = false;
    UINT CidaFormat = 0;  // the registered "Shell IDList Array" format
};
TQShellState& ShellState();
bool IsWinNT();

void* ShellAlloc(size_t size);
void ShellFree(void* p);

// Sum of the records plus 2 for the terminator; 0 for null.
int PidlSize(LPCITEMIDLIST pidl);
// A copy (null or empty source: the empty list); null when allocation fails.
LPITEMIDLIST CopyPidl(IMalloc* malloc, LPCITEMIDLIST pidl);
// The records of first, then of second, then the terminator.
LPITEMIDLIST ConcatPidls(IMalloc* malloc, LPCITEMIDLIST first, LPCITEMIDLIST second);
// The desktop's order of two absolute lists (0 equal); 2147483647 when the
// desktop cannot compare them.
constexpr int ComparePidlsFailed = 2147483647;
int ComparePidls(LPCITEMIDLIST a, LPCITEMIDLIST b);
// The low 16 bits of a CompareIDs result, signed.
inline int CompareResult(HRESULT hr) {
    return short(LOWORD(hr));
}

// The folder of an absolute list (null or empty: the desktop).
HRESULT GetShellFolder(LPCITEMIDLIST pidl, IShellFolder*& folder);
// Parses a path (at most MAX_PATH - 1 characters; longer ones fail with
// E_INVALIDARG) into an absolute list.
HRESULT PathToPidl(const std::string& path, LPITEMIDLIST& pidl);
// The file-system path of an absolute list ('' when it has none; null is the desktop).
std::string PidlToPath(LPCITEMIDLIST pidl);
// The same in UTF-16: every name as it is on disk, also those the ANSI code page cannot show.
std::wstring PidlToPathW(LPCITEMIDLIST pidl);
HRESULT SpecialFolderPidl(HWND owner, int csidl, LPITEMIDLIST& pidl);
std::string SpecialFolderPath(HWND owner, int csidl);
// The system image list index of an absolute list's icon; extra SHGFI flags
// (SHGFI_SMALLICON, SHGFI_OPENICON) choose the kind.
int GetPidlIconIndex(LPCITEMIDLIST pidl, UINT flags);

enum TQNameKind { nkNormal = 0, nkInFolder = 1, nkForParsing = 2 };
// The display name of a relative list in folder (null: the desktop); '' on failure.
std::string GetDisplayName(IShellFolder* folder, LPCITEMIDLIST pidl, TQNameKind kind);
// The text of a STRRET (a wide one's memory is freed).
std::string StrRetToString(LPCITEMIDLIST pidl, STRRET& str);
// The parsing name of a relative list in folder in UTF-16 ('' on failure): for a
// file-system item its full path, with no character lost to the code page.
std::wstring ParsingNameW(IShellFolder* folder, LPCITEMIDLIST pidl);

// The system image list: 0 small, 1 large.
HIMAGELIST GetSystemImageList(int sizeIndex);

// The text with ch appended unless empty, ending in a double-byte character's
// byte, or ending with ch already.
std::string AppendCharIfMissing(const std::string& text, char ch);
// Appends the (possibly double-byte) character at 1-based pos to target and advances pos.
void CopyCharAt(const std::string& text, int& pos, std::string& target);

// Converts to UTF-16 for a shell call taking a buffer of `chars` characters
// (terminator included); false when the text does not fit.
bool ToShellWide(const std::string& text, WCHAR* buffer, int chars);
std::string FromShellWide(const WCHAR* text);
// ANSI text (the code page's) as UTF-16.
std::wstring AnsiToWide(const std::string& text);
