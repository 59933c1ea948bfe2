// Page control: a tab control whose tabs are its sheets' captions; the sheet of the
// selected tab is shown over the tab control's display area, the others hidden.
#pragma once
#include <vector>

#include "forms/Controls.h"

class TPageControl;

class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* owner);
    TPageControl* PageControl() const { return pageControl_; }
    void SetPageControl(TPageControl* pc);
    int PageIndex() const;
    const char* ClassName() const override { return "TTabSheet"; }

protected:
    void TextChanged() override;

private:
    friend class TPageControl;
    TPageControl* pageControl_ = nullptr;
};

class TPageControl : public TWinControl {
public:
    explicit TPageControl(TComponent* owner);
    ~TPageControl() override;
    int PageCount() const { return int(pages_.size()); }
    TTabSheet* Pages(int index) const { return pages_.at(size_t(index)); }
    TTabSheet* ActivePage() const;
    int ActivePageIndex() const { return active_; }
    void SetActivePageIndex(int index);
    void SetActivePage(TTabSheet* page);
    // Asked before the user changes the tab (allowChange false keeps it); OnChange after.
    std::function<void(TObject* sender, bool& allowChange)> OnChanging;
    TNotifyEvent OnChange;
    const char* ClassName() const override { return "TPageControl"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;
    void NotifyReflect(NMHDR* hdr, TMessage& m) override;
    void BoundsChanged() override;

private:
    friend class TTabSheet;
    void InsertPage(TTabSheet* page);
    void RemovePage(TTabSheet* page);
    void UpdateTab(TTabSheet* page);
    void LayoutPages();
    std::vector<TTabSheet*> pages_;
    int active_ = -1;
};
