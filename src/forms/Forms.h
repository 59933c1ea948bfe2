// Forms built in code: border styles, Show, ShowModal with ModalResult, Close
// with OnCloseQuery/OnClose, position. A form's window class is its ClassName()
// (a form class overrides ClassName() to name its window class).
#pragma once
#include "forms/Controls.h"
#include "forms/Dialogs.h"

class TMainMenu;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle style);
    unsigned BorderIcons = biSystemMenu | biMinimize | biMaximize;
    TPosition Position = poDesigned;
    TFormStyle FormStyle = fsNormal;
    void SetClientSize(int width, int height);

    TMainMenu* Menu() const { return menu_; }
    void SetMenu(TMainMenu* menu);

    void SetVisible(bool visible) override;
    // Shows the form modally: runs a message loop until ModalResult is set
    // (or the form closes); returns ModalResult.
    int ShowModal();
    TModalResult ModalResult = mrNone;
    bool Modal() const { return modal_; }
    // Asks OnCloseQuery, then OnClose decides: hide (default), free (later, from
    // the message loop), minimize or nothing. Closing the main form ends Run.
    void Close();
    bool CloseQuery();
    // Frees the form from the message loop (safe inside its own handlers).
    void Release();
    void BringToFront();

    TWinControl* ActiveControl = nullptr;  // gets the focus when the form is shown
    bool KeyPreview = false;               // the form's key events run before those of its focused control
    TWindowState WindowState() const;

    // Ends the form's loading (Loaded for each component it owns, in creation order),
    // then fires OnCreate; once. CreateForm calls it after construction, else the
    // first Show does.
    void DoCreate();
    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnActivate;
    std::function<void(TObject* sender, TCloseAction& action)> OnClose;
    std::function<void(TObject* sender, bool& canClose)> OnCloseQuery;

    // The menu item whose shortcut is key (a TShortCut); clicks it and returns true.
    bool IsShortCut(unsigned shortCut);
    // Hints: every mouse message of the form's windows passes here; the form's one
    // tooltip window shows the hint of the control under the mouse.
    void RelayHint(TWinControl* window, const TMessage& m);
    HWND HintWindow() const { return hintWindow_; }

    const char* ClassName() const override { return "TForm"; }

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void WndProc(TMessage& m) override;
    void VisibleChanged() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    void CenterOn(HWND other);
    void CancelHint();
    bool ClickDialogButton(bool cancel);

    TFormBorderStyle borderStyle_ = bsSizeable;
    TMainMenu* menu_ = nullptr;
    bool created_ = false;
    bool modal_ = false;
    bool positioned_ = false;
    HWND lastFocus_ = nullptr;
    HWND hintWindow_ = nullptr;
    HWND hintToolWindow_ = nullptr;          // the window the current tool belongs to
    const TControl* hintControl_ = nullptr;  // compared only, never followed
};

// Makes a form of class T (constructor T(TComponent* owner)) owned by the
// application, fires its OnCreate; the first form made this way is the main form.
template <class T>
T* CreateForm(TComponent* owner = Application) {
    T* form = new T(owner);
    if (!Application->MainForm) Application->MainForm = form;
    form->DoCreate();
    return form;
}
