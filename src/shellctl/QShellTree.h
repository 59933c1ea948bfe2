// TQShellTree: the folders of the shell namespace below a base folder as a
// tree. It keeps a current-folder locator that a linked shell list follows,
// renames in place through the shell, offers the shell's context menu and the
// default keys, takes part in OLE drag and drop and refreshes itself when the
// file system changes (one subtree watch per fixed, remote or RAM drive, and
// one watch of its own for each folder the user sees open, up to a bound).
#pragma once
#include <functional>
#include <set>
#include <memory>
#include <string>

#include "forms/Timer.h"
#include "shellctl/QCustomTreeView.h"
#include "shellctl/QShellLocator.h"
#include "shellctl/ShellDragDrop.h"
#include "shellctl/ShellMenus.h"
#include "shellctl/ShellNotify.h"

class TQCustomShellTree;
class TQCustomShellList;

enum TQShellTreeOption : unsigned {
    qstoAutoFill = 0x1,
    qstoVirtualFolders = 0x2,
    qstoDesignInteractive = 0x4,
    qstoDefaultKeyHandling = 0x8,
    qstoContextMenus = 0x10,
    qstoDynamicRefresh = 0x20,
    qstoIncludeNonFolders = 0x40,
    qstoOleDrag = 0x80,
    qstoOleDrop = 0x100,
    qstoShowHidden = 0x200,
};
using TQShellTreeOptions = unsigned;
constexpr TQShellTreeOptions QShellTreeDefaultOptions = 0x3BB;

// The data of every shell node.
class TQShTreeData : public TObject {
public:
    TQShTreeData(TQCustomShellTree* tree, TQShTreeData* parent) : tree_(tree), parent_(parent) {}
    void Init(LPCITEMIDLIST relative);
    TQShTreeData* Parent() const { return parent_; }
    LPCITEMIDLIST Relative() const { return relative_.Get(); }
    // Built on demand: the parent's absolute list plus the relative one (the root: a copy).
    LPCITEMIDLIST AbsoluteIdList();
    // Bound on demand in the parent's folder (the root's is set when it is made).
    IShellFolder* ShellFolder();
    void SetShellFolder(IShellFolder* folder) {
        folder_ = TComRef<IShellFolder>(folder);
        if (folder) folder->AddRef();
    }
    IShellFolder* ParentFolder() { return parent_ ? parent_->ShellFolder() : nullptr; }
    std::string Path();
    bool CanRename();
    void SetRelative(LPCITEMIDLIST relative);
    void Reset();
    HRESULT GetDropTarget(HWND window, IDropTarget*& target);

private:
    TQCustomShellTree* tree_;
    TQShTreeData* parent_;
    TPidlRef relative_, absolute_;
    TComRef<IShellFolder> folder_;
    bool initialised_ = false;
};

// The data object of one dragged tree node.
class TDataObject_shtv : public TQShellDataObject {
public:
    explicit TDataObject_shtv(TQShTreeData* data);
};

class TQCustomShellTree : public TQCustomTreeView, public TQDropHandler {
public:
    using TQShAddItemEvent = std::function<void(TObject* sender, IShellFolder* folder, LPCITEMIDLIST parentAbsolute,
                                                LPCITEMIDLIST relative, ULONG attributes, bool& allow)>;
    using TQShTreeInsertItemEvent = std::function<void(TObject* sender, TTreeNode* node)>;
    using TQShTreeDeleteItemEvent = std::function<void(TObject* sender, TTreeNode* node, TQShTreeData* data)>;
    using TQShPopupHintEvent = std::function<void(TObject* sender, const std::string& hint)>;
    using TQShTvCustomDrawEvent =
        std::function<void(TObject* sender, TQCustomDraw* draw, TTreeNode* node, TQShTreeData* data)>;

    explicit TQCustomShellTree(TComponent* owner);
    ~TQCustomShellTree() override;

    TQShellLocator* BaseFolder() { return &baseFolder_; }
    void SetBaseFolder(const TQShellLocator* folder);
    // The folder of the selected node; a linked list shows it.
    TQShellLocator* CurrentFolder() { return &current_; }
    TQCustomShellList* ShellList() const { return shellList_; }
    void SetShellList(TQCustomShellList* list);
    TQShellTreeOptions Options() const { return options_; }
    void SetOptions(TQShellTreeOptions options);

    std::string SelectedPath();
    void SetSelectedPath(const std::string& path);
    void SelectPidl(LPCITEMIDLIST pidl);
    void Refill();
    void Refresh();
    void SelectAncestor(int levels);
    // Runs a verb of the node's shell menu; 1 when the node has no shell parent.
    HRESULT InvokeVerb(TTreeNode* node, const std::string& verb);
    TTreeNode* FindChild(TTreeNode* parent, LPCITEMIDLIST relative);
    void FlushPendingSync(bool flushList);
    DWORD DropEffects(TTreeNode* node);
    TQShTreeData* NodeData(TTreeNode* node) const;
    void WatchPath(const std::string& path);
    // The most folders watched on their own beside the drive roots: the selected
    // one, its parents, and the open ones from the top down.
    static constexpr int MaxFolderWatches = 32;
    // Test access: the watcher and the registered drop target (nullptr when none).
    TChangeHandlerThread* Watcher() const { return watcher_.get(); }
    TQDropTarget* RegisteredDropTarget() const { return dropTarget_; }

    TQShAddItemEvent OnAddItem;
    TQShTreeInsertItemEvent OnInsertItem;
    TQShTreeDeleteItemEvent OnDeleteItem;
    TQShPopupHintEvent OnPopupHint;
    TNotifyEvent OnFillComplete;
    // OnCustomDrawShEx at every stage, then OnCustomDrawSh at item prepaint, with the node's data.
    TQShTvCustomDrawEvent OnCustomDrawSh, OnCustomDrawShEx;

    // Drop target operations (screen points).
    HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;

    const char* ClassName() const override { return "TQCustomShellTree"; }

protected:
    virtual bool AddItemAllowed(IShellFolder* folder, LPCITEMIDLIST parentAbsolute, LPCITEMIDLIST relative,
                                ULONG attributes);
    virtual void FillNode(IShellFolder* folder, TTreeNode* node);
    virtual void ShowShellMenu(TTreeNode* node, POINT screen);
    virtual void SendTo(TTreeNode* node, int index);
    void StartWatching();

    void CreateParams(TCreateParams& params) override;
    void Loaded() override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void WndProc(TMessage& m) override;
    void NotifyReflect(NMHDR* hdr, TMessage& m) override;
    void KeyDown(WORD& key, TShiftState shift) override;
    void Notification(TComponent* component, TOperation operation) override;
    void NodeDeleted(TTreeNode* node) override;
    void ChoosePopup(TTreeNode* node, POINT pt, TPopupMenu*& popup) override;
    bool CanExpand(TTreeNode* node) override;
    void Change(TTreeNode* node) override;
    bool CanEdit(TTreeNode* node) override;
    void Edit(TTreeNode* node, std::string& text) override;
    void GetImageIndex(TTreeNode* node) override;
    void GetSelectedIndex(TTreeNode* node) override;
    std::unique_ptr<TQCustomDraw> CustomDraw(NMCUSTOMDRAW* nm, LRESULT* result) override;

private:
    friend class TQShTreeData;
    friend class TQCustomShellList;
    HRESULT AddNode(IShellFolder* folder, LPCITEMIDLIST relative, TTreeNode* parent, LPCITEMIDLIST parentAbsolute);
    void SortChildren(TTreeNode* parent);
    void RefreshNode(TTreeNode* node, TTreeNode*& remembered);
    bool NodeGone(TTreeNode* child, IShellFolder* folder);
    void SyncSelection(TTreeNode* node);
    void CurrentChanged();
    void BaseChanged();
    void TimerFired();
    void EnsureWatcher();
    void DeleteAllNodes();
    void SetDropHighlight(TTreeNode* node);
    TTreeNode* NodeAtScreen(POINTL pt);
    HRESULT NodeDropTarget(TTreeNode* node, TComRef<IDropTarget>& target);
    void StartDrag(TTreeNode* node, bool right);
    // A drop of our own list's files (a left-button drag) on a node: the effect
    // it has (moved, or copied with Ctrl; none on the list's own folder), or
    // NotOwnDrop for any other drag, which goes to the system's drop target.
    static constexpr DWORD NotOwnDrop = DWORD(-1);
    DWORD OwnDropEffect(IDataObject* data, TTreeNode* node, DWORD keys);
    bool OwnDrop(IDataObject* data, TTreeNode* node, DWORD effect);
    void RunPendingRefresh();
    // Watches the drive roots and the folders the user sees; made anew when that
    // set of folders changed, or always with rebuild.
    void UpdateFolderWatches(bool rebuild);
    void WatchDriveRoots();
    void ForgetFolderWatches();

    TQShellLocator baseFolder_, current_;
    TQCustomShellList* shellList_ = nullptr;
    TQShellTreeOptions options_ = QShellTreeDefaultOptions;
    TTimer* timer_;
    int updateCount_ = 0;
    bool immediateSync_ = false;
    bool dontExpand_ = false;
    std::unique_ptr<TChangeHandlerThread> watcher_;
    // The folders watched on their own (upper-case paths).
    std::set<std::wstring> folderWatches_;
    bool ignoreNextNotification_ = false;
    bool dragging_ = false;
    bool refreshPending_ = false;
    // What the timer runs when it fires: the selection sync, the refresh, or both.
    bool syncDue_ = false, refreshDue_ = false;
    TTreeNode* draggedNode_ = nullptr;
    DWORD dragEnterTime_ = 0, lastScroll_ = 0, dragKeys_ = 0;
    TComRef<IDataObject> dragData_;
    TQDropTarget* dropTarget_ = nullptr;
    TComRef<IContextMenu> openMenu_;
    std::unique_ptr<TSendToList> sendTo_;
    TTreeNode* dropHighlight_ = nullptr;
};

class TQShellTree : public TQCustomShellTree {
public:
    using TQCustomShellTree::TQCustomShellTree;
    const char* ClassName() const override { return "TQShellTree"; }
};
