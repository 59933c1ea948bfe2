// List box with tab stops: items hold TAB-separated columns; the horizontal extent
// follows the widest item so that a scroll bar reaches its end.
#pragma once
#include <vector>

#include "forms/ListBox.h"
#include "rtl/Exceptions.h"

QUORIN_EXCEPTION(ETabListboxError, Exception);

class TTabListbox : public TListBox {
public:
    explicit TTabListbox(TComponent* owner);
    // Tab stops in pixels; ETabListboxError "Failed to set tabs." when the list refuses them.
    void SetTabStops(const std::vector<int>& pixels);
    const std::vector<int>& TabStops() const { return tabs_; }
    // Re-measures after deleting the widest item.
    bool SizeAfterDel = true;
    int WidestItem() const { return widest_; }
    const char* ClassName() const override { return "TTabListbox"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;
    void WndProc(TMessage& m) override;

private:
    int ItemExtent(const char* text);
    void Remeasure();
    void ApplyTabs();
    std::vector<int> tabs_{0};  // one stop by default (the list's own spacing)
    std::vector<INT> dialogTabs_;
    int widest_ = 0;
};
