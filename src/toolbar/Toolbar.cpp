/*
 * Lays out a toolbar's child controls from order_, a list kept in insertion order that turns into
 * TToolbarItem lists for LayoutToolbarItems. Controls are moved and etched line separators stored
 * only when placing is asked for; size queries leave the controls alone. floatRightX_ sets the
 * floating wrap width. While a floating bar is resized on one side, ResizeBegin builds snapper_
 * from SnapSizes, each ResizeTrack lets it steer the rectangle, and ResizeEnd keeps its wrap width
 * when the resize is accepted.
 */
#include "toolbar/Toolbar.h"

#include <algorithm>

#include "toolbar/ToolbarSep.h"

namespace {
struct TCount {
    int& n;
    explicit TCount(int& c) : n(c) { ++n; }
    ~TCount() { --n; }
};
TbOrient OrientFor(TDock* dock) {
    return !dock ? TbOrient::Floating : dock->Vertical() ? TbOrient::Vertical : TbOrient::Horizontal;
}
}  // namespace

TCustomToolbar::TCustomToolbar(TComponent* owner) : TCustomToolWindow(owner) {
    // This class's GetBehaviour clears all three flags, so a toolbar never clips the cursor while
    // being resized.
    GetBehaviour(useAlign_, cornerSizing_, confineCursor_);
    Arrange();
}

TCustomToolbar::~TCustomToolbar() {
    Destroying();
}

void TCustomToolbar::SetFloatRightX(int value) {
    if (value == floatRightX_) return;
    floatRightX_ = value;
    Arrange();
}

void TCustomToolbar::ControlListChanged(TControl* c, bool inserting) {
    // Removing the control first keeps order_ free of duplicates; a control that is inserted again
    // moves to the end.
    order_.erase(std::remove(order_.begin(), order_.end(), c), order_.end());
    if (inserting) order_.push_back(c);
    if (!IsDestroying()) Arrange();
}

// The thickness is the largest width (dockType 2) or height of the visible non-separator controls,
// and at least 8. For example, controls 22 and 24 px tall give 24.
int TCustomToolbar::BarThickness(int dockType) {
    int t = 8;
    for (TControl* c : order_)
        if (c->Visible() && !dynamic_cast<TToolbarSep*>(c)) t = std::max(t, dockType == 2 ? c->Width() : c->Height());
    return t;
}

void TCustomToolbar::CollectItems(TbOrient orient, bool moving, std::vector<TToolbarItem>& items,
                                  std::vector<TControl*>& controls) {
    const bool vertical = orient == TbOrient::Vertical;
    // The first control of a pair shows only when vertical, the second only when not (floating
    // counts as not vertical). Controls in no pair keep their Visible flag.
    auto wouldShow = [&](TControl* c) {
        for (const auto& p : OrientationPairs) {
            if (p.first == c) return vertical;
            if (p.second == c) return !vertical;
        }
        return c->Visible();
    };
    // Visibility is really applied only when placing; otherwise it is only predicted.
    if (moving)
        for (TControl* c : order_)
            if (!dynamic_cast<TToolbarSep*>(c)) c->SetVisible(wouldShow(c));
    for (TControl* c : order_) {
        if (!(moving ? c->Visible() : wouldShow(c))) continue;
        TToolbarItem it;
        if (auto* sep = dynamic_cast<TToolbarSep*>(c)) {
            it.Separator = true;
            it.SizeHorz = sep->SizeHorz();
            it.SizeVert = sep->SizeVert();
            it.Blank = sep->Blank();
        }
        it.Width = c->Width();
        it.Height = c->Height();
        items.push_back(it);
        controls.push_back(c);
    }
}

TbPoint TCustomToolbar::LayoutControls(bool canMove, TDock* previousDock, TbPoint, TDock* target) {
    TCount lock(arrangeLock_);
    const TbOrient orient = OrientFor(target);
    std::vector<TToolbarItem> items;
    std::vector<TControl*> controls;
    CollectItems(orient, canMove, items, controls);
    TToolbarLayoutInput in;
    in.Orient = orient;
    in.Docked = target != nullptr;
    // A docked bar never wraps. A floating bar wraps at a width derived from floatRightX_.
    in.WrapWidth = target ? INT_MAX : ToolbarWrapWidth(items, floatRightX_);
    in.LineThickness = ToolbarThickness(items, orient);
    in.CrossSize = in.LineThickness;
    in.EmptyThickness = 8;
    // Inside its own dock the bar takes the row's cross size, so it fills the row.
    if (target && target == DockedTo()) {
        in.CrossSize = target->RowSize(DockRow(), this);
        in.EmptyThickness = in.CrossSize;
    }
    in.Place = canMove;
    TToolbarLayoutResult r = LayoutToolbarItems(items, in);
    if (canMove) {
        lineSeps_ = r.LineSeps;
        for (size_t i = 0; i < items.size(); ++i) {
            const TbRect& b = items[i].Bounds;
            controls[i]->SetBounds(b.Left, b.Top, b.Width(), b.Height());
        }
        Invalidate();
    }
    return TbPoint{r.ClientWidth, r.ClientHeight};
}

void TCustomToolbar::Paint() {
    TCustomToolWindow::Paint();
    if (Docked()) return;
    HDC dc = Canvas.Handle();
    const int w = ClientWidth();
    for (const auto& s : lineSeps_) {
        if (s.Blank) continue;
        for (auto [dy, sys] : {std::pair{4, COLOR_BTNSHADOW}, std::pair{3, COLOR_BTNHIGHLIGHT}}) {
            HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(sys));
            HGDIOBJ old = SelectObject(dc, pen);
            MoveToEx(dc, 1, s.Y - dy, nullptr);
            LineTo(dc, w - 1, s.Y - dy);
            SelectObject(dc, old);
            DeleteObject(pen);
        }
    }
}

std::vector<TSnapSize> TCustomToolbar::SnapSizes() {
    // Each trial width is set in floatRightX_ for the layout callback, and the original value is
    // put back even when an exception is thrown.
    const int saved = floatRightX_;
    int fw, fh;
    FrameMetrics(fw, fh);
    std::vector<TSnapSize> sizes;
    try {
        sizes = ToolbarSnapSizes(
            [this](int w) {
                floatRightX_ = w;
                return LayoutControls(false, DockedTo(), TbPoint{}, nullptr);
            },
            BarThickness(1), TFloatFrame{fw, fh, CaptionHeight()});
    } catch (...) {
        floatRightX_ = saved;
        throw;
    }
    floatRightX_ = saved;
    return sizes;
}

void TCustomToolbar::ResizeBegin(int code) {
    snapper_.reset();
    // Only side hits get a snapper; corner resizes track freely.
    if (code != HTLEFT && code != HTRIGHT && code != HTTOP && code != HTBOTTOM) return;
    RECT w;
    GetWindowRect(Handle(), &w);
    snapper_ = std::make_unique<TToolbarSnapper>(SnapSizes(), code, TbRect{w.left, w.top, w.right, w.bottom});
}

void TCustomToolbar::ResizeTrack(TbRect& newRect, const TbRect&) {
    if (!snapper_) return;
    POINT p;
    GetCursorPos(&p);
    newRect = snapper_->Step(TbPoint{p.x, p.y});
}

void TCustomToolbar::ResizeEnd(bool accepted) {
    if (accepted && snapper_) floatRightX_ = snapper_->WrapWidth();
    snapper_.reset();
}

void TCustomToolbar::ReadPositionData(const TPositionReadInt& read) {
    SetFloatRightX(read(Name(), "FloatRightX", 0));
}

void TCustomToolbar::WritePositionData(const TPositionWriteInt& write) {
    write(Name(), "FloatRightX", floatRightX_);
}

void TCustomToolbar::AfterLoad() {
    const bool byTop = Docked() && DockedTo()->Vertical();
    // Reorders by position: Top in a vertical dock, Left otherwise. The stable sort keeps ties in
    // their previous order.
    std::stable_sort(order_.begin(), order_.end(),
                     [byTop](TControl* a, TControl* b) { return byTop ? a->Top() < b->Top() : a->Left() < b->Left(); });
}
