// Controls: TControl holds what every control has (parent, bounds, alignment,
// visibility, text, font); TWinControl owns the window. All our controls are
// windowed. Controls are made with new; a parent frees its child controls.
//
// One window procedure serves every class of ours: our own window classes are
// registered under the C++ class name (ClassName()), and the standard controls
// are superclassed ("TEdit" over "EDIT"...), so the same procedure sees every
// message from the first one on. An HWND-to-object map finds the control; the
// procedure is an exception boundary (Guard.h).
#pragma once
#include "forms/Win32.h"

#include <functional>
#include <string>
#include <vector>

#include "forms/Application.h"
#include "rtl/Component.h"
#include "forms/Graphics.h"

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
// Shift state bits.
enum TShiftStateBit : unsigned {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64,
};
using TShiftState = unsigned;
using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(TObject* sender, WORD& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;
// The keyboard's shift state now (ssShift, ssCtrl, ssAlt).
TShiftState KeyboardShiftState();

class TWinControl;
class TPopupMenu;
class TForm;

// The window procedure of every window class of ours.
LRESULT CALLBACK FormsWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int left, int top, int width, int height);
    RECT BoundsRect() const { return RECT{left_, top_, left_ + width_, top_ + height_}; }

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled);

    // Caption and Text are the same text (the window text).
    virtual std::string Text() const { return text_; }
    virtual void SetText(const std::string& text);
    std::string Caption() const { return Text(); }
    void SetCaption(const std::string& text) { SetText(text); }

    TFont Font;
    // Follows the parent's font (when parented and when the parent's font changes)
    // until the control's own Font is changed.
    bool ParentFont = true;
    TColor Color() const { return color_; }
    void SetColor(TColor color);

    TPopupMenu* PopupMenu = nullptr;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // Runs the control's click: OnClick (buttons also set their form's ModalResult).
    virtual void Click();
    // The form this control sits on (nullptr when none).
    TForm* ParentForm() const;
    // An Alt+key that may be the accelerator of this control's caption (or of a
    // child's): true when a control took it.
    virtual bool DialogChar(char key) { return false; }
    // Shown as a tooltip while the mouse rests on the control (nothing when empty).
    std::string Hint;

    const char* ClassName() const override { return "TControl"; }

protected:
    virtual void FontChanged() {}
    virtual void ColorChanged() {}
    virtual void VisibleChanged() {}
    virtual void EnabledChanged() {}
    virtual void TextChanged() {}
    virtual void BoundsChanged() {}
    void RequestParentAlign();
    void TakeParentFont();

    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TAlign align_ = alNone;
    bool visible_ = true;
    bool enabled_ = true;
    std::string text_;
    TColor color_ = clBtnFace;
    bool takingParentFont_ = false;

    friend class TWinControl;
};

struct TCreateParams {
    std::string Caption;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    HWND WndParent = nullptr;
    std::string WinClassName;             // our class name (defaults to ClassName())
    const char* BaseClassName = nullptr;  // standard class to superclass, or nullptr
    UINT ClassStyle = CS_DBLCLKS;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    // The window, made (with the parent's) on first use.
    HWND Handle();
    bool HandleAllocated() const { return handle_ != nullptr; }
    void HandleNeeded() { Handle(); }
    // Destroys the window; the control keeps its state and makes a new one on demand.
    void DestroyHandle();
    // Destroys and remakes the window (after a style change).
    void RecreateWnd();

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(static_cast<size_t>(index)); }

    // The message handled by this control's WndProc at once, as SendMessage would
    // on this thread, but without the window system's hooks and their round trips
    // (which a bulk of messages, a large list filled, pays for each one).
    LRESULT Perform(UINT msg, WPARAM wp, LPARAM lp);

    void SetFocus();
    bool Focused() const;
    bool CanFocus() const;
    void Invalidate();
    void Repaint();  // invalidates and paints at once

    TKeyEvent OnKeyDown, OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter, OnExit;
    void Realign();
    RECT ClientRect();
    int ClientWidth() {
        RECT r = ClientRect();
        return r.right - r.left;
    }
    int ClientHeight() {
        RECT r = ClientRect();
        return r.bottom - r.top;
    }

    std::string Text() const override;
    void SetParent(TWinControl* parent) override;
    void SetEnabled(bool enabled) override;

    // The control a window of ours belongs to (nullptr for windows not ours).
    static TWinControl* FindControl(HWND wnd);

    const char* ClassName() const override { return "TWinControl"; }

protected:
    virtual void CreateParams(TCreateParams& params);
    virtual void CreateWnd();
    virtual void DestroyWnd();
    // Every message of the window; the base handles the framework's and passes
    // the rest to DefaultHandler.
    virtual void WndProc(TMessage& m);
    // The window's default procedure (DefWindowProc, or the standard control's).
    void DefaultHandler(TMessage& m);
    // WM_COMMAND notification the parent reflected to this control.
    virtual void CommandNotify(WORD code) {}
    // WM_NOTIFY the parent reflected to this control; sets m.Result.
    virtual void NotifyReflect(NMHDR* hdr, TMessage& m) { m.Result = 0; }
    // Input, called from WndProc before the default handling; the base fires the
    // events. Setting key to 0 in KeyDown/KeyPress swallows the key.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void DblClick();
    virtual void KeyDown(WORD& key, TShiftState shift);
    virtual void KeyUp(WORD& key, TShiftState shift);
    virtual void KeyPress(char& key);
    virtual void DoEnter();
    virtual void DoExit();
    // WM_CTLCOLOR* for this control: sets the DC's colours, returns the background brush.
    virtual HBRUSH CtlColor(HDC dc);

    // A window made while loading got its size then, when the control may have
    // ignored it: Loaded gives the current size again.
    void Loaded() override;
    void FontChanged() override;
    void ColorChanged() override;
    void VisibleChanged() override;
    void TextChanged() override;
    void BoundsChanged() override;

    bool DialogChar(char key) override;
    void InsertControl(TControl* c);
    void RemoveControl(TControl* c);
    // A child control joined (inserting) or left the control list.
    virtual void ControlListChanged(TControl* c, bool inserting) {}
    // After Realign placed the aligned children (a child asked for it, or the size changed).
    virtual void ControlsAligned() {}

    bool creatingChildren_ = false;

private:
    friend LRESULT CALLBACK FormsWndProc(HWND, UINT, WPARAM, LPARAM);
    void Bind(HWND wnd);
    void Unbind();
    void UpdateBoundsFromWindow();
    void AlignControls(RECT r);

    HWND handle_ = nullptr;
    WNDPROC defProc_ = DefWindowProcA;
    std::vector<TControl*> controls_;
    TBrushHandle brush_;
    bool aligning_ = false;
    bool clickPending_ = false;  // left button went down on a window of our own class
    bool settingBounds_ = false;
    bool destroying_ = false;

    friend class TControl;
};

// Hands a mouse message of parent's window to the windowless child under the
// point (or the one holding the mouse); true when a child took it (GraphicControl.cpp).
bool RouteMouseToGraphicControl(TWinControl* parent, TMessage& m);

// Registers (once) our class name over a standard class and returns the
// standard class's window procedure.
WNDPROC RegisterSuperclass(const std::string& name, const char* baseName);
