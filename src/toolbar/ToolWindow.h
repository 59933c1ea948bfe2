// TCustomToolWindow: the base of every dockable bar. A bar is docked (its
// parent a TDock) or floating (a popup with a small caption, a close button
// and a sizing frame, whose parent is the form's hidden TFloatParent). Moving,
// resizing and the close button run in the bar's own modal loops.
#pragma once
#include <functional>
#include <string>

#include "forms/CustomControl.h"
#include "toolbar/Dock.h"
#include "toolbar/DragGeometry.h"

class TForm;

// The hidden child window of a form that floating bars belong to.
class TFloatParent : public TWinControl {
public:
    using TWinControl::TWinControl;
    const char* ClassName() const override { return "TFloatParent"; }

protected:
    void CreateParams(TCreateParams& params) override;
};

using TDockableTo = unsigned;  // bit (1 << TDockPosition)
constexpr TDockableTo kDockableToAll = 15;

// Messages of a bar's own window.
constexpr UINT TWM_REPAINTNONCLIENT = WM_USER + 5039;  // wParam = lParam = 0
// Posted to the library's hidden window: show the bars made since, with both
// parameters 0xD3A590F4.
constexpr UINT TWM_SHOWPENDINGBARS = WM_USER + 5038;
constexpr LPARAM kShowPendingBarsParam = static_cast<LPARAM>(0xD3A590F4u);

// Reads or writes one named integer of a bar's stored position.
using TPositionReadInt = std::function<int(const std::string& toolbarName, const std::string& value, int def)>;
using TPositionWriteInt = std::function<void(const std::string& toolbarName, const std::string& value, int data)>;

class TCustomToolWindow : public TCustomControl {
public:
    // owner must be a form.
    explicit TCustomToolWindow(TComponent* owner);
    ~TCustomToolWindow() override;

    bool ActivateParent = true;
    bool CloseButton() const { return closeButton_; }
    void SetCloseButton(bool value);
    TDock* DefaultDock() const { return defaultDock_; }
    void SetDefaultDock(TDock* dock);
    TDockableTo DockableTo = kDockableToAll;
    TDock* DockedTo() const { return dockedTo_; }
    void SetDockedTo(TDock* dock);
    bool Docked() const { return dockedTo_ != nullptr; }
    int DockPos() const { return dockPos_; }
    void SetDockPos(int value);
    int DockRow() const { return dockRow_; }
    void SetDockRow(int value);
    bool DragHandle() const { return dragHandle_; }
    void SetDragHandle(bool value);
    bool FullSize() const { return fullSize_; }
    void SetFullSize(bool value);
    bool HideWhenInactive() const { return hideWhenInactive_; }
    void SetHideWhenInactive(bool value);
    bool Resizable() const { return resizable_; }

    TNotifyEvent OnClose, OnDockChanged, OnDockChanging, OnRecreated, OnRecreating, OnVisibleChanged;

    // Virtual operations of a bar.
    virtual int BarThickness(int dockType) = 0;
    virtual void MinimumClientSize(int& width, int& height) = 0;
    // The client size the contents need for target (nullptr: floating); moves
    // the controls when canMove.
    virtual TbPoint LayoutControls(bool canMove, TDock* previousDock, TbPoint clientSize, TDock* target) = 0;
    virtual void SizeChanging(int newWidth, int newHeight) {}
    virtual void ReadPositionData(const TPositionReadInt& read) {}
    virtual void WritePositionData(const TPositionWriteInt& write) {}
    // Framework alignment of children, corner sizing, cursor confined while sizing.
    virtual void GetBehaviour(bool& useAlign, bool& cornerSizing, bool& confineCursor) {
        useAlign = cornerSizing = confineCursor = true;
    }
    virtual void ResizeBegin(int hitCode) {}
    virtual void ResizeTrack(TbRect& newRect, const TbRect& startRect) {}
    virtual void ResizeEnd(bool accepted) {}
    virtual void AfterLoad() {}

    // Re-lays the contents and resizes the bar to them.
    void Arrange();
    // Moves a floating bar back onto the work area (onlyIfFullyOutside: only
    // when no part of it is there).
    void KeepInWorkArea(bool onlyIfFullyOutside);
    // Posts the docked frame's repaint (repeated requests collapse into one).
    void RequestNonClientRepaint();

    // Frame metrics of the floating frame and its caption height.
    void FrameMetrics(int& width, int& height) const;
    static int CaptionHeight();
    // The form the bar belongs to (the owner, or an MDI child's parent).
    TForm* ParentFormOfBar() const { return parentForm_; }
    TFloatParent* FloatParent() const { return floatParent_; }
    // Saved floating position (screen).
    POINT FloatingPosition() const { return floatingPos_; }
    void SetFloatingPosition(POINT p) { floatingPos_ = p; }

    // Drag loop entry (grab point in client coordinates); also used by separators.
    void BeginMoving(int grabX, int grabY);
    // True while the bar is hidden because the application is inactive.
    bool HiddenWhileInactive() const { return hiddenWhileInactive_; }

    void SetParent(TWinControl* parent) override;
    void SetBounds(int left, int top, int width, int height) override;
    const char* ClassName() const override { return "TCustomToolWindow"; }

    // Raised while the dock (or the bar) sets the bar's bounds.
    int PositionedByDock = 0;

protected:
    void CreateParams(TCreateParams& params) override;
    void WndProc(TMessage& m) override;
    void Paint() override;
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;
    void VisibleChanged() override;
    void TextChanged() override;
    void ColorChanged() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void CreateWnd() override;
    void ControlsAligned() override;
    // Client size for the outer size in the current state (dock or floating frame).
    TbPoint NonClientExtent() const;
    int arrangeLock_ = 0;
    // Child controls of the bar that are laid out (not the float parent's).
    bool cornerSizing_ = true, confineCursor_ = true, useAlign_ = true;

private:
    friend class TDock;
    friend class TToolWindowRegistry;
    friend struct TToolWindowAccess;
    void DrawDockedNonClient(HDC dc, HRGN clip);
    void DrawFloatingNonClient(HDC dc, bool drawFrame, bool drawCaption, bool drawButton);
    void RedrawFloatingCaption();
    RECT CloseButtonRect() const;  // window coordinates
    LRESULT HitTest(int x, int y, LRESULT framework);
    void ResizeLoop(int hitCode);
    void CloseButtonLoop();
    void SetHiddenWhileInactive(bool hidden);
    void SetInactiveCaption(bool inactive);
    void UpdateShowing();
    void ActivationChanged(bool active);
    // The first control in the tab order under parent that can take the focus and
    // is not inside a tool window.
    static TWinControl* FirstTabStop(TWinControl* parent);

    bool closeButton_ = true;
    bool closeButtonDown_ = false;
    TDock* defaultDock_ = nullptr;
    TDock* dockedTo_ = nullptr;
    int dockPos_ = -1, dockRow_ = 0;
    bool dragHandle_ = true, fullSize_ = false, hideWhenInactive_ = true, resizable_ = true;
    int hidingForDockChange_ = 0;
    bool arrangePending_ = false;
    bool inactiveCaption_ = false;
    POINT floatingPos_{0, 0};
    TFloatParent* floatParent_ = nullptr;
    TForm* parentForm_ = nullptr;
    bool hiddenWhileInactive_ = false;
};
