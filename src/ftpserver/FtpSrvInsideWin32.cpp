// Files inside a start directory, reached through handles (see FtpSrvFiles.h).
//
// Each name is opened relative to its folder's handle with the system's native
// open (a root directory handle in the object attributes), asking for the link
// itself rather than where it leads. The opened object is then compared with the
// folder's own entry for that name, read from the folder's handle: the entry must
// be no link and carry the same file number as the handle. Where the system opens
// through a link regardless (Wine follows Unix links whatever the options say), a
// link to a folder shows as a reparse point in the entry and a link to a file leads
// to a final path elsewhere; either way the name is treated as a link. A link's
// target is not used as opened: the walk starts again from the start directory
// along the target's real path, so every name on the way is checked the same way.
#include <windows.h>
#include <winternl.h>

#include "ftpserver/FtpSrvErrors.h"
#include "ftpserver/FtpSrvFiles.h"
#include "ftpserver/FtpSrvPaths.h"
#include "ftpserver/FtpSrvRealPath.h"
#include "ftpserver/FtpSrvWidePaths.h"
#include "rtl/DateTime.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace {

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                        ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtQueryDirectoryFileFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG,
                                                BOOLEAN, PUNICODE_STRING, BOOLEAN);
using NtSetInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using NtQueryInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using NtQueryVolumeInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);

struct TNtCalls {
    NtCreateFileFn create = nullptr;
    NtQueryDirectoryFileFn queryDir = nullptr;
    NtSetInformationFileFn setInfo = nullptr;
    NtQueryInformationFileFn queryInfo = nullptr;
    NtQueryVolumeInformationFileFn queryVolume = nullptr;
    RtlNtStatusToDosErrorFn toDos = nullptr;
    TNtCalls() {
        HMODULE nt = GetModuleHandleA("ntdll.dll");
        auto get = [nt](const char* name) { return reinterpret_cast<void*>(GetProcAddress(nt, name)); };
        create = reinterpret_cast<NtCreateFileFn>(get("NtCreateFile"));
        queryDir = reinterpret_cast<NtQueryDirectoryFileFn>(get("NtQueryDirectoryFile"));
        setInfo = reinterpret_cast<NtSetInformationFileFn>(get("NtSetInformationFile"));
        queryInfo = reinterpret_cast<NtQueryInformationFileFn>(get("NtQueryInformationFile"));
        queryVolume = reinterpret_cast<NtQueryVolumeInformationFileFn>(get("NtQueryVolumeInformationFile"));
        toDos = reinterpret_cast<RtlNtStatusToDosErrorFn>(get("RtlNtStatusToDosError"));
    }
};

const TNtCalls& Nt() {
    static const TNtCalls calls;
    return calls;
}

// The native information records used here, as the system lays them out.
struct TIdBothDirInfo {
    ULONG NextEntryOffset;
    ULONG FileIndex;
    LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime, EndOfFile, AllocationSize;
    ULONG FileAttributes;
    ULONG FileNameLength;
    ULONG EaSize;
    CCHAR ShortNameLength;
    WCHAR ShortName[12];
    LARGE_INTEGER FileId;
    WCHAR FileName[1];
};
struct TRenameInfo {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
};
struct TDispositionInfo {
    BOOLEAN DeleteFile;
};
struct TAttributeTagInfo {
    ULONG FileAttributes;
    ULONG ReparseTag;
};
struct TBasicInfo {
    LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime;
    ULONG FileAttributes;
};
struct TStandardInfo {
    LARGE_INTEGER AllocationSize, EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending, Directory;
};
struct TVolumeInfo {
    LARGE_INTEGER VolumeCreationTime;
    ULONG VolumeSerialNumber;
    ULONG VolumeLabelLength;
    BOOLEAN SupportsObjects;
    WCHAR VolumeLabel[64];
};

constexpr ULONG kOpen = 1, kCreate = 2;  // dispositions
constexpr ULONG kDirectoryFile = 0x1, kSyncIo = 0x20, kNonDirectoryFile = 0x40, kOpenForBackup = 0x4000,
                kOpenReparsePoint = 0x200000;
constexpr ULONG kFileIdBothDirectoryInformation = 37, kFileRenameInformation = 10, kFileDispositionInformation = 13,
                kFileAttributeTagInformation = 35, kFileBasicInformation = 4, kFileStandardInformation = 5,
                kFileInternalInformation = 6, kFileFsVolumeInformation = 1;
constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006),
                   kBufferOverflow = static_cast<NTSTATUS>(0x80000005);
constexpr ACCESS_MASK kDirAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr int kMaxLinks = 16;
constexpr int kRechecks = 8;

[[noreturn]] void Refuse() {
    throw FtpServerException("No permission");
}

bool FailWith(NTSTATUS st) {
    FtpSetLastError(Nt().toDos ? Nt().toDos(st) : ERROR_GEN_FAILURE);
    return false;
}

struct THandleOwner {
    HANDLE h = nullptr;
    explicit THandleOwner(HANDLE handle = nullptr) : h(handle) {}
    THandleOwner(const THandleOwner&) = delete;
    THandleOwner& operator=(const THandleOwner&) = delete;
    ~THandleOwner() { Reset(); }
    void Reset(HANDLE n = nullptr) {
        if (h) CloseHandle(h);
        h = n;
    }
    HANDLE Release() {
        HANDLE r = h;
        h = nullptr;
        return r;
    }
};

// The native open of name relative to the folder handle dir (name "" reopens dir).
HANDLE OpenRelative(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG disposition, ULONG options,
                    ULONG share, NTSTATUS& st) {
    if (!Nt().create) {
        st = static_cast<NTSTATUS>(0xC0000002);  // not implemented
        return nullptr;
    }
    UNICODE_STRING us;
    us.Buffer = const_cast<PWSTR>(name.c_str());
    us.Length = us.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    st = Nt().create(&h, access | SYNCHRONIZE, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                     options | kSyncIo | kOpenForBackup, nullptr, 0);
    return st >= 0 ? h : nullptr;
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A new handle to the folder dir, for one listing (the system keeps the first name
// pattern a folder handle was asked with).
HANDLE ListingHandle(HANDLE dir) {
    NTSTATUS st;
    return OpenRelative(dir, L"", FILE_LIST_DIRECTORY, kOpen, kDirectoryFile, kShareAll, st);
}

// Calls fn for every entry of the folder that matches mask ("" for all); false when
// the folder cannot be read.
template <class Fn>
bool ForEachEntry(HANDLE dir, const std::wstring& mask, Fn fn) {
    if (!Nt().queryDir) return FailWith(static_cast<NTSTATUS>(0xC0000002));
    THandleOwner q(ListingHandle(dir));
    if (!q.h) return FailWith(static_cast<NTSTATUS>(0xC0000022));
    UNICODE_STRING us;
    us.Buffer = const_cast<PWSTR>(mask.c_str());
    us.Length = us.MaximumLength = static_cast<USHORT>(mask.size() * sizeof(wchar_t));
    alignas(8) static thread_local unsigned char buf[64 * 1024];
    for (bool first = true;; first = false) {
        IO_STATUS_BLOCK io{};
        NTSTATUS st =
            Nt().queryDir(q.h, nullptr, nullptr, nullptr, &io, buf, sizeof buf, kFileIdBothDirectoryInformation, FALSE,
                          first && !mask.empty() ? &us : nullptr, first ? TRUE : FALSE);
        if (st == kNoMoreFiles || (!first && st == static_cast<NTSTATUS>(0xC000000F))) return true;
        if (st < 0) {
            // No entry matches: an empty folder, or no such name.
            if (st == static_cast<NTSTATUS>(0xC000000F)) return true;
            return FailWith(st);
        }
        for (size_t off = 0;;) {
            const auto* e = reinterpret_cast<const TIdBothDirInfo*>(buf + off);
            fn(*e, std::wstring(e->FileName, e->FileNameLength / sizeof(wchar_t)));
            if (!e->NextEntryOffset) break;
            off += e->NextEntryOffset;
        }
    }
}

// What the checks and the facts need of an open file, read by the native queries that
// stay inside the file system. The whole record (GetFileInformationByHandle) also
// asks for the volume, which under Wine is a round trip through the mount manager's
// process and costs more than everything else a command does: the volume is asked
// for separately, where it is needed.
struct TFileInfo {
    ULONG attributes = 0;
    uint64_t number = 0;
    int64_t size = 0;
    int64_t lastWrite = 0;  // FILETIME units
};

TFileInfo FileInfoFrom(const BY_HANDLE_FILE_INFORMATION& all) {
    TFileInfo info;
    info.attributes = all.dwFileAttributes;
    info.number = (static_cast<uint64_t>(all.nFileIndexHigh) << 32) | all.nFileIndexLow;
    info.size = (static_cast<int64_t>(all.nFileSizeHigh) << 32) | all.nFileSizeLow;
    info.lastWrite = static_cast<int64_t>((static_cast<uint64_t>(all.ftLastWriteTime.dwHighDateTime) << 32) |
                                          all.ftLastWriteTime.dwLowDateTime);
    return info;
}

bool FileInfoOf(HANDLE h, TFileInfo& info) {
    IO_STATUS_BLOCK io{};
    TBasicInfo basic{};
    TStandardInfo standard{};
    LARGE_INTEGER number{};
    if (Nt().queryInfo && Nt().queryInfo(h, &io, &basic, sizeof basic, kFileBasicInformation) >= 0 &&
        Nt().queryInfo(h, &io, &standard, sizeof standard, kFileStandardInformation) >= 0 &&
        Nt().queryInfo(h, &io, &number, sizeof number, kFileInternalInformation) >= 0) {
        info.attributes = basic.FileAttributes;
        info.number = static_cast<uint64_t>(number.QuadPart);
        info.size = standard.EndOfFile.QuadPart;
        info.lastWrite = basic.LastWriteTime.QuadPart;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION all{};
    if (!GetFileInformationByHandle(h, &all)) return false;
    info = FileInfoFrom(all);
    return true;
}

// The serial number of the volume that holds the open file.
bool VolumeSerialOf(HANDLE h, DWORD& serial) {
    IO_STATUS_BLOCK io{};
    TVolumeInfo volume{};
    if (Nt().queryVolume) {
        // A label too long for the record still leaves the serial number filled in.
        NTSTATUS st = Nt().queryVolume(h, &io, &volume, sizeof volume, kFileFsVolumeInformation);
        if (st >= 0 || st == kBufferOverflow) {
            serial = volume.VolumeSerialNumber;
            return true;
        }
    }
    BY_HANDLE_FILE_INFORMATION all{};
    if (!GetFileInformationByHandle(h, &all)) return false;
    serial = all.dwVolumeSerialNumber;
    return true;
}

std::string UniqueFact(DWORD volume, uint64_t number) {
    return Format("%xV%x.%xI", static_cast<int64_t>(volume), static_cast<int64_t>(number >> 32),
                  static_cast<int64_t>(number & 0xFFFFFFFFu));
}

// A reparse point that stands for another name (a link, a junction, a mount point),
// or one whose kind the system does not tell (Wine marks links to folders so):
// anything but a file or folder that a filter keeps (cloud or deduplicated files,
// which carry a tag of their own).
bool IsLink(ULONG attributes, ULONG tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (tag == 0 || (tag & 0x20000000));
}

bool IsLinkHandle(HANDLE h, const TFileInfo& info) {
    if (!(info.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    TAttributeTagInfo tag{};
    IO_STATUS_BLOCK io{};
    if (!Nt().queryInfo || Nt().queryInfo(h, &io, &tag, sizeof tag, kFileAttributeTagInformation) < 0) return true;
    return IsLink(tag.FileAttributes, tag.ReparseTag);
}

// The start directory, opened, with its real path.
struct TRoot {
    THandleOwner dir;
    std::string real;
};

void OpenRoot(const std::string& startDir, TRoot& root) {
    std::wstring w;
    if (!FtpWidePath(FtpCanonicalDir(startDir, ftpOptionAllowUnc), w)) Refuse();
    root.dir.Reset(
        CreateFileW(w.c_str(), kDirAccess, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (root.dir.h == INVALID_HANDLE_VALUE) root.dir.h = nullptr;
    // A start directory that cannot be opened, or whose place the system fails to
    // tell, confines nothing: everything is refused. Systems that cannot tell where
    // a handle leads at all (before Vista) open links as links: the entries decide
    // there, and every link is refused.
    if (!root.dir.h) Refuse();
    if (FtpSystemTellsFinalPaths() && !FtpFinalPathOfHandle(reinterpret_cast<THandle>(root.dir.h), root.real)) Refuse();
}

// The names below base that lead to path, in the system's form; base and path are
// both canonical (compared as the text rules do) or both real (compared exactly).
bool NamesBelow(const std::string& base, const std::string& path, std::vector<std::wstring>& names, bool real) {
    std::string b = base;
    if (b.empty() || b.back() != '\\') b += '\\';
    std::string p = path;
    if (p.empty() || p.back() != '\\') p += '\\';
    if (real ? !FtpIsRealPathInside(p, b) : !FtpIsPathInside(p, b)) return false;
    names.clear();
    size_t i = b.size();
    while (i < p.size()) {
        size_t j = p.find('\\', i);
        std::string seg = p.substr(i, j - i);
        i = j + 1;
        if (seg.empty()) continue;
        std::wstring w;
        if (!FtpWidePath(seg, w)) throw FtpServerException("Invalid path name");
        names.push_back(w);
    }
    return true;
}

enum class TSeen { Same, Link };

// Is h what the folder dir holds under name, and no link?
// The whole record is read here, the volume with it, also where the volume is not
// compared: the checks below narrow an instant only by how far apart in time they
// fall, and the round trip that the volume costs under Wine keeps them apart.
TSeen Compare(const TRoot& root, HANDLE dir, const std::wstring& name, HANDLE h) {
    BY_HANDLE_FILE_INFORMATION all{};
    if (!GetFileInformationByHandle(h, &all)) return TSeen::Link;
    const TFileInfo info = FileInfoFrom(all);
    if (IsLinkHandle(h, info)) return TSeen::Link;
    bool same = false;
    const uint64_t number = info.number;
    ForEachEntry(dir, name, [&](const TIdBothDirInfo& e, const std::wstring& n) {
        if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, n.c_str(), static_cast<int>(n.size()), name.c_str(),
                           static_cast<int>(name.size())) == CSTR_EQUAL &&
            !IsLink(e.FileAttributes, e.EaSize) && static_cast<uint64_t>(e.FileId.QuadPart) == number)
            same = true;
    });
    if (!same) return TSeen::Link;
    // Where the handle's own path leads must agree (a link to a file shows in no entry
    // on systems that open through links regardless).
    if (root.real.empty()) return TSeen::Same;
    std::string real;
    if (!FtpFinalPathOfHandle(reinterpret_cast<THandle>(h), real) || !FtpIsRealPathInside(real, root.real))
        return TSeen::Link;
    if (info.attributes & FILE_ATTRIBUTE_DIRECTORY) return TSeen::Same;
    // That path is the one resolved just after the open: a file swapped for such a
    // link in that instant would pass. Opened again where the path says, it must be
    // the same file, there, each time (this only narrows that instant: see README).
    std::wstring w;
    if (!FtpWidePath(real, w)) return TSeen::Link;
    for (int i = 0; i < kRechecks; ++i) {
        THandleOwner again(CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (again.h == INVALID_HANDLE_VALUE) {
            again.h = nullptr;
            return TSeen::Link;
        }
        BY_HANDLE_FILE_INFORMATION seen{};
        std::string there;
        if (!GetFileInformationByHandle(again.h, &seen) || FileInfoFrom(seen).number != number ||
            seen.dwVolumeSerialNumber != all.dwVolumeSerialNumber || IsLinkHandle(again.h, FileInfoFrom(seen)) ||
            !FtpFinalPathOfHandle(reinterpret_cast<THandle>(again.h), there) || there != real)
            return TSeen::Link;
    }
    return TSeen::Same;
}

// Where the link dir\name leads, as a real path; false when nowhere.
bool LinkTarget(HANDLE dir, const std::wstring& name, std::string& real) {
    NTSTATUS st;
    THandleOwner h(OpenRelative(dir, name, FILE_READ_ATTRIBUTES, kOpen, 0, kShareAll, st));
    return h.h && FtpFinalPathOfHandle(reinterpret_cast<THandle>(h.h), real);
}

struct TLeaf {
    ACCESS_MASK access;
    ULONG disposition;
    ULONG options;
    ULONG share;
};

// A checked file or folder that a filter keeps (a reparse point that is no link)
// was opened as the reparse point itself: for its contents it is opened again
// through the filter, and must be the same file.
HANDLE ThroughFilter(HANDLE dir, const std::wstring& name, const TLeaf& step, HANDLE checked) {
    THandleOwner owner(checked);
    TFileInfo quick;
    if (!FileInfoOf(checked, quick) || !(quick.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return owner.Release();
    BY_HANDLE_FILE_INFORMATION info{}, again{};
    if (!GetFileInformationByHandle(checked, &info)) return owner.Release();
    NTSTATUS st;
    THandleOwner h(OpenRelative(dir, name, step.access, step.disposition, step.options, step.share, st));
    if (!h.h || !GetFileInformationByHandle(h.h, &again) || again.nFileIndexHigh != info.nFileIndexHigh ||
        again.nFileIndexLow != info.nFileIndexLow || again.dwVolumeSerialNumber != info.dwVolumeSerialNumber)
        Refuse();
    return h.Release();
}

// Walks names from the start directory; the last one is opened as leaf says (the
// folders on the way for traversal). Returns nullptr (the reason set) when a name is
// missing or cannot be opened; raises "No permission" when the walk leaves the start
// directory. keepLink: a last name that is itself a link is handed back as the link
// (deleting a link removes only the link).
HANDLE Walk(const TRoot& root, std::vector<std::wstring> names, const TLeaf& leaf, bool keepLink = false) {
    for (int links = 0; links <= kMaxLinks; ++links) {
        NTSTATUS st;
        if (names.empty()) {
            HANDLE h = OpenRelative(root.dir.h, L"", leaf.access, kOpen, leaf.options, leaf.share, st);
            if (!h) FailWith(st);
            return h;
        }
        THandleOwner cur(OpenRelative(root.dir.h, L"", kDirAccess, kOpen, kDirectoryFile, kShareAll, st));
        if (!cur.h) return FailWith(st), nullptr;
        bool restart = false;
        for (size_t i = 0; i < names.size() && !restart; ++i) {
            const bool last = i + 1 == names.size();
            const TLeaf step = last ? leaf : TLeaf{kDirAccess, kOpen, kDirectoryFile, kShareAll};
            THandleOwner h(OpenRelative(cur.h, names[i], step.access, step.disposition,
                                        step.options | kOpenReparsePoint, step.share, st));
            if (!h.h) return FailWith(st), nullptr;
            // A name made new under a checked folder is what was made: the system
            // refuses to create where anything, a link too, holds the name.
            if (step.disposition == kCreate) return h.Release();
            if (Compare(root, cur.h, names[i], h.h) == TSeen::Same) {
                h.Reset(ThroughFilter(cur.h, names[i], step, h.Release()));
                if (last) return h.Release();
                cur.Reset(h.Release());
                continue;
            }
            if (last && keepLink) {
                TFileInfo info;
                if (FileInfoOf(h.h, info) && IsLinkHandle(h.h, info)) {
                    std::string real;  // the link itself, opened in its checked folder
                    if (FtpFinalPathOfHandle(reinterpret_cast<THandle>(h.h), real) &&
                        FtpIsRealPathInside(real, root.real))
                        return h.Release();
                }
            }
            // A link, or a name that changed since it was opened: walk again along
            // where it leads now, if that is inside.
            std::string target;
            if (!LinkTarget(cur.h, names[i], target)) Refuse();
            std::vector<std::wstring> again;
            if (!NamesBelow(root.real, target, again, true)) Refuse();
            again.insert(again.end(), names.begin() + static_cast<std::ptrdiff_t>(i) + 1, names.end());
            names.swap(again);
            restart = true;
        }
    }
    Refuse();
}

TLeaf LeafFor(TFtpOpen how) {
    switch (how) {
        case TFtpOpen::ReadFile: return {GENERIC_READ, kOpen, kNonDirectoryFile, FILE_SHARE_READ | FILE_SHARE_WRITE};
        case TFtpOpen::WriteFile: return {GENERIC_READ | GENERIC_WRITE, kOpen, kNonDirectoryFile, FILE_SHARE_READ};
        case TFtpOpen::CreateFile: return {GENERIC_READ | GENERIC_WRITE, kCreate, kNonDirectoryFile, FILE_SHARE_READ};
        case TFtpOpen::ListDir: return {kDirAccess, kOpen, kDirectoryFile, kShareAll};
        case TFtpOpen::Facts: return {FILE_READ_ATTRIBUTES, kOpen, 0, kShareAll};
        case TFtpOpen::DeleteFile: return {DELETE | FILE_READ_ATTRIBUTES, kOpen, kNonDirectoryFile, kShareAll};
        case TFtpOpen::DeleteDir: return {DELETE | kDirAccess, kOpen, kDirectoryFile, kShareAll};
        case TFtpOpen::RenameSource: return {DELETE | FILE_READ_ATTRIBUTES, kOpen, kNonDirectoryFile, kShareAll};
    }
    return {FILE_READ_ATTRIBUTES, kOpen, 0, kShareAll};
}

// Opens path inside startDir as how says.
HANDLE OpenInside(const std::string& startDir, const std::string& path, TFtpOpen how, bool keepLink = false) {
    TRoot root;
    OpenRoot(startDir, root);
    std::vector<std::wstring> names;
    if (!NamesBelow(FtpCanonicalDir(startDir, ftpOptionAllowUnc), path, names, false)) Refuse();
    return Walk(root, names, LeafFor(how), keepLink);
}

// The folder above path, opened inside startDir, and the last name.
HANDLE OpenParentInside(const std::string& startDir, const std::string& path, std::wstring& leaf) {
    TRoot root;
    OpenRoot(startDir, root);
    std::vector<std::wstring> names;
    if (!NamesBelow(FtpCanonicalDir(startDir, ftpOptionAllowUnc), path, names, false) || names.empty()) Refuse();
    leaf = names.back();
    names.pop_back();
    return Walk(root, names, LeafFor(TFtpOpen::ListDir));
}

}  // namespace

TFtpHandle& TFtpHandle::operator=(TFtpHandle&& o) noexcept {
    if (this != &o) {
        if (h_ != INVALID_FILE_HANDLE) CloseHandle(reinterpret_cast<HANDLE>(h_));
        h_ = o.Release();
    }
    return *this;
}

TFtpHandle::~TFtpHandle() {
    if (h_ != INVALID_FILE_HANDLE) CloseHandle(reinterpret_cast<HANDLE>(h_));
}

THandle TFtpHandle::Release() {
    THandle h = h_;
    h_ = INVALID_FILE_HANDLE;
    return h;
}

TFtpHandle FtpOpenInside(const std::string& startDir, const std::string& path, TFtpOpen how) {
    HANDLE h = how == TFtpOpen::CreateFile ? nullptr : OpenInside(startDir, path, how);
    if (how == TFtpOpen::CreateFile) {
        std::wstring leaf;
        THandleOwner parent(OpenParentInside(startDir, path, leaf));
        if (!parent.h) return TFtpHandle();
        NTSTATUS st;
        const TLeaf l = LeafFor(how);
        h = OpenRelative(parent.h, leaf, l.access, l.disposition, l.options, l.share, st);
        if (!h) FailWith(st);
    }
    return h ? TFtpHandle(reinterpret_cast<THandle>(h)) : TFtpHandle();
}

bool FtpFactsOf(THandle handle, TFtpFileFacts& facts) {
    // No handle: the open's reason stands.
    if (handle == INVALID_FILE_HANDLE) return false;
    TFileInfo info;
    if (!FileInfoOf(reinterpret_cast<HANDLE>(handle), info)) {
        FtpSetLastError(GetLastError());
        return false;
    }
    facts.attr = static_cast<int>(info.attributes);
    facts.size = (info.attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : info.size;
    facts.modifiedUtc = FileTimeToDateTime(static_cast<uint64_t>(info.lastWrite));
    facts.unique.clear();
    return true;
}

bool FtpUniqueOf(THandle handle, std::string& unique) {
    if (handle == INVALID_FILE_HANDLE) return false;
    TFileInfo info;
    DWORD volume = 0;
    if (!FileInfoOf(reinterpret_cast<HANDLE>(handle), info) ||
        !VolumeSerialOf(reinterpret_cast<HANDLE>(handle), volume)) {
        FtpSetLastError(GetLastError());
        return false;
    }
    unique = UniqueFact(volume, info.number);
    return true;
}

bool FtpListDir(THandle dir, const std::string& mask, std::vector<TFtpDirEntry>& entries) {
    std::wstring m;
    if (!FtpWidePath(mask, m)) return false;
    DWORD volume = 0;
    VolumeSerialOf(reinterpret_cast<HANDLE>(dir), volume);
    entries.clear();
    return ForEachEntry(reinterpret_cast<HANDLE>(dir), m, [&](const TIdBothDirInfo& e, const std::wstring& n) {
        TFtpDirEntry d;
        d.name = FtpNarrowPath(n);
        if (d.name.empty()) return;
        d.facts.attr = static_cast<int>(e.FileAttributes);
        d.facts.size = (e.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : e.EndOfFile.QuadPart;
        d.facts.modifiedUtc = FileTimeToDateTime(static_cast<uint64_t>(e.LastWriteTime.QuadPart));
        d.facts.unique = UniqueFact(volume, static_cast<uint64_t>(e.FileId.QuadPart));
        entries.push_back(std::move(d));
    });
}

TFtpResult FtpDeleteInside(const std::string& startDir, const std::string& path, bool dir) {
    THandleOwner h(OpenInside(startDir, path, dir ? TFtpOpen::DeleteDir : TFtpOpen::DeleteFile, true));
    if (!h.h) return TFtpResult::Absent;
    TDispositionInfo info{TRUE};
    IO_STATUS_BLOCK io{};
    NTSTATUS st = Nt().setInfo ? Nt().setInfo(h.h, &io, &info, sizeof info, kFileDispositionInformation)
                               : static_cast<NTSTATUS>(0xC0000002);
    if (st < 0) return FailWith(st), TFtpResult::Failed;
    return TFtpResult::Done;
}

TFtpResult FtpRenameInside(const std::string& startDir, const std::string& from, const std::string& to) {
    THandleOwner source(OpenInside(startDir, from, TFtpOpen::RenameSource));
    if (!source.h) return TFtpResult::Absent;
    std::wstring leaf;
    THandleOwner parent(OpenParentInside(startDir, to, leaf));
    if (!parent.h) return TFtpResult::Failed;
    std::vector<unsigned char> buf(sizeof(TRenameInfo) + leaf.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<TRenameInfo*>(buf.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = parent.h;
    info->FileNameLength = static_cast<DWORD>(leaf.size() * sizeof(wchar_t));
    memcpy(info->FileName, leaf.data(), info->FileNameLength);
    IO_STATUS_BLOCK io{};
    NTSTATUS st = Nt().setInfo
                      ? Nt().setInfo(source.h, &io, info, static_cast<ULONG>(buf.size()), kFileRenameInformation)
                      : static_cast<NTSTATUS>(0xC0000002);
    if (st < 0) return FailWith(st), TFtpResult::Failed;
    return TFtpResult::Done;
}

bool FtpCreateDirInside(const std::string& startDir, const std::string& path) {
    std::wstring leaf;
    THandleOwner parent(OpenParentInside(startDir, path, leaf));
    if (!parent.h) return false;
    NTSTATUS st;
    THandleOwner made(OpenRelative(parent.h, leaf, kDirAccess, kCreate, kDirectoryFile, kShareAll, st));
    return made.h || FailWith(st);
}
