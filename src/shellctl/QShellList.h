// TQShellList: the contents of one shell folder with the system icons, four
// detail columns (or the folder's own when it offers them), sorting by column,
// opening, in-place renaming, the shell's context menu, default keys, OLE drag
// and drop, a file-mask filter, and a refresh in place when the folder changes.
// Linked to a shell tree, its Folder is the tree's current-folder locator.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "forms/Timer.h"
#include "forms/TreeView.h"
#include "shellctl/QCustomListView.h"
#include "shellctl/QShellLocator.h"
#include "shellctl/ShellDragDrop.h"
#include "shellctl/ShellMenus.h"
#include "shellctl/ShellNotify.h"

class TQCustomShellList;
class TQCustomShellTree;

enum TQShellListOption : unsigned {
    qsloAutoFill = 0x1,
    qsloNonFilesystemAncestors = 0x2,
    qsloDesignInteractive = 0x4,
    qsloDefaultKeyHandling = 0x8,
    qsloContextMenus = 0x10,
    qsloDontChangeFolder = 0x20,
    qsloDontGoBelowBase = 0x40,
    qsloDynamicRefresh = 0x80,
    qsloHideFoldersWhenLinkedToTree = 0x100,
    qsloOleDrag = 0x200,
    qsloOleDrop = 0x400,
    qsloFolderContextMenu = 0x800,
    qsloShowHidden = 0x1000,
};
using TQShellListOptions = unsigned;
constexpr TQShellListOptions QShellListDefaultOptions = 0x1E9B;

// The data of every shell item.
class TQShListData : public TObject {
public:
    // Takes over relative (shell allocator).
    TQShListData(TQCustomShellList* list, LPITEMIDLIST relative, ULONG attributes)
        : list_(list), relative_(relative), noted_(attributes) {}
    LPCITEMIDLIST Relative() const { return relative_.Get(); }
    LPCITEMIDLIST AbsoluteIdList();
    ULONG Attributes();
    // The attributes read when the item was added.
    ULONG NotedAttributes() const { return noted_; }
    bool IsFolder();
    bool CanRename();
    bool IsLink();
    std::string Path();
    // The path in UTF-16, with every character of the name (Path's ANSI text
    // shows "?" for those the code page lacks).
    std::wstring WidePath();
    std::string FileName();
    std::string DisplayName();
    // The item's small icon in the system image list: looked up once (the
    // window asks for it each time it draws the row).
    int ImageIndex();
    void SetRelative(LPITEMIDLIST relative);
    // The same item, changed on disk: its new list (taken over) and attributes.
    void Renew(LPITEMIDLIST relative, ULONG attributes);
    void Reset();
    std::string ColumnText(int column);
    // The order of two items by a column of the list's own, by the values its
    // texts show (size, type, modified); the name column and ties go by the
    // folder's order of names.
    static int CompareByColumn(TQShListData* a, TQShListData* b, int column);
    // The size and modified details from a directory entry read for many items at once.
    void SetDetails(const WIN32_FIND_DATAW& entry);
    bool DetailsLoaded() const { return detailsLoaded_; }

private:
    void LoadDetails();
    void LoadType();
    TQCustomShellList* list_;
    TPidlRef relative_, absolute_;
    ULONG noted_;
    std::string displayName_, path_;
    std::wstring widePath_;
    bool widePathLoaded_ = false;
    bool nameLoaded_ = false, pathLoaded_ = false, detailsLoaded_ = false, typeLoaded_ = false;
    std::string size_, type_, modified_;
    int64_t bytes_ = -1;
    uint64_t modifiedTime_ = 0;
    int image_ = -1;
};

class TDataObject_shlv : public TQShellDataObject {
public:
    explicit TDataObject_shlv(TQCustomShellList* list);

private:
    struct Parts {
        std::vector<LPCITEMIDLIST> items;
        std::vector<std::string> paths;
    };
    static Parts Collect(TQCustomShellList* list);
    TDataObject_shlv(TQCustomShellList* list, const Parts& parts);
};

class TQCustomShellList : public TQCustomListView, public TQDropHandler {
public:
    using TQShAddItemEvent = std::function<void(TObject* sender, IShellFolder* folder, LPCITEMIDLIST folderPidl,
                                                LPCITEMIDLIST relative, ULONG attributes, bool& allow)>;
    using TQShListDeleteItemEvent = std::function<void(TObject* sender, TListItem* item, TQShListData* data)>;
    using TQShDblClickOpenEvent = std::function<void(TObject* sender, TListItem* item, bool& handled)>;
    using TQShPopupHintEvent = std::function<void(TObject* sender, const std::string& hint)>;
    using TQShLvCustomDrawEvent =
        std::function<void(TObject* sender, TQCustomDraw* draw, TListItem* item, TQShListData* data)>;

    explicit TQCustomShellList(TComponent* owner);
    ~TQCustomShellList() override;

    TQShellLocator* Folder() { return folder_; }
    void SetFolder(const TQShellLocator* folder) { ownFolder_.Assign(folder); }
    TQShellListOptions Options() const { return options_; }
    void SetOptions(TQShellListOptions options);
    const std::string& FileFilter() const { return fileFilter_; }
    void SetFileFilter(const std::string& filter);
    // +k: column k-1 ascending, -k descending, 0: the framework's OnCompare.
    int SortState() const { return sortState_; }
    void SetSortState(int state);

    TQShListData* ShellData(int index) const;
    TQShListData* FocusedData() const;
    LPCITEMIDLIST FolderPidl() const { return folderPidl_.Get(); }
    IShellFolder* ShellFolder() const { return shellFolder_.Get(); }
    TQCustomShellTree* Tree() const { return tree_; }

    void Refill();
    void Refresh();
    // The refresh the watcher asks for: the rows are copied for the comparison
    // and the folder is read on a worker thread, and the rows that go and come
    // are taken out and put in, a slice at a time between messages, so that
    // the window answers all along.
    void RefreshInSlices();
    void GoUp(int levels);
    void OpenItem(TListItem* item);
    void OpenSelected();
    void ShowFolderOfNode(TTreeNode* node);
    void FlushPending(bool stopTree);
    void SelectAll();
    int SelectedCount() const { return SelCount(); }
    DWORD DropEffects();
    void SendTo(int index);
    HRESULT InvokeVerbOnSelection(const std::string& verb);
    HRESULT InvokeVerbOnFolder(const std::string& verb);
    HRESULT GetUIObjectOf(REFIID iid, void** out);
    TChangeHandlerThread* Watcher() const { return watcher_.get(); }
    TQDropTarget* RegisteredDropTarget() const { return dropTarget_; }
    // The list whose drag (running now) carries data; nullptr for any other data
    // object. Drops between our own controls are carried out by the controls.
    static TQCustomShellList* DragSourceOf(IDataObject* data);
    // The UTF-16 paths of the selected file-system items.
    std::vector<std::wstring> SelectedWidePaths();

    TQShAddItemEvent OnAddItem;
    TQShListDeleteItemEvent OnDeleteItem;
    TQShPopupHintEvent OnPopupHint;
    TQShDblClickOpenEvent OnDblClickOpen;
    TNotifyEvent OnFillComplete;
    TNotifyEvent OnFolderChanged;
    // OnCustomDrawShEx at every stage, then OnCustomDrawSh at item prepaint, with the item's data.
    TQShLvCustomDrawEvent OnCustomDrawSh, OnCustomDrawShEx;

    HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;

    const char* ClassName() const override { return "TQCustomShellList"; }

protected:
    virtual bool AddItemAllowed(LPCITEMIDLIST relative, ULONG attributes);
    virtual void FillFolder(IShellFolder* folder, LPCITEMIDLIST pidl);
    virtual void BuildFilter();
    virtual bool MatchesFilter(const std::string& name, ULONG attributes);
    virtual void ClearFilter() { filterNames_.reset(); }
    virtual void Watch();
    virtual void ShowShellMenu(POINT client);

    void CreateWnd() override;
    // What the list ignored while its form loaded with its window made takes
    // effect: the drop target and watch its options ask for, and the fill.
    void Loaded() override;
    void WndProc(TMessage& m) override;
    void NotifyReflect(NMHDR* hdr, TMessage& m) override;
    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(char& key) override;
    void ChoosePopup(TListItem* item, POINT pt, TPopupMenu*& popup) override;
    void GetItemText(TListItem* item, int column, std::string& text) override;
    int GetItemImage(TListItem* item) override;
    void ItemDeleting(TListItem* item) override;
    bool CanEdit(TListItem* item) override;
    void Edit(TListItem* item, std::string& text) override;
    void ColClick(int column) override;
    int CompareItems(TListItem* a, TListItem* b) override;
    // The order of the sort state (0 when it is 0 or the items are not shell items).
    int CompareShellData(TQShListData* a, TQShListData* b);
    // Before sorting by size or date: the details of all items from one pass over
    // the folder, not one look-up per item.
    void LoadDetailsForSort(const std::vector<TQShListData*>& datas);
    void SortItems();
    std::unique_ptr<TQCustomDraw> CustomDraw(NMCUSTOMDRAW* nm, LRESULT* result) override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TQShListData;
    friend class TQCustomShellTree;
    friend class TDataObject_shlv;
    void LinkTree(TQCustomShellTree* tree);
    void FolderLocatorChanged();
    // The folder shown is the one the locator names.
    bool ShowsLocator();
    bool HidesFoldersLinked() const;
    bool AddItemCheck(LPCITEMIDLIST relative, ULONG& attributes);
    TListItem* AddShellItem(TQShListData* data);
    void UpdateColumns();
    void SaveColumnWidths();
    void GoToFolder(LPCITEMIDLIST pidl);
    // A change the watcher reported: noted only (the notices of a large change
    // come by the thousand), and the refresh made once they have stopped.
    void NoteChange();
    void TimerFired();
    void RefreshNotedChange();
    // Rows still to take out and folder items still to put in.
    struct TPendingRows {
        // Rows whose item is still there with new details: the item's new list.
        std::unordered_map<TListItem*, TPidlRef> Renewed;
        std::unordered_set<TListItem*> Gone;
        std::vector<TPidlRef> Fresh;
        size_t NextFresh = 0;
    };
    // The rows and their items' lists as they are now, for a comparison made
    // off the window thread.
    struct TRowSnapshot {
        std::vector<TListItem*> Rows;
        std::vector<uint8_t> Bytes;
        std::vector<size_t> Ends;  // row i's list is Bytes[Ends[i-1], Ends[i])
        size_t Next = 0;           // the index of the next row to copy
    };
    // Copies the rows from snapshot.Next on, until all are copied or the time
    // (ms, 0: no limit) is up; false when some are left. The copy holds while
    // rowsChanged_ does not change.
    bool SnapshotRows(TRowSnapshot& snapshot, double budgetMs) const;
    // A slice of the snapshot for a refresh in slices; the read starts once
    // the snapshot is whole.
    void ContinueSnapshot();
    // The folder's items against the rows: the rows whose item is gone, those
    // whose item is still there under its name with new details, and the
    // items without a row. Runs on any thread (names through folder).
    static TPendingRows CompareRows(const TRowSnapshot& rows, std::vector<TPidlRef> current, IShellFolder* folder);
    // Takes in changes found by CompareRows, until they are done or the time
    // (ms, 0: no limit) is up; false when some are left.
    bool ApplyRows(TPendingRows& rows, double budgetMs);
    void RenewRow(TListItem* item, TPidlRef& pidl, TPendingRows& rows);
    struct TFolderItems;
    static void ReadFolderItems(HWND window, std::vector<uint8_t> folderPidl, DWORD flags, TRowSnapshot snapshot,
                                unsigned generation, unsigned rowsChanged) noexcept;
    void AddFreshItem(TPidlRef& pidl);
    DWORD EnumFlags() const;
    void FolderRead(LPARAM result);
    void RunSlice();
    void CancelSlices();
    // The window's drawing, held off while slices run, on again.
    void EndSliceUpdate();
    // Ends a read running and drops its result and the slices still to run.
    void StopReading();
    TQShListData* DataOf(TListItem* item) const { return item ? static_cast<TQShListData*>(item->Data) : nullptr; }
    std::vector<TListItem*> SelectedShellItems() const;
    TListItem* ItemAtScreen(POINTL pt);
    HRESULT ItemDropTarget(TListItem* item, DWORD keys, TComRef<IDropTarget>& target);
    void SetDropHighlight(TListItem* item);
    void StartDrag(bool right);
    std::string TypeNameFor(TQShListData* data);

    TQShellLocator ownFolder_;
    TQShellLocator* folder_;
    TComRef<IShellFolder> shellFolder_;
    TPidlRef folderPidl_;
    TComRef<IShellDetails> details_;
    TQCustomShellTree* tree_ = nullptr;
    TQShellListOptions options_ = QShellListDefaultOptions;
    std::string fileFilter_;
    std::vector<std::string> masks_;
    std::unique_ptr<std::set<std::string>> filterNames_;
    int sortState_ = 1;
    TTimer* timer_;
    // Runs the slices of a refresh; between its ticks come input and drawing.
    TTimer* sliceTimer_;
    int nesting_ = 0;
    int fills_ = 0;
    std::unique_ptr<TChangeHandlerThread> watcher_;
    std::thread reader_;
    unsigned generation_ = 0;
    bool readAgain_ = false;
    // Counts every change to the rows or their items' lists: a comparison made
    // on a snapshot of them holds only while this is unchanged.
    unsigned rowsChanged_ = 0;
    // The rows taken out per millisecond in the last slice, and where the next
    // slice looks for rows to take out (from the end: each takes less there).
    double deletesPerMs_ = 2;
    int goneScan_ = -1;
    // A change noted and not yet refreshed: when the last notice came
    // (GetTickCount) and how long the notices must have stopped.
    bool changeNoted_ = false;
    DWORD changeAt_ = 0, changeDelay_ = 0;
    // The slices hold the window's drawing off, and turn it on again now and
    // then (in a tick of its own) so that the rows are seen to go and come.
    bool sliceUpdate_ = false;
    std::chrono::steady_clock::time_point shownAt_;
    std::unique_ptr<TPendingRows> pending_;
    // The snapshot of the rows that a refresh in slices takes first (a large
    // list's takes longer than a slice), and rowsChanged_ when it began.
    std::unique_ptr<TRowSnapshot> snapshot_;
    unsigned snapshotFrom_ = 0;
    // A fill (or a refresh) skipped while the form loaded, for Loaded to make.
    bool fillMissed_ = false, refreshMissed_ = false;
    bool ignoreNextNotification_ = false;
    bool dragging_ = false, refreshPending_ = false;
    DWORD dragEnterTime_ = 0, lastScroll_ = 0, dragKeys_ = 0;
    TComRef<IDataObject> dragData_;
    TQDropTarget* dropTarget_ = nullptr;
    TComRef<IContextMenu> openMenu_;
    std::unique_ptr<TSendToList> sendTo_;
    TListItem* dropHighlight_ = nullptr;
    int columnMode_ = 0;
    bool widthsSaved_ = false;
    std::map<std::string, std::string> typeNames_;  // by upper-case extension
};

class TQShellList : public TQCustomShellList {
public:
    using TQCustomShellList::TQCustomShellList;
    const char* ClassName() const override { return "TQShellList"; }
};
