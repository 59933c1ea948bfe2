// The process-wide receiver of dropdown menus: its hidden window owns every
// popup menu a toolbar button drops down and dispatches the menu's commands,
// popup initialisation, item hints and help requests.
#pragma once
#include <vector>

#include "forms/Win32.h"
#include "rtl/Component.h"

class TPopupMenu;

class TDropdownList : public TComponent {
public:
    TDropdownList();
    ~TDropdownList() override;
    // Adds the menu once (the first one makes the window) and watches it being freed.
    void AddMenu(TPopupMenu* menu);
    void RemoveMenu(TPopupMenu* menu);
    HWND Window() const { return wnd_; }
    // The tooltip that shows the hint of the highlighted menu item.
    HWND HintWindow() const { return tip_; }
    int MenuCount() const { return static_cast<int>(menus_.size()); }
    const char* ClassName() const override { return "TDropdownList"; }

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void HandleMessage(struct TMessage& m);
    void MenuSelect(UINT item, UINT flags, HMENU menu);
    std::vector<TPopupMenu*> menus_;
    HWND wnd_ = nullptr;
    HWND tip_ = nullptr;
};

// The one dropdown list of the process.
TDropdownList* DropdownList();
