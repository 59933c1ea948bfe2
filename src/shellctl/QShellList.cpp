/*
 * Shows one shell folder's items as list rows and keeps them current. Each row holds a
 * TQShListData, which owns the item's ID relative to the bound folder and loads its path, name,
 * icon, size, date and type only when first asked. Refill binds the folder, enumerates it and adds
 * the rows already sorted. Later changes arrive as watcher notices, which a timer waits out. The
 * rows are then snapshotted in timed slices, a worker thread enumerates and diffs the folder, and
 * the window applies that diff in slices. The list follows a locator, its own or a linked tree's,
 * and hands context menus, renaming and drag-and-drop to the folder's shell objects.
 */
#include "shellctl/QShellList.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "forms/Application.h"
#include "forms/Screen.h"
#include "rtl/Exceptions.h"
#include "rtl/Strings.h"
#include "rtl/UpdateScope.h"
#include "shellctl/QShellTree.h"
#include "shellctl/ShellColumnWidths.h"
#include "shellctl/ShellDefKeys.h"
#include "shellctl/ShellIdListArray.h"
#include "shellctl/ShellItemTexts.h"
#include "shellctl/ShellLink.h"
#include "shellctl/ShellUtils.h"

namespace {
// The column memory of all shell lists of the process.
std::vector<uint8_t> gColumnWidths;
// The Explorer "DirectoryCols" bytes read at the last UpdateColumns without IShellDetails; the
// remembered widths are applied again only when the value read now equals this one.
std::vector<uint8_t> gDirectoryCols;
// The data object of the list's drag that runs now, and its list.
IDataObject* gDragObject = nullptr;
// Set only while StartDrag's DoDragDrop runs; DragSourceOf matches a data object's pointer against
// gDragObject to tell whether a drop comes from one of these lists.
TQCustomShellList* gDragList = nullptr;

// Increments the counter for its own lifetime and decrements it on any scope exit, exceptions
// included; FolderLocatorChanged reads nesting_ through it to tell whether it runs inside a
// refresh or another locator change.
struct TCounter {
    int& n;
    explicit TCounter(int& c) : n(c) { ++n; }
    ~TCounter() { --n; }
};

// The first SetErrorMode call only serves to read the previous mode, which it returns; the second
// ORs the flag into that mode, so the process's other bits stay. The destructor restores the mode,
// and file scans of drives without media fail instead of raising the system's critical-error box.
struct TErrorModeScope {
    UINT saved;
    TErrorModeScope() : saved(SetErrorMode(SEM_FAILCRITICALERRORS)) { SetErrorMode(saved | SEM_FAILCRITICALERRORS); }
    ~TErrorModeScope() { SetErrorMode(saved); }
};

// Builds the framework's shortcut value from a key and shift state, with one high bit per
// modifier: Ctrl+A (key 0x41) gives 0x4041, and Shift+Ctrl+A gives 0x6041.
unsigned ShortCutOf(WORD key, TShiftState shift) {
    unsigned sc = key;
    if (shift & ssShift) sc |= 0x2000;
    if (shift & ssCtrl) sc |= 0x4000;
    if (shift & ssAlt) sc |= 0x8000;
    return sc;
}

// KeyDown indexes this with FindDefaultKey's result for dkDelete, dkCopy, dkCut and dkPaste, so
// those codes must equal their verbs' positions here; slot 0 holds no verb.
const char* const VerbOfKey[] = {nullptr, "delete", "copy", "cut", "paste"};
}  // namespace

// ---- TQShListData ----

LPCITEMIDLIST TQShListData::AbsoluteIdList() {
    // Built from the list's current folder ID plus the relative ID, then kept until Reset or
    // SetRelative clears it.
    if (!absolute_) absolute_.Reset(ConcatPidls(nullptr, list_->FolderPidl(), relative_.Get()));
    return absolute_.Get();
}

// Asked of the folder on every call, unlike noted_, which holds the attributes from the time the
// row was added or renewed.
ULONG TQShListData::Attributes() {
    IShellFolder* folder = list_->ShellFolder();
    if (!folder) return 0;
    // GetAttributesOf takes this as the set of attributes to query and narrows it in place.
    ULONG attrs = 0xF00F0037;
    std::string path = Path();
    // On a removable drive the read-only bit is taken out of the query, so the folder is not asked
    // about it for such items.
    if (IsLongPath(path) && GetDriveTypeA(path.substr(0, 3).c_str()) == DRIVE_REMOVABLE) attrs &= ~SFGAO_READONLY;
    LPCITEMIDLIST rel = relative_.Get();
    // A failed query yields 0, so IsFolder and CanRename then answer false.
    if (FAILED(folder->GetAttributesOf(1, &rel, &attrs))) return 0;
    return attrs;
}

bool TQShListData::IsFolder() {
    return (Attributes() & SFGAO_FOLDER) != 0;
}

// Both bits are needed: a virtual item that the folder lets rename still cannot be edited in the
// list.
bool TQShListData::CanRename() {
    ULONG a = Attributes();
    return (a & SFGAO_FILESYSTEM) && (a & SFGAO_CANRENAME);
}

bool TQShListData::IsLink() {
    // Decided by the parsing path's extension alone, so an item whose Path is empty is never a
    // link.
    return SameText(ExtractFileExt(Path()), ".lnk");
}

std::string TQShListData::Path() {
    if (!pathLoaded_) {
        // A file-system item's parsing name in its own folder is its path: no
        // walk from the desktop needed.
        if ((noted_ & SFGAO_FILESYSTEM) && list_->ShellFolder())
            path_ = GetDisplayName(list_->ShellFolder(), relative_.Get(), nkForParsing);
        else
            path_ = PidlToPath(AbsoluteIdList());
        // Parsing names that begin with "::" name shell objects rather than files; they are stored
        // as an empty path, so callers treat such items as having none.
        if (path_.rfind("::", 0) == 0) path_.clear();
        // Set even when the lookup gave an empty string, so a failed lookup is not repeated until
        // Reset.
        pathLoaded_ = true;
    }
    return path_;
}

std::wstring TQShListData::WidePath() {
    // Has its own cache and flag, with the same rules as Path; the UTF-16 form keeps characters
    // that the ANSI code page lacks, which directory scans need for matching names.
    if (!widePathLoaded_) {
        if ((noted_ & SFGAO_FILESYSTEM) && list_->ShellFolder())
            widePath_ = ParsingNameW(list_->ShellFolder(), relative_.Get());
        else
            widePath_ = PidlToPathW(AbsoluteIdList());
        // Class-ID names are dropped here as in Path.
        if (widePath_.rfind(L"::", 0) == 0) widePath_.clear();
        widePathLoaded_ = true;
    }
    return widePath_;
}

std::string TQShListData::FileName() {
    return ExtractFileName(Path());
}

std::string TQShListData::DisplayName() {
    if (!nameLoaded_) {
        // Empty when the list is bound to no folder, and that empty name stays cached until Reset.
        displayName_ =
            list_->ShellFolder() ? GetDisplayName(list_->ShellFolder(), relative_.Get(), nkNormal) : std::string();
        nameLoaded_ = true;
    }
    return displayName_;
}

void TQShListData::SetRelative(LPITEMIDLIST relative) {
    // Takes ownership of the new ID; every cached value came from the old one, so all of them are
    // dropped.
    relative_.Reset(relative);
    Reset();
}

void TQShListData::Renew(LPITEMIDLIST relative, ULONG attributes) {
    // The attributes are replaced before the reset, because Path, WidePath, LoadType and the
    // comparisons read noted_.
    noted_ = attributes;
    SetRelative(relative);
}

int TQShListData::ImageIndex() {
    // -1 means not looked up yet.
    if (image_ < 0) {
        // Through the bound folder: cheaper than a walk from the desktop.
        IShellFolder* folder = list_->ShellFolder();
        image_ = folder ? SHMapPIDLToSystemImageListIndex(folder, relative_.Get(), nullptr) : -1;
        // If both lookups fail, image_ stays negative and the lookup runs again on the next call.
        if (image_ < 0) image_ = GetPidlIconIndex(AbsoluteIdList(), SHGFI_SMALLICON);
    }
    return image_;
}

void TQShListData::Reset() {
    // relative_ and noted_ stay; everything derived from them starts over.
    absolute_.Reset();
    image_ = -1;
    displayName_.clear();
    path_.clear();
    widePath_.clear();
    nameLoaded_ = pathLoaded_ = widePathLoaded_ = detailsLoaded_ = typeLoaded_ = false;
    size_.clear();
    type_.clear();
    modified_.clear();
    bytes_ = -1;
    modifiedTime_ = 0;
}

void TQShListData::LoadDetails() {
    if (detailsLoaded_) return;
    // The flag is set before the lookup, so a lookup that finds nothing is not retried on every
    // draw or comparison.
    detailsLoaded_ = true;
    FileDetails(WidePath(), size_, modified_, bytes_, modifiedTime_);
}

void TQShListData::SetDetails(const WIN32_FIND_DATAW& entry) {
    // Takes the values from an entry a directory scan found already (see LoadDetailsForSort),
    // which spares a lookup per file.
    FileDetails(entry, size_, modified_, bytes_, modifiedTime_);
    detailsLoaded_ = true;
}

void TQShListData::LoadType() {
    if (typeLoaded_) return;
    typeLoaded_ = true;
    // Items outside the file system all share the fixed system-folder type text, without asking
    // the shell.
    type_ = (noted_ & SFGAO_FILESYSTEM) ? list_->TypeNameFor(this) : std::string(QShellSystemFolder);
}

// Column 1 orders by byte count, 2 by type text, 3 by modification time; ties, and column 0, fall
// back to the folder's own order from CompareIDs with column 0.
int TQShListData::CompareByColumn(TQShListData* a, TQShListData* b, int column) {
    // Folders before files, as the name column has them.
    bool folderA = (a->noted_ & SFGAO_FOLDER) && !(a->noted_ & SFGAO_STREAM);
    bool folderB = (b->noted_ & SFGAO_FOLDER) && !(b->noted_ & SFGAO_STREAM);
    // For column 0 the folder-first rule is skipped and the whole order comes from CompareIDs.
    // Example: column 2 with a folder a and a file b returns -1 at once, without loading either
    // type.
    int c = column == 0 || folderA == folderB ? 0 : folderA ? -1 : 1;
    if (c != 0) return c;
    switch (column) {
        case 1:
            a->LoadDetails();
            b->LoadDetails();
            c = a->bytes_ < b->bytes_ ? -1 : a->bytes_ > b->bytes_ ? 1 : 0;
            break;
        case 2:
            a->LoadType();
            b->LoadType();
            c = lstrcmpiA(a->type_.c_str(), b->type_.c_str());
            break;
        case 3:
            a->LoadDetails();
            b->LoadDetails();
            c = a->modifiedTime_ < b->modifiedTime_ ? -1 : a->modifiedTime_ > b->modifiedTime_ ? 1 : 0;
            break;
    }
    if (c != 0) return c;
    IShellFolder* folder = a->list_->ShellFolder();
    // With no bound folder, equal values leave the pair comparing equal.
    return folder ? CompareResult(folder->CompareIDs(0, a->Relative(), b->Relative())) : 0;
}

std::string TQShListData::ColumnText(int column) {
    // The name column is answered by GetItemText from DisplayName, never from here.
    if (column == 0) return {};
    // When the folder supplies IShellDetails, every column's text comes from it, with the column
    // index passed unchanged; the fallback below matches the four columns UpdateColumns builds
    // without it.
    if (IShellDetails* details = list_->details_.Get()) {
        SHELLDETAILS sd{};
        if (FAILED(details->GetDetailsOf(relative_.Get(), UINT(column), &sd))) return {};
        return StrRetToString(relative_.Get(), sd.str);
    }
    switch (column) {
        case 1: LoadDetails(); return size_;
        case 2: LoadType(); return type_;
        case 3: LoadDetails(); return modified_;
    }
    return {};
}

// ---- the list's data object ----

TDataObject_shlv::Parts TDataObject_shlv::Collect(TQCustomShellList* list) {
    // Throws when the list has no folder. Otherwise it pairs each selected shell row's relative ID
    // with its parsing name, in selection order, for the base constructor.
    if (!list->ShellFolder()) throw Exception("The list shows no folder");
    Parts p;
    for (TListItem* it : list->SelectedShellItems()) {
        auto* d = static_cast<TQShListData*>(it->Data);
        p.items.push_back(d->Relative());
        p.paths.push_back(GetDisplayName(list->ShellFolder(), d->Relative(), nkForParsing));
    }
    return p;
}

TDataObject_shlv::TDataObject_shlv(TQCustomShellList* list, const Parts& parts)
    : TQShellDataObject(list->FolderPidl(), parts.items, parts.paths) {
}

// Delegates so that Collect runs before the base class is built, since the base needs both lists
// in its initializer.
TDataObject_shlv::TDataObject_shlv(TQCustomShellList* list) : TDataObject_shlv(list, Collect(list)) {
}

// ---- TQCustomShellList ----

TQCustomShellList::TQCustomShellList(TComponent* owner) : TQCustomListView(owner), folder_(&ownFolder_) {
    ShellState();
    // Reacts only while the list uses its own locator: when linked, the tree's locator drives the
    // list through FolderLocatorChanged.
    ownFolder_.OnChange = [this] {
        if (folder_ == &ownFolder_) FolderLocatorChanged();
    };
    // Debounce timer for change notices: NoteChange starts it and TimerFired refreshes once the
    // notices stop.
    timer_ = new TTimer(this);
    timer_->SetEnabled(false);
    timer_->OnTimer = [this](TObject*) { TimerFired(); };
    sliceTimer_ = new TTimer(this);
    sliceTimer_->SetEnabled(false);
    // The minimum interval lets slices follow each other as fast as the message loop allows.
    sliceTimer_->SetInterval(USER_TIMER_MINIMUM);
    sliceTimer_->OnTimer = [this](TObject*) { RunSlice(); };
    // Row texts and images are asked for on demand through GetItemText and GetItemImage, so rows
    // hold no copies.
    CallbackItems = true;
    SortType = stData;
    // The system image list, whose indices are what TQShListData::ImageIndex returns.
    SetSmallImages(GetSystemImageList(0));
}

TQCustomShellList::~TQCustomShellList() {
    // Marks the list as going first, so LinkTree and Loaded, which check IsDestroying, start no
    // fill during teardown.
    Destroying();
    timer_->SetEnabled(false);
    sliceTimer_->SetEnabled(false);
    // Unlinked first, so the tree makes no further calls into the list.
    if (tree_) tree_->SetShellList(nullptr);
    // Joins the worker thread and frees any posted result while the members it refers to still
    // exist.
    StopReading();
    watcher_.reset();
    if (dropTarget_) {
        if (HandleAllocated()) RevokeDragDrop(Handle());
        // Detached before release, so a call that OLE still makes on the target no longer reaches
        // this list.
        dropTarget_->Detach();
        dropTarget_->Release();
        dropTarget_ = nullptr;
    }
    // Frees the rows and their data while the list's own fields are still alive.
    ClearItems();
}

void TQCustomShellList::Notification(TComponent* component, TOperation operation) {
    TQCustomListView::Notification(component, operation);
    // A linked tree that is being destroyed is unlinked before the list could use it.
    if (operation == opRemove && component == tree_) LinkTree(nullptr);
}

void TQCustomShellList::LinkTree(TQCustomShellTree* tree) {
    TQShellLocator* old = folder_;
    tree_ = tree;
    if (!tree) {
        // Unlinked (or the tree goes): the list keeps the folder it shows.
        if (old != &ownFolder_) ownFolder_.Assign(static_cast<const TQShellLocator*>(old));
        folder_ = &ownFolder_;
        return;
    }
    folder_ = tree->CurrentFolder();
    FreeNotification(tree);
    // A fill runs only when the locator really changed, the window exists, the list is not going,
    // and auto-fill is on.
    if (old != folder_ && HandleAllocated() && !IsDestroying() && (options_ & qsloAutoFill)) FolderLocatorChanged();
}

bool TQCustomShellList::HidesFoldersLinked() const {
    // Folder rows are hidden only while a tree is linked, since the tree shows them.
    return (options_ & qsloHideFoldersWhenLinkedToTree) && tree_;
}

void TQCustomShellList::SetOptions(TQShellListOptions options) {
    TQShellListOptions old = options_;
    options_ = options;
    if (!HandleAllocated()) return;
    // While loading, only whether a refresh will be needed is recorded; Loaded registers the drop
    // target and refreshes afterwards.
    if (IsLoading()) {
        // The XOR finds the bits that changed: turning qsloShowHidden on or off during load sets
        // refreshMissed_.
        refreshMissed_ |= ((old ^ options) & (qsloHideFoldersWhenLinkedToTree | qsloShowHidden)) != 0;
        return;
    }
    // Drop registration changes only when qsloOleDrop itself changed.
    if ((old ^ options) & qsloOleDrop) {
        if (options & qsloOleDrop) {
            dropTarget_ = RegisterDropTarget(Handle(), this);
        } else {
            RevokeDropTarget(Handle(), dropTarget_);
        }
    }
    if ((old ^ options) & qsloDynamicRefresh) {
        if (options & qsloDynamicRefresh)
            Watch();
        else if (watcher_)
            watcher_->RemoveAll();
    }
    // Both options change which items AddItemCheck and EnumFlags let in, so the rows are compared
    // with the folder again.
    if ((old ^ options) & (qsloHideFoldersWhenLinkedToTree | qsloShowHidden)) Refresh();
}

void TQCustomShellList::SetFileFilter(const std::string& filter) {
    // An unchanged filter keeps masks and rows as they are.
    if (filter == fileFilter_) return;
    fileFilter_ = filter;
    masks_.clear();
    std::string part;
    for (size_t i = 0; i < filter.size(); ++i) {
        // A DBCS lead byte is copied together with its trail byte, so a trail byte equal to ';'
        // does not split a mask. Example: "*.txt;;*.doc" gives the masks "*.txt" and "*.doc",
        // because empty parts are skipped.
        if (IsDBCSLeadByte(BYTE(filter[i])) && i + 1 < filter.size()) {
            part += filter[i];
            part += filter[++i];
        } else if (filter[i] == ';') {
            if (!part.empty()) masks_.push_back(part);
            part.clear();
        } else {
            part += filter[i];
        }
    }
    if (!part.empty()) masks_.push_back(part);
    // Without auto-fill the new masks take effect at the next Refill or Refresh.
    if (!(options_ & qsloAutoFill)) return;
    // During load, a list that has a window remembers the fill for Loaded; without a window,
    // CreateWnd fills later.
    if (!IsLoading())
        Refill();
    else if (HandleAllocated())
        fillMissed_ = true;
}

void TQCustomShellList::SetSortState(int state) {
    sortState_ = state;
    SortItems();
}

void TQCustomShellList::SortItems() {
    std::vector<TQShListData*> datas;
    for (int i = 0; i < ItemCount(); ++i)
        if (TQShListData* d = DataOf(Item(i))) datas.push_back(d);
    // Loads sizes and dates in one directory scan before AlphaSort starts calling CompareItems for
    // pairs.
    LoadDetailsForSort(datas);
    AlphaSort();
}

void TQCustomShellList::LoadDetailsForSort(const std::vector<TQShListData*>& datas) {
    // sortState_ holds the column plus one, its sign giving the direction: 2 means column 1
    // ascending, -4 column 3 descending, and 0 unsorted.
    int column = (sortState_ < 0 ? -sortState_ : sortState_) - 1;
    // Only the fallback size and date columns need file details, and sorting one item needs none.
    if (details_ || (column != 1 && column != 3) || datas.size() < 2) return;
    std::wstring path = PidlToPathW(folderPidl_.Get());
    // Any path of three characters or fewer, such as "C:\", is skipped.
    if (path.size() <= 3) return;  // a drive root's entries are read one by one, as shown
    // Keyed by the names in UTF-16: ANSI names would give every character the
    // code page lacks the same "?", and files of different names one entry.
    auto key = [](std::wstring name) {
        CharUpperBuffW(name.data(), DWORD(name.size()));
        return name;
    };
    std::unordered_map<std::wstring, WIN32_FIND_DATAW> entries;
    // Failures on drives without media come back as errors, not dialogs.
    TErrorModeScope errors;
    WIN32_FIND_DATAW fd{};
    if (path.back() != L'\\') path += L'\\';
    HANDLE h = FindFirstFileW((path + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    // emplace keeps the first entry when two names upper-case alike.
    do
        entries.emplace(key(fd.cFileName), fd);
    while (FindNextFileW(h, &fd));
    FindClose(h);
    for (TQShListData* d : datas) {
        // Rows that already hold details, or have no file path, are left as they are.
        if (d->DetailsLoaded() || !(d->NotedAttributes() & SFGAO_FILESYSTEM)) continue;
        std::wstring name = d->WidePath();
        // find_last_of gives npos when there is no backslash, and npos + 1 wraps to 0, so the
        // whole name is kept.
        name.erase(0, name.find_last_of(L'\\') + 1);
        auto at = entries.find(key(std::move(name)));
        if (at != entries.end()) d->SetDetails(at->second);
    }
}

TQShListData* TQCustomShellList::ShellData(int index) const {
    TListItem* item = Item(index);
    auto* data = static_cast<TQShListData*>(item->Data);
    // Rows that carry no shell data, added by other code, make this throw rather than return null.
    if (!data) throw Exception("Invalid class typecast");
    return data;
}

TQShListData* TQCustomShellList::FocusedData() const {
    auto* self = const_cast<TQCustomShellList*>(this);
    // Null without a window or without a focused row; the focused row is found through the window
    // by its native index.
    if (!self->HandleAllocated()) return nullptr;
    int i = ListView_GetNextItem(self->Handle(), -1, LVNI_FOCUSED);
    return i < 0 ? nullptr : DataOf(ItemAtNative(i));
}

std::vector<TListItem*> TQCustomShellList::SelectedShellItems() const {
    std::vector<TListItem*> r;
    for (TListItem* it : SelectedItems())
        if (DataOf(it)) r.push_back(it);
    return r;
}

// ---- filling ----

void TQCustomShellList::Refill() {
    if (!HandleAllocated()) return;
    // Clearing rows now would pull them out from under a running drag or label editor. The flag is
    // taken up by StartDrag's end and by the end of label editing.
    if (dragging_ || ListView_GetEditControl(Handle())) {
        refreshPending_ = true;
        return;
    }
    refreshPending_ = false;
    fillMissed_ = refreshMissed_ = false;  // the fill reads with what is set now
    // Cancels a slice refresh and discards any worker result, so an old diff is never applied to
    // the new rows.
    StopReading();
    // FolderLocatorChanged compares this counter before and after selecting in the tree, to see
    // whether a nested change filled the list already.
    ++fills_;
    TCursorScope cursor;
    {
        TUpdateScope<TCustomListView> update(*this);
        // Cleared in its own update scope; FillFolder opens another one for adding.
        ClearItems();
    }
    TComRef<IShellFolder> folder;
    // Throws if the folder cannot be bound, and the list then stays empty.
    OleCheck(GetShellFolder(folder_->Pidl(), *folder.Out()));
    BuildFilter();
    FillFolder(folder.Get(), folder_->Pidl());
    // The filter exists only while items are being added.
    ClearFilter();
    if (options_ & qsloDynamicRefresh) Watch();
}

void TQCustomShellList::FillFolder(IShellFolder* folder, LPCITEMIDLIST pidl) {
    TUpdateScope<TCustomListView> update(*this);
    TErrorModeScope errors;
    // The old ID is kept so that it can be put back if binding the folder or building columns
    // throws.
    TPidlRef old = std::move(folderPidl_);
    folderPidl_.Reset(CopyPidl(nullptr, pidl));
    try {
        shellFolder_ = TComRef<IShellFolder>(folder);
        folder->AddRef();
        details_.Reset();
        // IShellDetails is optional; without it UpdateColumns builds the four fixed columns and
        // the texts come from TQShListData.
        if (FAILED(folder->CreateViewObject(OwnerFormHandle(this), IID_IShellDetails, details_.OutVoid())))
            details_.Reset();
        UpdateColumns();
    } catch (...) {
        folderPidl_ = std::move(old);
        throw;
    }
    DWORD flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS;
    if (options_ & qsloShowHidden) flags |= SHCONTF_INCLUDEHIDDEN;
    TComRef<IEnumIDList> items;
    HRESULT hr = folder->EnumObjects(OwnerFormHandle(this), flags, items.Out());
    // S_FALSE also ends here, leaving the list empty and the folder bound.
    if (hr != S_OK || !items) return;  // refused: an empty list
    std::vector<TQShListData*> datas;
    datas.reserve(500);
    LPITEMIDLIST item = nullptr;
    ULONG fetched = 0;
    try {
        while ((hr = items->Next(1, &item, &fetched)) == S_OK && item) {
            // item is nulled at once, so the ID has exactly one owner if anything below throws.
            TPidlRef own(std::exchange(item, nullptr));
            ULONG attrs = 0;
            // Capacity grows in steps of 500 items.
            if (datas.size() == datas.capacity()) datas.reserve(datas.size() + 500);
            // Detach hands the ID to the new data; for a rejected item own frees it at the end of
            // the loop body.
            if (AddItemCheck(own.Get(), attrs)) datas.push_back(new TQShListData(this, own.Detach(), attrs));
        }
        // S_FALSE ends the loop normally; an error throws after a partial enumeration, and the
        // catch frees the collected data.
        if (FAILED(hr)) OleCheck(hr);
    } catch (...) {
        for (auto* d : datas)
            delete d;
        throw;
    }
    // Sorted before they are shown: the window then takes them in order.
    LoadDetailsForSort(datas);
    // stable_sort keeps the enumeration order among items that compare equal.
    if (sortState_ != 0)
        std::stable_sort(datas.begin(), datas.end(),
                         [&](TQShListData* a, TQShListData* b) { return CompareShellData(a, b) < 0; });
    SetItemCountHint(int(datas.size()));
    for (auto* d : datas)
        AddShellItem(d);
    // With no sort column, the inherited comparison orders the rows after they are in.
    if (sortState_ == 0) AlphaSort();
    if (ItemCount() > 0) {
        LVITEMA st{};
        st.stateMask = LVIS_FOCUSED;
        st.state = LVIS_FOCUSED;
        // wParam 0 focuses the first row, so keyboard navigation starts there.
        SendMessageA(Handle(), LVM_SETITEMSTATE, 0, LPARAM(&st));
    }
    if (OnFillComplete) OnFillComplete(this);
}

bool TQCustomShellList::AddItemCheck(LPCITEMIDLIST relative, ULONG& attrs) {
    // GetAttributesOf takes this as the set of attributes to query and narrows it in place.
    attrs = 0xF20B0000;
    if (FAILED(shellFolder_->GetAttributesOf(1, &relative, &attrs))) return false;
    // Items that neither lie in the file system nor contain parts of it are kept only with
    // qsloNonFilesystemAncestors.
    bool ok = (options_ & qsloNonFilesystemAncestors) || (attrs & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR));
    // With hiding on, a folder that is in the file system but not marked as a file-system ancestor
    // is dropped; one that carries that mark stays.
    if (ok && HidesFoldersLinked() && (attrs & SFGAO_FOLDER) && (attrs & SFGAO_FILESYSTEM) &&
        !(attrs & SFGAO_FILESYSANCESTOR))
        ok = false;
    return ok && AddItemAllowed(relative, attrs);
}

bool TQCustomShellList::AddItemAllowed(LPCITEMIDLIST relative, ULONG attributes) {
    bool allow = true;
    // The file filter applies only to non-folders, and only while a filter set exists.
    if (filterNames_ && !(attributes & SFGAO_FOLDER)) {
        std::string name = ExtractFileName(GetDisplayName(shellFolder_.Get(), relative, nkForParsing));
        allow = MatchesFilter(name, attributes);
    }
    // OnAddItem may veto, and is called only for items still allowed.
    if (allow && OnAddItem) OnAddItem(this, shellFolder_.Get(), folderPidl_.Get(), relative, attributes, allow);
    return allow;
}

void TQCustomShellList::BuildFilter() {
    filterNames_.reset();
    std::wstring path = PidlToPathW(folder_->Pidl());
    // Virtual folders (empty path), an empty filter and the match-all filters build no set, so
    // MatchesFilter then lets every item in.
    if (path.empty() || fileFilter_.empty() || fileFilter_ == "*" || fileFilter_ == "*.*") return;
    filterNames_ = std::make_unique<std::set<std::string>>();
    if (path.back() != L'\\') path += L'\\';
    TErrorModeScope errors;
    // Each mask is a separate directory scan, and names found by several masks go in once.
    for (const auto& mask : masks_) {
        // The folder by its UTF-16 path: its ANSI one may hold "?" for a character.
        WIN32_FIND_DATAW fd{};
        HANDLE h = FindFirstFileW((path + AnsiToWide(mask)).c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                filterNames_->insert(AnsiUpperCase(FromShellWide(fd.cFileName)));
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
}

bool TQCustomShellList::MatchesFilter(const std::string& name, ULONG attributes) {
    if (attributes & SFGAO_FOLDER) return true;
    // With no filter set, every file matches.
    return !filterNames_ || filterNames_->count(AnsiUpperCase(name)) > 0;
}

TListItem* TQCustomShellList::AddShellItem(TQShListData* data) {
    TListItem* item = AddItem(std::string(), {});
    item->Data = data;
    // Bumped for every row added, removed or renewed; slice refreshes compare it to tell that a
    // snapshot or diff names rows that changed.
    ++rowsChanged_;
    ULONG a = data->NotedAttributes();
    UINT state = 0;
    // A shared item takes overlay 1 and otherwise a link takes overlay 2; ghosted items are drawn
    // like cut ones.
    if (a & SFGAO_SHARE)
        state |= INDEXTOOVERLAYMASK(1);
    else if (a & SFGAO_LINK)
        state |= INDEXTOOVERLAYMASK(2);
    if (a & SFGAO_GHOSTED) state |= LVIS_CUT;
    // A message is sent only when some state is set.
    if (state) {
        LVITEMA st{};
        st.stateMask = LVIS_OVERLAYMASK | LVIS_CUT;
        st.state = state;
        SendMessageA(Handle(), LVM_SETITEMSTATE, WPARAM(NativeIndexOf(item)), LPARAM(&st));
    }
    return item;
}

std::string TQCustomShellList::TypeNameFor(TQShListData* data) {
    // Streams that are also folders count as files here, as in CompareByColumn.
    bool isFolder = (data->NotedAttributes() & SFGAO_FOLDER) && !(data->NotedAttributes() & SFGAO_STREAM);
    std::string path = data->Path();
    std::string ext = AnsiUpperCase(ExtractFileExt(path));
    std::string key = isFolder ? std::string("\\folder") : ext;
    // Links and programs name their own types per file.
    if (!isFolder && (ext == ".LNK" || ext == ".EXE" || ext == ".ICO" || ext.empty()))
        return ItemTypeName(data->AbsoluteIdList());
    auto it = typeNames_.find(key);
    if (it != typeNames_.end()) return it->second;
    SHFILEINFOA info{};
    std::string probe = isFolder ? std::string("folder") : "file" + ext;
    std::string name;
    if (SHGetFileInfoA(probe.c_str(), isFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                       SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME))
        name = info.szTypeName;
    // A failed lookup caches the empty name too, so it is not repeated for that extension.
    typeNames_[key] = name;
    return name;
}

void TQCustomShellList::GetItemText(TListItem* item, int column, std::string& text) {
    TQShListData* data = DataOf(item);
    if (!data) return TQCustomListView::GetItemText(item, column, text);
    if (column == 0) {
        text = data->DisplayName();
        return;
    }
    // Text a caller put into a row's sub-item wins over the shell's: column 1 reads SubItems()[0],
    // and an empty entry falls through.
    if (size_t(column - 1) < item->SubItems().size() && !item->SubItems()[size_t(column - 1)].empty()) {
        text = item->SubItems()[size_t(column - 1)];
        return;
    }
    text = data->ColumnText(column);
}

int TQCustomShellList::GetItemImage(TListItem* item) {
    TQShListData* data = DataOf(item);
    if (!data) return item->ImageIndex();
    // An explicit index of 1 or more wins; 0 and negative ones go to the shell icon.
    if (item->ImageIndex() >= 1) return item->ImageIndex();
    return data->ImageIndex();
}

std::unique_ptr<TQCustomDraw> TQCustomShellList::CustomDraw(NMCUSTOMDRAW* nm, LRESULT* result) {
    // The base draw object comes first; the shell events then receive lazily made draw objects,
    // the row by its native index, and its data.
    auto d = TQCustomListView::CustomDraw(nm, result);
    return RaiseShellCustomDraw(
        this, nm, result, std::move(d), OnCustomDrawShEx, OnCustomDrawSh, [&] { return CreateCustomDraw(nm, result); },
        [&] { return ItemAtNative(int(nm->dwItemSpec)); }, [this](TListItem* it) { return DataOf(it); });
}

void TQCustomShellList::ItemDeleting(TListItem* item) {
    // Cleared so that SetDropHighlight never addresses a deleted row.
    if (item == dropHighlight_) dropHighlight_ = nullptr;
    ++rowsChanged_;
    if (pending_) {
        // Struck from the pending diff, so ApplyRows does not delete or renew it a second time.
        pending_->Gone.erase(item);
        pending_->Renewed.erase(item);
    }
    TQShListData* data = DataOf(item);
    if (!data) return;
    // OnDeleteItem still sees the data alive.
    if (OnDeleteItem) OnDeleteItem(this, item, data);
    // Data is nulled before the delete, so DataOf no longer finds it for this row.
    item->Data = nullptr;
    delete data;
}

// ---- columns ----

void TQCustomShellList::SaveColumnWidths() {
    std::vector<int> widths;
    for (int i = 0; i < ColumnCount(); ++i)
        widths.push_back(HandleAllocated() ? ListView_GetColumnWidth(Handle(), i) : Column(i).Width);
    // One shared value: the last list to save sets the widths that every list reads next.
    gColumnWidths = WriteColumnWidths(widths);
}

void TQCustomShellList::UpdateColumns() {
    // Saves the widths of the columns about to be cleared, but only when they were marked as worth
    // keeping.
    if (ColumnCount() > 0 && widthsSaved_) SaveColumnWidths();
    ClearColumns();
    // Widths are remembered only for folders that have a file-system path.
    bool hasPath = !PidlToPath(folderPidl_.Get()).empty();
    if (details_) {
        for (UINT col = 0;; ++col) {
            SHELLDETAILS sd{};
            if (FAILED(details_->GetDetailsOf(nullptr, col, &sd))) break;
            TAlignment a = sd.fmt == LVCFMT_RIGHT ? taRightJustify : sd.fmt == LVCFMT_CENTER ? taCenter : taLeftJustify;
            // The character count times seven gives the pixel width.
            AddColumn(StrRetToString(nullptr, sd.str), sd.cxChar * 7, a);
        }
        widthsSaved_ = hasPath && !gColumnWidths.empty();
        if (widthsSaved_) {
            auto widths = ReadColumnWidths(gColumnWidths, ColumnCount());
            for (size_t i = 0; i < widths.size(); ++i)
                SetColumnWidth(int(i), widths[i]);
        }
        columnMode_ = 1;
        return;
    }
    std::vector<int> widths{200, 60, 100, 120, 50};
    std::vector<uint8_t> cols;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        DWORD size = 0, type = 0;
        // A value longer than 22 bytes is left unread, and the default widths stay.
        if (RegQueryValueExA(key, "DirectoryCols", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size <= 22) {
            cols.resize(size);
            // A failed second read clears cols, so it compares like a missing value.
            if (RegQueryValueExA(key, "DirectoryCols", nullptr, &type, cols.data(), &size) == ERROR_SUCCESS) {
                cols.resize(size);
                ReadDirectoryCols(cols, widths);
            } else {
                cols.clear();
            }
        }
        RegCloseKey(key);
    }
    AddColumn("Name", widths[0]);
    AddColumn("Size", widths[1], taRightJustify);
    AddColumn("Type", widths[2]);
    AddColumn("Modified", widths[3]);
    // Saved widths apply only when the registry's column value has not changed since the last
    // build of these columns.
    if (!gColumnWidths.empty() && cols == gDirectoryCols) {
        auto saved = ReadColumnWidths(gColumnWidths, ColumnCount());
        for (size_t i = 0; i < saved.size(); ++i)
            SetColumnWidth(int(i), saved[i]);
    }
    gDirectoryCols = cols;
    columnMode_ = 2;
    widthsSaved_ = true;
}

// ---- sorting ----

void TQCustomShellList::ColClick(int column) {
    // Clicking the sorted column reverses it, any other column sorts ascending: with sortState_ 2,
    // clicking column 1 gives -2 and clicking column 3 gives 4.
    sortState_ = sortState_ == column + 1 ? -(column + 1) : column + 1;
    SortItems();
    TQCustomListView::ColClick(column);
}

int TQCustomShellList::CompareItems(TListItem* a, TListItem* b) {
    // Unsorted lists use the inherited comparison.
    if (sortState_ == 0) return TQCustomListView::CompareItems(a, b);
    return CompareShellData(DataOf(a), DataOf(b));
}

int TQCustomShellList::CompareShellData(TQShListData* a, TQShListData* b) {
    // Missing data or no bound folder makes a pair compare equal.
    if (sortState_ == 0 || !a || !b || !shellFolder_) return 0;
    int column = (sortState_ < 0 ? -sortState_ : sortState_) - 1;
    // The folder's own columns are its to order. Ours go by the values shown:
    // some shells order every column of theirs by name.
    int c = details_ ? CompareResult(shellFolder_->CompareIDs(LPARAM(column), a->Relative(), b->Relative()))
                     : TQShListData::CompareByColumn(a, b, column);
    // The sign is flipped for a descending sort.
    return sortState_ < 0 ? -c : c;
}

// ---- refreshing ----

DWORD TQCustomShellList::EnumFlags() const {
    // The same flags FillFolder uses, so a refresh sees the items a fill would.
    DWORD flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS;
    if (options_ & qsloShowHidden) flags |= SHCONTF_INCLUDEHIDDEN;
    return flags;
}

// A full diff run at once, on the window's thread, with no time limit.
void TQCustomShellList::Refresh() {
    if (!HandleAllocated() || !shellFolder_) return;
    if (dragging_ || ListView_GetEditControl(Handle())) {
        refreshPending_ = true;
        return;
    }
    // A slice refresh in progress is dropped first, so its half-applied diff does not mix with
    // this one.
    CancelSlices();
    refreshPending_ = false;
    TCursorScope cursor;
    BuildFilter();
    std::vector<TPidlRef> current;
    TComRef<IEnumIDList> items;
    // A failed enumeration leaves current empty, and every row then leaves.
    if (shellFolder_->EnumObjects(OwnerFormHandle(this), EnumFlags(), items.Out()) == S_OK && items) {
        LPITEMIDLIST item = nullptr;
        ULONG fetched = 0;
        while (items->Next(1, &item, &fetched) == S_OK && item) {
            current.emplace_back(item);
            item = nullptr;
        }
    }
    TRowSnapshot snapshot;
    // Budget 0 means no time limit, so the snapshot completes in one call.
    SnapshotRows(snapshot, 0);
    TPendingRows rows = CompareRows(snapshot, std::move(current), shellFolder_.Get());
    try {
        ApplyRows(rows, 0);
    } catch (...) {
        // The filter is released before the exception goes on.
        Application->MessageBox("Exception in AddNewShellItem", Application->Title, MB_OK | MB_ICONERROR);
        ClearFilter();
        throw;
    }
    ClearFilter();
}

void TQCustomShellList::AddFreshItem(TPidlRef& pidl) {
    ULONG attrs = 0;
    // The ID is detached only when the item is accepted; otherwise the caller's TPidlRef still
    // owns it.
    if (AddItemCheck(pidl.Get(), attrs)) AddShellItem(new TQShListData(this, pidl.Detach(), attrs));
}

// Copies every shell row's relative ID into one byte buffer, with Ends holding each row's end
// offset, so a worker thread can compare without touching rows. It resumes at Next and returns
// false when the budget ran out.
bool TQCustomShellList::SnapshotRows(TRowSnapshot& snapshot, double budgetMs) const {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const size_t count = size_t(ItemCount());
    if (snapshot.Next == 0) {
        // Reserved on the first call only, with 128 bytes per row as a first guess.
        snapshot.Rows.reserve(count);
        snapshot.Ends.reserve(count);
        snapshot.Bytes.reserve(count * 128);
    }
    for (; snapshot.Next < count; ++snapshot.Next) {
        // The clock is read only at every 512th row (indices 511, 1023, ...), keeping the check
        // cheap.
        if (budgetMs > 0 && snapshot.Next % 512 == 511 &&
            std::chrono::duration<double, std::milli>(Clock::now() - start).count() >= budgetMs)
            return false;
        TListItem* item = Item(int(snapshot.Next));
        TQShListData* d = DataOf(item);
        // Rows without data are skipped, so Rows and Ends hold shell rows only, index for index.
        if (!d) continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(d->Relative());
        snapshot.Bytes.insert(snapshot.Bytes.end(), bytes, bytes + PidlSize(d->Relative()));
        snapshot.Ends.push_back(snapshot.Bytes.size());
        snapshot.Rows.push_back(item);
    }
    return true;
}

TQCustomShellList::TPendingRows TQCustomShellList::CompareRows(const TRowSnapshot& rows, std::vector<TPidlRef> current,
                                                               IShellFolder* folder) {
    // An item whose bytes are unchanged stays as it is. Of the rest, one that is
    // still there under its name (its size or date changed) keeps its row, place
    // and selection and takes the new list; the others leave, and what is left
    // of the folder's items comes in as new rows at the end.
    auto bytesOf = [](LPCITEMIDLIST p) {
        // PidlSize gives the ID's byte length, so two IDs match only byte for byte.
        return std::string_view(reinterpret_cast<const char*>(p), size_t(PidlSize(p)));
    };
    // A multimap, because two rows may hold identical bytes.
    std::unordered_multimap<std::string_view, TListItem*> shown;
    shown.reserve(rows.Rows.size());
    const char* bytes = reinterpret_cast<const char*>(rows.Bytes.data());
    // from is the previous row's end offset: with Ends {10, 24}, row 0 covers bytes 0 to 10 and
    // row 1 covers 10 to 24.
    for (size_t i = 0, from = 0; i < rows.Rows.size(); from = rows.Ends[i++])
        shown.emplace(std::string_view(bytes + from, rows.Ends[i] - from), rows.Rows[i]);
    std::vector<size_t> fresh;
    for (size_t i = 0; i < current.size(); ++i) {
        auto at = shown.find(bytesOf(current[i].Get()));
        if (at == shown.end())
            fresh.push_back(i);
        else
            shown.erase(at);
    }
    TPendingRows result;
    for (auto& entry : shown)
        result.Gone.insert(entry.second);
    // Name matching runs only when some rows would leave and some items would come in.
    if (!result.Gone.empty() && !fresh.empty() && folder) {
        auto nameOf = [folder](LPCITEMIDLIST p) {
            std::wstring name = ParsingNameW(folder, p);
            CharUpperBuffW(name.data(), DWORD(name.size()));
            return name;
        };
        std::unordered_map<std::wstring, TListItem*> byName;
        for (auto& entry : shown)
            byName.emplace(nameOf(reinterpret_cast<LPCITEMIDLIST>(entry.first.data())), entry.second);
        std::vector<size_t> added;
        for (size_t i : fresh) {
            auto at = byName.find(nameOf(current[i].Get()));
            if (at == byName.end()) {
                added.push_back(i);
                continue;
            }
            result.Gone.erase(at->second);
            // The row stays and takes the new ID, so its place and selection survive.
            result.Renewed.emplace(at->second, std::move(current[i]));
            byName.erase(at);
        }
        fresh = std::move(added);
    }
    for (size_t i : fresh)
        result.Fresh.push_back(std::move(current[i]));
    return result;
}

void TQCustomShellList::RenewRow(TListItem* item, TPidlRef& pidl, TPendingRows& rows) {
    ULONG attrs = 0;
    // An item the current options or filter refuse moves to Gone; the Gone loop of the same
    // ApplyRows takes it out.
    if (!AddItemCheck(pidl.Get(), attrs)) {
        rows.Gone.insert(item);
        return;
    }
    ++rowsChanged_;
    // Renew takes ownership of the ID and drops the row's cached texts, so the redraw shows the
    // new size and date.
    DataOf(item)->Renew(pidl.Detach(), attrs);
    UpdateItem(item);
}

// Applies renewals, removals and additions in that order, within budgetMs when it is above 0. It
// returns true once nothing is left, and otherwise keeps its place in rows and in goneScan_.
bool TQCustomShellList::ApplyRows(TPendingRows& rows, double budgetMs) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    // A budget of 0 or less never runs out.
    auto timeLeft = [&] { return budgetMs <= 0 || elapsed() < budgetMs; };
    TUpdateScope<TCustomListView> update(*this);
    while (!rows.Renewed.empty() && timeLeft()) {
        auto at = rows.Renewed.begin();
        TListItem* item = at->first;
        TPidlRef pidl = std::move(at->second);
        rows.Renewed.erase(at);
        RenewRow(item, pidl, rows);
    }
    while (!rows.Gone.empty() && timeLeft()) {
        // Taken out of the set first: a row leaving is also struck from it.
        std::unordered_set<TListItem*> batch;
        if (budgetMs <= 0) {
            // Unbudgeted, every leaving row goes in one batch.
            batch.swap(rows.Gone);
        } else {
            // As many as half the time left takes, at the rate of the last batch
            // (one row may cost a tenth of a millisecond in a large window, and a
            // busy machine may slow the next batch down). Looked for from the
            // end, where the window takes rows out more cheaply.
            double want = (budgetMs - elapsed()) * deletesPerMs_ / 2;
            size_t take = std::min(rows.Gone.size(), size_t(std::max(1.0, want)));
            // Unless all rows go, few enough that the window takes them out one
            // by one: refilling it with the rest costs as much as all its rows.
            if (take < size_t(ItemCount())) take = std::min(take, std::max<size_t>(1, size_t(ItemCount()) / 9));
            // The scan resumes where the last batch stopped and runs down towards row 0.
            int i = goneScan_ < 0 || goneScan_ >= ItemCount() ? ItemCount() - 1 : goneScan_;
            for (bool wrapped = false; batch.size() < take;) {
                // At the top with nothing found, the scan wraps once to the last row; after a
                // wrap, or once something was found, it stops.
                if (i < 0) {
                    if (wrapped || !batch.empty()) break;
                    wrapped = true;
                    i = ItemCount() - 1;
                    continue;
                }
                TListItem* item = Item(i--);
                if (rows.Gone.erase(item)) batch.insert(item);
            }
            goneScan_ = i;
            if (batch.empty()) {
                rows.Gone.clear();  // none of them is a row any more
                break;
            }
        }
        const auto at = Clock::now();
        DeleteItems(batch);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - at).count();
        // Growing at most twofold a batch: a batch the window took in one go
        // (all its rows, or few left) says little of the next.
        deletesPerMs_ = std::clamp(double(batch.size()) / std::max(ms, 0.01), 0.05, deletesPerMs_ * 2);
    }
    // The clock is checked only before every eighth addition (n = 0, 8, 16, ...), so up to eight
    // rows go in between checks.
    for (int n = 0; rows.NextFresh < rows.Fresh.size() && (n % 8 != 0 || timeLeft()); ++n)
        AddFreshItem(rows.Fresh[rows.NextFresh++]);
    return rows.Renewed.empty() && rows.Gone.empty() && rows.NextFresh >= rows.Fresh.size();
}

// ---- refreshing in slices ----

// The items of a folder and how they differ from the rows, found on a worker
// thread for the list window.
struct TQCustomShellList::TFolderItems {
    // Generation lets FolderRead discard a result that StopReading outdated; RowsChanged is the
    // row counter at snapshot time.
    unsigned Generation = 0, RowsChanged = 0;
    // False when the folder could not be bound, enumerated or compared, so FolderRead applies
    // nothing.
    bool Read = false;
    TPendingRows Rows;
};

// Runs on the worker thread and touches no list state: it works only on its arguments. The result
// goes to the window as lParam, and the window's handler then owns it.
void TQCustomShellList::ReadFolderItems(HWND window, std::vector<uint8_t> folderPidl, DWORD flags,
                                        TRowSnapshot snapshot, unsigned generation, unsigned rowsChanged) noexcept {
    auto* result = new (std::nothrow) TFolderItems;
    // Out of memory, no result is posted.
    if (!result) return;
    result->Generation = generation;
    result->RowsChanged = rowsChanged;
    // The thread needs its own COM apartment for the shell objects, and it is uninitialised only
    // if initialising succeeded.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    try {
        TComRef<IShellFolder> folder;
        TComRef<IEnumIDList> items;
        if (SUCCEEDED(GetShellFolder(reinterpret_cast<LPCITEMIDLIST>(folderPidl.data()), *folder.Out())) &&
            folder->EnumObjects(nullptr, flags, items.Out()) == S_OK && items) {
            std::vector<TPidlRef> current;
            LPITEMIDLIST item = nullptr;
            ULONG fetched = 0;
            while (items->Next(1, &item, &fetched) == S_OK && item) {
                current.emplace_back(item);
                item = nullptr;
            }
            result->Rows = CompareRows(snapshot, std::move(current), folder.Get());
            result->Read = true;
        }
    } catch (...) {
        result->Read = false;
    }
    if (SUCCEEDED(init)) CoUninitialize();
    // Posting fails when the window is gone, and the result is freed here instead.
    if (!PostMessageA(window, WM_QSHELLREAD, 0, LPARAM(result))) delete result;
}

void TQCustomShellList::RefreshInSlices() {
    if (!HandleAllocated() || !shellFolder_) return;
    if (dragging_ || ListView_GetEditControl(Handle())) {
        refreshPending_ = true;
        return;
    }
    // A snapshot being taken, a worker reading, or a diff being applied: one read at a time.
    if (snapshot_ || reader_.joinable() || pending_) {
        // The folder changed again while it was read, or its last changes are
        // still going in: read it once they are in.
        readAgain_ = true;
        return;
    }
    snapshot_ = std::make_unique<TRowSnapshot>();
    // Recorded so that ContinueSnapshot can tell that rows changed while the snapshot was taken.
    snapshotFrom_ = rowsChanged_;
    sliceTimer_->SetEnabled(true);
}

void TQCustomShellList::ContinueSnapshot() {
    if (rowsChanged_ != snapshotFrom_) {
        *snapshot_ = TRowSnapshot();
        snapshotFrom_ = rowsChanged_;
    }
    constexpr double SnapshotSliceMs = 20;
    if (!SnapshotRows(*snapshot_, SnapshotSliceMs)) return;
    LPCITEMIDLIST pidl = folderPidl_.Get();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pidl);
    std::vector<uint8_t> copy(bytes, bytes + PidlSize(pidl));
    // An empty copy becomes two zero bytes, an empty ID list, so the worker always gets a
    // terminated list.
    if (copy.empty()) copy.assign(2, 0);
    // Moving snapshot_ out ends the snapshot phase: RunSlice sees no snapshot and waits for the
    // worker's message.
    std::unique_ptr<TRowSnapshot> snapshot = std::move(snapshot_);
    // The thread gets the window handle and its own copies of the folder ID, flags and snapshot,
    // but no pointer to the list.
    reader_ = std::thread(ReadFolderItems, Handle(), std::move(copy), EnumFlags(), std::move(*snapshot), generation_,
                          snapshotFrom_);
}

void TQCustomShellList::FolderRead(LPARAM message) {
    // Owns the posted result from here on, whichever return is taken.
    std::unique_ptr<TFolderItems> result(reinterpret_cast<TFolderItems*>(message));
    // The worker posted already, so this join only waits for it to finish.
    if (reader_.joinable()) reader_.join();
    // A result from before a StopReading, or one that arrives after the window or folder went, is
    // dropped.
    if (result->Generation != generation_ || !HandleAllocated() || !shellFolder_) return;
    // Read again when the folder changed meanwhile, or the rows did (the
    // comparison names rows that may be gone).
    if (std::exchange(readAgain_, false) || result->RowsChanged != rowsChanged_) {
        RefreshInSlices();
        return;
    }
    // A failed read applies nothing; a later notice starts a new one.
    if (!result->Read) return;
    if (dragging_ || ListView_GetEditControl(Handle())) {
        refreshPending_ = true;
        return;
    }
    // The drawing a last slice held off stays off for these slices.
    if (std::exchange(pending_, nullptr)) ClearFilter();
    BuildFilter();
    pending_ = std::make_unique<TPendingRows>(std::move(result->Rows));
    // Each diff starts scanning from the last row, with an assumed rate of 2 deletions per ms.
    goneScan_ = -1;
    deletesPerMs_ = 2;
    sliceTimer_->SetEnabled(true);
}

// One slice of the rows to renew, remove or add: as many as some tens of
// milliseconds take, so that the window answers between slices. A slice makes
// no call that waits for the system: under Wine each one is a round trip to its
// server, which a large change outside keeps busy. Turning the window's drawing
// on again is such a call (the scroll bar and header are laid out and drawn at
// once), so it comes in a tick of its own, a few times a second and at the end.
void TQCustomShellList::RunSlice() {
    constexpr double SliceMs = 20;
    constexpr auto ShowEvery = std::chrono::milliseconds(300);
    const auto now = std::chrono::steady_clock::now();
    // Drawing comes back on in a tick of its own, either once the diff is applied or after 300 ms
    // of slices; the timer stops only when no snapshot or diff is left.
    if (sliceUpdate_ && (!pending_ || now - shownAt_ >= ShowEvery)) {
        EndSliceUpdate();
        if (!pending_ && !snapshot_) sliceTimer_->SetEnabled(false);
        return;
    }
    if (snapshot_) {
        ContinueSnapshot();
        return;
    }
    if (!pending_) {
        sliceTimer_->SetEnabled(false);
        return;
    }
    if (dragging_ || ListView_GetEditControl(Handle())) {
        // The edit or drag ends with a whole refresh.
        CancelSlices();
        refreshPending_ = true;
        return;
    }
    // BeginUpdate once per run of slices, balanced by EndSliceUpdate.
    if (!sliceUpdate_) {
        BeginUpdate();
        sliceUpdate_ = true;
        shownAt_ = now;
    }
    bool done = false;
    try {
        done = ApplyRows(*pending_, SliceMs);
    } catch (...) {
        CancelSlices();
        Application->MessageBox("Exception in AddNewShellItem", Application->Title, MB_OK | MB_ICONERROR);
        throw;
    }
    // Not done yet: the next tick continues from where ApplyRows stopped.
    if (!done) return;
    // The next tick turns the drawing on again.
    pending_.reset();
    ClearFilter();
    // A change noticed while the diff was applied starts a new read now.
    if (std::exchange(readAgain_, false)) RefreshInSlices();
}

void TQCustomShellList::EndSliceUpdate() {
    // The exchange makes sure there is exactly one EndUpdate per BeginUpdate, however often this
    // is called.
    if (!std::exchange(sliceUpdate_, false)) return;
    EndUpdate();
    shownAt_ = std::chrono::steady_clock::now();
}

void TQCustomShellList::CancelSlices() {
    EndSliceUpdate();
    sliceTimer_->SetEnabled(false);
    snapshot_.reset();
    // The filter is released only if a pending diff held it.
    if (!pending_) return;
    pending_.reset();
    ClearFilter();
}

void TQCustomShellList::StopReading() {
    // The generation moves first, so a result that the worker posts during the join is discarded
    // too.
    ++generation_;
    if (reader_.joinable()) reader_.join();
    readAgain_ = false;
    CancelSlices();
    if (!HandleAllocated()) return;
    // A result posted already is freed here.
    MSG msg;
    // Results left in the queue would leak otherwise; without a window there is no queue to drain.
    while (PeekMessageA(&msg, Handle(), WM_QSHELLREAD, WM_QSHELLREAD, PM_REMOVE))
        delete reinterpret_cast<TFolderItems*>(msg.lParam);
}

// ---- watching ----

void TQCustomShellList::Watch() {
    // A new watch starts with no noted change and no running timer.
    timer_->SetEnabled(false);
    changeNoted_ = false;
    if (watcher_)
        watcher_->RemoveAll();
    else
        watcher_ = std::make_unique<TChangeHandlerThread>(Handle(), WM_QSHELLCHANGE);
    int slot = -1;
    // Sizes and times too: the list shows them.
    watcher_->AddWatch(PidlToPathW(folderPidl_.Get()),
                       FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                           FILE_NOTIFY_CHANGE_LAST_WRITE,
                       slot, false);
}

void TQCustomShellList::NoteChange() {
    changeAt_ = GetTickCount();  // read from memory the system shares: no call
    // Later notices only move changeAt_ on; the timer is already running.
    if (std::exchange(changeNoted_, true)) return;
    // The timer is set once, and looks at each tick whether the notices stopped.
    changeDelay_ = Focused() ? 400 : 2000;
    timer_->SetInterval(changeDelay_ / 4);
    timer_->SetEnabled(true);
}

void TQCustomShellList::TimerFired() {
    if (!changeNoted_)
        timer_->SetEnabled(false);
    else if (GetTickCount() - changeAt_ >= changeDelay_)
        RefreshNotedChange();
}

void TQCustomShellList::RefreshNotedChange() {
    timer_->SetEnabled(false);
    changeNoted_ = false;
    // Counted so that a locator change raised by the tree's flush knows it runs inside a refresh.
    TCounter c(nesting_);
    // The tree's pending sync runs first, because it may move the locator and refill the list.
    if (tree_) tree_->FlushPendingSync(false);
    RefreshInSlices();
}

void TQCustomShellList::FlushPending(bool stopTree) {
    // Runs a noted change at once instead of waiting for the timer.
    if (changeNoted_) RefreshNotedChange();
}

// ---- navigation ----

void TQCustomShellList::FolderLocatorChanged() {
    if (nesting_ == 0) {
        TCounter c(nesting_);
        int fills = fills_;
        // Selecting in the tree may change the locator again, and that nested change refills the
        // list and raises fills_.
        if (tree_) tree_->SelectPidl(folder_->Pidl());
        // The tree's selection may have moved the locator once more, and that
        // change has filled the list already.
        if (fills_ == fills || !ShowsLocator()) Refill();
    } else if (!ShowsLocator()) {
        // Inside a refresh (a pending sync of the tree flushed by it): the
        // locator has moved on, so the list goes with it.
        Refill();
    }
    if (OnFolderChanged) OnFolderChanged(this);
}

bool TQCustomShellList::ShowsLocator() {
    LPCITEMIDLIST shown = folderPidl_.Get(), wanted = folder_->Pidl();
    // Two null IDs count as the same folder; one null ID does not.
    if (!shown || !wanted) return !shown && !wanted;
    return PidlSize(shown) == PidlSize(wanted) && memcmp(shown, wanted, PidlSize(shown)) == 0;
}

void TQCustomShellList::ShowFolderOfNode(TTreeNode* node) {
    // Only the selected node moves the list, and never during load.
    if (!node || !node->Selected() || IsLoading()) return;
    auto* data = static_cast<TQShTreeData*>(node->Data);
    if (data) folder_->SetPidl(data->AbsoluteIdList());
}

void TQCustomShellList::GoToFolder(LPCITEMIDLIST pidl) {
    if (options_ & qsloDontChangeFolder) return;
    // Rows are cleared first, which also frees their data.
    ClearItems();
    // Through the tree's locator when linked, so the tree's selection follows and the locator
    // change fills the list.
    if (tree_)
        tree_->CurrentFolder()->SetPidl(pidl);
    else
        folder_->SetPidl(pidl);
}

void TQCustomShellList::GoUp(int levels) {
    if (options_ & qsloDontChangeFolder) return;
    if (tree_) {
        // A linked tree moves up itself, and its locator change refills the list.
        tree_->SelectAncestor(levels);
        return;
    }
    TQIdListArray parts(folderPidl_.Get());
    if (parts.Count() < 1) return;
    // levels is capped at the number of IDs in the path.
    LPCITEMIDLIST head = parts.GetHead(std::min(levels, parts.Count()));
    TPidlRef copy(CopyPidl(nullptr, head));
    folder_->SetPidl(copy.Get());
}

void TQCustomShellList::OpenItem(TListItem* item) {
    // Pending changes go in first, so the row and its data match the folder.
    FlushPending(false);
    if (tree_) tree_->FlushPendingSync(false);
    TQShListData* data = DataOf(item);
    if (!data) {
        // Rows without shell data go to OnDblClickOpen only, and its handled value is not read.
        bool handled = false;
        if (OnDblClickOpen) OnDblClickOpen(this, item, handled);
        return;
    }
    TCursorScope cursor;
    if (data->IsFolder()) {
        // Copied before GoToFolder, because ClearItems there frees this data and the ID it
        // returned.
        TPidlRef abs(CopyPidl(nullptr, data->AbsoluteIdList()));
        GoToFolder(abs.Get());
        return;
    }
    if (data->IsLink()) {
        TQShellLinkInfo info;
        if (SUCCEEDED(ReadShellLink(data->Path(), info, false)) &&
            (info.FindData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            TPidlRef target;
            // A link to a folder shows its target; if the target's ID cannot be made, nothing else
            // happens.
            if (SUCCEEDED(PathToPidl(info.Path, *target.Out()))) GoToFolder(target.Get());
            return;
        }
    }
    bool handled = false;
    if (OnDblClickOpen) OnDblClickOpen(this, item, handled);
    if (handled) return;
    LPCITEMIDLIST rel = data->Relative();
    TComRef<IContextMenu> menu;
    HMENU popup = nullptr;
    if (FAILED(CreateShellMenu(Handle(), shellFolder_.Get(), 1, &rel, ShellMenuFirstId, CMF_EXPLORE, menu, popup)))
        return;
    // The default item of the item's shell menu is invoked, or nothing when the menu has none or
    // it lies below the shell's id range.
    UINT def = GetMenuDefaultItem(popup, FALSE, 0);
    DestroyMenu(popup);
    if (def != UINT(-1) && def >= ShellMenuFirstId)
        InvokeMenuCommand(Handle(), menu.Get(), int(def - ShellMenuFirstId));
}

void TQCustomShellList::OpenSelected() {
    FlushPending(false);
    auto items = SelectedShellItems();
    // Several selected items get one shell menu together and its default verb; otherwise only the
    // focused row is opened.
    if (items.size() > 1) {
        std::vector<LPCITEMIDLIST> pidls;
        for (auto* it : items)
            pidls.push_back(DataOf(it)->Relative());
        TComRef<IContextMenu> menu;
        HMENU popup = nullptr;
        if (FAILED(CreateShellMenu(Handle(), shellFolder_.Get(), UINT(pidls.size()), pidls.data(), ShellMenuFirstId,
                                   CMF_EXPLORE, menu, popup)))
            return;
        UINT def = GetMenuDefaultItem(popup, FALSE, 0);
        DestroyMenu(popup);
        if (def != UINT(-1) && def >= ShellMenuFirstId)
            InvokeMenuCommand(Handle(), menu.Get(), int(def - ShellMenuFirstId));
        return;
    }
    int focused = ListView_GetNextItem(Handle(), -1, LVNI_FOCUSED);
    if (focused >= 0) OpenItem(ItemAtNative(focused));
}

void TQCustomShellList::SelectAll() {
    LVITEMA st{};
    st.stateMask = LVIS_SELECTED;
    st.state = LVIS_SELECTED;
    // wParam -1 applies the state to every row.
    SendMessageA(Handle(), LVM_SETITEMSTATE, WPARAM(-1), LPARAM(&st));
}

HRESULT TQCustomShellList::GetUIObjectOf(REFIID iid, void** out) {
    *out = nullptr;
    std::vector<LPCITEMIDLIST> pidls;
    for (auto* it : SelectedShellItems())
        pidls.push_back(DataOf(it)->Relative());
    // E_FAIL when nothing is selected or no folder is bound.
    if (pidls.empty() || !shellFolder_) return E_FAIL;
    return shellFolder_->GetUIObjectOf(OwnerFormHandle(this), UINT(pidls.size()), pidls.data(), iid, nullptr, out);
}

DWORD TQCustomShellList::DropEffects() {
    std::vector<LPCITEMIDLIST> pidls;
    for (auto* it : SelectedShellItems())
        pidls.push_back(DataOf(it)->Relative());
    if (pidls.empty() || !shellFolder_) return 0;
    ULONG attrs = SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANLINK;
    if (FAILED(shellFolder_->GetAttributesOf(UINT(pidls.size()), pidls.data(), &attrs))) return 0;
    // The three SFGAO bits share their values with DROPEFFECT_COPY, MOVE and LINK, so the mask 7
    // yields the drop effects.
    return attrs & 7;
}

HRESULT TQCustomShellList::InvokeVerbOnSelection(const std::string& verb) {
    TComRef<IContextMenu> menu;
    // OleCheck throws when there is no selection or no folder.
    OleCheck(GetUIObjectOf(IID_IContextMenu, menu.OutVoid()));
    return InvokeMenuCommand(Handle(), menu.Get(), verb);
}

HRESULT TQCustomShellList::InvokeVerbOnFolder(const std::string& verb) {
    TComRef<IContextMenu> menu;
    OleCheck(GetUIObjectOfPidl(folderPidl_.Get(), IID_IContextMenu, menu.OutVoid()));
    return InvokeMenuCommand(Handle(), menu.Get(), verb);
}

void TQCustomShellList::SendTo(int index) {
    // Out-of-range indices, or no Send To entries, do nothing.
    if (!sendTo_ || index < 0 || size_t(index) >= sendTo_->size()) return;
    TComRef<IDataObject> object(new TDataObject_shlv(this));
    object->AddRef();
    ExecuteSendTo((*sendTo_)[size_t(index)].FileName, object.Get());
}

// ---- renaming ----

bool TQCustomShellList::CanEdit(TListItem* item) {
    TQShListData* data = DataOf(item);
    // Only renamable file-system rows may be edited, and the base's check must also pass.
    return data && data->CanRename() && TQCustomListView::CanEdit(item);
}

void TQCustomShellList::Edit(TListItem* item, std::string& text) {
    TQShListData* data = DataOf(item);
    if (data && shellFolder_) {
        TCursorScope cursor;
        // Set before the rename, so the watcher's notice of it is swallowed in WndProc instead of
        // starting a refresh.
        ignoreNextNotification_ = true;
        std::string folderPath = PidlToPath(folderPidl_.Get());
        // An existing item of that name is never renamed over.
        bool collides =
            !folderPath.empty() && text.find_first_of("\\/") == std::string::npos &&
            lstrcmpiA(text.c_str(), data->FileName().c_str()) != 0 &&
            GetFileAttributesA((AppendCharIfMissing(folderPath, '\\') + text).c_str()) != INVALID_FILE_ATTRIBUTES;
        WCHAR wide[MAX_PATH];
        LPITEMIDLIST renamed = nullptr;
        if (!collides && ToShellWide(text, wide, MAX_PATH) &&
            SUCCEEDED(shellFolder_->SetNameOf(OwnerFormHandle(this), data->Relative(), wide, 0x20, &renamed)) &&
            renamed) {
            // The same name again changes nothing on disk, and no notice will
            // use the flag up.
            if (GetDisplayName(shellFolder_.Get(), renamed, nkForParsing) == data->Path())
                ignoreNextNotification_ = false;
            // The row takes the new ID, which drops its cached texts.
            data->SetRelative(renamed);
            ++rowsChanged_;
            UpdateItem(item);
        } else {
            ignoreNextNotification_ = false;  // no change will be reported
        }
    }
    // Called whether or not the rename succeeded, with the text as typed.
    if (OnEdited) OnEdited(this, item, text);
}

// ---- menus and keys ----

void TQCustomShellList::ChoosePopup(TListItem* item, POINT pt, TPopupMenu*& popup) {
    // With shell menus on, the shell's menu replaces the framework's, and popup is nulled so no
    // second menu shows.
    if ((options_ & qsloContextMenus) && !dragging_) {
        popup = nullptr;
        ShowShellMenu(pt);
        return;
    }
    TQCustomListView::ChoosePopup(item, pt, popup);
}

void TQCustomShellList::ShowShellMenu(POINT client) {
    std::vector<LPCITEMIDLIST> pidls;
    for (auto* it : SelectedShellItems())
        pidls.push_back(DataOf(it)->Relative());
    if (pidls.empty() || !shellFolder_) return;
    TComRef<IContextMenu> menu;
    HMENU popup = nullptr;
    if (FAILED(CreateShellMenu(Handle(), shellFolder_.Get(), UINT(pidls.size()), pidls.data(), ShellMenuFirstId,
                               CMF_EXPLORE, menu, popup)))
        return;
    // Kept while the menu is open, so WndProc can route the menu's messages to the shell's
    // handler.
    openMenu_ = menu;
    POINT screen = client;
    ClientToScreen(Handle(), &screen);
    // TPM_RETURNCMD makes the call return the chosen id instead of posting it; 0 means cancelled.
    UINT cmd = UINT(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, Handle(), nullptr));
    DestroyMenu(popup);
    openMenu_.Reset();
    // Ids from ShellMenuFirstId on are shell commands; ids 1 to SendToMaxEntries are Send To
    // entries, entry id - 1.
    if (cmd >= ShellMenuFirstId)
        InvokeMenuCommand(Handle(), menu.Get(), int(cmd - ShellMenuFirstId));
    else if (cmd >= 1 && cmd <= UINT(SendToMaxEntries))
        SendTo(int(cmd) - 1);
}

void TQCustomShellList::KeyDown(WORD& key, TShiftState shift) {
    // The base handles the key first; key 0 means something consumed it.
    TQCustomListView::KeyDown(key, shift);
    // No shortcuts while a label is being edited, so keys reach the editor.
    if (key == 0 || ListView_GetEditControl(Handle()) || !(options_ & qsloDefaultKeyHandling)) return;
    LoadDefaultKeys();
    int k = FindDefaultKey(ShortCutOf(key, shift));
    switch (k) {
        case dkSelectAll:
            // Zeroing the key stops further handling of a key this list used.
            key = 0;
            SelectAll();
            break;
        case dkRefresh:
            key = 0;
            Refill();
            break;
        case dkDelete:
        case dkCopy:
        case dkCut:
            key = 0;
            InvokeVerbOnSelection(VerbOfKey[k]);
            break;
        case dkPaste:
            key = 0;
            InvokeVerbOnFolder(VerbOfKey[k]);
            break;
        case dkRename:
            key = 0;
            if (TListItem* it = Selected()) EditCaption(it);
            break;
        default: break;
    }
}

void TQCustomShellList::KeyPress(char& key) {
    TQCustomListView::KeyPress(key);
    if (key == 0 || ListView_GetEditControl(Handle()) || !(options_ & qsloDefaultKeyHandling)) return;
    // Backspace goes up one level and Enter opens the selection, both only with default key
    // handling on.
    if (key == '\b') {
        key = 0;
        GoUp(1);
    } else if (key == '\r') {
        key = 0;
        OpenSelected();
    }
}

// ---- drag and drop ----

TQCustomShellList* TQCustomShellList::DragSourceOf(IDataObject* data) {
    return data && data == gDragObject ? gDragList : nullptr;
}

std::vector<std::wstring> TQCustomShellList::SelectedWidePaths() {
    std::vector<std::wstring> paths;
    for (TListItem* it : SelectedShellItems()) {
        TQShListData* data = DataOf(it);
        // Items outside the file system, and those without a path, are left out.
        if (!(data->NotedAttributes() & SFGAO_FILESYSTEM)) continue;
        std::wstring path = data->WidePath();
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

void TQCustomShellList::StartDrag(bool right) {
    if (SelectedShellItems().empty()) return;
    // While set, change notices are dropped and refreshes wait, so rows stay as they are during
    // the modal drag.
    dragging_ = true;
    DWORD effect = 0;
    try {
        TComRef<IDataObject> object(new TDataObject_shlv(this));
        object->AddRef();
        TComRef<IDropSource> source(new TDropSource_shlvtv(right ? MK_RBUTTON : MK_LBUTTON));
        source->AddRef();
        gDragObject = object.Get();
        gDragList = this;
        // DoDragDrop runs its own loop until the drop or cancel, and returns the effect performed.
        DoDragDrop(object.Get(), source.Get(), DropEffects(), &effect);
    } catch (...) {
        gDragObject = nullptr;
        gDragList = nullptr;
        dragging_ = dragStarted_ = false;
        throw;
    }
    gDragObject = nullptr;
    gDragList = nullptr;
    dragging_ = dragStarted_ = false;
    // The notices of a move or copy made by the drop came while the drag ran,
    // when they are not heeded.
    if (refreshPending_)
        Refill();
    else if (effect & (DROPEFFECT_MOVE | DROPEFFECT_COPY))
        Refresh();
}

TListItem* TQCustomShellList::ItemAtScreen(POINTL pt) {
    LVHITTESTINFO hit{};
    hit.pt = POINT{pt.x, pt.y};
    ScreenToClient(Handle(), &hit.pt);
    int i = int(SendMessageA(Handle(), LVM_HITTEST, 0, LPARAM(&hit)));
    // Only a hit on the item itself counts, not the empty space beside it.
    return i >= 0 && (hit.flags & LVHT_ONITEM) ? ItemAtNative(i) : nullptr;
}

HRESULT TQCustomShellList::ItemDropTarget(TListItem* item, DWORD keys, TComRef<IDropTarget>& target) {
    if (item) {
        TQShListData* data = DataOf(item);
        if (!data || !shellFolder_) return E_FAIL;
        LPCITEMIDLIST rel = data->Relative();
        // The folder's own drop target for that item.
        return shellFolder_->GetUIObjectOf(Handle(), 1, &rel, IID_IDropTarget, nullptr, target.OutVoid());
    }
    // Empty space: the folder itself; during the list's own drag only with the right button.
    if (dragging_ && !(keys & MK_RBUTTON)) return E_FAIL;
    // During the list's own left-button drag, its folder refuses the drop, so files cannot be
    // moved into the folder they come from.
    return GetUIObjectOfPidl(folderPidl_.Get(), IID_IDropTarget, target.OutVoid());
}

void TQCustomShellList::SetDropHighlight(TListItem* item) {
    if (item == dropHighlight_ || !HandleAllocated()) return;
    LVITEMA st{};
    // A mask with state 0 clears the highlight of the previous row.
    st.stateMask = LVIS_DROPHILITED;
    if (dropHighlight_) {
        int i = NativeIndexOf(dropHighlight_);
        if (i >= 0) SendMessageA(Handle(), LVM_SETITEMSTATE, WPARAM(i), LPARAM(&st));
    }
    dropHighlight_ = item;
    if (item) {
        st.state = LVIS_DROPHILITED;
        int i = NativeIndexOf(item);
        if (i >= 0) SendMessageA(Handle(), LVM_SETITEMSTATE, WPARAM(i), LPARAM(&st));
    }
    UpdateWindow(Handle());
}

HRESULT TQCustomShellList::DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    dragEnterTime_ = GetTickCount();
    // Kept for DragOver, which receives no data object.
    dragData_ = TComRef<IDataObject>(data);
    if (data) data->AddRef();
    dragKeys_ = keys;
    TListItem* item = ItemAtScreen(pt);
    TComRef<IDropTarget> target;
    if (SUCCEEDED(ItemDropTarget(item, keys, target)) && target) {
        // A target is entered and left within each call; none is held between calls, since the row
        // under the cursor can change.
        HRESULT hr = target->DragEnter(data, keys, pt, effect);
        target->DragLeave();
        // The list's own drag over empty space shows copy.
        if (dragging_ && !item) *effect = DROPEFFECT_COPY;
        return hr;
    }
    *effect = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT TQCustomShellList::DragOver(DWORD keys, POINTL pt, DWORD* effect) {
    TListItem* item = ItemAtScreen(pt);
    HRESULT hr = S_OK;
    TComRef<IDropTarget> target;
    // A row without shell data shows copy.
    if (item && !DataOf(item)) {
        *effect = DROPEFFECT_COPY;
    } else if (dragData_ && SUCCEEDED(ItemDropTarget(item, keys, target)) && target) {
        hr = target->DragEnter(dragData_.Get(), keys, pt, effect);
        if (SUCCEEDED(hr)) hr = target->DragOver(keys, pt, effect);
        target->DragLeave();
        if (dragging_ && !item) *effect = DROPEFFECT_COPY;
    } else {
        *effect = DROPEFFECT_NONE;
    }
    // Only a row that would take the drop is highlighted.
    SetDropHighlight(*effect != DROPEFFECT_NONE ? item : nullptr);
    // Near an edge the list scrolls and the scroll flag is added to the effect.
    if (ScrollNearEdge(Handle(), pt, ClientRect(), lastScroll_)) *effect |= DROPEFFECT_SCROLL;
    return hr;
}

HRESULT TQCustomShellList::DragLeave() {
    SetDropHighlight(nullptr);
    dragData_.Reset();
    return S_OK;
}

HRESULT TQCustomShellList::Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    TListItem* item = ItemAtScreen(pt);
    // Drop may come without the buttons that were held, so those from DragEnter are put back into
    // keys for the target.
    keys |= dragKeys_ & (MK_LBUTTON | MK_RBUTTON);
    TComRef<IDropTarget> target;
    HRESULT hr = S_OK;
    if (SUCCEEDED(ItemDropTarget(item, keys, target)) && target) {
        target->DragEnter(data, keys, pt, effect);
        target->DragOver(keys, pt, effect);
        // A drop from the list into its own folder never moves.
        if (dragging_ && !item) *effect &= ~DWORD(DROPEFFECT_MOVE);
        *effect &= CommonDropEffects(data);
        // The target performs the drop; watcher notices then refresh the rows.
        hr = target->Drop(data, keys, pt, effect);
    } else {
        *effect = DROPEFFECT_NONE;
    }
    SetDropHighlight(nullptr);
    dragData_.Reset();
    return hr;
}

// ---- window ----

void TQCustomShellList::CreateWnd() {
    // The base creates the window first, which drop registration needs.
    TQCustomListView::CreateWnd();
    if (options_ & qsloOleDrop) {
        dropTarget_ = RegisterDropTarget(Handle(), this);
    }
    // Only under auto-fill, and not when rows are already there.
    if (!(options_ & qsloAutoFill) || ItemCount() > 0) return;
    if (IsLoading())
        fillMissed_ = true;
    else
        Refill();
}

void TQCustomShellList::Loaded() {
    TQCustomListView::Loaded();
    // Both flags are taken even on the early return, so none of them carries over.
    const bool fill = std::exchange(fillMissed_, false), refresh = std::exchange(refreshMissed_, false);
    if (!HandleAllocated() || IsDestroying()) return;
    // The drop registration is made to follow the options set during load.
    if ((options_ & qsloOleDrop) && !dropTarget_)
        dropTarget_ = RegisterDropTarget(Handle(), this);
    else if (!(options_ & qsloOleDrop) && dropTarget_)
        RevokeDropTarget(Handle(), dropTarget_);
    if (fill && (options_ & qsloAutoFill)) {
        Refill();  // watches as the options ask
        return;
    }
    if (refresh) Refresh();
    if (!shellFolder_) return;
    if (options_ & qsloDynamicRefresh) {
        // A watch starts only if none is running.
        if (!watcher_ || watcher_->WatchCount() == 0) Watch();
    } else if (watcher_) {
        // The watch ends when dynamic refresh is off.
        watcher_->RemoveAll();
    }
}

void TQCustomShellList::NotifyReflect(NMHDR* hdr, TMessage& m) {
    switch (hdr->code) {
        // A double-click opens the selection, as Enter does.
        case NM_DBLCLK: OpenSelected(); break;
        case LVN_ENDLABELEDITA:
            // Ended with text or cancelled: the edit control goes after this
            // notification, and a refresh asked for meanwhile runs then.
            TQCustomListView::NotifyReflect(hdr, m);
            // Posted, so the refresh runs after the edit control is gone.
            if (refreshPending_) PostMessageA(Handle(), WM_QSHELLPENDING, 0, 0);
            return;
        case LVN_BEGINDRAG:
        case LVN_BEGINRDRAG:
            if (options_ & qsloOleDrag) {
                dragStarted_ = true;
                StartDrag(hdr->code == LVN_BEGINRDRAG);
                // With Result 0 and no base call, the base starts no drag of its own.
                m.Result = 0;
                return;
            }
            break;
    }
    TQCustomListView::NotifyReflect(hdr, m);
}

void TQCustomShellList::WndProc(TMessage& m) {
    switch (m.Msg) {
        case WM_QSHELLCHANGE:
            // A single notice after the list's own rename is swallowed; notices during a drag are
            // dropped too, since StartDrag refreshes once the drag ends.
            if (ignoreNextNotification_ || dragging_)
                ignoreNextNotification_ = false;
            else
                NoteChange();
            return;
        case WM_QSHELLPENDING:
            // Runs the refresh that waited for the label edit to end.
            if (refreshPending_) Refresh();
            return;
        // The worker's result arrives here.
        case WM_QSHELLREAD: FolderRead(m.LParam); return;
        case WM_DESTROY:
            // While the header still exists: by WM_NCDESTROY every width reads 0,
            // and the window cannot lay it out as its drawing comes on again.
            if (ColumnCount() > 0 && widthsSaved_) SaveColumnWidths();
            CancelSlices();
            break;
        case WM_NCDESTROY:
            // Joins the worker and frees the results queued for this window while the handle is
            // still valid.
            StopReading();
            RevokeDropTarget(Handle(), dropTarget_);
            watcher_.reset();
            break;
        case WM_GETDLGCODE: {
            if (ListView_GetEditControl(Handle())) {
                m.Result = DLGC_WANTALLKEYS;
                return;
            }
            TQShListData* focused = FocusedData();
            // Enter on a folder stays with the list, which opens it, instead of reaching the
            // dialog.
            if (m.WParam == VK_RETURN && focused && focused->IsFolder()) {
                m.Result = DLGC_WANTALLKEYS;
                return;
            }
            break;
        }
    }
    auto inherited = [this, &m] { TQCustomListView::WndProc(m); };
    auto hint = [this](const std::string& text) {
        if (OnPopupHint) OnPopupHint(this, text);
    };
    // While a shell menu is open its messages are routed to it, and hint texts are sent to
    // OnPopupHint.
    if (RouteShellMenuMessage(m, openMenu_.Get(), sendTo_, inherited, hint)) return;
    TQCustomListView::WndProc(m);
}
