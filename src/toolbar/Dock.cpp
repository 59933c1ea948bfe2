/*
 * Implements the dock: its properties, the row bookkeeping the bars query, layout and painting.
 * Every change that can move bars ends in ArrangeToolbars. ArrangeToolbars copies each bar's row,
 * position and size into slots, lets LayoutDockRows place them, writes the results back, reorders
 * bars_ to match and resizes the dock across its edge. LayoutLock, loading and destruction
 * suppress that work. The background bitmap is tiled from the parent's client origin, so the dock
 * and its bars line up. A transparent background is drawn through a cache that is rebuilt after it
 * is dropped.
 */
#include "toolbar/Dock.h"

#include <algorithm>

#include "forms/Forms.h"
#include "rtl/Exceptions.h"
#include "toolbar/ToolWindow.h"

TDock::TDock(TComponent* owner) : TCustomControl(owner) {
    // Construction fails unless the owner is a form.
    if (!dynamic_cast<TForm*>(owner)) throw EInvalidOperation("TDock must be owned by a form");
    // The lock keeps the property setters below from arranging a half-built dock; one arrange
    // follows once it is released.
    ++LayoutLock;
    background_.OnChange = [this] {
        DropCache();
        RepaintEverything();
    };
    SetAlign(alTop);
    SetColor(clBtnFace);
    --LayoutLock;
    ArrangeToolbars();
}

TDock::~TDock() {
    Destroying();
    background_.OnChange = nullptr;
    // Raising the lock stops any arrange request while the bar list is emptied.
    ++LayoutLock;
    bars_.clear();
}

void TDock::SetParent(TWinControl* parent) {
    if (dynamic_cast<TCustomToolWindow*>(parent) || dynamic_cast<TDock*>(parent))
        throw EInvalidOperation("A TDock control cannot be placed inside a tool window or another TDock");
    TCustomControl::SetParent(parent);
}

void TDock::SetVisible(bool visible) {
    if (!visible) throw EInvalidOperation("Cannot hide a TDock");
    TCustomControl::SetVisible(visible);
}

void TDock::CreateParams(TCreateParams& p) {
    TCustomControl::CreateParams(p);
    // Without the redraw class styles, a resize does not repaint the whole dock.
    p.ClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TDock::Loaded() {
    TCustomControl::Loaded();
    ArrangeToolbars();
}

void TDock::SetPosition(TDockPosition position) {
    if (position == position_) return;
    // Position can only change while the dock is empty. The aligns table follows the TDockPosition
    // order.
    if (ControlCount() > 0)
        throw EInvalidOperation("Cannot change Position of a TDock if it already contains controls");
    position_ = position;
    static const TAlign aligns[] = {alTop, alBottom, alLeft, alRight};
    SetAlign(aligns[position]);
    ArrangeToolbars();
}

void TDock::SetAllowDrag(bool value) {
    allowDrag_ = value;
    // Each bar with a window gets SWP_FRAMECHANGED, so its non-client area is recalculated under
    // the new setting.
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* bar = dynamic_cast<TCustomToolWindow*>(Controls(i)); bar && bar->HandleAllocated())
            SetWindowPos(bar->Handle(), nullptr, 0, 0, 0, 0,
                         SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TDock::SetBoundLines(TDockBoundLines value) {
    boundLines_ = value;
    // Bound lines take space from the non-client area (see WM_NCCALCSIZE), so the frame is
    // recalculated first and the bars rearranged to the new client size.
    if (HandleAllocated())
        SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ArrangeToolbars();
}

void TDock::SetFixAlign(bool value) {
    fixAlign_ = value;
    ArrangeToolbars();
}

void TDock::SetBackgroundOnToolbars(bool value) {
    backgroundOnToolbars_ = value;
    RepaintEverything();
}

void TDock::SetBackgroundTransparent(bool value) {
    backgroundTransparent_ = value;
    // The transparency setting only changes what is painted when a background exists.
    if (HasBackground()) {
        DropCache();
        RepaintEverything();
    }
}

void TDock::DropCache() {
    // An empty cache makes PaintBackground rebuild it on the next paint.
    cache_.SetSize(0, 0);
}

void TDock::ColorChanged() {
    TCustomControl::ColorChanged();
    if (HasBackground()) {
        DropCache();
        RepaintEverything();
    }
}

int TDock::HighestRow() const {
    // Returns -1 when the dock holds no bars.
    int h = -1;
    for (auto* b : bars_)
        h = std::max(h, b->DockRow());
    return h;
}

int TDock::RowSize(int row, TCustomToolWindow* bar) const {
    // Rows beyond the last layout's sizes fall back to the given bar's thickness, or 0 with no
    // bar.
    if (row >= 0 && row < static_cast<int>(rowSizes_.size())) return rowSizes_[static_cast<size_t>(row)];
    return bar ? bar->BarThickness(DockType()) : 0;
}

int TDock::BarsInRow(int row, TCustomToolWindow* except) const {
    int n = 0;
    for (auto* b : bars_)
        n += b != except && b->DockRow() == row;
    return n;
}

// Moves every bar in the given row and after it down one row, leaving that row empty for a newly
// placed bar.
void TDock::InsertRow(int row) {
    for (auto* b : bars_)
        if (b->DockRow() >= row) b->dockRow_ += 1;
}

void TDock::BuildRowSizes() {
    rowSizes_.clear();
    int highest = HighestRow();
    for (int r = 0; r <= highest; ++r) {
        // Each row is at least kDockMinRowSize, even if its bars are thinner.
        int size = kDockMinRowSize;
        for (auto* b : bars_)
            if (b->DockRow() == r) size = std::max(size, b->BarThickness(DockType()));
        rowSizes_.push_back(size);
    }
}

void TDock::ChangeBarList(bool inserting, TCustomToolWindow* bar, bool barVisible) {
    bool changed = false;
    auto it = std::find(bars_.begin(), bars_.end(), bar);
    const bool present = it != bars_.end();
    if (inserting) {
        // The bar is removed first, so a repeated insert moves it to the end instead of listing it
        // twice.
        if (present) bars_.erase(it);
        if (barVisible) {
            bars_.push_back(bar);
            changed = true;
        } else if (present) {
            // A bar hidden in the dock leaves it: its band closes like a removal.
            inserting = false;
            changed = true;
        }
    } else if (present) {
        bars_.erase(it);
        changed = true;
    }
    if (!changed) return;
    // The dock is laid out before the bar arranges itself, and the event fires last with the
    // effective inserting flag.
    ArrangeToolbars();
    bar->Arrange();
    if (OnInsertRemoveBar) OnInsertRemoveBar(this, inserting, bar);
}

void TDock::ControlsAligned() {
    ArrangeToolbars();  // an align request: a bar changed size, came or went
}

void TDock::ArrangeToolbars() {
    if (LayoutLock > 0 || IsLoading() || IsDestroying()) return;
    // Keeps the dock at the top of its siblings' z-order.
    if (HandleAllocated()) SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ++LayoutLock;
    // The guard lowers the lock even when SetBounds throws.
    struct Unlock {
        int& n;
        ~Unlock() { --n; }
    } unlock{LayoutLock};
    std::vector<TDockSlot> slots;
    slots.reserve(bars_.size());
    const bool vertical = Vertical();
    for (size_t i = 0; i < bars_.size(); ++i) {
        TCustomToolWindow* b = bars_[i];
        TDockSlot s;
        // Id is the bar's index in bars_ before layout, used to find the bar again after
        // LayoutDockRows has reordered the slots.
        s.Id = static_cast<int>(i);
        s.Row = b->DockRow();
        s.Pos = b->DockPos();
        s.Length = vertical ? b->Height() : b->Width();
        s.Thickness = b->BarThickness(DockType());
        s.FullSize = b->FullSize();
        slots.push_back(s);
    }
    TDockLayoutInput in;
    in.Vertical = vertical;
    in.ClientLength = vertical ? ClientHeight() : ClientWidth();
    in.LimitToOneRow = LimitToOneRow;
    in.FixAlign = fixAlign_;
    // Returns the thickness across the dock and refills rowSizes_.
    int thickness = LayoutDockRows(slots, in, rowSizes_);
    std::vector<TCustomToolWindow*> sorted;
    for (const auto& s : slots) {
        TCustomToolWindow* b = bars_[static_cast<size_t>(s.Id)];
        sorted.push_back(b);
        b->dockRow_ = s.Row;
        b->dockPos_ = s.Pos;
        // PositionedByDock stays raised only around this SetBounds call, including when it throws.
        ++b->PositionedByDock;
        try {
            b->SetBounds(s.Bounds.Left, s.Bounds.Top, s.Bounds.Width(), s.Bounds.Height());
        } catch (...) {
            --b->PositionedByDock;
            throw;
        }
        --b->PositionedByDock;
    }
    // bars_ now follows the layout order of the slots.
    bars_ = sorted;
    ResizeAcross(thickness);
}

void TDock::ResizeAcross(int client) {
    // Outer size = client size + the frame (bound lines).
    int frameX = 0, frameY = 0;
    if (HandleAllocated()) {
        RECT w, c;
        GetWindowRect(Handle(), &w);
        GetClientRect(Handle(), &c);
        // The frame is window size minus client size; with top and bottom bound lines, frameY is
        // 2.
        frameX = (w.right - w.left) - c.right;
        frameY = (w.bottom - w.top) - c.bottom;
    }
    switch (position_) {
        case dpTop: SetBounds(Left(), Top(), Width(), client + frameY); break;
        // Bottom and right docks keep their far edge fixed. For example, Top 400 and Height 30
        // with a new height of 56 gives Top 374.
        case dpBottom: {
            int h = client + frameY;
            SetBounds(Left(), Top() + Height() - h, Width(), h);
            break;
        }
        case dpLeft: SetBounds(Left(), Top(), client + frameX, Height()); break;
        case dpRight: {
            int w = client + frameX;
            SetBounds(Left() + Width() - w, Top(), w, Height());
            break;
        }
    }
}

void TDock::RepaintEverything() {
    Invalidate();
    for (auto* b : bars_) {
        b->RequestNonClientRepaint();
        b->Invalidate();
    }
}

TBitmap& TDock::PaintBackground() {
    if (!backgroundTransparent_) return background_;
    // The cache is built once from the background: pixels matching its bottom-left colour are left
    // in the dock's Color.
    if (cache_.Empty() && !background_.Empty()) {
        cache_.SetSize(background_.Width(), background_.Height(), Color());
        COLORREF transparent = background_.Pixel(0, background_.Height() - 1);
        for (int y = 0; y < background_.Height(); ++y)
            for (int x = 0; x < background_.Width(); ++x) {
                COLORREF c = background_.Pixel(x, y);
                if (c != transparent) cache_.SetPixel(x, y, c);
            }
    }
    return cache_;
}

RECT TDock::BackgroundOrigin(HWND wnd) {
    // The tiles start at the origin of the dock's parent's client area.
    POINT p{0, 0};
    // The parent's client origin is mapped into wnd's coordinates, so tiles line up across the
    // dock and all its bars.
    if (Parent() && Parent()->HandleAllocated()) MapWindowPoints(Parent()->Handle(), wnd, &p, 1);
    RECT r;
    GetClientRect(wnd, &r);
    return RECT{p.x, p.y, r.right, r.bottom};
}

void TDock::DrawBackground(HDC dc, const RECT& clip, const RECT* exclude, const RECT& origin) {
    TBitmap& bmp = PaintBackground();
    if (bmp.Empty()) return;
    int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    if (exclude) ExcludeClipRect(dc, exclude->left, exclude->top, exclude->right, exclude->bottom);
    HDC src = bmp.Canvas();
    const int bw = bmp.Width(), bh = bmp.Height();
    // Start at the first tile that reaches the clip rectangle.
    int x0 = origin.left, y0 = origin.top;
    // This skips whole tiles before the clip: with origin.left 0, clip.left 50 and bw 16, x0
    // becomes 48.
    if (clip.left > x0) x0 += (clip.left - x0) / bw * bw;
    if (clip.top > y0) y0 += (clip.top - y0) / bh * bh;
    const int right = std::min<int>(origin.right, clip.right), bottom = std::min<int>(origin.bottom, clip.bottom);
    for (int x = x0; x < right; x += bw)
        for (int y = y0; y < bottom; y += bh)
            BitBlt(dc, x, y, bw, bh, src, 0, 0, SRCCOPY);
    bmp.Dormant();
    RestoreDC(dc, saved);
}

void TDock::Paint() {
    RECT r = ClientRect();
    if (HasBackground()) {
        DrawBackground(Canvas.Handle(), r, nullptr, BackgroundOrigin(Handle()));
    } else {
        Canvas.Brush.Color = Color();
        Canvas.FillRect(r);
    }
}

void TDock::WndProc(TMessage& m) {
    switch (m.Msg) {
        case WM_ERASEBKGND:
            m.Result = 1;  // Paint covers everything
            return;
        case WM_NCCALCSIZE: {
            DefaultHandler(m);
            auto* r = reinterpret_cast<RECT*>(m.LParam);
            // Lines take space only when the rectangle is at least 2 pixels each way.
            if (r->right - r->left >= 2 && r->bottom - r->top >= 2) {
                if (boundLines_ & blTop) ++r->top;
                if (boundLines_ & blBottom) --r->bottom;
                if (boundLines_ & blLeft) ++r->left;
                if (boundLines_ & blRight) --r->right;
            }
            return;
        }
        case WM_NCPAINT: {
            DefaultHandler(m);
            if (!boundLines_) return;
            RECT w;
            GetWindowRect(Handle(), &w);
            int width = w.right - w.left, height = w.bottom - w.top;
            HDC dc = GetWindowDC(Handle());
            HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
            HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
            // Top and left lines use the shadow colour; bottom and right use the highlight colour,
            // one pixel inside the window's edge.
            HGDIOBJ old = SelectObject(dc, shadow);
            if (boundLines_ & blTop) {
                MoveToEx(dc, 0, 0, nullptr);
                LineTo(dc, width, 0);
            }
            if (boundLines_ & blLeft) {
                MoveToEx(dc, 0, 0, nullptr);
                LineTo(dc, 0, height);
            }
            SelectObject(dc, light);
            if (boundLines_ & blBottom) {
                MoveToEx(dc, 0, height - 1, nullptr);
                LineTo(dc, width, height - 1);
            }
            if (boundLines_ & blRight) {
                MoveToEx(dc, width - 1, 0, nullptr);
                LineTo(dc, width - 1, height);
            }
            SelectObject(dc, old);
            DeleteObject(shadow);
            DeleteObject(light);
            ReleaseDC(Handle(), dc);
            return;
        }
        case WM_SIZE:
            ArrangeToolbars();  // before OnResize
            TCustomControl::WndProc(m);
            return;
        case WM_MOVE:
            TCustomControl::WndProc(m);
            // Tiles are anchored to the parent's origin, so a move shifts the pattern under the
            // dock and its bars.
            if (HasBackground()) RepaintEverything();
            return;
        case WM_SYSCOLORCHANGE:
            TCustomControl::WndProc(m);
            if (HasBackground()) {
                // The cache holds the dock Color, which may follow system colours, so it is
                // rebuilt.
                DropCache();
                RepaintEverything();
            }
            return;
    }
    TCustomControl::WndProc(m);
}
