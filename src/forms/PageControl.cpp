/*
 * Links tab sheets to a Win32 tab control. A sheet joins through SetPageControl, which keeps
 * pages_ in tab order. active_ is the index of the shown sheet, or -1 when there are none. Tab
 * items are inserted when the handle is created and kept in step afterwards by InsertPage,
 * RemovePage and UpdateTab. Every change to pages, selection or size ends in LayoutPages, which
 * fits each sheet to the display area and shows only the active one.
 */
#include "forms/PageControl.h"

#include <commctrl.h>

#include <algorithm>

namespace {
// Registers the common-control tab class once per process, before the first tab control is
// created.
void EnsureTabClass() {
    static bool done = [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES};
        InitCommonControlsEx(&icc);
        return true;
    }();
    (void)done;
}
}  // namespace

// ---- TTabSheet ----

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
    // Sheets start hidden; LayoutPages shows only the active one.
    visible_ = false;
}

void TTabSheet::SetPageControl(TPageControl* pc) {
    if (pc == pageControl_) return;
    // A sheet leaves its old control first, so it is listed by at most one page control.
    if (pageControl_) pageControl_->RemovePage(this);
    pageControl_ = pc;
    if (pc) {
        SetParent(pc);
        pc->InsertPage(this);
    }
}

int TTabSheet::PageIndex() const {
    if (!pageControl_) return -1;
    auto& v = pageControl_->pages_;
    return int(std::find(v.begin(), v.end(), this) - v.begin());
}

void TTabSheet::TextChanged() {
    TWinControl::TextChanged();
    if (pageControl_) pageControl_->UpdateTab(this);
}

// ---- TPageControl ----

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) {
    width_ = 289;
    height_ = 193;
}

TPageControl::~TPageControl() {
    // Sheets outliving the control are detached, so they no longer refer to it.
    for (TTabSheet* p : pages_)
        p->pageControl_ = nullptr;
}

void TPageControl::CreateParams(TCreateParams& p) {
    EnsureTabClass();
    TWinControl::CreateParams(p);
    p.BaseClassName = WC_TABCONTROLA;
    p.Style |= WS_TABSTOP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
}

void TPageControl::CreateWnd() {
    TWinControl::CreateWnd();
    for (size_t i = 0; i < pages_.size(); ++i) {
        std::string text = pages_[i]->Text();
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = text.data();
        SendMessageA(Handle(), TCM_INSERTITEMA, i, LPARAM(&item));
    }
    if (active_ >= 0) SendMessageA(Handle(), TCM_SETCURSEL, active_, 0);
    LayoutPages();
}

void TPageControl::InsertPage(TTabSheet* page) {
    pages_.push_back(page);
    if (HandleAllocated()) {
        std::string text = page->Text();
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = text.data();
        SendMessageA(Handle(), TCM_INSERTITEMA, pages_.size() - 1, LPARAM(&item));
    }
    // The first page added becomes active; later pages only trigger a relayout, which sizes and
    // hides them.
    if (active_ < 0)
        SetActivePageIndex(0);
    else
        LayoutPages();
}

void TPageControl::RemovePage(TTabSheet* page) {
    auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end()) return;
    int index = int(it - pages_.begin());
    pages_.erase(it);
    if (HandleAllocated()) SendMessageA(Handle(), TCM_DELETEITEM, index, 0);
    // Only an index past the end is clamped. With 3 pages and active_ 2, removing any page makes
    // active_ 1. Removing a page before the active one shifts another sheet into that index.
    // Removing the last page makes active_ -1.
    if (active_ >= PageCount()) active_ = PageCount() - 1;
    SetActivePageIndex(active_);
}

void TPageControl::UpdateTab(TTabSheet* page) {
    int index = page->PageIndex();
    if (!HandleAllocated() || index < 0) return;
    std::string text = page->Text();
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    SendMessageA(Handle(), TCM_SETITEMA, index, LPARAM(&item));
}

TTabSheet* TPageControl::ActivePage() const {
    return active_ >= 0 && active_ < PageCount() ? pages_[size_t(active_)] : nullptr;
}

void TPageControl::SetActivePage(TTabSheet* page) {
    SetActivePageIndex(page ? page->PageIndex() : -1);
}

void TPageControl::SetActivePageIndex(int index) {
    // An out-of-range index, including the -1 from SetActivePage(nullptr), selects the first page,
    // or -1 when there are no pages.
    if (index < 0 || index >= PageCount()) index = PageCount() > 0 ? 0 : -1;
    active_ = index;
    if (HandleAllocated() && index >= 0) SendMessageA(Handle(), TCM_SETCURSEL, index, 0);
    LayoutPages();
}

// The active sheet fills the display area; the others are hidden.
void TPageControl::LayoutPages() {
    RECT r{0, 0, width_, height_};
    if (HandleAllocated()) {
        GetClientRect(Handle(), &r);
        // FALSE asks the control to shrink its client rect to the display area below the tabs.
        SendMessageA(Handle(), TCM_ADJUSTRECT, FALSE, LPARAM(&r));
    } else {
        // Without a window, a fixed 4-pixel border and a 24-pixel tab strip approximate the
        // display area.
        r = RECT{4, 24, width_ - 4, height_ - 4};
    }
    for (int i = 0; i < PageCount(); ++i) {
        TTabSheet* p = pages_[size_t(i)];
        p->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
        p->SetVisible(i == active_);
    }
}

void TPageControl::NotifyReflect(NMHDR* hdr, TMessage& m) {
    m.Result = 0;
    if (hdr->code == TCN_SELCHANGING) {
        bool allow = true;
        if (OnChanging) OnChanging(this, allow);
        // Returning TRUE for TCN_SELCHANGING keeps the current tab.
        m.Result = allow ? FALSE : TRUE;
    } else if (hdr->code == TCN_SELCHANGE) {
        // The new selection is read back from the control, since the user made it there.
        active_ = int(SendMessageA(Handle(), TCM_GETCURSEL, 0, 0));
        LayoutPages();
        if (OnChange) OnChange(this);
    }
}

void TPageControl::BoundsChanged() {
    TWinControl::BoundsChanged();
    LayoutPages();
}
