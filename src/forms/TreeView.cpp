/*
 * Mirrors a tree of TTreeNode objects into a native tree view. Nodes are owned through unique_ptr
 * in roots_ and in each node's children_. A native item stores its node's pointer as lParam, and
 * the node keeps the item's handle in id_, so notifications map back to nodes and nodes send
 * messages to their items. Nodes can exist without a window: CreateWnd inserts them all, and each
 * setter that has no id_ only stores its value. Deleting goes through DeleteNode, which deletes
 * the native item or, when there is none, walks the subtree itself; either way OnDeletion is
 * raised for each node.
 */
#include "TreeView.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Guard.h"

namespace {
void EnsureTreeViewClass() {
    // The static initializer makes sure the common-controls class is set up once, before the first
    // window is made.
    static bool done = [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        return true;
    }();
    (void)done;
}

TTreeNode* NodeOf(LPARAM lp) {
    // lParam is the node pointer that InsertNative stored, so 0 gives null.
    return reinterpret_cast<TTreeNode*>(lp);
}
}  // namespace

// ---- TTreeNode ----

void TTreeNode::SetText(const std::string& text) {
    // text_ is kept without an item, because InsertNative inserts it later.
    text_ = text;
    if (!id_) return;
    TVITEMA it{};
    it.mask = TVIF_TEXT;
    it.hItem = id_;
    it.pszText = const_cast<char*>(text_.c_str());
    SendMessageA(owner_->Handle(), TVM_SETITEMA, 0, LPARAM(&it));
}

void TTreeNode::SetOverlayIndex(int index) {
    overlay_ = index;
    // UpdateNativeState does nothing without an item, and InsertNative applies the stored value
    // later.
    owner_->UpdateNativeState(this);
}

void TTreeNode::SetCut(bool cut) {
    cut_ = cut;
    owner_->UpdateNativeState(this);
}

void TTreeNode::SetHasChildren(bool value) {
    // A true value shows an expand button even while the node has no children.
    hasChildren_ = value;
    if (!id_) return;
    TVITEMA it{};
    it.mask = TVIF_CHILDREN;
    it.hItem = id_;
    it.cChildren = value ? 1 : 0;
    SendMessageA(owner_->Handle(), TVM_SETITEMA, 0, LPARAM(&it));
}

int TTreeNode::Index() const {
    // Linear search of the siblings; -1 when the node is not among them.
    auto& sib = owner_->SiblingsOf(parent_);
    for (size_t i = 0; i < sib.size(); ++i)
        if (sib[i].get() == this) return int(i);
    return -1;
}

int TTreeNode::Level() const {
    int n = 0;
    for (TTreeNode* p = parent_; p; p = p->parent_)
        ++n;
    return n;
}

bool TTreeNode::Expanded() const {
    if (!id_) return false;
    return (SendMessageA(owner_->Handle(), TVM_GETITEMSTATE, WPARAM(id_), TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
}

void TTreeNode::Expand(bool recurse) {
    if (!id_) return;
    // The window asks nobody when told to expand: the view is asked here.
    if (!Expanded() && !owner_->CanExpand(this)) return;
    SendMessageA(owner_->Handle(), TVM_EXPAND, TVE_EXPAND, LPARAM(id_));
    if (recurse)
        for (auto& c : children_)
            c->Expand(true);
}

void TTreeNode::Collapse(bool reset) {
    if (!id_) return;
    if (reset) {
        // The window drops the children: so do we.
        DeleteChildren();
        SendMessageA(owner_->Handle(), TVM_EXPAND, TVE_COLLAPSE | TVE_COLLAPSERESET, LPARAM(id_));
    } else {
        SendMessageA(owner_->Handle(), TVM_EXPAND, TVE_COLLAPSE, LPARAM(id_));
    }
}

bool TTreeNode::Selected() const {
    return owner_->Selected() == this;
}

void TTreeNode::SetSelected(bool selected) {
    // Clearing selection only acts when this node is the selected one.
    if (selected)
        owner_->SetSelected(this);
    else if (Selected())
        owner_->SetSelected(nullptr);
}

void TTreeNode::MakeVisible() {
    if (id_) SendMessageA(owner_->Handle(), TVM_ENSUREVISIBLE, 0, LPARAM(id_));
}

RECT TTreeNode::DisplayRect(bool textOnly) const {
    RECT r{};
    if (!id_) return r;
    HTREEITEM id = id_;
    std::memcpy(&r, &id, sizeof id);  // the message takes the item in the rectangle
    // Failure, such as an item that is not shown, returns an empty rectangle; textOnly bounds the
    // label alone.
    if (!SendMessageA(owner_->Handle(), TVM_GETITEMRECT, textOnly ? TRUE : FALSE, LPARAM(&r))) return RECT{};
    return r;
}

void TTreeNode::DeleteChildren() {
    while (!children_.empty())
        owner_->DeleteNode(children_.back().get());
}

void TTreeNode::Delete() {
    owner_->DeleteNode(this);
}

// ---- TCustomTreeView ----

TCustomTreeView::TCustomTreeView(TComponent* owner) : TWinControl(owner) {
    width_ = 200;
    height_ = 150;
    color_ = clWindow;
}

TCustomTreeView::~TCustomTreeView() {
    Destroying();
    // Clearing the roots frees every node without raising OnDeletion.
    roots_.clear();
}

void TCustomTreeView::CreateParams(TCreateParams& p) {
    EnsureTreeViewClass();
    TWinControl::CreateParams(p);
    p.BaseClassName = WC_TREEVIEWA;
    p.Style |= WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS;
    if (showRoot_) p.Style |= TVS_LINESATROOT;
    if (!readOnly_) p.Style |= TVS_EDITLABELS;
    p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomTreeView::CreateWnd() {
    TWinControl::CreateWnd();
    HWND h = Handle();
    if (images_) SendMessageA(h, TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(images_));
    SendMessageA(h, TVM_SETINDENT, WPARAM(indent_), 0);
    // Item handles of an earlier window are dropped before the rebuild.
    for (auto& n : roots_)
        n->id_ = nullptr;
    // Without drawing: a tree view that draws recounts its visible rows after
    // every insert. Level by level: the tree view looks each parent up among the
    // items made before it, so the parents had best be the first ones made. Either
    // way a large tree's window would cost the square of its size.
    SendMessageA(h, WM_SETREDRAW, FALSE, 0);
    // Breadth first: each parent gets its new id_ one level before its children, and InsertNative
    // reads that id_ as hParent.
    std::vector<TTreeNode*> level, next;
    for (auto& n : roots_)
        level.push_back(n.get());
    while (!level.empty()) {
        next.clear();
        for (TTreeNode* n : level) {
            InsertNative(n);
            for (auto& c : n->children_)
                next.push_back(c.get());
        }
        level.swap(next);
    }
    // Drawing resumes only when no BeginUpdate is pending; otherwise the matching EndUpdate
    // resumes it.
    if (updateCount_ == 0) SendMessageA(h, WM_SETREDRAW, TRUE, 0);
}

std::vector<std::unique_ptr<TTreeNode>>& TCustomTreeView::SiblingsOf(TTreeNode* parent) {
    // A null parent stands for the top level.
    return parent ? parent->children_ : roots_;
}

void TCustomTreeView::InsertNative(TTreeNode* node) {
    TVINSERTSTRUCTA ins{};
    ins.hParent = node->parent_ ? node->parent_->id_ : TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
    ins.item.pszText = const_cast<char*>(node->text_.c_str());
    ins.item.lParam = LPARAM(node);
    // Callback images make the control ask through TVN_GETDISPINFO, which raises OnGetImageIndex
    // or OnGetSelectedIndex each time the image is needed.
    ins.item.iImage = I_IMAGECALLBACK;
    ins.item.iSelectedImage = I_IMAGECALLBACK;
    // The button shows for a node with children or with hasChildren_ set.
    ins.item.cChildren = node->hasChildren_ || !node->children_.empty() ? 1 : 0;
    node->id_ = HTREEITEM(Perform(TVM_INSERTITEMA, 0, LPARAM(&ins)));
    UpdateNativeState(node, true);
}

void TCustomTreeView::UpdateNativeState(TTreeNode* node, bool inserted) {
    if (!node->id_ || !HandleAllocated()) return;
    if (inserted && node->overlay_ < 0 && !node->cut_) return;  // a new item has neither
    TVITEMA it{};
    it.mask = TVIF_STATE;
    it.hItem = node->id_;
    it.stateMask = TVIS_OVERLAYMASK | TVIS_CUT;
    // Overlay images are 1-based in the state bits, where 0 means none, so an overlay_ of 0
    // becomes INDEXTOOVERLAYMASK(1) and -1 clears the overlay.
    it.state = (node->overlay_ >= 0 ? INDEXTOOVERLAYMASK(node->overlay_ + 1) : 0) | (node->cut_ ? TVIS_CUT : 0);
    SendMessageA(Handle(), TVM_SETITEMA, 0, LPARAM(&it));
}

TTreeNode* TCustomTreeView::AddChild(TTreeNode* parent, const std::string& text) {
    auto& sib = SiblingsOf(parent);
    sib.push_back(std::unique_ptr<TTreeNode>(new TTreeNode(this, parent)));
    TTreeNode* n = sib.back().get();
    n->text_ = text;
    // The native item is made only when the window exists and the parent has an item; otherwise
    // only the model grows.
    if (HandleAllocated() && (!parent || parent->id_)) {
        InsertNative(n);
        // The parent's expand button appears with its first native child.
        if (parent && !parent->hasChildren_) parent->SetHasChildren(true);
    }
    return n;
}

void TCustomTreeView::NotifyDeleted(TTreeNode* node) {
    for (auto& c : node->children_)
        NotifyDeleted(c.get());
    // Raises OnDeletion for the children first and then for the node, with no window involved.
    Delete(node);
}

void TCustomTreeView::DeleteNode(TTreeNode* node) {
    // Children first, then the node: each leaves through Delete.
    bool native = node->id_ && HandleAllocated();
    if (native) {
        // The previous value is restored, so a delete nested inside OnDeletion does not clear the
        // flag of the outer one.
        bool was = deleting_;
        deleting_ = true;
        SendMessageA(Handle(), TVM_DELETEITEM, 0, LPARAM(node->id_));  // TVN_DELETEITEM for each
        deleting_ = was;
    } else {
        NotifyDeleted(node);
    }
    auto& sib = SiblingsOf(node->parent_);
    auto it = std::find_if(sib.begin(), sib.end(), [&](auto& u) { return u.get() == node; });
    // Erasing the unique_ptr frees the node and its whole subtree; node must not be used after
    // this.
    if (it != sib.end()) sib.erase(it);
}

void TCustomTreeView::Clear() {
    // One redraw for the whole clear instead of one per node.
    BeginUpdate();
    while (!roots_.empty())
        DeleteNode(roots_.back().get());
    EndUpdate();
}

void TCustomTreeView::BeginUpdate() {
    // The count nests, and only the outermost pair turns drawing off and on: Begin, Begin, End
    // leaves drawing off.
    if (updateCount_++ == 0 && HandleAllocated()) SendMessageA(Handle(), WM_SETREDRAW, FALSE, 0);
}

void TCustomTreeView::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0 && HandleAllocated()) {
        SendMessageA(Handle(), WM_SETREDRAW, TRUE, 0);
        InvalidateRect(Handle(), nullptr, TRUE);
    }
}

int TCustomTreeView::NodeCount() const {
    // std::function lets the lambda call itself, so every level is counted.
    std::function<int(const std::vector<std::unique_ptr<TTreeNode>>&)> count = [&](auto& v) {
        int n = int(v.size());
        for (auto& c : v)
            n += count(c->children_);
        return n;
    };
    return count(roots_);
}

TTreeNode* TCustomTreeView::NodeFromId(HTREEITEM id) const {
    // Handle and HandleAllocated are not const, hence the casts.
    if (!id || !const_cast<TCustomTreeView*>(this)->HandleAllocated()) return nullptr;
    TVITEMA it{};
    it.mask = TVIF_PARAM;
    it.hItem = id;
    if (!SendMessageA(const_cast<TCustomTreeView*>(this)->Handle(), TVM_GETITEMA, 0, LPARAM(&it))) return nullptr;
    return NodeOf(it.lParam);
}

TTreeNode* TCustomTreeView::Selected() const {
    auto* self = const_cast<TCustomTreeView*>(this);
    if (!self->HandleAllocated()) return nullptr;
    // The caret item is the selection.
    return NodeFromId(HTREEITEM(SendMessageA(self->Handle(), TVM_GETNEXTITEM, TVGN_CARET, 0)));
}

void TCustomTreeView::SetSelected(TTreeNode* node) {
    // A null node clears the selection.
    SendMessageA(Handle(), TVM_SELECTITEM, TVGN_CARET, LPARAM(node ? node->id_ : nullptr));
}

TTreeNode* TCustomTreeView::GetNodeAt(int x, int y) {
    TVHITTESTINFO hit{};
    hit.pt = POINT{x, y};
    HTREEITEM id = HTREEITEM(SendMessageA(Handle(), TVM_HITTEST, 0, LPARAM(&hit)));
    // Points on an item's row, including right of its label, count; empty space returns null.
    if (!id || !(hit.flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT | TVHT_ONITEMBUTTON))) return nullptr;
    return NodeFromId(id);
}

namespace {
// Maps each node pointer to its position in the sorted model, so that the native order follows the
// model.
struct SortRanks {
    std::unordered_map<LPARAM, size_t> rank;
};
int CALLBACK RankCompare(LPARAM a, LPARAM b, LPARAM ranks) {
    auto& r = reinterpret_cast<SortRanks*>(ranks)->rank;
    size_t x = r[a], y = r[b];
    return x < y ? -1 : x > y ? 1 : 0;
}
}  // namespace

void TCustomTreeView::CustomSort(TTreeNode* parent, const std::function<int(TTreeNode*, TTreeNode*)>& compare) {
    auto& sib = SiblingsOf(parent);
    // stable_sort keeps nodes that compare equal in their order; compare returns below zero when
    // its first node goes first.
    std::stable_sort(sib.begin(), sib.end(), [&](auto& a, auto& b) { return compare(a.get(), b.get()) < 0; });
    // Without native items only the model is sorted.
    if (!HandleAllocated() || (parent && !parent->id_)) return;
    SortRanks ranks;
    for (size_t i = 0; i < sib.size(); ++i)
        ranks.rank[LPARAM(sib[i].get())] = i;
    TVSORTCB cb{};
    cb.hParent = parent ? parent->id_ : TVI_ROOT;
    cb.lpfnCompare = RankCompare;
    cb.lParam = LPARAM(&ranks);
    SendMessageA(Handle(), TVM_SORTCHILDRENCB, 0, LPARAM(&cb));
}

void TCustomTreeView::EditText(TTreeNode* node) {
    if (!node || !node->id_) return;
    // The control takes the focus before it starts editing a label.
    SetFocus();
    SendMessageA(Handle(), TVM_EDITLABELA, 0, LPARAM(node->id_));
}

bool TCustomTreeView::IsEditing() const {
    return editing_ != nullptr;
}

void TCustomTreeView::SetShowRoot(bool value) {
    showRoot_ = value;
    // The style bit is read only in CreateParams, so the window is made again, and CreateWnd
    // inserts every node again.
    if (HandleAllocated()) RecreateWnd();
}

void TCustomTreeView::SetIndent(int value) {
    indent_ = value;
    if (HandleAllocated()) SendMessageA(Handle(), TVM_SETINDENT, WPARAM(value), 0);
}

void TCustomTreeView::SetReadOnly(bool value) {
    readOnly_ = value;
    if (HandleAllocated()) RecreateWnd();
}

void TCustomTreeView::SetImages(HIMAGELIST images) {
    images_ = images;
    if (HandleAllocated()) SendMessageA(Handle(), TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(images));
}

bool TCustomTreeView::CanExpand(TTreeNode* node) {
    bool allow = true;
    // The handler may set allow to false to refuse.
    if (OnExpanding) OnExpanding(this, node, allow);
    return allow;
}

void TCustomTreeView::Change(TTreeNode* node) {
    if (OnChange) OnChange(this, node);
}

bool TCustomTreeView::CanEdit(TTreeNode* node) {
    // Read-only views refuse without asking OnEditing.
    bool allow = !readOnly_;
    if (allow && OnEditing) OnEditing(this, node, allow);
    return allow;
}

void TCustomTreeView::Edit(TTreeNode* node, std::string& text) {
    // OnEdited may change text before it is stored and shown.
    if (OnEdited) OnEdited(this, node, text);
    node->SetText(text);
}

void TCustomTreeView::Delete(TTreeNode* node) {
    if (OnDeletion) OnDeletion(this, node);
}

void TCustomTreeView::GetImageIndex(TTreeNode* node) {
    if (OnGetImageIndex) OnGetImageIndex(this, node);
}

void TCustomTreeView::GetSelectedIndex(TTreeNode* node) {
    if (OnGetSelectedIndex) OnGetSelectedIndex(this, node);
}

void TCustomTreeView::NotifyReflect(NMHDR* hdr, TMessage& m) {
    m.Result = 0;
    switch (hdr->code) {
        case TVN_SELCHANGEDA: {
            auto* nm = reinterpret_cast<NMTREEVIEWA*>(hdr);
            Change(NodeOf(nm->itemNew.lParam));
            break;
        }
        case TVN_ITEMEXPANDINGA: {
            auto* nm = reinterpret_cast<NMTREEVIEWA*>(hdr);
            TTreeNode* node = NodeOf(nm->itemNew.lParam);
            // Result TRUE stops the expansion; collapsing is never asked about.
            if ((nm->action & TVE_EXPAND) && node && !CanExpand(node)) m.Result = TRUE;
            break;
        }
        case TVN_GETDISPINFOA: {
            auto* di = reinterpret_cast<NMTVDISPINFOA*>(hdr);
            TTreeNode* node = NodeOf(di->item.lParam);
            if (!node) break;
            if (di->item.mask & TVIF_IMAGE) {
                GetImageIndex(node);
                di->item.iImage = node->ImageIndex;
            }
            if (di->item.mask & TVIF_SELECTEDIMAGE) {
                GetSelectedIndex(node);
                di->item.iSelectedImage = node->SelectedIndex;
            }
            break;
        }
        case TVN_DELETEITEMA: {
            auto* nm = reinterpret_cast<NMTREEVIEWA*>(hdr);
            // Only deletes made through DeleteNode raise OnDeletion; id_ is cleared so the node's
            // later calls skip the gone item.
            if (deleting_ && nm->itemOld.lParam) {
                TTreeNode* node = NodeOf(nm->itemOld.lParam);
                Delete(node);
                node->id_ = nullptr;
            }
            break;
        }
        case TVN_BEGINLABELEDITA: {
            auto* di = reinterpret_cast<NMTVDISPINFOA*>(hdr);
            TTreeNode* node = NodeOf(di->item.lParam);
            bool allow = node && CanEdit(node);
            // editing_ records the node for the end of the edit; Result TRUE cancels the edit.
            editing_ = allow ? node : nullptr;
            m.Result = allow ? FALSE : TRUE;
            break;
        }
        case TVN_ENDLABELEDITA: {
            // Some common-control versions send the end twice: only the first counts.
            auto* di = reinterpret_cast<NMTVDISPINFOA*>(hdr);
            TTreeNode* node = editing_;
            editing_ = nullptr;
            // A null pszText means the edit was cancelled, and nothing changes.
            if (!node || !di->item.pszText) break;
            std::string text = di->item.pszText;
            Edit(node, text);
            m.Result = FALSE;  // the text is set by Edit
            break;
        }
    }
}
