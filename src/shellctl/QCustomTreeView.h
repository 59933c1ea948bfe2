// TQCustomTreeView: the framework's tree view with custom drawing through a
// draw object, a popup menu chosen per node, a keyboard context menu (the
// Applications key, Shift+F10) and colour handling. The shell folder tree
// builds on it.
#pragma once
#include <functional>
#include <memory>

#include "forms/Menus.h"
#include "forms/TreeView.h"
#include "shellctl/QCustomDraw.h"

class TQCustomTreeView : public TCustomTreeView {
public:
    using TQTvCustomDrawEvent = std::function<void(TObject* sender, TQCustomDraw* draw, TTreeNode* node)>;
    using TQNodePopupEvent = std::function<void(TObject* sender, TTreeNode* node, POINT pt, TPopupMenu*& popup)>;

    explicit TQCustomTreeView(TComponent* owner);
    ~TQCustomTreeView() override;

    // OnCustomDrawEx at every stage (node only at item stages); OnCustomDraw at item prepaint.
    TQTvCustomDrawEvent OnCustomDraw, OnCustomDrawEx;
    // Chooses the popup for a node (preset: the attached PopupMenu; nullptr shows none).
    TQNodePopupEvent OnNodePopup;
    // The draw object of the latest NM_CUSTOMDRAW (handlers keep no reference to it).
    TQCustomDraw* CurrentDraw() const { return draw_.get(); }

    // The keyboard's context menu: at the selected node's text centre, or the
    // attached menu at the client origin when no node is selected.
    virtual void KeyboardPopup();
    // Chooses and shows the popup for node at a client point.
    virtual void PopupAtNode(TTreeNode* node, POINT pt);

    const char* ClassName() const override { return "TQCustomTreeView"; }

protected:
    virtual std::unique_ptr<TQCustomDraw> CreateCustomDraw(NMCUSTOMDRAW* nm, LRESULT* result);
    virtual void NodeDeleted(TTreeNode* node) {}
    virtual void ChoosePopup(TTreeNode* node, POINT pt, TPopupMenu*& popup);
    virtual std::unique_ptr<TQCustomDraw> CustomDraw(NMCUSTOMDRAW* nm, LRESULT* result);
    // Shows a menu at a client point with this control as its popup component.
    virtual void ShowPopup(TPopupMenu* popup, POINT client);

    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void WndProc(TMessage& m) override;
    void NotifyReflect(NMHDR* hdr, TMessage& m) override;
    void KeyDown(WORD& key, TShiftState shift) override;
    void Delete(TTreeNode* node) override;
    void ColorChanged() override;
    void FontChanged() override;

    bool rightClickHandled_ = false;

private:
    void SendColors();
    std::unique_ptr<TQCustomDraw> draw_;
};

// True for the keys that open a context menu from the keyboard: the
// Applications key without shift state, or F10 with exactly Shift.
bool IsContextMenuKey(WORD key, TShiftState shift);

// Shows a menu at a client point of control with control as its popup component.
void ShowPopupAtClient(TWinControl* control, TPopupMenu* popup, POINT client);
// Runs a right button-up whose menu was shown already: handle() runs with the
// control's PopupMenu taken away, so none comes from the framework, then the
// flag is cleared (also when handle() throws).
template <class THandle>
void RunWithoutPopupMenu(TControl* control, bool& rightClickHandled, THandle handle) {
    TPopupMenu* keep = control->PopupMenu;
    control->PopupMenu = nullptr;
    try {
        handle();
    } catch (...) {
        control->PopupMenu = keep;
        rightClickHandled = false;
        throw;
    }
    control->PopupMenu = keep;
    rightClickHandled = false;
}
