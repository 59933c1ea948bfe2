#include "shellctl/ShellUtils.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "shellctl/IdListBytes.h"

namespace {
// Any failed step leaves both version fields 0, a value FixOverlays never matches.
void ReadComctlVersion(TQShellState& s) {
    // Holds process-wide shell state, created on first use, and the item-list, name and path
    // helpers built on it. The function-local static behind ShellState initializes OLE, reads the
    // system and comctl32 versions, gets the shell's task allocator and registers the shell ID
    // list clipboard format; at program end it releases the allocator and then uninitializes OLE.
    // Item lists are copied and joined as raw bytes through the IdListBytes routines and allocated
    // with the caller's IMalloc or the shell's. Names pass between ANSI and UTF-16 through the
    // process code page, and GetSystemImageList applies a one-time overlay patch before handing
    // out the shell's image list.
    char name[] = "comctl32.dll";
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(name, &handle);
    if (!size) return;
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(name, 0, size, data.data())) return;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    // The length check stops a root block shorter than VS_FIXEDFILEINFO from being read as one.
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &len) || !info ||
        len < sizeof(VS_FIXEDFILEINFO))
        return;
    s.ComctlVersionMS = info->dwFileVersionMS;
    s.ComctlVersionLS = info->dwFileVersionLS;
}

// Built on the first ShellState call, so OLE is initialized on the thread making that call; at
// exit the allocator is released before OleUninitialize.
struct TShellStateHolder {
    TQShellState state;
    // OleUninitialize runs only to balance an OleInitialize that succeeded.
    bool oleOk = false;
    TShellStateHolder() {
        oleOk = SUCCEEDED(OleInitialize(nullptr));
        state.Version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);  // 148
        GetVersionExA(&state.Version);
        ReadComctlVersion(state);
        // If this fails Malloc stays null, and ShellAlloc, ShellFree and AllocBytes then return
        // null or do nothing.
        SHGetMalloc(&state.Malloc);
        state.CidaFormat = RegisterClipboardFormatA(CFSTR_SHELLIDLIST);
    }
    ~TShellStateHolder() {
        if (state.Malloc) state.Malloc->Release();
        if (oleOk) OleUninitialize();
    }
};

const uint8_t* Bytes(LPCITEMIDLIST p) {
    return reinterpret_cast<const uint8_t*>(p);
}

// Allocates with the given allocator, or the shell's when it is null, and copies the bytes in;
// null when neither allocator exists or Alloc fails.
LPITEMIDLIST AllocBytes(IMalloc* malloc, const std::vector<uint8_t>& bytes) {
    IMalloc* m = malloc ? malloc : ShellState().Malloc;
    if (!m) return nullptr;
    void* p = m->Alloc(bytes.size());
    if (!p) return nullptr;
    std::memcpy(p, bytes.data(), bytes.size());
    return static_cast<LPITEMIDLIST>(p);
}

// An overlay fix for one old comctl32 release: its system image lists lack the
// share and link overlays, so shell32's icons 29 and 30 are added as overlays 1 and 2.
void FixOverlays() {
    TQShellState& s = ShellState();
    // Runs at most once per process, only on NT and only for the comctl32 version in the constant;
    // if shell32 cannot be loaded OverlayFixDone stays false and the next call tries again.
    if (s.OverlayFixDone || !IsWinNT() || s.ComctlVersionMS != 0x00040047) return;
    HMODULE lib = LoadLibraryA("shell32.dll");
    if (!lib) return;
    SHFILEINFOA info{};
    // The file info of "C:\\" is asked for only to get the system image list handles; info itself
    // is scratch.
    HIMAGELIST small = HIMAGELIST(SHGetFileInfoA("C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    HIMAGELIST large = HIMAGELIST(SHGetFileInfoA("C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX));
    // Each icon goes into both lists, at 16 pixels for the small one and 32 for the large one.
    for (int res = 29; res <= 30; ++res) {
        const struct {
            HIMAGELIST list;
            int px;
        } lists[] = {{small, 16}, {large, 32}};
        for (const auto& l : lists) {
            if (!l.list) continue;
            HICON icon = HICON(LoadImageA(lib, MAKEINTRESOURCEA(res), IMAGE_ICON, l.px, l.px, LR_SHARED));
            if (!icon) continue;
            // Index -1 appends the icon; its new index is then registered as the overlay image.
            int at = ImageList_ReplaceIcon(l.list, -1, icon);
            if (at >= 0) ImageList_SetOverlayImage(l.list, at, res - 28);
            DestroyIcon(icon);
        }
    }
    s.OverlayFixDone = true;
    FreeLibrary(lib);
}
}  // namespace

TQShellState& ShellState() {
    // A function-local static: the holder is built on the first call and shared by every later
    // caller.
    static TShellStateHolder holder;
    return holder.state;
}

bool IsWinNT() {
    return ShellState().Version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

void* ShellAlloc(size_t size) {
    IMalloc* m = ShellState().Malloc;
    return m ? m->Alloc(size) : nullptr;
}

void ShellFree(void* p) {
    if (!p) return;
    if (IMalloc* m = ShellState().Malloc) m->Free(p);
}

int PidlSize(LPCITEMIDLIST pidl) {
    return int(IdListSize(Bytes(pidl)));
}

LPITEMIDLIST CopyPidl(IMalloc* malloc, LPCITEMIDLIST pidl) {
    size_t size = IdListSize(Bytes(pidl));
    // A null or empty source still yields an allocated list: two zero bytes, the terminator.
    if (size == 0) return AllocBytes(malloc, std::vector<uint8_t>(2, 0));
    return AllocBytes(malloc, std::vector<uint8_t>(Bytes(pidl), Bytes(pidl) + size));
}

LPITEMIDLIST ConcatPidls(IMalloc* malloc, LPCITEMIDLIST first, LPCITEMIDLIST second) {
    // IdListUnbounded lets each source be read up to its own terminator with no length limit.
    return AllocBytes(malloc, IdListConcatBytes(Bytes(first), IdListUnbounded, Bytes(second), IdListUnbounded));
}

// Two nulls or two empty lists are equal; a null against anything else, or an empty list against a
// non-empty one, gives -1 whichever argument it is. Otherwise the desktop's CompareIDs with column
// 0 decides, and ComparePidlsFailed comes back when the desktop or the comparison fails.
int ComparePidls(LPCITEMIDLIST a, LPCITEMIDLIST b) {
    if (!a && !b) return 0;
    if (!a || !b) return -1;
    bool emptyA = a->mkid.cb == 0, emptyB = b->mkid.cb == 0;
    if (emptyA && emptyB) return 0;
    if (emptyA || emptyB) return -1;
    TComRef<IShellFolder> desktop;
    if (FAILED(SHGetDesktopFolder(desktop.Out()))) return ComparePidlsFailed;
    HRESULT hr = desktop->CompareIDs(0, a, b);
    if (FAILED(hr)) return ComparePidlsFailed;
    // The signed low 16 bits: a result of 0x0000FFFF gives -1.
    return CompareResult(hr);
}

// folder is cleared first, so it is null on every failure; on success it holds a reference the
// caller must release.
HRESULT GetShellFolder(LPCITEMIDLIST pidl, IShellFolder*& folder) {
    folder = nullptr;
    TComRef<IShellFolder> desktop;
    HRESULT hr = SHGetDesktopFolder(desktop.Out());
    if (FAILED(hr)) return hr;
    if (!pidl || pidl->mkid.cb == 0) {
        // Detach hands the desktop's reference to the caller instead of releasing it on return.
        folder = desktop.Detach();
        return S_OK;
    }
    return desktop->BindToObject(pidl, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder));
}

// At most chars - 1 characters are converted so the terminator always fits; with chars 260, text
// of up to 259 characters converts. Text that does not fit makes MultiByteToWideChar fail and the
// result false; empty text gives an empty string and true.
bool ToShellWide(const std::string& text, WCHAR* buffer, int chars) {
    if (chars <= 0) return false;
    buffer[0] = 0;
    if (text.empty()) return true;
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), buffer, chars - 1);
    if (n <= 0) return false;
    buffer[n] = 0;
    return true;
}

std::string FromShellWide(const WCHAR* text) {
    if (!text || !*text) return {};
    // With length -1 the count includes the terminator, so n <= 1 means nothing to convert and n -
    // 1 is the text length kept by the resize.
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, s.data(), n, nullptr, nullptr);
    s.resize(size_t(n - 1));
    return s;
}

// pidl is cleared first and freed again on failure, so the caller owns a list only when the result
// succeeds.
HRESULT PathToPidl(const std::string& path, LPITEMIDLIST& pidl) {
    pidl = nullptr;
    WCHAR wide[MAX_PATH];
    if (!ToShellWide(path, wide, MAX_PATH)) return E_INVALIDARG;
    TComRef<IShellFolder> desktop;
    HRESULT hr = SHGetDesktopFolder(desktop.Out());
    if (FAILED(hr)) return hr;
    ULONG eaten = 0;
    hr = desktop->ParseDisplayName(nullptr, nullptr, wide, &eaten, &pidl, nullptr);
    if (FAILED(hr) && pidl) {
        ShellFree(pidl);
        pidl = nullptr;
    }
    return hr;
}

std::string PidlToPath(LPCITEMIDLIST pidl) {
    // A lone zero USHORT is an empty item list, the desktop, used when pidl is null.
    static const USHORT empty = 0;
    char buf[MAX_PATH] = {};
    if (!SHGetPathFromIDListA(pidl ? pidl : reinterpret_cast<LPCITEMIDLIST>(&empty), buf)) return {};
    return buf;
}

std::wstring PidlToPathW(LPCITEMIDLIST pidl) {
    static const USHORT empty = 0;
    WCHAR buf[MAX_PATH] = {};
    if (!SHGetPathFromIDListW(pidl ? pidl : reinterpret_cast<LPCITEMIDLIST>(&empty), buf)) return {};
    return buf;
}

HRESULT SpecialFolderPidl(HWND owner, int csidl, LPITEMIDLIST& pidl) {
    pidl = nullptr;
    // Only the low seven bits of csidl are passed on, dropping any flag bits above them.
    return SHGetSpecialFolderLocation(owner, csidl & 0x7F, &pidl);
}

std::string SpecialFolderPath(HWND owner, int csidl) {
    TPidlRef pidl;
    // A failed look-up or a null list gives an empty string.
    if (FAILED(SpecialFolderPidl(owner, csidl, *pidl.Out())) || !pidl) return {};
    return PidlToPath(pidl.Get());
}

// The list is passed in place of a path with SHGFI_PIDL; failure gives 0, the same as a real index
// 0.
int GetPidlIconIndex(LPCITEMIDLIST pidl, UINT flags) {
    SHFILEINFOA info{};
    if (!SHGetFileInfoA(reinterpret_cast<LPCSTR>(pidl), 0, &info, sizeof info, flags | SHGFI_SYSICONINDEX | SHGFI_PIDL))
        return 0;
    return info.iIcon;
}

// A wide string is converted and its memory freed, and the pointer is cleared so a second call
// yields an empty string. An offset string lies in pidl's first record; a C string is bounded by
// its array.
std::string StrRetToString(LPCITEMIDLIST pidl, STRRET& str) {
    switch (str.uType) {
        case STRRET_WSTR: {
            std::string s = FromShellWide(str.pOleStr);
            CoTaskMemFree(str.pOleStr);
            str.pOleStr = nullptr;
            return s;
        }
        case STRRET_OFFSET: {
            if (!pidl) return {};
            // The text lies inside the item's first record: never read past it.
            const uint8_t* p = Bytes(pidl);
            size_t cb = ReadWordLE(p);
            // A first record with cb 20 and uOffset 14 allows at most 6 bytes of text.
            if (str.uOffset >= cb) return {};
            const char* s = reinterpret_cast<const char*>(p + str.uOffset);
            return std::string(s, strnlen(s, cb - str.uOffset));
        }
        case STRRET_CSTR: return std::string(str.cStr, strnlen(str.cStr, sizeof str.cStr));
    }
    return {};
}

std::string GetDisplayName(IShellFolder* folder, LPCITEMIDLIST pidl, TQNameKind kind) {
    TComRef<IShellFolder> desktop;
    if (!folder) {
        if (FAILED(SHGetDesktopFolder(desktop.Out()))) return {};
        folder = desktop.Get();
    }
    // Indexed by TQNameKind in declaration order, so kind must be 0, 1 or 2.
    static const DWORD flags[] = {SHGDN_NORMAL, SHGDN_INFOLDER, SHGDN_FORPARSING};
    STRRET str{};
    str.uType = STRRET_CSTR;
    if (FAILED(folder->GetDisplayNameOf(pidl, flags[kind], &str))) return {};
    return StrRetToString(pidl, str);
}

// A wide name stays wide; any other STRRET type goes through the ANSI code page. Unlike
// GetDisplayName, a null folder gives an empty string instead of the desktop.
std::wstring ParsingNameW(IShellFolder* folder, LPCITEMIDLIST pidl) {
    STRRET str{};
    if (!folder || FAILED(folder->GetDisplayNameOf(pidl, SHGDN_FORPARSING, &str))) return {};
    if (str.uType == STRRET_WSTR) {
        std::wstring s = str.pOleStr ? str.pOleStr : L"";
        CoTaskMemFree(str.pOleStr);
        return s;
    }
    return AnsiToWide(StrRetToString(pidl, str));
}

// The first call sizes the result and the second fills it; failed conversion gives an empty
// string.
std::wstring AnsiToWide(const std::string& text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring s(size_t(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), s.data(), n);
    return s;
}

HIMAGELIST GetSystemImageList(int sizeIndex) {
    // FixOverlays returns early after its first full pass, so calling it each time costs little
    // and the overlays exist before any list is used.
    FixOverlays();
    SHFILEINFOA info{};
    // Any sizeIndex other than 0 selects the large list.
    UINT flags = SHGFI_SYSICONINDEX | (sizeIndex == 0 ? SHGFI_SMALLICON : 0);
    return HIMAGELIST(SHGetFileInfoA("C:\\", 0, &info, sizeof info, flags));
}

// Walks the characters from the start so lastStart ends at the final character's first byte. For
// "C:\\dir" lastStart is 5 and one byte remains, 'r' differs from '\\', so the backslash is
// appended; a final two-byte character gets nothing appended, since its trail byte could equal ch.
std::string AppendCharIfMissing(const std::string& text, char ch) {
    if (text.empty()) return text;
    // Is the last byte part of a double-byte character? Walk from the start.
    size_t i = 0, lastStart = 0;
    while (i < text.size()) {
        lastStart = i;
        // A lead byte at the very end counts as a single byte.
        i += (IsDBCSLeadByte(BYTE(text[i])) && i + 1 < text.size()) ? 2 : 1;
    }
    if (text.size() - lastStart == 2) return text;
    if (text.back() == ch) return text;
    return text + ch;
}

void CopyCharAt(const std::string& text, int& pos, std::string& target) {
    // pos is 1-based; a position out of range leaves pos and target untouched.
    if (pos < 1 || size_t(pos) > text.size()) return;
    size_t i = size_t(pos - 1);
    if (IsDBCSLeadByte(BYTE(text[i])) && i + 1 < text.size()) {
        target.append(text, i, 2);
        pos += 2;
    } else {
        target += text[i];
        pos += 1;
    }
}
