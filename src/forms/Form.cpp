/*
 * Implements the top-level form. It builds its window style from the border style, border icons
 * and stay-on-top, keeps the main menu attached to its window, positions itself once on its first
 * show, and runs modal forms in its own message loop. The constructor starts loading, and DoCreate
 * ends it before the first show or modal run. Closing goes through CloseQuery and OnClose. Freeing
 * is deferred by posting QM_RELEASE, which WndProc answers by deleting the form. WndProc also
 * routes the dialog keys to the Default and Cancel buttons, and menu commands to their items.
 */
#include <algorithm>

#include "forms/Button.h"
#include "rtl/Exceptions.h"
#include "forms/Forms.h"
#include "forms/FormsMessages.h"
#include "forms/Guard.h"
#include "forms/Menus.h"
#include "forms/Modal.h"

TForm::TForm(TComponent* owner) : TWinControl(owner) {
    // The form and what its constructors make load until the form is complete
    // (DoCreate); then every component gets its Loaded, in creation order.
    BeginLoading();
    // Forms start hidden; Show or ShowModal makes them visible.
    visible_ = false;
    left_ = 100;
    top_ = 100;
    width_ = 400;
    height_ = 300;
}

TForm::~TForm() {
    Destroying();
    // OnDestroy runs inside GuardCallback, the Guard.h exception boundary, so an exception it
    // throws does not leave the destructor.
    if (OnDestroy) GuardCallback([this] { OnDestroy(this); });
    if (Application->MainForm == this) Application->MainForm = nullptr;
    if (menu_) {
        // Detaches the menu from the window and drops the free notification, so the menu no longer
        // refers to this form.
        menu_->RemoveFreeNotification(this);
        if (HandleAllocated()) ::SetMenu(Handle(), nullptr);  // the menu keeps its handle
        menu_->WindowHandle = nullptr;
    }
    // The window is destroyed while the object is still a TForm, so its last messages reach this
    // class's WndProc.
    DestroyHandle();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    if (style != borderStyle_) {
        borderStyle_ = style;
        // The border style is part of the window style, so the window is remade; setting the same
        // style does nothing.
        RecreateWnd();
    }
}

void TForm::SetClientSize(int width, int height) {
    // Converts the client size to the outer size with the styles CreateParams would give, counting
    // the menu bar when a menu is set.
    TCreateParams p;
    CreateParams(p);
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, p.Style, menu_ != nullptr, p.ExStyle);
    SetBounds(left_, top_, r.right - r.left, r.bottom - r.top);
}

void TForm::SetMenu(TMainMenu* menu) {
    // Setting the same menu again does nothing; otherwise the old menu is detached before the new
    // one is attached.
    if (menu == menu_) return;
    if (menu_) {
        menu_->RemoveFreeNotification(this);
        menu_->WindowHandle = nullptr;
        if (HandleAllocated()) ::SetMenu(Handle(), nullptr);
    }
    menu_ = menu;
    if (menu_) {
        // Lets Notification clear menu_ if the menu is freed first. Without a window, CreateWnd
        // attaches the menu later.
        menu_->FreeNotification(this);
        if (HandleAllocated()) {
            menu_->WindowHandle = Handle();
            ::SetMenu(Handle(), menu_->Handle());
        }
    }
}

void TForm::Notification(TComponent* component, TOperation operation) {
    TWinControl::Notification(component, operation);
    // Forgets a freed menu, so that the destructor and SetMenu do not touch it.
    if (operation == opRemove && component == menu_) {
        if (HandleAllocated()) ::SetMenu(Handle(), nullptr);
        menu_ = nullptr;
    }
}

void TForm::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    // A form is a top-level window. The child and visible styles from the base are cleared, and
    // VisibleChanged shows the window.
    p.Style &= ~(WS_CHILD | WS_VISIBLE);
    p.ExStyle |= WS_EX_CONTROLPARENT;
    unsigned icons = BorderIcons;
    switch (borderStyle_) {
        case bsNone:
            p.Style |= WS_POPUP;
            // A borderless form has no caption, so it gets no system menu and no boxes.
            icons = 0;
            break;
        case bsSingle: p.Style |= WS_CAPTION | WS_BORDER; break;
        case bsSizeable: p.Style |= WS_CAPTION | WS_THICKFRAME; break;
        case bsDialog:
            p.Style |= WS_POPUP | WS_CAPTION;
            p.ExStyle |= WS_EX_DLGMODALFRAME;
            // Dialog and tool-window frames keep only the system-menu bit, which drops the
            // minimize and maximize boxes.
            icons &= biSystemMenu;
            break;
        case bsToolWindow:
            p.Style |= WS_CAPTION;
            p.ExStyle |= WS_EX_TOOLWINDOW;
            icons &= biSystemMenu;
            break;
        case bsSizeToolWin:
            p.Style |= WS_CAPTION | WS_THICKFRAME;
            p.ExStyle |= WS_EX_TOOLWINDOW;
            icons &= biSystemMenu;
            break;
    }
    if (icons & biSystemMenu) {
        p.Style |= WS_SYSMENU;
        if (icons & biMinimize) p.Style |= WS_MINIMIZEBOX;
        if (icons & biMaximize) p.Style |= WS_MAXIMIZEBOX;
    }
    if (FormStyle == fsStayOnTop) p.ExStyle |= WS_EX_TOPMOST;
    // The main form has its own taskbar button; the others are owned by it.
    if (Application->MainForm == this || Application->MainForm == nullptr) {
        p.WndParent = nullptr;
        p.ExStyle |= WS_EX_APPWINDOW;
    } else if (Application->MainForm->HandleAllocated()) {
        p.WndParent = Application->MainForm->Handle();
    } else {
        p.WndParent = Application->Handle();
    }
}

void TForm::CreateWnd() {
    TWinControl::CreateWnd();
    // Dialog and tool-window borders do not get the application icon.
    if (borderStyle_ != bsDialog && borderStyle_ != bsToolWindow && borderStyle_ != bsSizeToolWin)
        SendMessageA(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Application->Icon()));
    // A menu set before the window existed is attached now.
    if (menu_) {
        menu_->WindowHandle = Handle();
        ::SetMenu(Handle(), menu_->Handle());
    }
}

void TForm::DoCreate() {
    // Runs only once. EndLoading gives every component its Loaded before OnCreate runs.
    if (created_) return;
    created_ = true;
    if (IsLoading()) EndLoading();
    if (OnCreate) OnCreate(this);
}

void TForm::SetVisible(bool visible) {
    // Showing a form that is already visible only brings it to the front; hiding a form that is
    // already hidden does nothing.
    if (visible == visible_) {
        if (visible && HandleAllocated()) BringToFront();
        return;
    }
    if (visible) {
        // The first show completes the form before OnShow runs.
        DoCreate();
        if (OnShow) OnShow(this);
    } else if (OnHide) {
        OnHide(this);
    }
    TControl::SetVisible(visible);
}

void TForm::CenterOn(HWND other) {
    RECT area;
    if (other && IsWindowVisible(other))
        GetWindowRect(other, &area);
    else
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    // Example: a 400x300 form on a work area from 0,0 to 1920,1040 goes to left 760, top 370.
    SetBounds(area.left + (area.right - area.left - width_) / 2, area.top + (area.bottom - area.top - height_) / 2,
              width_, height_);
}

void TForm::VisibleChanged() {
    // Handle makes the window if it does not exist yet.
    HWND wnd = Handle();
    if (visible_) {
        // Positioning happens only on the first show, so a form the user has moved keeps its place
        // when shown again.
        if (!positioned_) {
            positioned_ = true;
            switch (Position) {
                case poScreenCenter:
                case poDesktopCenter: CenterOn(nullptr); break;
                case poMainFormCenter:
                    // Falls back to the work area when the main form is this form or has no
                    // window.
                    CenterOn(Application->MainForm && Application->MainForm != this &&
                                     Application->MainForm->HandleAllocated()
                                 ? Application->MainForm->Handle()
                                 : nullptr);
                    break;
                case poOwnerFormCenter: {
                    // An owner that is not a form, or that has no window, also centres the form on
                    // the work area.
                    auto* ownerForm = dynamic_cast<TForm*>(Owner());
                    CenterOn(ownerForm && ownerForm->HandleAllocated() ? ownerForm->Handle() : nullptr);
                    break;
                }
                default: break;
            }
        }
        ShowWindow(wnd, SW_SHOWNORMAL);
        SetForegroundWindow(wnd);
        // The active control gets the focus only when it is visible and enabled.
        if (ActiveControl && ActiveControl->Visible() && ActiveControl->Enabled()) ActiveControl->SetFocus();
    } else {
        CancelHint();  // a tip shown for the form must not stay behind on the screen
        ShowWindow(wnd, SW_HIDE);
    }
}

void TForm::BringToFront() {
    SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(Handle());
}

TWindowState TForm::WindowState() const {
    if (!HandleAllocated()) return wsNormal;
    HWND wnd = const_cast<TForm*>(this)->Handle();
    return IsIconic(wnd) ? wsMinimized : IsZoomed(wnd) ? wsMaximized : wsNormal;
}

int TForm::ShowModal() {
    // A visible form, or one already running modally, cannot enter the modal loop.
    if (visible_ || modal_) throw EInvalidOperation("Cannot make a visible window modal");
    // Remembered so that activation goes back to it after the modal form closes.
    HWND previous = GetActiveWindow();
    ModalResult = mrNone;
    modal_ = true;
    struct ModalFlag {
        bool& flag;
        ~ModalFlag() { flag = false; }
    } flag{modal_};
    DoCreate();  // the form is complete before its window is made
    Handle();
    {
        // Disables the thread's other windows for the life of this block, while this form stays
        // enabled.
        TTaskWindowsDisabler disabler(Handle());
        Show();
        for (;;) {
            // A terminating application, or a form hidden from outside, ends the loop as if it had
            // been cancelled.
            if (Application->Terminated())
                ModalResult = mrCancel;
            else if (!visible_ && ModalResult == mrNone)
                ModalResult = mrCancel;  // hidden from outside
            if (ModalResult == mrNone) {
                // Handles one message per turn until a button or Close sets ModalResult.
                Application->HandleMessage();
            } else {
                // The form may refuse to close; then the loop goes on.
                TCloseAction action = caNone;
                if (CloseQuery()) {
                    action = caHide;
                    if (OnClose) OnClose(this, action);
                }
                // The form stays open when OnCloseQuery refused or OnClose chose caNone, unless
                // the application is terminating or the form is already hidden.
                if (action == caNone && !Application->Terminated() && visible_) {
                    ModalResult = mrNone;
                    continue;
                }
                // Only posts the release; the form is deleted later, when QM_RELEASE is handled.
                if (action == caFree) Release();
                break;
            }
        }
    }
    // The other windows are enabled again before this one hides, so the
    // activation goes back to them and not to another program.
    if (visible_) Hide();
    // The previously active window may have been destroyed in the meantime.
    if (previous && IsWindow(previous)) SetActiveWindow(previous);
    return ModalResult;
}

bool TForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::Close() {
    // A modal form closes through its loop, which runs CloseQuery and OnClose.
    if (modal_) {
        ModalResult = mrCancel;
        // Wakes the modal loop, which may be waiting for a message while this runs
        // inside a message sent from another thread.
        PostMessageA(Handle(), WM_NULL, 0, 0);
        return;
    }
    if (!CloseQuery()) return;
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    if (action == caNone) return;
    // Closing the main form ends the application instead of hiding the form.
    if (Application->MainForm == this) {
        Application->Terminate();
        return;
    }
    switch (action) {
        case caHide: Hide(); break;
        case caMinimize: ShowWindow(Handle(), SW_MINIMIZE); break;
        // caFree posts the deletion, so the form outlives the WndProc call (WM_CLOSE among them)
        // that runs Close.
        default: Release(); break;
    }
}

void TForm::Release() {
    // QM_RELEASE comes back to WndProc, which deletes the form.
    PostMessageA(Handle(), QM_RELEASE, 0, 0);
}

namespace {
// Searches depth-first, in control order, over visible and enabled controls only; the first
// matching button found is returned.
TButton* FindDialogButton(TWinControl* parent, bool cancel) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (!c->Visible() || !c->Enabled()) continue;
        if (auto* b = dynamic_cast<TButton*>(c))
            if (cancel ? b->Cancel : b->Default) return b;
        if (auto* w = dynamic_cast<TWinControl*>(c))
            if (TButton* b = FindDialogButton(w, cancel)) return b;
    }
    return nullptr;
}
}  // namespace

bool TForm::ClickDialogButton(bool cancel) {
    if (TButton* b = FindDialogButton(this, cancel)) {
        b->Click();
        return true;
    }
    return false;
}

bool TForm::IsShortCut(unsigned shortCut) {
    // Shortcuts are looked up only in the main menu; without a menu, nothing matches.
    return menu_ && menu_->IsShortCut(shortCut);
}

void TForm::WndProc(TMessage& m) {
    switch (m.Msg) {
        case WM_NEXTDLGCTL: {
            // The dialog manager's focus move, as for a label's mnemonic: the label first,
            // then on to the next control that takes the focus.
            HWND to = m.LParam ? HWND(m.WParam) : GetNextDlgTabItem(Handle(), GetFocus(), m.WParam != 0);
            // Only a window inside this form takes the focus.
            if (to && IsChild(Handle(), to)) ::SetFocus(to);
            m.Result = 0;
            return;
        }
        case WM_CLOSE: Close(); return;
        // Returns at once, so nothing touches the object after it is deleted.
        case QM_RELEASE: delete this; return;
        case WM_COMMAND:
            // Commands from our own controls go on to the base. Only commands with LParam 0, or
            // from windows not ours, are handled here.
            if (m.LParam == 0 || !FindControl(reinterpret_cast<HWND>(m.LParam))) {
                UINT id = LOWORD(m.WParam);
                if (id == IDOK || id == IDCANCEL) {  // Enter / Escape through the dialog keys
                    ClickDialogButton(id == IDCANCEL);
                    return;
                }
                // Other ids are looked up as menu commands; unknown ids go on to the base.
                if (TMenuItem* item = TMenuItem::FindCommand(id)) {
                    item->Click();
                    return;
                }
            }
            break;
        // Fills a popup menu before it opens; the message then still reaches the base.
        case WM_INITMENUPOPUP: TMenuItem::FillOpeningPopup(reinterpret_cast<HMENU>(m.WParam)); break;
        case WM_ACTIVATE:
            if (LOWORD(m.WParam) == WA_INACTIVE) {
                // Remember the focused control to give the focus back on return.
                HWND focus = GetFocus();
                if (focus && IsChild(Handle(), focus)) lastFocus_ = focus;
                DefaultHandler(m);
                return;
            }
            // On activation the default handling runs first. Then the remembered focus is
            // restored, unless the high word of WParam is nonzero, which means the form is
            // minimized.
            DefaultHandler(m);
            if (lastFocus_ && IsWindow(lastFocus_) && IsChild(Handle(), lastFocus_) && !HIWORD(m.WParam))
                ::SetFocus(lastFocus_);
            if (OnActivate) OnActivate(this);
            return;
    }
    TWinControl::WndProc(m);
}
