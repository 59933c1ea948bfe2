// TQCustomListView: the framework's list view with custom drawing through a
// draw object, a popup menu chosen for the selection, a keyboard context menu
// and a drag-started flag. The shell folder list builds on it.
#pragma once
#include <functional>
#include <memory>

#include "forms/ListView.h"
#include "forms/Menus.h"
#include "shellctl/QCustomDraw.h"

class TQCustomListView : public TCustomListView {
public:
    using TQLvCustomDrawEvent = std::function<void(TObject* sender, TQCustomDraw* draw, TListItem* item)>;
    using TQItemPopupEvent = std::function<void(TObject* sender, TListItem* item, POINT pt, TPopupMenu*& popup)>;

    explicit TQCustomListView(TComponent* owner);
    ~TQCustomListView() override;

    TQLvCustomDrawEvent OnCustomDraw, OnCustomDrawEx;
    TQItemPopupEvent OnItemPopup;
    TQCustomDraw* CurrentDraw() const { return draw_.get(); }
    bool DragStarted() const { return dragStarted_; }

    // No selection: the attached menu at pt; else the popup for the first
    // selected item at the centre of its icon.
    virtual void PopupAt(POINT pt);
    virtual void PopupAtItem(POINT pt);

    const char* ClassName() const override { return "TQCustomListView"; }

protected:
    virtual std::unique_ptr<TQCustomDraw> CreateCustomDraw(NMCUSTOMDRAW* nm, LRESULT* result);
    virtual void ChoosePopup(TListItem* item, POINT pt, TPopupMenu*& popup);
    virtual std::unique_ptr<TQCustomDraw> CustomDraw(NMCUSTOMDRAW* nm, LRESULT* result);
    virtual void ShowPopup(TPopupMenu* popup, POINT client);

    void CreateWnd() override;
    void WndProc(TMessage& m) override;
    void NotifyReflect(NMHDR* hdr, TMessage& m) override;
    void KeyDown(WORD& key, TShiftState shift) override;
    void ColorChanged() override;

    bool rightClickHandled_ = false;
    bool dragStarted_ = false;

private:
    std::unique_ptr<TQCustomDraw> draw_;
};
