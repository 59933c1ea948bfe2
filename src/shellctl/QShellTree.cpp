/*
 * Fills a tree view with the shell namespace below a base folder. Each node carries a TQShTreeData
 * that holds the item's relative list and caches its absolute list and bound IShellFolder.
 * Children are enumerated on first expansion through CanExpand, FillNode and AddNode. The
 * selection is mirrored into current_ and passed to a linked shell list, either at once or after a
 * 500 ms timer. A watcher thread posts WM_QSHELLCHANGE for drive roots and visible folders, which
 * schedules Refresh on the same timer; Refresh prunes vanished children and adds new ones without
 * a rebuild, and updateCount_ marks internal changes that must not sync. Drags from a shell list
 * are copied or moved here with SHFileOperationW, and every other drop goes to the shell's drop
 * target for the node.
 */
#include "shellctl/QShellTree.h"

#include <algorithm>
#include <set>
#include <utility>

#include "forms/Screen.h"
#include "rtl/Exceptions.h"
#include "shellctl/IdListBytes.h"
#include "shellctl/QShellList.h"
#include "shellctl/ShellDefKeys.h"
#include "shellctl/ShellIdListArray.h"
#include "shellctl/ShellUtils.h"

namespace {
const uint8_t* Bytes(LPCITEMIDLIST p) {
    return reinterpret_cast<const uint8_t*>(p);
}

// Raises the counter for the life of the scope. Change, SelectPidl and SetSelectedPath read a
// raised updateCount_ as an internal selection move and then do not sync or reselect.
struct TCounter {
    int& n;
    explicit TCounter(int& c) : n(c) { ++n; }
    ~TCounter() { --n; }
};

// Returns the drive or share prefix of a path: "C:" for C:\x, \\srv\share for \\srv\share\dir, the
// whole path when no backslash follows the share name, and an empty string for a relative path.
std::string DriveOf(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    if (path.rfind("\\\\", 0) == 0) {  // \\server\share
        size_t server = path.find('\\', 2);
        if (server == std::string::npos) return path;
        size_t share = path.find('\\', server + 1);
        return share == std::string::npos ? path : path.substr(0, share);
    }
    return {};
}

// Packs a key and its shift state into one value, with the three modifiers as high bits above the
// key code; this is the value FindDefaultKey looks up. Ctrl+C gives 0x4000 | 0x43 = 0x4043.
unsigned ShortCutOf(WORD key, TShiftState shift) {
    unsigned sc = key;
    if (shift & ssShift) sc |= 0x2000;
    if (shift & ssCtrl) sc |= 0x4000;
    if (shift & ssAlt) sc |= 0x8000;
    return sc;
}

// KeyDown indexes this with dkDelete, dkCopy, dkCut or dkPaste, so each of those values must
// select its matching verb; slot 0 holds no verb.
const char* const VerbOfKey[] = {nullptr, "delete", "copy", "cut", "paste"};
}  // namespace

// ---- TQShTreeData ----

void TQShTreeData::Init(LPCITEMIDLIST relative) {
    // Init copies the list and drops any cached absolute list, which AbsoluteIdList then rebuilds
    // from the parent chain on demand.
    relative_.Reset(CopyPidl(nullptr, relative));
    absolute_.Reset();
    initialised_ = true;
}

LPCITEMIDLIST TQShTreeData::AbsoluteIdList() {
    // Built once by concatenating the parent's absolute list, found recursively, with this node's
    // relative list. The parentless root uses its relative list alone, which is the base folder's
    // list.
    if (!absolute_) {
        if (parent_)
            absolute_.Reset(ConcatPidls(nullptr, parent_->AbsoluteIdList(), relative_.Get()));
        else
            absolute_.Reset(CopyPidl(nullptr, relative_.Get()));
    }
    return absolute_.Get();
}

IShellFolder* TQShTreeData::ShellFolder() {
    // Binds on demand through the parent's folder. The root has no parent and gets its folder from
    // SetShellFolder in FillNode. A failed bind leaves folder_ empty, so a later call tries again.
    if (!folder_ && parent_) {
        IShellFolder* parentFolder = parent_->ShellFolder();
        if (parentFolder &&
            FAILED(parentFolder->BindToObject(relative_.Get(), nullptr, IID_IShellFolder, folder_.OutVoid())))
            folder_.Reset();
    }
    return folder_.Get();
}

std::string TQShTreeData::Path() {
    if (!initialised_) throw Exception("TQShTreeData not initialised");
    return PidlToPath(AbsoluteIdList());
}

bool TQShTreeData::CanRename() {
    // An empty absolute list (no longer than its two-byte terminator) can never be renamed.
    // Otherwise only items that the parent folder marks as both file-system and renamable can be.
    if (!parent_ || PidlSize(AbsoluteIdList()) <= 2) return false;
    IShellFolder* folder = ParentFolder();
    if (!folder) return false;
    LPCITEMIDLIST rel = relative_.Get();
    ULONG attrs = 0x40000177;
    if (FAILED(folder->GetAttributesOf(1, &rel, &attrs))) return false;
    return (attrs & SFGAO_FILESYSTEM) && (attrs & SFGAO_CANRENAME);
}

void TQShTreeData::SetRelative(LPCITEMIDLIST relative) {
    // Called after a rename: the bound folder and the absolute list both derive from the old name,
    // so both are dropped, and the absolute list is rebuilt at once from the parent.
    folder_.Reset();
    absolute_.Reset();
    relative_.Reset(CopyPidl(nullptr, relative));
    AbsoluteIdList();
}

void TQShTreeData::Reset() {
    absolute_.Reset();
    // The root keeps its folder because it was given one directly and has no parent to bind
    // through again.
    if (parent_) folder_.Reset();
}

HRESULT TQShTreeData::GetDropTarget(HWND window, IDropTarget*& target) {
    target = nullptr;
    // A child asks its parent folder for the item's target. A parentless node uses its absolute
    // list when that list names an item, and the desktop's own target when it does not.
    if (parent_) {
        IShellFolder* folder = ParentFolder();
        if (!folder) return E_FAIL;
        LPCITEMIDLIST rel = relative_.Get();
        return folder->GetUIObjectOf(window, 1, &rel, IID_IDropTarget, nullptr, reinterpret_cast<void**>(&target));
    }
    LPCITEMIDLIST abs = AbsoluteIdList();
    if (PidlSize(abs) > 2) return GetUIObjectOfPidl(abs, IID_IDropTarget, reinterpret_cast<void**>(&target));
    return DesktopDropTarget(target);
}

// Builds a data object for one node: the parent's absolute list as the folder (none for the root),
// the node's relative list as the only item, and that item's parsing name.
TDataObject_shtv::TDataObject_shtv(TQShTreeData* data)
    : TQShellDataObject(data->Parent() ? data->Parent()->AbsoluteIdList() : nullptr, {data->Relative()},
                        {GetDisplayName(data->ParentFolder(), data->Relative(), nkForParsing)}) {
}

// ---- TQCustomShellTree ----

TQCustomShellTree::TQCustomShellTree(TComponent* owner) : TQCustomTreeView(owner) {
    ShellState();
    // The timer starts disabled. Change and WndProc arm it to delay a sync with the linked list
    // and a refresh after shell notices.
    timer_ = new TTimer(this);
    timer_->SetEnabled(false);
    timer_->OnTimer = [this](TObject*) { TimerFired(); };
    baseFolder_.OnChange = [this] { BaseChanged(); };
    current_.OnChange = [this] { CurrentChanged(); };
    SetShowRoot(false);
    SetImages(GetSystemImageList(0));
}

TQCustomShellTree::~TQCustomShellTree() {
    Destroying();
    // Teardown runs in this order: stop the timer, unlink the list, end the watcher thread, revoke
    // and detach the drop target before releasing it, then delete the nodes. updateCount_ stays
    // raised while the nodes go, so no deletion syncs anything.
    timer_->SetEnabled(false);
    if (shellList_) {
        shellList_->LinkTree(nullptr);
        shellList_ = nullptr;
    }
    watcher_.reset();
    if (dropTarget_) {
        if (HandleAllocated()) RevokeDragDrop(Handle());
        dropTarget_->Detach();
        dropTarget_->Release();
        dropTarget_ = nullptr;
    }
    ++updateCount_;
    DeleteAllNodes();
}

TQShTreeData* TQCustomShellTree::NodeData(TTreeNode* node) const {
    return node ? static_cast<TQShTreeData*>(node->Data) : nullptr;
}

void TQCustomShellTree::SetBaseFolder(const TQShellLocator* folder) {
    // Calls made while the form loads are dropped. Assign fires BaseChanged only when the new
    // folder differs from the current one.
    if (IsLoading()) return;
    baseFolder_.Assign(folder);
}

void TQCustomShellTree::SetShellList(TQCustomShellList* list) {
    // The old list is unlinked, and its free notification removed, before the new list is linked.
    // The free notification lets Notification clear shellList_ when the list is destroyed.
    if (shellList_ && shellList_ != list) {
        shellList_->LinkTree(nullptr);
        RemoveFreeNotification(shellList_);
    }
    shellList_ = list;
    if (list) {
        list->LinkTree(this);
        FreeNotification(list);
    }
}

void TQCustomShellTree::Notification(TComponent* component, TOperation operation) {
    TQCustomTreeView::Notification(component, operation);
    if (operation == opRemove && component == shellList_) shellList_ = nullptr;
}

void TQCustomShellTree::SetOptions(TQShellTreeOptions options) {
    TQShellTreeOptions old = options_;
    options_ = options;
    // The options are always stored, but drop registration and watching are applied here only for
    // a live window; CreateParams, CreateWnd and Refill apply them when the window is made. Only
    // option bits that changed toggle the drop target or the watches.
    if (!HandleAllocated()) return;
    if ((old ^ options) & qstoOleDrop) {
        if (options & qstoOleDrop) {
            dropTarget_ = RegisterDropTarget(Handle(), this);
        } else {
            RevokeDropTarget(Handle(), dropTarget_);
        }
    }
    // The control's own drag is disabled unless qstoOleDrag is set; this is applied on every call.
    SetWindowStyleBits(Handle(), TVS_DISABLEDRAGDROP, !(options & qstoOleDrag));
    if ((old ^ options) & qstoDynamicRefresh) {
        if (options & qstoDynamicRefresh)
            StartWatching();
        else
            ForgetFolderWatches();
    }
}

std::string TQCustomShellTree::SelectedPath() {
    TQShTreeData* data = NodeData(Selected());
    return data ? data->Path() : std::string();
}

void TQCustomShellTree::SetSelectedPath(const std::string& path) {
    // Ignored during internal updates, where the locator is being set from the tree itself.
    if (updateCount_ > 0) return;
    current_.SetPath(path);
    // A path that does not parse empties the locator; the root stands for it.
    if (!current_.Pidl() && GetFirstNode() && !shellList_) SelectPidl(nullptr);
}

void TQCustomShellTree::CurrentChanged() {
    // With a linked list, only the list is told. Otherwise the tree selects the matching node, but
    // only once it has nodes.
    if (shellList_)
        shellList_->FolderLocatorChanged();
    else if (GetFirstNode())
        SelectPidl(current_.Pidl());
}

void TQCustomShellTree::BaseChanged() {
    if (IsLoading()) return;
    // A new base makes the current item void. With qstoAutoFill the tree is rebuilt, and the new
    // selection syncs at once instead of waiting for the timer.
    current_.Clear();
    if (options_ & qstoAutoFill) {
        immediateSync_ = true;
        Refill();
    }
}

void TQCustomShellTree::DeleteAllNodes() {
    TCounter c(updateCount_);
    Clear();
}

void TQCustomShellTree::Refill() {
    // While a drag or a label edit is running, this only sets refreshPending_, which later leads
    // to a Refresh call.
    if (dragging_ || IsEditing()) {
        refreshPending_ = true;
        return;
    }
    if (!HandleAllocated()) return;  // the window fills itself when it is made
    TCursorScope cursor;
    {
        // The selection is cleared and the nodes deleted with the counter raised, so neither event
        // syncs the list or the locator.
        TCounter c(updateCount_);
        SetSelected(nullptr);
        DeleteAllNodes();
    }
    TComRef<IShellFolder> folder;
    // If the base folder cannot be bound, OleCheck raises and the tree is left empty.
    OleCheck(GetShellFolder(baseFolder_.Pidl(), *folder.Out()));
    FillNode(folder.Get(), nullptr);
    if (current_.Pidl())
        SelectPidl(current_.Pidl());
    else if (GetFirstNode())
        SetSelected(GetFirstNode());
    if (options_ & qstoDynamicRefresh) StartWatching();
}

void TQCustomShellTree::FillNode(IShellFolder* folder, TTreeNode* node) {
    if (!folder) return;
    bool isRoot = node == nullptr;
    TQShTreeData* data;
    if (isRoot) {
        // The root shows the base folder. A null base is shown from an empty list, which names the
        // desktop.
        LPCITEMIDLIST pidl = baseFolder_.Pidl();
        static const USHORT empty = 0;
        LPCITEMIDLIST shown = pidl ? pidl : reinterpret_cast<LPCITEMIDLIST>(&empty);
        std::string text;
        TQIdListArray parts(shown);
        int count = parts.Count();
        // A base with more than one item is named by its last item inside the folder that
        // GetHead(1) binds to. A base of one item, or an empty one, is named with no folder given.
        if (count > 1) {
            TComRef<IShellFolder> parent;
            if (SUCCEEDED(GetShellFolder(parts.GetHead(1), *parent.Out())))
                text = GetDisplayName(parent.Get(), parts.Item(count - 1), nkInFolder);
        } else {
            text = GetDisplayName(nullptr, shown, nkInFolder);
        }
        node = AddChild(nullptr, text);
        node->ImageIndex = GetPidlIconIndex(shown, SHGFI_SMALLICON);
        node->SelectedIndex = GetPidlIconIndex(shown, SHGFI_SMALLICON | SHGFI_OPENICON);
        data = new TQShTreeData(this, nullptr);
        // The root's data keeps the base list itself (null for the desktop) as its relative list.
        // It also gets the folder already bound, since it has no parent to bind through.
        data->Init(pidl);
        data->SetShellFolder(folder);
        node->Data = data;
    } else {
        data = NodeData(node);
        if (!data) return;
    }
    LPCITEMIDLIST parentAbsolute = data->AbsoluteIdList();
    DWORD flags = SHCONTF_FOLDERS;
    if (options_ & qstoShowHidden) flags |= SHCONTF_INCLUDEHIDDEN;
    if (options_ & qstoIncludeNonFolders) flags |= SHCONTF_NONFOLDERS;
    TComRef<IEnumIDList> items;
    HRESULT hr = folder->EnumObjects(OwnerFormHandle(this), flags, items.Out());
    // S_FALSE counts as a refusal, the same as any error.
    if (hr != S_OK || !items) {
        node->SetHasChildren(true);  // refused: stays expandable, nothing more
        return;
    }
    LPITEMIDLIST item = nullptr;
    ULONG fetched = 0;
    while ((hr = items->Next(1, &item, &fetched)) == S_OK && item) {
        // Each returned item is owned for this loop pass only; AddNode keeps its own copy through
        // Init.
        TPidlRef own(item);
        AddNode(folder, item, node, parentAbsolute);
    }
    // A folder with no children shown loses its expand button.
    if (node->Count() == 0) node->SetHasChildren(false);
    // An enumeration error is raised only after the items fetched so far have been added; sorting
    // and OnFillComplete are then skipped.
    if (FAILED(hr)) OleCheck(hr);
    SortChildren(node);
    if (isRoot) node->Expand();
    if (OnFillComplete) OnFillComplete(this);
}

HRESULT TQCustomShellTree::AddNode(IShellFolder* folder, LPCITEMIDLIST relative, TTreeNode* parent,
                                   LPCITEMIDLIST parentAbsolute) {
    ULONG attrs = 0xF20B0000;
    HRESULT hr = folder->GetAttributesOf(1, &relative, &attrs);
    if (FAILED(hr)) return hr;
    // Without qstoVirtualFolders, only file-system items and their ancestors are candidates.
    // OnAddItem can still veto any candidate, and a vetoed or filtered item returns S_OK with no
    // node made.
    bool candidate = (options_ & qstoVirtualFolders) || (attrs & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR));
    if (!candidate || !AddItemAllowed(folder, parentAbsolute, relative, attrs)) return S_OK;
    std::string text = DisplayNameOf(folder, relative, SHGDN_INFOLDER);
    TTreeNode* node = AddChild(parent, text);
    bool sub = attrs & SFGAO_HASSUBFOLDER, isFolder = attrs & SFGAO_FOLDER;
    // When non-folders are shown, anything that is a folder or has subfolders gets a button.
    // Otherwise only a folder that also reports subfolders gets one.
    node->SetHasChildren((options_ & qstoIncludeNonFolders) ? (sub || isFolder) : (sub && isFolder));
    // A shared item gets overlay 0 and a link gets overlay 1; the share test is made first.
    // Ghosted items are drawn as cut.
    if (attrs & SFGAO_SHARE)
        node->SetOverlayIndex(0);
    else if (attrs & SFGAO_LINK)
        node->SetOverlayIndex(1);
    if (attrs & SFGAO_GHOSTED) node->SetCut(true);
    // The data links to the parent's data, so its absolute list and its folder are derived through
    // the parent.
    auto* data = new TQShTreeData(this, NodeData(parent));
    data->Init(relative);
    node->Data = data;
    if (OnInsertItem) OnInsertItem(this, node);
    return S_OK;
}

bool TQCustomShellTree::AddItemAllowed(IShellFolder* folder, LPCITEMIDLIST parentAbsolute, LPCITEMIDLIST relative,
                                       ULONG attributes) {
    bool allow = true;
    if (OnAddItem) OnAddItem(this, folder, parentAbsolute, relative, attributes, allow);
    return allow;
}

void TQCustomShellTree::SortChildren(TTreeNode* parent) {
    // Children are ordered by the parent folder's CompareIDs with column 0; nodes without data
    // compare as equal.
    TQShTreeData* pd = NodeData(parent);
    IShellFolder* folder = pd ? pd->ShellFolder() : nullptr;
    if (!folder) return;
    CustomSort(parent, [&](TTreeNode* a, TTreeNode* b) {
        TQShTreeData *da = NodeData(a), *db = NodeData(b);
        if (!da || !db) return 0;
        return CompareResult(folder->CompareIDs(0, da->Relative(), db->Relative()));
    });
}

TTreeNode* TQCustomShellTree::FindChild(TTreeNode* parent, LPCITEMIDLIST relative) {
    // Searches the children one by one, comparing through the parent folder's CompareIDs rather
    // than byte for byte.
    TQShTreeData* pd = NodeData(parent);
    IShellFolder* folder = pd ? pd->ShellFolder() : nullptr;
    if (!folder || !parent) return nullptr;
    for (int i = 0; i < parent->Count(); ++i) {
        TQShTreeData* d = NodeData(parent->Item(i));
        if (d && CompareResult(folder->CompareIDs(0, d->Relative(), relative)) == 0) return parent->Item(i);
    }
    return nullptr;
}

void TQCustomShellTree::SelectPidl(LPCITEMIDLIST pidl) {
    // Walks from the root down the target's items that come after the base's items. Expanding each
    // node on the way also fills it through CanExpand.
    if (updateCount_ > 0) return;
    immediateSync_ = true;
    TTreeNode* root = GetFirstNode();
    if (!root) return;
    LPCITEMIDLIST base = baseFolder_.Pidl();
    // b and t count items. For example, a base of 2 items and a target of 4 items means the
    // target's items 2 and 3 are looked up below the root.
    int b = IdListCount(Bytes(base)), t = IdListCount(Bytes(pidl));
    if (t == 0) {
        SetSelected(root);
        return;
    }
    // Only a target below the base is looked for; any other selects the root.
    bool below = b < t;
    // A desktop base (b == 0) takes every non-empty target. Otherwise the head of the target, cut
    // by t - b items, must compare equal to the base.
    if (below && b > 0) {
        std::vector<uint8_t> head;
        below = IdListHeadBytes(Bytes(pidl), IdListUnbounded, t - b, head) &&
                ComparePidls(reinterpret_cast<LPCITEMIDLIST>(head.data()), base) == 0;
    }
    if (!below) {
        SetSelected(root);
        root->Expand();
        return;
    }
    root->Expand();
    TTreeNode* node = root;
    bool expandLast = shellList_ && shellList_->HidesFoldersLinked();
    TQIdListArray parts(pidl);
    for (int i = b; i < t; ++i) {
        TTreeNode* child = FindChild(node, parts.Item(i));
        // A missing item stops the walk, and the deepest match found is selected.
        if (!child) break;
        node = child;
        // Every node on the way is expanded; the target itself is expanded only when the linked
        // list reports HidesFoldersLinked.
        if (i < t - 1 || expandLast) node->Expand();
    }
    SetSelected(node);
    node->MakeVisible();
}

void TQCustomShellTree::SelectAncestor(int levels) {
    // Climbs at most levels parents and stops at the root. Nothing happens when the selection is
    // the root or when nothing is selected.
    TTreeNode* node = Selected();
    if (!node || !node->Parent()) return;
    while (levels-- > 0 && node->Parent())
        node = node->Parent();
    immediateSync_ = true;
    SetSelected(node);
}

void TQCustomShellTree::SyncSelection(TTreeNode* node) {
    TQShTreeData* data = NodeData(node);
    if (!data) return;
    // With the counter raised, the locator's callback cannot reselect through SelectPidl; the list
    // is then shown the node's folder directly.
    TCounter c(updateCount_);
    current_.SetPidl(data->AbsoluteIdList());
    if (shellList_) shellList_->ShowFolderOfNode(node);
}

void TQCustomShellTree::Change(TTreeNode* node) {
    TQShTreeData* data = NodeData(node);
    // During internal updates or loading, the locator only tracks the selection, with no sync and
    // no watch update.
    if (updateCount_ > 0 || IsLoading()) {
        if (data) current_.SetPidl(data->AbsoluteIdList());
        return;
    }
    TQCustomTreeView::Change(node);
    UpdateFolderWatches(false);
    if (!data) return;
    // A selection move syncs at once after a click or a programmatic select, or when no list is
    // linked. Otherwise the sync waits 500 ms after the last move, and each move restarts the
    // wait.
    if (immediateSync_ || !shellList_) {
        SyncSelection(node);
        immediateSync_ = false;
    } else {
        // A refresh already due comes with the sync.
        syncDue_ = true;
        timer_->SetEnabled(false);
        timer_->SetInterval(500);
        timer_->SetEnabled(true);
    }
}

void TQCustomShellTree::TimerFired() {
    timer_->SetEnabled(false);
    // The refresh runs before the sync, so the sync sees the refreshed nodes and a selection that
    // Refresh may have moved to a surviving ancestor.
    bool sync = std::exchange(syncDue_, false), refresh = std::exchange(refreshDue_, false);
    if (refresh) Refresh();
    if (sync) SyncSelection(Selected());
}

void TQCustomShellTree::FlushPendingSync(bool flushList) {
    // Lets callers force a delayed sync or refresh to happen now, optionally flushing the list's
    // own pending work first.
    if (flushList && shellList_) shellList_->FlushPending(false);
    if (timer_->Enabled()) TimerFired();
}

bool TQCustomShellTree::CanExpand(TTreeNode* node) {
    if (dontExpand_) return false;
    if (!TQCustomTreeView::CanExpand(node)) return false;
    // Fills a node on its first expansion: one that has an expand button but no children yet. An
    // empty fill removes the button, while a refused enumeration keeps it, so the fill is tried
    // again.
    if (node->Count() == 0 && node->HasChildren()) {
        TQShTreeData* data = NodeData(node);
        if (data && data->ShellFolder()) {
            TCursorScope cursor;
            FillNode(data->ShellFolder(), node);
        }
    }
    return true;
}

void TQCustomShellTree::GetImageIndex(TTreeNode* node) {
    TQShTreeData* data = NodeData(node);
    // Icons are looked up on first paint; an index of 0 is taken to mean not yet looked up.
    if (data && node->ImageIndex == 0) node->ImageIndex = GetPidlIconIndex(data->AbsoluteIdList(), SHGFI_SMALLICON);
    TQCustomTreeView::GetImageIndex(node);
}

void TQCustomShellTree::GetSelectedIndex(TTreeNode* node) {
    TQShTreeData* data = NodeData(node);
    if (data && node->SelectedIndex == 0)
        node->SelectedIndex = GetPidlIconIndex(data->AbsoluteIdList(), SHGFI_SMALLICON | SHGFI_OPENICON);
    TQCustomTreeView::GetSelectedIndex(node);
}

std::unique_ptr<TQCustomDraw> TQCustomShellTree::CustomDraw(NMCUSTOMDRAW* nm, LRESULT* result) {
    auto d = TQCustomTreeView::CustomDraw(nm, result);
    return RaiseShellCustomDraw(
        this, nm, result, std::move(d), OnCustomDrawShEx, OnCustomDrawSh, [&] { return CreateCustomDraw(nm, result); },
        [&] { return NodeFromId(HTREEITEM(nm->dwItemSpec)); }, [this](TTreeNode* n) { return NodeData(n); });
}

void TQCustomShellTree::NodeDeleted(TTreeNode* node) {
    // Clears the drag and highlight pointers to this node and gives OnDeleteItem a last look at
    // the data. The node owns its data, which is deleted here.
    if (node == draggedNode_) draggedNode_ = nullptr;
    if (node == dropHighlight_) dropHighlight_ = nullptr;
    TQShTreeData* data = NodeData(node);
    if (!data) return;
    if (OnDeleteItem) OnDeleteItem(this, node, data);
    node->Data = nullptr;
    delete data;
}

// ---- renaming ----

bool TQCustomShellTree::CanEdit(TTreeNode* node) {
    TQShTreeData* data = NodeData(node);
    // Only items the shell reports as renamable file-system items can be edited, and the base
    // class must agree as well.
    return data && data->CanRename() && TQCustomTreeView::CanEdit(node);
}

void TQCustomShellTree::Edit(TTreeNode* node, std::string& text) {
    TQShTreeData* data = NodeData(node);
    bool renamed = false;
    if (data && data->ParentFolder()) {
        TCursorScope cursor;
        // Set before the rename so that the watcher's notice of it does not start a refresh.
        ignoreNextNotification_ = true;
        TCounter c(updateCount_);
        WCHAR wide[MAX_PATH];
        std::string parentPath = data->Parent() ? data->Parent()->Path() : std::string();
        // An existing item of that name is never renamed over.
        bool collides =
            !parentPath.empty() && text.find_first_of("\\/") == std::string::npos &&
            lstrcmpiA(text.c_str(), node->Text().c_str()) != 0 &&
            GetFileAttributesA((AppendCharIfMissing(parentPath, '\\') + text).c_str()) != INVALID_FILE_ATTRIBUTES;
        LPITEMIDLIST renamedPidl = nullptr;
        if (!collides && ToShellWide(text, wide, MAX_PATH) &&
            SUCCEEDED(
                data->ParentFolder()->SetNameOf(OwnerFormHandle(this), data->Relative(), wide, 0x20, &renamedPidl)) &&
            renamedPidl) {
            TPidlRef fresh(renamedPidl);
            // The same name again changes nothing on disk, and no notice will
            // use the flag up.
            if (GetDisplayName(data->ParentFolder(), fresh.Get(), nkForParsing) ==
                GetDisplayName(data->ParentFolder(), data->Relative(), nkForParsing))
                ignoreNextNotification_ = false;
            // Descendants cache absolute lists and folders built from the old name, so all of them
            // are reset before the node's own relative list is replaced.
            std::function<void(TTreeNode*)> resetBelow = [&](TTreeNode* n) {
                for (int i = 0; i < n->Count(); ++i) {
                    if (TQShTreeData* d = NodeData(n->Item(i))) d->Reset();
                    resetBelow(n->Item(i));
                }
            };
            resetBelow(node);
            data->SetRelative(fresh.Get());
            renamed = true;
            // The counter is still raised here, so this locator update cannot reselect the node.
            current_.SetPidl(data->AbsoluteIdList());
        } else {
            ignoreNextNotification_ = false;  // no change will be reported
        }
    }
    // OnEdited sees the text even when the rename failed; the node's text changes only after a
    // successful rename.
    if (OnEdited) OnEdited(this, node, text);
    if (renamed) node->SetText(text);
    // A refresh asked for during the edit runs now, unless this edit runs inside an outer internal
    // update.
    if (refreshPending_ && updateCount_ == 0) RunPendingRefresh();
}

void TQCustomShellTree::RunPendingRefresh() {
    refreshPending_ = false;
    Refresh();
}

// ---- refreshing ----

void TQCustomShellTree::Refresh() {
    if (dragging_ || IsEditing()) {
        refreshPending_ = true;
        return;
    }
    refreshPending_ = false;
    // A tree with no nodes is filled instead.
    if (!GetFirstNode()) {
        Refill();
        return;
    }
    TCursorScope cursor;
    // The selection is dropped while nodes are pruned and restored afterwards. RefreshNode moves
    // remembered up to the parent when the selected node, or an ancestor of it, is deleted.
    TTreeNode* remembered = Selected();
    {
        TCounter c(updateCount_);
        SetSelected(nullptr);
        RefreshNode(GetFirstNode(), remembered);
    }
    // Makes the restored selection sync the list without waiting for the timer.
    immediateSync_ = true;
    if (remembered) SetSelected(remembered);
    UpdateFolderWatches(false);
}

bool TQCustomShellTree::NodeGone(TTreeNode* child, IShellFolder* folder) {
    TQShTreeData* d = NodeData(child);
    if (!d) return false;
    LPCITEMIDLIST rel = d->Relative();
    ULONG attrs = 0xF3000000;  // with SFGAO_VALIDATE
    // A failed attribute query counts as gone.
    if (FAILED(folder->GetAttributesOf(1, &rel, &attrs))) return true;
    // Some shells validate a deleted item all the same: a file-system item is
    // also looked for on disk.
    std::wstring path = PidlToPathW(d->AbsoluteIdList());
    // An item with no file-system path is judged by the shell's answer alone.
    return !path.empty() && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

void TQCustomShellTree::RefreshNode(TTreeNode* node, TTreeNode*& remembered) {
    // Nodes never filled are skipped. The remembered selection is still scanned when it has no
    // children, so new subfolders under it are added.
    if (node->Count() == 0 && node != remembered) return;
    TQShTreeData* data = NodeData(node);
    IShellFolder* folder = data ? data->ShellFolder() : nullptr;
    if (!folder) return;
    std::vector<LPCITEMIDLIST> noted;
    // i advances only past kept children; a deleted child's place is taken by the next one, which
    // is then checked at the same i.
    for (int i = 0; i < node->Count();) {
        TTreeNode* child = node->Item(i);
        TQShTreeData* cd = NodeData(child);
        if (!NodeGone(child, folder)) {
            if (cd) {
                // noted collects the relative lists of kept children; the enumeration below adds
                // only items not found in it.
                noted.push_back(cd->Relative());
                LPCITEMIDLIST rel = cd->Relative();
                ULONG attrs = SFGAO_HASSUBFOLDER | SFGAO_FOLDER;
                // A kept node with no children gets its button back when the folder now reports
                // subfolders.
                if (child->Count() == 0 && SUCCEEDED(folder->GetAttributesOf(1, &rel, &attrs)) &&
                    (attrs & (SFGAO_HASSUBFOLDER | SFGAO_FOLDER)) == (SFGAO_HASSUBFOLDER | SFGAO_FOLDER))
                    child->SetHasChildren(true);
            }
            ++i;
            continue;
        }
        // If the deleted child is the remembered node or one of its ancestors, the selection falls
        // back to this node.
        for (TTreeNode* r = remembered; r; r = r->Parent())
            if (r == child) {
                remembered = node;
                break;
            }
        // When the only child is gone, the node is collapsed and marked childless instead of the
        // child being deleted, and noted is emptied.
        if (node->Count() == 1) {
            node->Collapse(true);
            node->SetHasChildren(false);
            noted.clear();
            break;
        }
        child->Delete();
    }
    TComRef<IEnumIDList> items;
    std::vector<TPidlRef> added;
    // The rescan enumerates folders only, and sorts the children only when their count changed.
    if (folder->EnumObjects(OwnerFormHandle(this), SHCONTF_FOLDERS, items.Out()) == S_OK && items) {
        LPITEMIDLIST item = nullptr;
        ULONG fetched = 0;
        int before = node->Count();
        while (items->Next(1, &item, &fetched) == S_OK && item) {
            TPidlRef own(item);
            bool known = false;
            for (LPCITEMIDLIST n : noted)
                if (CompareResult(folder->CompareIDs(0, n, item)) == 0) {
                    known = true;
                    break;
                }
            if (known) continue;
            AddNode(folder, item, node, data->AbsoluteIdList());
            // added owns each new item until the scan ends, so the pointer pushed into noted stays
            // valid; AddNode keeps its own copy.
            added.push_back(std::move(own));
            noted.push_back(added.back().Get());
        }
        if (node->Count() != before) SortChildren(node);
    }
    // Recurses into every child, including the new ones, which have no children and return at once
    // unless remembered.
    for (int i = 0; i < node->Count(); ++i)
        RefreshNode(node->Item(i), remembered);
}

// ---- watching ----

void TQCustomShellTree::EnsureWatcher() {
    // The thread is tied to the current window handle and posts WM_QSHELLCHANGE to it;
    // WM_NCDESTROY drops it together with the handle.
    if (!watcher_) watcher_ = std::make_unique<TChangeHandlerThread>(Handle(), WM_QSHELLCHANGE);
}

void TQCustomShellTree::StartWatching() {
    EnsureWatcher();
    UpdateFolderWatches(true);
}

void TQCustomShellTree::WatchDriveRoots() {
    DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(drives & (1u << i))) continue;
        std::string root = std::string(1, char('A' + i)) + ":\\";
        UINT type = GetDriveTypeA(root.c_str());
        if (type == DRIVE_FIXED || type == DRIVE_REMOTE || type == DRIVE_RAMDISK) WatchPath(root);
    }
}

void TQCustomShellTree::WatchPath(const std::string& path) {
    EnsureWatcher();
    if (path.empty()) {
        ForgetFolderWatches();
        return;
    }
    // Only the drive or share root of the path is watched, as a subtree: C:\x\y gives C:\.
    std::string root = AppendCharIfMissing(DriveOf(path), '\\');
    // File-name changes are watched only when non-folders are shown; folder-name changes are
    // always watched.
    DWORD filter = (options_ & qstoIncludeNonFolders) ? (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)
                                                      : FILE_NOTIFY_CHANGE_DIR_NAME;
    int slot = -1;
    watcher_->AddWatch(root, filter, slot, true);
}

void TQCustomShellTree::ForgetFolderWatches() {
    if (watcher_) watcher_->RemoveAll();
    folderWatches_.clear();
}

// A subtree watch of a drive root is not signalled on every system for changes
// below the root's own entries; a watch of the folder itself always is. So the
// folders whose contents the user sees are watched on their own as well.
void TQCustomShellTree::UpdateFolderWatches(bool rebuild) {
    if (!watcher_ || !(options_ & qstoDynamicRefresh) || !HandleAllocated()) return;
    std::vector<TTreeNode*> nodes;
    auto take = [&](TTreeNode* n) {
        // The selected node and its ancestors come first, then expanded nodes breadth-first from
        // the root. The total is capped at MaxFolderWatches and has no duplicates.
        if (n && int(nodes.size()) < MaxFolderWatches && std::find(nodes.begin(), nodes.end(), n) == nodes.end())
            nodes.push_back(n);
    };
    for (TTreeNode* n = Selected(); n; n = n->Parent())
        take(n);
    std::vector<TTreeNode*> open;
    if (TTreeNode* root = GetFirstNode()) open.push_back(root);
    for (size_t i = 0; i < open.size() && int(nodes.size()) < MaxFolderWatches; ++i) {
        TTreeNode* n = open[i];
        // Collapsed nodes are neither taken nor descended into; the root is always looked into.
        if (!n->Expanded() && n != GetFirstNode()) continue;
        take(n);
        for (int k = 0; k < n->Count(); ++k)
            open.push_back(n->Item(k));
    }
    std::set<std::wstring> wanted;
    for (TTreeNode* n : nodes) {
        TQShTreeData* data = NodeData(n);
        std::wstring path = data ? PidlToPathW(data->AbsoluteIdList()) : std::wstring();
        if (path.size() <= 3) continue;  // no path, or a drive root: watched already
        // Uppercased so that the set compares paths without regard to case.
        CharUpperBuffW(path.data(), DWORD(path.size()));
        wanted.insert(std::move(path));
    }
    // An unchanged set keeps the existing watches unless a rebuild is asked for.
    if (!rebuild && wanted == folderWatches_) return;
    // Made anew as a whole: a watch whose folder went may have been dropped by
    // the worker already, and its slot is no longer known to be ours.
    watcher_->RemoveAll();
    folderWatches_.clear();
    WatchDriveRoots();
    DWORD filter = (options_ & qstoIncludeNonFolders) ? (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)
                                                      : FILE_NOTIFY_CHANGE_DIR_NAME;
    for (const std::wstring& path : wanted) {
        int slot = -1;
        // Only watches that were added are remembered. A failed one makes the next call see a
        // different set and rebuild.
        if (watcher_->AddWatch(path, filter, slot, false)) folderWatches_.insert(path);
    }
}

// ---- menus and keys ----

void TQCustomShellTree::ChoosePopup(TTreeNode* node, POINT pt, TPopupMenu*& popup) {
    // With qstoContextMenus, the shell's menu replaces the control's popup for a node; a click
    // away from any node keeps the normal popup.
    if ((options_ & qstoContextMenus) && node) {
        popup = nullptr;
        POINT screen = pt;
        ClientToScreen(Handle(), &screen);
        ShowShellMenu(node, screen);
        return;
    }
    TQCustomTreeView::ChoosePopup(node, pt, popup);
}

void TQCustomShellTree::ShowShellMenu(TTreeNode* node, POINT screen) {
    TQShTreeData* data = NodeData(node);
    // No menu is shown for an item whose absolute list is empty, or for a node with no parent
    // folder.
    if (!data || !data->ParentFolder() || PidlSize(data->AbsoluteIdList()) <= 2) return;
    LPCITEMIDLIST rel = data->Relative();
    HMENU popup = nullptr;
    TComRef<IContextMenu> menu;
    if (FAILED(CreateShellMenu(Handle(), data->ParentFolder(), 1, &rel, ShellMenuFirstId, CMF_EXPLORE, menu, popup)))
        return;
    // openMenu_ holds the menu while it is tracked, so WndProc can pass menu messages to it.
    openMenu_ = menu;
    UINT cmd = UINT(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, Handle(), nullptr));
    DestroyMenu(popup);
    openMenu_.Reset();
    // Ids from ShellMenuFirstId up belong to the shell menu. Ids 1 to SendToMaxEntries are Send To
    // entries, and id minus 1 indexes sendTo_.
    if (cmd >= ShellMenuFirstId)
        InvokeMenuCommand(Handle(), menu.Get(), int(cmd - ShellMenuFirstId));
    else if (cmd >= 1 && cmd <= UINT(SendToMaxEntries))
        SendTo(node, int(cmd) - 1);
}

void TQCustomShellTree::SendTo(TTreeNode* node, int index) {
    TQShTreeData* data = NodeData(node);
    // Only a child node with a Send To entry at that index is sent; anything else is ignored.
    if (!data || !data->Parent() || !sendTo_ || index < 0 || size_t(index) >= sendTo_->size()) return;
    TComRef<IDataObject> object(new TDataObject_shtv(data));
    object->AddRef();
    ExecuteSendTo((*sendTo_)[size_t(index)].FileName, object.Get());
}

HRESULT TQCustomShellTree::InvokeVerb(TTreeNode* node, const std::string& verb) {
    TQShTreeData* data = NodeData(node);
    // Returns 1, the value of S_FALSE, when the node has no data or no parent folder. OleCheck
    // raises if the folder gives no context menu.
    if (!data || !data->ParentFolder()) return 1;
    LPCITEMIDLIST rel = data->Relative();
    TComRef<IContextMenu> menu;
    OleCheck(data->ParentFolder()->GetUIObjectOf(Handle(), 1, &rel, IID_IContextMenu, nullptr, menu.OutVoid()));
    return InvokeMenuCommand(Handle(), menu.Get(), verb);
}

void TQCustomShellTree::KeyDown(WORD& key, TShiftState shift) {
    TQCustomTreeView::KeyDown(key, shift);
    // The base class runs first and may have consumed the key by setting it to 0. Each default key
    // recognised here is consumed the same way.
    if (key == 0 || IsEditing() || !(options_ & qstoDefaultKeyHandling)) return;
    LoadDefaultKeys();
    int k = FindDefaultKey(ShortCutOf(key, shift));
    switch (k) {
        case dkRename:
            key = 0;
            EditText(Selected());
            break;
        case dkRefresh:
            key = 0;
            Refresh();
            break;
        case dkDelete:
        case dkCopy:
        case dkCut:
        case dkPaste:
            key = 0;
            InvokeVerb(Selected(), VerbOfKey[k]);
            break;
        default: break;
    }
}

// ---- drag and drop ----

DWORD TQCustomShellTree::DropEffects(TTreeNode* node) {
    TQShTreeData* data = NodeData(node);
    const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    // A node without data, or any failed query, allows every effect. A child is asked through its
    // parent folder; the root is asked through the folder and last item that DesktopFirstLast
    // returns.
    if (!data) return all;
    ULONG attrs = SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANLINK;
    if (data->Parent()) {
        LPCITEMIDLIST rel = data->Relative();
        IShellFolder* folder = data->ParentFolder();
        if (!folder || FAILED(folder->GetAttributesOf(1, &rel, &attrs))) return all;
        return attrs & all;
    }
    TPidlRef first, last;
    if (FAILED(DesktopFirstLast(*first.Out(), *last.Out()))) return all;
    TComRef<IShellFolder> folder;
    if (FAILED(GetShellFolder(first.Get(), *folder.Out()))) return all;
    LPCITEMIDLIST one = last.Get();
    if (FAILED(folder->GetAttributesOf(1, &one, &attrs))) return all;
    return attrs & all;
}

void TQCustomShellTree::StartDrag(TTreeNode* node, bool right) {
    // dragging_ defers refreshes and drops shell notices while DoDragDrop runs its loop. A refresh
    // asked for meanwhile runs after the loop returns.
    draggedNode_ = node;
    SetDropHighlight(node);
    TQShTreeData* data = NodeData(node);
    if (data && data->Parent()) {
        dragging_ = true;
        TComRef<IDataObject> object(new TDataObject_shtv(data));
        object->AddRef();
        TComRef<IDropSource> source(new TDropSource_shlvtv(right ? MK_RBUTTON : MK_LBUTTON));
        source->AddRef();
        DWORD effect = 0;
        DoDragDrop(object.Get(), source.Get(), DropEffects(node), &effect);
        dragging_ = false;
    }
    draggedNode_ = nullptr;
    SetDropHighlight(nullptr);
    if (refreshPending_) RunPendingRefresh();
}

void TQCustomShellTree::SetDropHighlight(TTreeNode* node) {
    // Repeats are skipped, and the window is repainted at once for each change.
    if (node == dropHighlight_ || !HandleAllocated()) return;
    dropHighlight_ = node;
    SendMessageA(Handle(), TVM_SELECTITEM, TVGN_DROPHILITE, LPARAM(node ? node->ItemId() : nullptr));
    UpdateWindow(Handle());
}

TTreeNode* TQCustomShellTree::NodeAtScreen(POINTL pt) {
    POINT p{pt.x, pt.y};
    ScreenToClient(Handle(), &p);
    return GetNodeAt(p.x, p.y);
}

HRESULT TQCustomShellTree::NodeDropTarget(TTreeNode* node, TComRef<IDropTarget>& target) {
    TQShTreeData* data = NodeData(node);
    if (!data || !data->Parent()) return E_FAIL;
    return data->GetDropTarget(Handle(), *target.Out());
}

DWORD TQCustomShellTree::OwnDropEffect(IDataObject* data, TTreeNode* node, DWORD keys) {
    TQCustomShellList* list = TQCustomShellList::DragSourceOf(data);
    // Only a left-button drag from a shell list is handled here, with the button taken from the
    // keys seen at DragEnter. Anything else gets NotOwnDrop and goes to the shell's drop target.
    if (!list || !(dragKeys_ & MK_LBUTTON)) return NotOwnDrop;
    TQShTreeData* nodeData = NodeData(node);
    std::wstring target = nodeData ? PidlToPathW(nodeData->AbsoluteIdList()) : std::wstring();
    std::wstring from = PidlToPathW(list->FolderPidl());
    // A node without a path, or the folder the list already shows, takes no effect.
    if (target.empty() || lstrcmpiW(target.c_str(), from.c_str()) == 0) return DROPEFFECT_NONE;
    // Never into one of the dragged folders, or below one.
    auto within = [](const std::wstring& path, const std::wstring& folder) {
        // A prefix match counts only when it ends at a backslash or at the end, so C:\ab is not
        // within C:\a.
        return path.size() >= folder.size() &&
               CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str(), int(folder.size()), folder.c_str(),
                              int(folder.size())) == CSTR_EQUAL &&
               (path.size() == folder.size() || path[folder.size()] == L'\\');
    };
    for (const std::wstring& path : list->SelectedWidePaths())
        if (within(target, path)) return DROPEFFECT_NONE;
    DWORD allowed = list->DropEffects();
    // Ctrl asks for a copy, otherwise a move. If the list does not allow that effect, whichever of
    // copy and move it does allow is used: a list that allows copy only, with no Ctrl, gives
    // DROPEFFECT_COPY.
    DWORD wanted = (keys & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    return (allowed & wanted) ? wanted : (allowed & (DROPEFFECT_COPY | DROPEFFECT_MOVE));
}

bool TQCustomShellTree::OwnDrop(IDataObject* data, TTreeNode* node, DWORD effect) {
    TQCustomShellList* list = TQCustomShellList::DragSourceOf(data);
    TQShTreeData* nodeData = NodeData(node);
    if (!list || !nodeData || !(effect & (DROPEFFECT_COPY | DROPEFFECT_MOVE))) return false;
    std::wstring from;
    // SHFileOperationW takes a double-null-terminated list: each source path ends with a null, and
    // the whole list with one more.
    for (const std::wstring& path : list->SelectedWidePaths())
        from.append(path).push_back(L'\0');
    if (from.empty()) return false;
    from.push_back(L'\0');
    std::wstring to = PidlToPathW(nodeData->AbsoluteIdList());
    // The target gets the same double null after its path.
    to.append(2, L'\0');
    SHFILEOPSTRUCTW op{};
    op.hwnd = OwnerFormHandle(this);
    op.wFunc = (effect & DROPEFFECT_MOVE) ? FO_MOVE : FO_COPY;
    op.pFrom = from.c_str();
    op.pTo = to.c_str();
    op.fFlags = FOF_ALLOWUNDO;
    // Success needs a return value of 0 and no operation aborted by the user.
    return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

HRESULT TQCustomShellTree::DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    // The data object and the first key state are kept for DragOver and Drop.
    dragEnterTime_ = GetTickCount();
    dragData_ = TComRef<IDataObject>(data);
    if (data) data->AddRef();
    dragKeys_ = keys;
    TTreeNode* node = NodeAtScreen(pt);
    DWORD own = node ? OwnDropEffect(data, node, keys) : NotOwnDrop;
    if (own != NotOwnDrop) {
        SetDropHighlight(node);
        *effect = own;
        return S_OK;
    }
    TComRef<IDropTarget> target;
    if (node && SUCCEEDED(NodeDropTarget(node, target)) && target) {
        SetDropHighlight(node);
        // The shell target is asked and then released at once; DragOver and Drop each make a fresh
        // target for the node under the cursor.
        HRESULT hr = target->DragEnter(data, keys, pt, effect);
        target->DragLeave();
        return hr;
    }
    *effect = DROPEFFECT_NONE;
    // Over no usable node, the dragged node keeps the highlight.
    SetDropHighlight(draggedNode_);
    return S_OK;
}

HRESULT TQCustomShellTree::DragOver(DWORD keys, POINTL pt, DWORD* effect) {
    TTreeNode* node = NodeAtScreen(pt);
    TComRef<IDropTarget> target;
    HRESULT hr = S_OK;
    DWORD own = node && dragData_ ? OwnDropEffect(dragData_.Get(), node, keys) : NotOwnDrop;
    if (own != NotOwnDrop) {
        SetDropHighlight(node);
        *effect = own;
    } else if (node && dragData_ && SUCCEEDED(NodeDropTarget(node, target)) && target) {
        SetDropHighlight(node);
        hr = target->DragEnter(dragData_.Get(), keys, pt, effect);
        if (SUCCEEDED(hr)) hr = target->DragOver(keys, pt, effect);
        target->DragLeave();
    } else {
        *effect = DROPEFFECT_NONE;
        SetDropHighlight(draggedNode_);
    }
    // Near an edge the control scrolls, and DROPEFFECT_SCROLL is added to whatever effect was
    // chosen.
    if (ScrollNearEdge(Handle(), pt, ClientRect(), lastScroll_)) *effect |= DROPEFFECT_SCROLL;
    return hr;
}

HRESULT TQCustomShellTree::DragLeave() {
    dragData_.Reset();
    SetDropHighlight(nullptr);
    return S_OK;
}

HRESULT TQCustomShellTree::Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    TTreeNode* node = NodeAtScreen(pt);
    TComRef<IDropTarget> target;
    HRESULT hr = S_OK;
    DWORD own = node ? OwnDropEffect(data, node, keys) : NotOwnDrop;
    if (own != NotOwnDrop) {
        // Between our own controls the files are moved (or copied) here: the
        // system's drop target for a folder does not take them everywhere.
        SetDropHighlight(nullptr);
        *effect = own != DROPEFFECT_NONE && OwnDrop(data, node, own) ? own : DROPEFFECT_NONE;
    } else if (node && SUCCEEDED(NodeDropTarget(node, target)) && target) {
        // The mouse button is already released at drop time, so the button recorded at DragEnter
        // is merged back into the keys.
        keys |= dragKeys_ & (MK_LBUTTON | MK_RBUTTON);
        target->DragEnter(data, keys, pt, effect);
        target->DragOver(keys, pt, effect);
        *effect &= CommonDropEffects(data);
        hr = target->Drop(data, keys, pt, effect);
    } else {
        *effect = DROPEFFECT_NONE;
    }
    SetDropHighlight(nullptr);
    dragData_.Reset();
    return hr;
}

// ---- window ----

void TQCustomShellTree::CreateParams(TCreateParams& p) {
    TQCustomTreeView::CreateParams(p);
    // Without qstoOleDrag, the control's own drag is disabled from the start.
    if (!(options_ & qstoOleDrag)) p.Style |= TVS_DISABLEDRAGDROP;
}

void TQCustomShellTree::Loaded() {
    TQCustomTreeView::Loaded();
    // The base folder's change callback is ignored while the form loads: what was
    // set then takes effect now (with qstoAutoFill a refill and the list's sync).
    BaseChanged();
}

void TQCustomShellTree::CreateWnd() {
    TQCustomTreeView::CreateWnd();
    if (options_ & qstoOleDrop) {
        dropTarget_ = RegisterDropTarget(Handle(), this);
    }
    // While the form loads, the fill waits for Loaded.
    if (!IsLoading() && (options_ & qstoAutoFill)) Refill();
}

void TQCustomShellTree::DestroyWnd() {
    {
        // The nodes and their data go with the window; CreateWnd refills them with qstoAutoFill
        // when the window is made again.
        TCounter c(updateCount_);
        SetSelected(nullptr);
        DeleteAllNodes();
    }
    TQCustomTreeView::DestroyWnd();
}

void TQCustomShellTree::NotifyReflect(NMHDR* hdr, TMessage& m) {
    switch (hdr->code) {
        case NM_CLICK:
            // A click makes the next selection change sync at once, and it also runs a sync
            // already waiting on the timer.
            immediateSync_ = true;
            if (timer_->Enabled() && syncDue_) TimerFired();
            break;
        case TVN_ENDLABELEDITA:
            // A cancelled edit reaches no Edit: a refresh asked for meanwhile
            // runs once the edit control has gone.
            TQCustomTreeView::NotifyReflect(hdr, m);
            if (refreshPending_) PostMessageA(Handle(), WM_QSHELLPENDING, 0, 0);
            return;
        case TVN_ITEMEXPANDEDA:
            // Expanding or collapsing changes which folders are visible, so the folder watches
            // follow, except during internal updates.
            if (updateCount_ == 0) UpdateFolderWatches(false);
            break;
        case TVN_BEGINDRAGA:
        case TVN_BEGINRDRAGA:
            if (options_ & qstoOleDrag) {
                auto* nm = reinterpret_cast<NMTREEVIEWA*>(hdr);
                // The item's lParam is taken as the TTreeNode pointer. Setting the result and
                // returning keeps the base class from starting its own drag.
                StartDrag(reinterpret_cast<TTreeNode*>(nm->itemNew.lParam), hdr->code == TVN_BEGINRDRAGA);
                m.Result = 0;
                return;
            }
            break;
    }
    TQCustomTreeView::NotifyReflect(hdr, m);
}

void TQCustomShellTree::WndProc(TMessage& m) {
    switch (m.Msg) {
        case WM_QSHELLCHANGE:
            // A notice caused by a rename here, or one arriving during a drag, is dropped; each
            // rename skips only one notice.
            if (ignoreNextNotification_ || dragging_) {
                ignoreNextNotification_ = false;
            } else {
                refreshDue_ = true;
                // A sync already due brings the refresh with it.
                if (!syncDue_) {
                    timer_->SetEnabled(false);
                    // The refresh waits 400 ms while focused and 2000 ms otherwise. Each new
                    // notice restarts the wait, so a burst of changes yields one refresh.
                    timer_->SetInterval(Focused() ? 400 : 2000);
                    timer_->SetEnabled(true);
                }
            }
            return;
        case WM_QSHELLPENDING:
            // Posted after a label edit ends. It runs the deferred refresh only when nothing would
            // defer it again.
            if (refreshPending_ && !IsEditing() && !dragging_ && updateCount_ == 0) RunPendingRefresh();
            return;
        case WM_NCDESTROY: {
            // The watcher goes with the handle it posts to; StartWatching makes a new one when
            // watching is needed again.
            TCounter c(updateCount_);
            RevokeDropTarget(Handle(), dropTarget_);
            watcher_.reset();
            folderWatches_.clear();
            break;
        }
        case WM_GETDLGCODE:
            if (IsEditing()) {
                // While a label is being edited, all keys go to the control instead of the dialog.
                m.Result = DLGC_WANTALLKEYS;
                return;
            }
            break;
    }
    auto inherited = [this, &m] { TQCustomTreeView::WndProc(m); };
    auto hint = [this](const std::string& text) {
        if (OnPopupHint) OnPopupHint(this, text);
    };
    // RouteShellMenuMessage sees every message first, with the open menu, the Send To list, the
    // base handler and the hint callback; anything it does not take goes to the base class.
    if (RouteShellMenuMessage(m, openMenu_.Get(), sendTo_, inherited, hint)) return;
    TQCustomTreeView::WndProc(m);
}
