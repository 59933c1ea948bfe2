// TDock: a strip along one edge of a form that holds tool windows in rows.
// It owns each bar's DockRow and DockPos, lays the bars out (DockRows.h) and
// grows or shrinks across its edge to fit its rows.
#pragma once
#include <functional>
#include <vector>

#include "forms/Bitmap.h"
#include "forms/CustomControl.h"
#include "toolbar/DockRows.h"

class TCustomToolWindow;

enum TDockPosition { dpTop, dpBottom, dpLeft, dpRight };
enum TDockBoundLinesValues : unsigned { blTop = 1, blBottom = 2, blLeft = 4, blRight = 8 };
using TDockBoundLines = unsigned;

using TInsertRemoveEvent = std::function<void(TObject* sender, bool inserting, TCustomToolWindow* bar)>;
using TRequestDockEvent = std::function<void(TObject* sender, TCustomToolWindow* bar, bool& accept)>;

class TDock : public TCustomControl {
public:
    // owner must be a form.
    explicit TDock(TComponent* owner);
    ~TDock() override;

    TDockPosition Position() const { return position_; }
    void SetPosition(TDockPosition position);
    bool AllowDrag() const { return allowDrag_; }
    void SetAllowDrag(bool value);
    // Tiled under the dock (and its bars when BackgroundOnToolbars). Assign to change it.
    TBitmap& Background() { return background_; }
    void SetBackground(const TBitmap& bitmap) { background_.Assign(bitmap); }
    bool BackgroundOnToolbars() const { return backgroundOnToolbars_; }
    void SetBackgroundOnToolbars(bool value);
    bool BackgroundTransparent() const { return backgroundTransparent_; }
    void SetBackgroundTransparent(bool value);
    TDockBoundLines BoundLines() const { return boundLines_; }
    void SetBoundLines(TDockBoundLines value);
    bool FixAlign() const { return fixAlign_; }
    void SetFixAlign(bool value);
    bool LimitToOneRow = false;

    TInsertRemoveEvent OnInsertRemoveBar;
    TRequestDockEvent OnRequestDock;

    // Lays every bar out and resizes the dock (ignored while locked).
    void ArrangeToolbars();
    // Dock type for bar thickness: 1 horizontal, 2 vertical.
    int DockType() const { return position_ == dpLeft || position_ == dpRight ? 2 : 1; }
    bool Vertical() const { return DockType() == 2; }

    // Row queries used by the bars and the drag loop.
    int HighestRow() const;
    int RowSize(int row, TCustomToolWindow* bar) const;
    const std::vector<int>& RowSizes() const { return rowSizes_; }
    int RowAt(int c) const { return DockRowAt(rowSizes_, c); }
    TDockRowHit NewRowAt(int c) const { return DockNewRowAt(rowSizes_, c); }
    int BarsInRow(int row, TCustomToolWindow* except) const;
    void InsertRow(int row);
    // Rebuilds the row sizes from the bars without moving anything.
    void BuildRowSizes();

    // Bar list (the bars laid out here).
    int BarCount() const { return static_cast<int>(bars_.size()); }
    TCustomToolWindow* Bars(int index) const { return bars_.at(static_cast<size_t>(index)); }
    void ChangeBarList(bool inserting, TCustomToolWindow* bar, bool barVisible);

    bool HasBackground() const { return !background_.Empty(); }
    // Tiles the background over clip (anchored at origin), leaving out exclude.
    void DrawBackground(HDC dc, const RECT& clip, const RECT* exclude, const RECT& origin);
    // The tile origin for a window inside the dock's parent, in that window's coordinates.
    RECT BackgroundOrigin(HWND wnd);
    void RepaintEverything();

    // Layout lock: while raised, layout requests are ignored.
    int LayoutLock = 0;

    void SetParent(TWinControl* parent) override;
    void SetVisible(bool visible) override;
    const char* ClassName() const override { return "TDock"; }

protected:
    void CreateParams(TCreateParams& params) override;
    void WndProc(TMessage& m) override;
    void Paint() override;
    void Loaded() override;
    void ColorChanged() override;
    void ControlsAligned() override;

private:
    void ResizeAcross(int clientThickness);
    void DropCache();
    TBitmap& PaintBackground();

    TDockPosition position_ = dpTop;
    bool allowDrag_ = true;
    TBitmap background_;
    TBitmap cache_;
    bool backgroundOnToolbars_ = true;
    bool backgroundTransparent_ = false;
    TDockBoundLines boundLines_ = 0;
    bool fixAlign_ = false;
    std::vector<TCustomToolWindow*> bars_;
    std::vector<int> rowSizes_;
};
