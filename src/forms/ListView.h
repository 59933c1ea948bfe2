// List view over the common controls' list view. The items live here (the
// window shows them and is refilled when it is remade); each native item's
// lParam is its TListItem. Sorting runs OnCompare through the control's sort.
// Dragging with DragMode dmAutomatic is the framework's own drag between
// controls: the target is asked by OnDragOver and receives OnDragDrop.
#pragma once
#include "forms/Win32.h"
#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "forms/Controls.h"

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TSortType { stNone, stData, stText, stBoth };
enum TDragMode { dmManual, dmAutomatic };

class TCustomListView;

class TListItem {
public:
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    // Sub-items: the second column onwards.
    const std::vector<std::string>& SubItems() const { return subItems_; }
    void SetSubItems(const std::vector<std::string>& subItems);
    void SetSubItem(int index, const std::string& text);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    bool Selected() const;
    void SetSelected(bool selected);
    // Position in the view's present order.
    int Index() const;
    TCustomListView* Owner() const { return owner_; }
    void* Data = nullptr;

private:
    friend class TCustomListView;
    explicit TListItem(TCustomListView* owner) : owner_(owner) {}
    TCustomListView* owner_;
    std::string caption_;
    std::vector<std::string> subItems_;
    int imageIndex_ = -1;
};

struct TListColumn {
    std::string Caption;
    int Width = 50;
    TAlignment Alignment = taLeftJustify;
};

class TCustomListView : public TWinControl {
public:
    explicit TCustomListView(TComponent* owner);
    ~TCustomListView() override;

    // Columns (report style).
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    const TListColumn& Column(int index) const { return columns_.at(static_cast<size_t>(index)); }
    void AddColumn(const std::string& caption, int width, TAlignment alignment = taLeftJustify);
    void ClearColumns();
    void SetColumnWidth(int index, int width);

    // Items, in the view's present order.
    int ItemCount() const { return static_cast<int>(items_.size()); }
    TListItem* Item(int index) const;
    TListItem* AddItem();
    // A new last item with its texts and image, given to the window in one go
    // (setting them one by one on a shown item looks the item up each time).
    TListItem* AddItem(const std::string& caption, const std::vector<std::string>& subItems, int imageIndex = -1);
    void ClearItems();
    void BeginUpdate();
    void EndUpdate();
    // The first selected item (nullptr when none), and all selected ones in order.
    TListItem* Selected() const;
    std::vector<TListItem*> SelectedItems() const;
    int SelCount() const;

    TViewStyle ViewStyle() const { return viewStyle_; }
    void SetViewStyle(TViewStyle style);
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool value);
    bool RowSelect() const { return rowSelect_; }
    void SetRowSelect(bool value);
    // ReadOnly: no in-place editing of captions.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    // Small images: an image list the view does not own.
    void SetSmallImages(HIMAGELIST images);

    // stData/stBoth: AlphaSort orders the items by OnCompare.
    TSortType SortType = stNone;
    std::function<void(TObject* sender, TListItem* a, TListItem* b, int data, int& compare)> OnCompare;
    void AlphaSort();

    std::function<void(TObject* sender, int column)> OnColumnClick;
    std::function<void(TObject* sender, TListItem* item, bool& allowEdit)> OnEditing;
    // After an in-place edit: text is the new caption; the handler may change it.
    std::function<void(TObject* sender, TListItem* item, std::string& text)> OnEdited;

    TDragMode DragMode = dmManual;
    std::function<void(TObject* sender, TObject* source, int x, int y, bool& accept)> OnDragOver;
    std::function<void(TObject* sender, TObject* source, int x, int y)> OnDragDrop;
    bool Dragging() const { return dragging_; }

    // Starts editing an item's caption in place (as a slow second click does).
    void EditCaption(TListItem* item);
    // Native index of an item (-1 when not shown) and the item of a native index.
    int NativeIndexOf(const TListItem* item) const { return NativeIndex(item); }
    TListItem* ItemAtNative(int index) const;
    // Items added while CallbackItems is set show texts and images asked for when
    // drawn (GetItemText, GetItemImage) instead of stored ones.
    bool CallbackItems = false;
    // Announces how many items are about to be added.
    void SetItemCountHint(int count);
    // Removes one item from the view.
    void DeleteItem(TListItem* item);
    // Removes every item of the set in one pass; the others keep their order,
    // selection, focus and other states.
    void DeleteItems(const std::unordered_set<TListItem*>& gone);
    // Repaints an item whose texts or image changed behind the view's back.
    void UpdateItem(TListItem* item);

    const char* ClassName() const override { return "TListView"; }

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void WndProc(TMessage& m) override;
    void NotifyReflect(NMHDR* hdr, TMessage& m) override;
    // The texts and image of a callback item, asked for when drawn.
    virtual void GetItemText(TListItem* item, int column, std::string& text);
    virtual int GetItemImage(TListItem* item) { return item->ImageIndex(); }
    // An item leaves the view (called before it is freed).
    virtual void ItemDeleting(TListItem* item) {}
    // In-place editing: may the item be edited; after an edit that ended with
    // text (the base fires OnEdited and sets the caption).
    virtual bool CanEdit(TListItem* item);
    virtual void Edit(TListItem* item, std::string& text);
    virtual void ColClick(int column);
    // The order AlphaSort uses (<0, 0, >0): OnCompare, or the captions.
    virtual int CompareItems(TListItem* a, TListItem* b);

private:
    friend class TListItem;
    int NativeIndex(const TListItem* item) const;
    void InsertNative(TListItem* item, int index);
    void UpdateNative(TListItem* item);
    void InsertNativeColumn(int index);
    void ApplyStyle();
    void EndDrag(bool drop);
    TCustomListView* DropTarget(POINT screen, bool& accept);
    static int CALLBACK CompareThunk(LPARAM a, LPARAM b, LPARAM self);

    std::vector<TListColumn> columns_;
    std::vector<std::unique_ptr<TListItem>> items_;  // in creation order
    TViewStyle viewStyle_ = vsIcon;
    bool multiSelect_ = false, rowSelect_ = false, readOnly_ = false;
    HIMAGELIST smallImages_ = nullptr;
    int updateCount_ = 0;
    bool dragging_ = false;
    TListItem* editing_ = nullptr;  // the item whose caption is being edited
};

class TListView : public TCustomListView {
public:
    using TCustomListView::TCustomListView;
};
