// TCustomToolbar: the tool window that lays its child controls (buttons and
// separators) in a line along the dock, or in wrapped lines when floating,
// and snaps to its wrap sizes while a floating bar is resized. TToolbar is
// the class forms use.
//
//   auto* dock = new TDock(form);  dock->SetParent(form);
//   auto* bar = new TToolbar(form);
//   bar->SetDockedTo(dock);
//   auto* cut = new TToolbarButton(form);  cut->SetParent(bar);  cut->OnClick = ...;
#pragma once
#include <memory>
#include <utility>
#include <vector>

#include "toolbar/ToolWindow.h"
#include "toolbar/ToolbarWrap.h"

class TToolbarSep;

class TCustomToolbar : public TCustomToolWindow {
public:
    explicit TCustomToolbar(TComponent* owner);
    ~TCustomToolbar() override;

    // Floating wrap width in client pixels; 0 = one line.
    int FloatRightX() const { return floatRightX_; }
    void SetFloatRightX(int value);

    // Controls shown in vertical and in horizontal orientation; a control in
    // no pair shows as its Visible says.
    std::vector<std::pair<TControl*, TControl*>> OrientationPairs;

    // The child controls in the order they were inserted (the layout order).
    const std::vector<TControl*>& OrderList() const { return order_; }
    // The etched lines between wrapped lines of a floating bar.
    const std::vector<TToolbarLineSep>& LineSeparators() const { return lineSeps_; }
    // Sizes a floating bar snaps to (outer, with frame), as computed at a resize start.
    std::vector<TSnapSize> SnapSizes();

    int BarThickness(int dockType) override;
    void MinimumClientSize(int& width, int& height) override { width = height = 0; }
    TbPoint LayoutControls(bool canMove, TDock* previousDock, TbPoint clientSize, TDock* target) override;
    void ReadPositionData(const TPositionReadInt& read) override;
    void WritePositionData(const TPositionWriteInt& write) override;
    void GetBehaviour(bool& useAlign, bool& cornerSizing, bool& confineCursor) override {
        useAlign = cornerSizing = confineCursor = false;
    }
    void ResizeBegin(int hitCode) override;
    void ResizeTrack(TbRect& newRect, const TbRect& startRect) override;
    void ResizeEnd(bool accepted) override;
    void AfterLoad() override;

    const char* ClassName() const override { return "TCustomToolbar"; }

protected:
    void Paint() override;
    void ControlListChanged(TControl* c, bool inserting) override;

private:
    // The items for a layout: included controls in order, with the controls they stand for.
    void CollectItems(TbOrient orient, bool moving, std::vector<TToolbarItem>& items, std::vector<TControl*>& controls);

    int floatRightX_ = 0;
    std::vector<TControl*> order_;
    std::vector<TToolbarLineSep> lineSeps_;
    std::unique_ptr<TToolbarSnapper> snapper_;
};

class TToolbar : public TCustomToolbar {
public:
    using TCustomToolbar::TCustomToolbar;
    const char* ClassName() const override { return "TToolbar"; }
};
