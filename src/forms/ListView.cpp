/*
 * Keeps a list view's items as owned TListItem objects in items_ and mirrors them into a
 * common-controls list view, where each row carries its item's pointer as lParam. Item setters
 * write through to the row found by that pointer, and CreateWnd rebuilds the columns and rows from
 * the stored state. Reflected notifications supply texts and images on demand, route label
 * editing, column clicks and double clicks to the handlers, and start a drag, which WndProc then
 * follows through the captured mouse messages. Sorting and bulk deletion keep items_ and the
 * window's rows in the same order.
 */
#include "forms/ListView.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "forms/Guard.h"
#include "forms/Screen.h"

namespace {
void EnsureListViewClass() {
    // The static local's initializer registers the list view classes once per process, the first
    // time a window is created.
    static bool done = [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        return true;
    }();
    (void)done;
}

// The window's texts of row index's sub-items (columns 1 on).
void SetSubItemTexts(HWND h, int index, const std::vector<std::string>& subItems) {
    for (size_t s = 0; s < subItems.size(); ++s) {
        LVITEMA sub{};
        // Sub-item s goes to column s+1; column 0 holds the caption.
        sub.iSubItem = int(s) + 1;
        sub.pszText = const_cast<char*>(subItems[s].c_str());
        SendMessageA(h, LVM_SETITEMTEXTA, WPARAM(index), LPARAM(&sub));
    }
}

int NativeFormat(TAlignment a) {
    return a == taRightJustify ? LVCFMT_RIGHT : a == taCenter ? LVCFMT_CENTER : LVCFMT_LEFT;
}
}  // namespace

// ---- TListItem ----

void TListItem::SetCaption(const std::string& caption) {
    caption_ = caption;
    owner_->UpdateNative(this);
}

void TListItem::SetSubItems(const std::vector<std::string>& subItems) {
    subItems_ = subItems;
    owner_->UpdateNative(this);
}

void TListItem::SetSubItem(int index, const std::string& text) {
    // A negative index is ignored. A larger index first grows the list with empty texts, so index
    // 3 on two sub-items gives four, the third of them empty.
    if (index < 0) return;
    if (static_cast<size_t>(index) >= subItems_.size()) subItems_.resize(static_cast<size_t>(index) + 1);
    subItems_[static_cast<size_t>(index)] = text;
    owner_->UpdateNative(this);
}

void TListItem::SetImageIndex(int index) {
    imageIndex_ = index;
    owner_->UpdateNative(this);
}

bool TListItem::Selected() const {
    int i = owner_->NativeIndex(this);
    // With no handle, or no row for this item, the item is reported as not selected.
    if (i < 0) return false;
    return (SendMessageA(owner_->Handle(), LVM_GETITEMSTATE, WPARAM(i), LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

void TListItem::SetSelected(bool selected) {
    int i = owner_->NativeIndex(this);
    if (i < 0) return;
    LVITEMA it{};
    it.stateMask = LVIS_SELECTED;
    it.state = selected ? LVIS_SELECTED : 0;
    SendMessageA(owner_->Handle(), LVM_SETITEMSTATE, WPARAM(i), LPARAM(&it));
}

int TListItem::Index() const {
    // A linear scan over items_, so its cost grows with the item count; it returns -1 once the
    // item is no longer in the list.
    for (size_t i = 0; i < owner_->items_.size(); ++i)
        if (owner_->items_[i].get() == this) return static_cast<int>(i);
    return -1;
}

// ---- TCustomListView ----

TCustomListView::TCustomListView(TComponent* owner) : TWinControl(owner) {
    width_ = 250;
    height_ = 150;
    color_ = clWindow;
}

TCustomListView::~TCustomListView() {
    Destroying();
}

void TCustomListView::CreateParams(TCreateParams& p) {
    EnsureListViewClass();
    TWinControl::CreateParams(p);
    p.BaseClassName = WC_LISTVIEWA;
    p.Style |= WS_TABSTOP | LVS_SHAREIMAGELISTS;
    // Indexed by viewStyle_, so the TViewStyle values must run in the order icon, small icon,
    // list, report.
    static const DWORD styles[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};
    p.Style |= styles[viewStyle_];
    // Single selection and label editing are fixed when the window is created, which is why their
    // setters recreate the window.
    if (!multiSelect_) p.Style |= LVS_SINGLESEL;
    if (!readOnly_) p.Style |= LVS_EDITLABELS;
    p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomListView::CreateWnd() {
    TWinControl::CreateWnd();
    HWND h = Handle();
    // Extended styles can only be set once the window exists; ApplyStyle does nothing without a
    // handle.
    ApplyStyle();
    if (smallImages_) SendMessageA(h, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(smallImages_));
    // The window is rebuilt from the stored state: the columns first, then each item at its
    // position in items_.
    for (int i = 0; i < ColumnCount(); ++i)
        InsertNativeColumn(i);
    for (size_t i = 0; i < items_.size(); ++i)
        InsertNative(items_[i].get(), static_cast<int>(i));
}

void TCustomListView::ApplyStyle() {
    if (!HandleAllocated()) return;
    DWORD ex = rowSelect_ ? LVS_EX_FULLROWSELECT : 0;
    // The mask limits the change to full-row select and leaves any other extended styles as they
    // are.
    SendMessageA(Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, ex);
}

void TCustomListView::InsertNativeColumn(int index) {
    const TListColumn& c = columns_[static_cast<size_t>(index)];
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.pszText = const_cast<char*>(c.Caption.c_str());
    col.cx = c.Width;
    col.fmt = NativeFormat(c.Alignment);
    SendMessageA(Handle(), LVM_INSERTCOLUMNA, WPARAM(index), LPARAM(&col));
}

void TCustomListView::AddColumn(const std::string& caption, int width, TAlignment alignment) {
    columns_.push_back({caption, width, alignment});
    if (HandleAllocated()) InsertNativeColumn(ColumnCount() - 1);
}

void TCustomListView::ClearColumns() {
    // Columns are deleted from the last one down, so each index stays valid while the others go.
    if (HandleAllocated())
        for (int i = ColumnCount() - 1; i >= 0; --i)
            SendMessageA(Handle(), LVM_DELETECOLUMN, WPARAM(i), 0);
    columns_.clear();
}

void TCustomListView::SetColumnWidth(int index, int width) {
    // at throws std::out_of_range on a bad index before the window is touched.
    columns_.at(static_cast<size_t>(index)).Width = width;
    if (HandleAllocated()) SendMessageA(Handle(), LVM_SETCOLUMNWIDTH, WPARAM(index), LPARAM(width));
}

TListItem* TCustomListView::Item(int index) const {
    return items_.at(static_cast<size_t>(index)).get();
}

TListItem* TCustomListView::AddItem() {
    return AddItem(std::string(), {});
}

TListItem* TCustomListView::AddItem(const std::string& caption, const std::vector<std::string>& subItems,
                                    int imageIndex) {
    // The fields are set directly rather than through the setters, so the row is inserted once
    // with all its data instead of being updated several times.
    items_.push_back(std::unique_ptr<TListItem>(new TListItem(this)));
    TListItem* it = items_.back().get();
    it->caption_ = caption;
    it->subItems_ = subItems;
    it->imageIndex_ = imageIndex;
    // Without a handle, the item waits in items_ until CreateWnd inserts it.
    if (HandleAllocated()) InsertNative(it, ItemCount() - 1);
    return it;
}

void TCustomListView::ClearItems() {
    // The edit state is dropped first, and ItemDeleting runs for each item while it still exists,
    // before the rows and then the objects go.
    editing_ = nullptr;
    for (auto& it : items_)
        ItemDeleting(it.get());
    if (HandleAllocated()) SendMessageA(Handle(), LVM_DELETEALLITEMS, 0, 0);
    items_.clear();
}

void TCustomListView::BeginUpdate() {
    // Calls nest through the counter; only the outermost BeginUpdate and EndUpdate pair turn
    // redraw off and back on.
    if (updateCount_++ == 0 && HandleAllocated()) SendMessageA(Handle(), WM_SETREDRAW, FALSE, 0);
}

void TCustomListView::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0 && HandleAllocated()) {
        SendMessageA(Handle(), WM_SETREDRAW, TRUE, 0);
        // After redraw is turned back on, the whole control is repainted once.
        InvalidateRect(Handle(), nullptr, TRUE);
    }
}

int TCustomListView::NativeIndex(const TListItem* item) const {
    if (!const_cast<TCustomListView*>(this)->HandleAllocated()) return -1;
    LVFINDINFOA fi{};
    // The row is found by the item pointer stored as lParam, so the result stays right after
    // sorting or deletions; it is -1 when there is no handle or no such row.
    fi.flags = LVFI_PARAM;
    fi.lParam = LPARAM(item);
    return int(SendMessageA(const_cast<TCustomListView*>(this)->Handle(), LVM_FINDITEMA, WPARAM(-1), LPARAM(&fi)));
}

void TCustomListView::InsertNative(TListItem* item, int index) {
    LVITEMA it{};
    it.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    it.iItem = index;
    // With CallbackItems set, the window asks for the text and image through LVN_GETDISPINFO
    // instead of keeping its own copies.
    it.pszText = CallbackItems ? LPSTR_TEXTCALLBACKA : const_cast<char*>(item->caption_.c_str());
    it.lParam = LPARAM(item);
    it.iImage = CallbackItems ? I_IMAGECALLBACK : item->imageIndex_;
    // The sub-item texts go to the row index the window returns for the new row.
    int at = int(SendMessageA(Handle(), LVM_INSERTITEMA, 0, LPARAM(&it)));
    // A callback item is asked for its sub-items' texts too.
    if (!CallbackItems) SetSubItemTexts(Handle(), at, item->subItems_);
}

TListItem* TCustomListView::ItemAtNative(int index) const {
    auto* self = const_cast<TCustomListView*>(this);
    if (!self->HandleAllocated()) return nullptr;
    LVITEMA it{};
    it.mask = LVIF_PARAM;
    it.iItem = index;
    // Fails for a row that is out of range, which gives null.
    if (!SendMessageA(self->Handle(), LVM_GETITEMA, 0, LPARAM(&it))) return nullptr;
    return reinterpret_cast<TListItem*>(it.lParam);
}

void TCustomListView::SetItemCountHint(int count) {
    // Tells the window how many rows to allocate room for ahead of time.
    if (HandleAllocated()) SendMessageA(Handle(), LVM_SETITEMCOUNT, WPARAM(count), 0);
}

void TCustomListView::DeleteItem(TListItem* item) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](auto& u) { return u.get() == item; });
    if (it == items_.end()) return;
    ItemDeleting(item);
    if (item == editing_) editing_ = nullptr;
    // The row, found by its pointer, leaves the window before erasing the unique_ptr frees the
    // item.
    int i = NativeIndex(item);
    if (i >= 0) SendMessageA(Handle(), LVM_DELETEITEM, WPARAM(i), 0);
    items_.erase(it);
}

void TCustomListView::DeleteItems(const std::unordered_set<TListItem*>& gone) {
    if (gone.empty()) return;
    if (gone.count(editing_)) editing_ = nullptr;
    size_t kept = 0;
    for (auto& u : items_)
        if (gone.count(u.get()))
            ItemDeleting(u.get());
        else
            ++kept;
    // The row Shift+click extends a selection from: kept on its item when that
    // stays (the window loses it in a refill, and does not always move it).
    const TListItem* markItem = nullptr;
    if (HandleAllocated()) {
        HWND h = Handle();
        int count = int(SendMessageA(h, LVM_GETITEMCOUNT, 0, 0));
        int mark = int(SendMessageA(h, LVM_GETSELECTIONMARK, 0, 0));
        // The mark is read as an index into items_, which holds because the rows and items_ are
        // still in the same order at this point.
        if (mark >= 0 && mark < count && size_t(mark) < items_.size() && !gone.count(items_[size_t(mark)].get()))
            markItem = items_[size_t(mark)].get();
        // The window is refilled when the removals are more than an eighth of the kept rows. For
        // example, 20 gone and 130 kept gives 160 > 130, so it refills; 10 gone and 140 kept gives
        // 80, so the rows are deleted one by one.
        if (gone.size() * 8 > kept) {
            // Many removals: the window is refilled with the rest, each one's
            // states carried over, and the first row shown stays first (one
            // removal at a time shifts all the rows that follow it).
            const UINT mask = LVIS_SELECTED | LVIS_FOCUSED | LVIS_CUT | LVIS_OVERLAYMASK | LVIS_STATEIMAGEMASK;
            // The window's rows are the items in their order.
            std::unordered_map<const TListItem*, UINT> states;
            const TListItem* anchor = nullptr;
            // The anchor is the first kept item at or below the top visible row; it is kept in
            // view after the refill.
            int top = int(SendMessageA(h, LVM_GETTOPINDEX, 0, 0));
            for (int i = 0; i < count && size_t(i) < items_.size(); ++i) {
                const TListItem* item = items_[size_t(i)].get();
                if (gone.count(const_cast<TListItem*>(item))) continue;
                if (i >= top && !anchor) anchor = item;
                // Only items with some state set are recorded.
                if (UINT st = UINT(SendMessageA(h, LVM_GETITEMSTATE, WPARAM(i), LPARAM(mask)))) states[item] = st;
            }
            int anchorAt = 0;
            SendMessageA(h, LVM_DELETEALLITEMS, 0, 0);
            // Reserves room for the kept rows before the inserts.
            SendMessageA(h, LVM_SETITEMCOUNT, WPARAM(kept), 0);
            int at = 0;
            for (auto& u : items_) {
                if (gone.count(u.get())) continue;
                InsertNative(u.get(), at);
                if (u.get() == anchor) anchorAt = at;
                auto st = states.find(u.get());
                if (st != states.end()) {
                    LVITEMA it{};
                    it.stateMask = mask;
                    it.state = st->second;
                    SendMessageA(h, LVM_SETITEMSTATE, WPARAM(at), LPARAM(&it));
                }
                ++at;
            }
            // Scrolls by the distance between the top of the first row and the top of the anchor's
            // row, so the anchor becomes the first row shown.
            if (anchorAt > 0) {
                // The left field carries LVIR_BOUNDS to tell LVM_GETITEMRECT which part of the row
                // to measure.
                RECT first{LVIR_BOUNDS, 0, 0, 0}, shown{LVIR_BOUNDS, 0, 0, 0};
                SendMessageA(h, LVM_GETITEMRECT, 0, LPARAM(&first));
                SendMessageA(h, LVM_GETITEMRECT, WPARAM(anchorAt), LPARAM(&shown));
                SendMessageA(h, LVM_SCROLL, 0, shown.top - first.top);
            }
        } else {
            // Rows are deleted back to front, so the lower indices still match items_ while the
            // loop runs.
            for (int i = std::min(count, int(items_.size())) - 1; i >= 0; --i)
                if (gone.count(items_[size_t(i)].get())) SendMessageA(h, LVM_DELETEITEM, WPARAM(i), 0);
        }
    }
    // items_ is trimmed last, so ItemDeleting and the lookups by index above ran while the items
    // still existed.
    items_.erase(std::remove_if(items_.begin(), items_.end(), [&](auto& u) { return gone.count(u.get()) > 0; }),
                 items_.end());
    if (markItem) {
        auto at = std::find_if(items_.begin(), items_.end(), [&](auto& u) { return u.get() == markItem; });
        // The mark is set to the item's new position after the erase.
        SendMessageA(Handle(), LVM_SETSELECTIONMARK, 0, LPARAM(at - items_.begin()));
    }
}

void TCustomListView::UpdateItem(TListItem* item) {
    int i = NativeIndex(item);
    if (i >= 0) SendMessageA(Handle(), LVM_UPDATE, WPARAM(i), 0);
}

void TCustomListView::GetItemText(TListItem* item, int column, std::string& text) {
    // Column 0 is the caption and column n is sub-item n-1. Past the last sub-item the text is
    // left as passed in, and so is it for a negative column, which wraps to a huge size_t.
    if (column == 0)
        text = item->caption_;
    else if (size_t(column - 1) < item->subItems_.size())
        text = item->subItems_[size_t(column - 1)];
}

void TCustomListView::UpdateNative(TListItem* item) {
    int i = NativeIndex(item);
    // Writes the item's changes through to the window; it does nothing without a handle or a row.
    if (i < 0) return;
    LVITEMA it{};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = i;
    it.pszText = const_cast<char*>(item->caption_.c_str());
    it.iImage = item->imageIndex_;
    SendMessageA(Handle(), LVM_SETITEMA, 0, LPARAM(&it));
    SetSubItemTexts(Handle(), i, item->subItems_);
}

TListItem* TCustomListView::Selected() const {
    std::vector<TListItem*> all = SelectedItems();
    // The first selected item in the window's row order.
    return all.empty() ? nullptr : all.front();
}

std::vector<TListItem*> TCustomListView::SelectedItems() const {
    std::vector<TListItem*> r;
    auto* self = const_cast<TCustomListView*>(this);
    if (!self->HandleAllocated()) return r;
    HWND h = self->Handle();
    // The walk starts at -1 and stops when the window returns -1; rows without an item pointer are
    // skipped.
    for (int i = ListView_GetNextItem(h, -1, LVNI_SELECTED); i != -1; i = ListView_GetNextItem(h, i, LVNI_SELECTED)) {
        LVITEMA it{};
        it.mask = LVIF_PARAM;
        it.iItem = i;
        if (SendMessageA(h, LVM_GETITEMA, 0, LPARAM(&it)) && it.lParam)
            r.push_back(reinterpret_cast<TListItem*>(it.lParam));
    }
    return r;
}

int TCustomListView::SelCount() const {
    return static_cast<int>(SelectedItems().size());
}

void TCustomListView::SetViewStyle(TViewStyle style) {
    viewStyle_ = style;
    // The style is fixed at creation, so the window is recreated, and CreateWnd refills it from
    // items_.
    if (HandleAllocated()) RecreateWnd();
}

void TCustomListView::SetMultiSelect(bool value) {
    multiSelect_ = value;
    if (HandleAllocated()) RecreateWnd();
}

void TCustomListView::SetRowSelect(bool value) {
    rowSelect_ = value;
    // This extended style can change on a live window; without a handle it waits for CreateWnd.
    ApplyStyle();
}

void TCustomListView::SetReadOnly(bool value) {
    readOnly_ = value;
    if (HandleAllocated()) RecreateWnd();
}

void TCustomListView::SetSmallImages(HIMAGELIST images) {
    smallImages_ = images;
    // Because of LVS_SHAREIMAGELISTS, the window does not destroy this list; the caller keeps
    // ownership.
    if (HandleAllocated()) SendMessageA(Handle(), LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(images));
}

namespace {
struct SortRanks {
    // Each item's position in the new order, keyed by its pointer as the rows store it in lParam.
    std::unordered_map<LPARAM, size_t> rank;
};
}  // namespace

int CALLBACK TCustomListView::CompareThunk(LPARAM a, LPARAM b, LPARAM ranks) {
    auto& r = reinterpret_cast<SortRanks*>(ranks)->rank;
    // Compares the two items' ranks, so the window's rows end up in the same order as items_.
    size_t x = r[a], y = r[b];
    return x < y ? -1 : x > y ? 1 : 0;
}

void TCustomListView::AlphaSort() {
    // With stNone nothing is sorted.
    if (SortType == stNone) return;
    // Ordered here (a throwing handler leaves the order as it was), then the
    // window is told the new order.
    std::vector<TListItem*> order;
    for (auto& it : items_)
        order.push_back(it.get());
    bool ok = GuardCallback(
        [&] {
            // stable_sort keeps items that compare equal in their current order.
            std::stable_sort(order.begin(), order.end(),
                             [&](TListItem* a, TListItem* b) { return CompareItems(a, b) < 0; });
            return true;
        },
        false);
    if (!ok) return;
    SortRanks ranks;
    for (size_t i = 0; i < order.size(); ++i)
        ranks.rank[LPARAM(order[i])] = i;
    // Each item moves to the slot of its rank, so ranks {B:0, A:1} turn [A, B] into [B, A].
    std::vector<std::unique_ptr<TListItem>> sorted(items_.size());
    for (auto& u : items_)
        sorted[ranks.rank[LPARAM(u.get())]] = std::move(u);
    items_ = std::move(sorted);
    // LVM_SORTITEMS passes each row's lParam, the item pointer, to CompareThunk, together with
    // &ranks as the third argument.
    if (HandleAllocated()) SendMessageA(Handle(), LVM_SORTITEMS, WPARAM(&ranks), LPARAM(&CompareThunk));
}

int TCustomListView::CompareItems(TListItem* a, TListItem* b) {
    int c = 0;
    // OnCompare decides only when it is set and SortType includes data; it starts from 0 and sets
    // c. Otherwise the captions are compared without regard to case.
    if (OnCompare && (SortType == stData || SortType == stBoth))
        OnCompare(this, a, b, 0, c);
    else
        c = lstrcmpiA(a->caption_.c_str(), b->caption_.c_str());
    return c;
}

bool TCustomListView::CanEdit(TListItem* item) {
    bool allow = !readOnly_;
    // A read-only view refuses without asking; otherwise OnEditing may veto the edit by clearing
    // allow.
    if (allow && OnEditing && item) OnEditing(this, item, allow);
    return allow;
}

void TCustomListView::Edit(TListItem* item, std::string& text) {
    // OnEdited can change the text before it becomes the caption.
    if (OnEdited) OnEdited(this, item, text);
    item->SetCaption(text);
}

void TCustomListView::ColClick(int column) {
    if (OnColumnClick) OnColumnClick(this, column);
}

void TCustomListView::EditCaption(TListItem* item) {
    int i = NativeIndex(item);
    if (i < 0) return;
    SetFocus();
    // The window must have focus before it starts label editing.
    SendMessageA(Handle(), LVM_EDITLABELA, WPARAM(i), 0);
}

void TCustomListView::NotifyReflect(NMHDR* hdr, TMessage& m) {
    // 0 is the answer for every notification not handled below.
    m.Result = 0;
    switch (hdr->code) {
        case LVN_GETDISPINFOA: {
            auto* di = reinterpret_cast<NMLVDISPINFOA*>(hdr);
            auto* item = reinterpret_cast<TListItem*>(di->item.lParam);
            // When the notification carries no lParam, the item is looked up by its row.
            if (!item) item = ItemAtNative(di->item.iItem);
            if (!item) break;
            if ((di->item.mask & LVIF_TEXT) && di->item.pszText && di->item.cchTextMax > 0) {
                std::string text;
                GetItemText(item, di->item.iSubItem, text);
                // The text is cut to fit the buffer with room for the zero, so a cchTextMax of 5
                // copies "Capt" from "Caption".
                size_t n = std::min(text.size(), size_t(di->item.cchTextMax - 1));
                memcpy(di->item.pszText, text.data(), n);
                di->item.pszText[n] = 0;
            }
            if (di->item.mask & LVIF_IMAGE) di->item.iImage = GetItemImage(item);
            break;
        }
        case LVN_GETDISPINFOW: {
            // Some list views ask in UTF-16 whatever their parent answered.
            auto* di = reinterpret_cast<NMLVDISPINFOW*>(hdr);
            auto* item = reinterpret_cast<TListItem*>(di->item.lParam);
            if (!item) item = ItemAtNative(di->item.iItem);
            if (!item) break;
            if ((di->item.mask & LVIF_TEXT) && di->item.pszText && di->item.cchTextMax > 0) {
                std::string text;
                GetItemText(item, di->item.iSubItem, text);
                // Converts from the ANSI code page into at most cchTextMax - 1 wide characters; 0
                // (a failure or too small a buffer) leaves an empty string.
                int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), di->item.pszText,
                                            di->item.cchTextMax - 1);
                di->item.pszText[n > 0 ? n : 0] = 0;
            }
            if (di->item.mask & LVIF_IMAGE) di->item.iImage = GetItemImage(item);
            break;
        }
        case LVN_DELETEALLITEMS:
            m.Result = TRUE;  // no LVN_DELETEITEM for each row: the items are ours
            break;
        case LVN_COLUMNCLICK: ColClick(reinterpret_cast<NMLISTVIEW*>(hdr)->iSubItem); break;
        case NM_DBLCLK:
            if (OnDblClick) OnDblClick(this);
            break;
        case LVN_BEGINLABELEDITA: {
            auto* di = reinterpret_cast<NMLVDISPINFOA*>(hdr);
            auto* item = reinterpret_cast<TListItem*>(di->item.lParam);
            if (!item) item = ItemAtNative(di->item.iItem);
            bool allow = item && CanEdit(item);
            // Remembered so that the end notification knows which item to change.
            editing_ = allow ? item : nullptr;
            // Answering TRUE cancels the label edit.
            m.Result = allow ? FALSE : TRUE;
            break;
        }
        case LVN_ENDLABELEDITA: {
            // Some common-control versions send the end twice: only the first counts.
            auto* di = reinterpret_cast<NMLVDISPINFOA*>(hdr);
            TListItem* item = std::exchange(editing_, nullptr);
            // A null text means the edit was cancelled; a null item means the end was already
            // handled or the edit was never allowed.
            if (!di->item.pszText || !item) break;  // cancelled
            std::string text = di->item.pszText;
            Edit(item, text);
            m.Result = FALSE;  // the caption is set by Edit
            break;
        }
        case LVN_BEGINDRAG:
            // Only automatic drag mode starts a drag; the capture sends the mouse moves and the
            // button release to this window until EndDrag.
            if (DragMode == dmAutomatic) {
                dragging_ = true;
                SetCapture(Handle());
            }
            break;
    }
}

TCustomListView* TCustomListView::DropTarget(POINT screen, bool& accept) {
    accept = false;
    HWND w = WindowFromPoint(screen);
    TWinControl* c = nullptr;
    // Walks up the parent chain until FindControl gives a control for the window.
    while (w && !(c = FindControl(w)))
        w = GetParent(w);
    // Only a list view, this one included, can be a drop target; its OnDragOver decides acceptance
    // from client coordinates.
    auto* target = dynamic_cast<TCustomListView*>(c);
    if (!target) return nullptr;
    POINT client = screen;
    ScreenToClient(target->Handle(), &client);
    if (target->OnDragOver) target->OnDragOver(target, this, client.x, client.y, accept);
    return target;
}

void TCustomListView::EndDrag(bool drop) {
    if (!dragging_) return;
    dragging_ = false;
    // The capture is released only if this window still holds it; losing the capture also leads
    // here through WM_CAPTURECHANGED.
    if (GetCapture() == Handle()) ReleaseCapture();
    SetCursor(CursorHandle(crDefault));
    // A cancelled drag stops once the cursor is reset.
    if (!drop) return;
    POINT pt;
    GetCursorPos(&pt);
    bool accept = false;
    TCustomListView* target = DropTarget(pt, accept);
    if (target && accept && target->OnDragDrop) {
        POINT client = pt;
        ScreenToClient(target->Handle(), &client);
        target->OnDragDrop(target, this, client.x, client.y);
    }
}

void TCustomListView::WndProc(TMessage& m) {
    if (dragging_) {
        switch (m.Msg) {
            case WM_MOUSEMOVE: {
                POINT pt{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
                ClientToScreen(Handle(), &pt);
                bool accept = false;
                DropTarget(pt, accept);
                // Mouse moves during a drag are handled here and not passed on to the window.
                SetCursor(CursorHandle(accept ? crDrag : crNoDrop));
                return;
            }
            case WM_LBUTTONUP: EndDrag(true); return;
            case WM_CAPTURECHANGED:
            // Losing the capture, or a cancel, ends the drag without a drop, and the message still
            // goes on to the base WndProc.
            case WM_CANCELMODE: EndDrag(false); break;
            case WM_KEYDOWN:
                // Escape cancels the drag; any other key passes through.
                if (m.WParam == VK_ESCAPE) {
                    EndDrag(false);
                    return;
                }
                break;
        }
    }
    TWinControl::WndProc(m);
}
