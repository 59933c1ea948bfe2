// TWinTaskbar: one icon with a tip text in the notification area, turning mouse
// actions on it into a pop-up menu and click / double-click events of its owner
// form. TCustomWinTaskbar keeps the icon and dispatches the mouse messages;
// TWinTaskbar adds the menu and the click behaviour.
#pragma once
#include "forms/Win32.h"

#include <shellapi.h>

#include <functional>
#include <string>

#include "forms/Controls.h"

class TForm;
class TPopupMenu;

// The callback message of the icon, sent to the component's own window.
constexpr UINT WM_TASKBAR_NOTIFY = WM_USER + 123;
// Window class of the component's message window.
extern const char* const WinTaskbarWindowClass;  // "TWinTaskbarWindow"

class TCustomWinTaskbar : public TComponent {
public:
    // owner: the form whose window the icon belongs to.
    explicit TCustomWinTaskbar(TForm* owner);
    ~TCustomWinTaskbar() override;

    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    // The application's icon unless another one was assigned (a copy is kept).
    HICON Icon() const { return icon_; }
    void SetIcon(HICON icon);
    bool ShowIcon() const { return showIcon_; }
    void SetShowIcon(bool show);
    TPopupMenu* PopUpMenu() const { return popUpMenu_; }
    void SetPopUpMenu(TPopupMenu* menu);

    TNotifyEvent OnClick, OnDblClick;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // The notification record as last passed to the shell, and whether the icon
    // is in the notification area now.
    const NOTIFYICONDATAA& IconData() const { return data_; }
    bool IconAdded() const { return added_; }
    HWND WindowHandle() const { return wnd_; }
    TForm* OwnerForm() const { return form_; }

    const char* ClassName() const override { return "TCustomWinTaskbar"; }

protected:
    virtual void DblClick();
    virtual void MouseDown(TMouseButton button, unsigned shift, int x, int y);
    virtual void MouseMove(unsigned shift, int x, int y);
    virtual void MouseUp(TMouseButton button, unsigned shift, int x, int y);
    void Notification(TComponent* component, TOperation operation) override;
    // Brings the owner form's window to the foreground.
    void ForegroundOwner();

private:
    static LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
    void HandleNotify(LPARAM mouseMsg);
    void Update();

    TForm* form_;
    HWND wnd_ = nullptr;
    NOTIFYICONDATAA data_{};
    std::string hint_;
    HICON icon_ = nullptr;
    HICON ownIcon_ = nullptr;  // a copy made by SetIcon
    bool showIcon_ = false;
    bool added_ = false;
    TPopupMenu* popUpMenu_ = nullptr;
};

class TWinTaskbar : public TCustomWinTaskbar {
public:
    explicit TWinTaskbar(TForm* owner) : TCustomWinTaskbar(owner) {}
    const char* ClassName() const override { return "TWinTaskbar"; }

protected:
    void DblClick() override;
    void MouseDown(TMouseButton button, unsigned shift, int x, int y) override;
    void MouseUp(TMouseButton button, unsigned shift, int x, int y) override;

private:
    bool justDblClicked_ = false;
};
