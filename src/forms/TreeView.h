// Tree view over the common controls' tree view. The nodes live here (the
// window shows them and is refilled when it is remade); each native item's
// lParam is its TTreeNode. Images are asked for through TVN_GETDISPINFO, so
// OnGetImageIndex and OnGetSelectedIndex may set them lazily.
#pragma once
#include "Win32.h"
#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls.h"

class TCustomTreeView;

class TTreeNode {
public:
    const std::string& Text() const { return text_; }
    void SetText(const std::string& text);
    int ImageIndex = 0;
    int SelectedIndex = 0;
    // Overlay image (1-based in the image list's overlays; -1 none) and the cut look.
    int OverlayIndex() const { return overlay_; }
    void SetOverlayIndex(int index);
    bool Cut() const { return cut_; }
    void SetCut(bool cut);
    // The expand button shows while HasChildren, also before children are added.
    bool HasChildren() const { return hasChildren_; }
    void SetHasChildren(bool value);

    TTreeNode* Parent() const { return parent_; }
    int Count() const { return int(children_.size()); }
    TTreeNode* Item(int index) const { return children_.at(size_t(index)).get(); }
    TTreeNode* GetFirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
    int Index() const;
    int Level() const;
    TCustomTreeView* Owner() const { return owner_; }
    HTREEITEM ItemId() const { return id_; }

    bool Expanded() const;
    void Expand(bool recurse = false);
    void Collapse(bool reset = false);
    bool Selected() const;
    void SetSelected(bool selected);
    void MakeVisible();
    // The node's rectangle in client coordinates (text only or the whole row).
    RECT DisplayRect(bool textOnly) const;
    void DeleteChildren();
    // Deletes this node (and its children) from the tree.
    void Delete();

    void* Data = nullptr;

private:
    friend class TCustomTreeView;
    TTreeNode(TCustomTreeView* owner, TTreeNode* parent) : owner_(owner), parent_(parent) {}
    TCustomTreeView* owner_;
    TTreeNode* parent_;
    std::vector<std::unique_ptr<TTreeNode>> children_;
    std::string text_;
    HTREEITEM id_ = nullptr;
    int overlay_ = -1;
    bool cut_ = false;
    bool hasChildren_ = false;
};

class TCustomTreeView : public TWinControl {
public:
    explicit TCustomTreeView(TComponent* owner);
    ~TCustomTreeView() override;

    // Top-level nodes.
    int RootCount() const { return int(roots_.size()); }
    TTreeNode* Root(int index) const { return roots_.at(size_t(index)).get(); }
    TTreeNode* GetFirstNode() const { return roots_.empty() ? nullptr : roots_.front().get(); }
    // A new last child of parent (nullptr: a new last top-level node).
    TTreeNode* AddChild(TTreeNode* parent, const std::string& text);
    void Clear();
    void BeginUpdate();
    void EndUpdate();
    int NodeCount() const;

    TTreeNode* Selected() const;
    void SetSelected(TTreeNode* node);
    TTreeNode* GetNodeAt(int x, int y);
    TTreeNode* NodeFromId(HTREEITEM id) const;
    // Sorts parent's children (nullptr: the top level) by compare (<0, 0, >0).
    void CustomSort(TTreeNode* parent, const std::function<int(TTreeNode*, TTreeNode*)>& compare);
    // Starts editing a node's text in place.
    void EditText(TTreeNode* node);
    bool IsEditing() const;

    bool ShowRoot() const { return showRoot_; }
    void SetShowRoot(bool value);
    int Indent() const { return indent_; }
    void SetIndent(int value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    // An image list the view does not own.
    void SetImages(HIMAGELIST images);
    HIMAGELIST Images() const { return images_; }

    std::function<void(TObject* sender, TTreeNode* node)> OnChange;
    std::function<void(TObject* sender, TTreeNode* node, bool& allow)> OnExpanding;
    std::function<void(TObject* sender, TTreeNode* node)> OnGetImageIndex;
    std::function<void(TObject* sender, TTreeNode* node)> OnGetSelectedIndex;
    std::function<void(TObject* sender, TTreeNode* node, bool& allowEdit)> OnEditing;
    // After an in-place edit: text is the new text; the handler may change it.
    std::function<void(TObject* sender, TTreeNode* node, std::string& text)> OnEdited;
    std::function<void(TObject* sender, TTreeNode* node)> OnDeletion;

    const char* ClassName() const override { return "TTreeView"; }

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void NotifyReflect(NMHDR* hdr, TMessage& m) override;
    // Overridable steps of the notifications.
    virtual bool CanExpand(TTreeNode* node);
    virtual void Change(TTreeNode* node);
    virtual bool CanEdit(TTreeNode* node);
    // After an edit that ended with text; the base fires OnEdited and sets the text.
    virtual void Edit(TTreeNode* node, std::string& text);
    // A node leaves the tree (its data still attached).
    virtual void Delete(TTreeNode* node);
    virtual void GetImageIndex(TTreeNode* node);
    virtual void GetSelectedIndex(TTreeNode* node);

private:
    friend class TTreeNode;
    void InsertNative(TTreeNode* node);
    // Sends the node's overlay and cut state; inserted: the item is new (state 0).
    void UpdateNativeState(TTreeNode* node, bool inserted = false);
    std::vector<std::unique_ptr<TTreeNode>>& SiblingsOf(TTreeNode* parent);
    void DeleteNode(TTreeNode* node);
    void NotifyDeleted(TTreeNode* node);

    std::vector<std::unique_ptr<TTreeNode>> roots_;
    HIMAGELIST images_ = nullptr;
    bool showRoot_ = true, readOnly_ = false;
    int indent_ = 19;
    int updateCount_ = 0;
    bool deleting_ = false;  // our own deletion runs: TVN_DELETEITEM is for us
    TTreeNode* editing_ = nullptr;
};

class TTreeView : public TCustomTreeView {
public:
    using TCustomTreeView::TCustomTreeView;
};
