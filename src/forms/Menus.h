// Main and popup menus. Items carry a command number (0x100 and up, unique in
// the process); a form's WM_COMMAND with that number clicks the item.
#pragma once
#include "forms/Win32.h"

#include <string>
#include <vector>

#include "rtl/Component.h"

// Shortcut: virtual-key code in the low byte plus modifier bits.
using TShortCut = unsigned;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;
std::string ShortCutToText(TShortCut shortCut);

class TMenu;

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner = nullptr);
    ~TMenuItem() override;  // frees its sub-items

    const std::string& Caption() const { return caption_; }  // "-" is a separator
    void SetCaption(const std::string& caption);
    bool Checked() const { return checked_; }
    void SetChecked(bool checked);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    bool Default() const { return default_; }
    void SetDefault(bool isDefault);  // drawn bold (a popup's default command)
    TShortCut ShortCut() const { return shortCut_; }
    void SetShortCut(TShortCut shortCut);  // shown after the caption; the form runs it from the keyboard
    std::string Hint;                      // shown while the item is highlighted in a toolbar button's dropdown menu
    TNotifyEvent OnClick;

    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    void Remove(TMenuItem* item);
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const { return items_.at(static_cast<size_t>(index)); }
    TMenuItem* Parent() const { return parent_; }
    int IndexOf(const TMenuItem* item) const;

    UINT Command() const { return command_; }
    virtual void Click();
    static TMenuItem* FindCommand(UINT command);
    // A menu bar's large sub-menus get their entries when they first open (a form
    // calls this for WM_INITMENUPOPUP): a large menu costs only what is opened.
    static void FillOpeningPopup(HMENU popup);
    // How many more items the process can make (each takes a command number).
    static int FreeCommands();
    // The enabled, visible item below this one with the shortcut, or nullptr.
    TMenuItem* FindShortCut(TShortCut shortCut);

    const char* ClassName() const override { return "TMenuItem"; }

private:
    friend class TMenu;
    void Changed();
    void Fill(HMENU menu, bool lazy);
    // Adds the entry of item, just put last below this one, to the menu as built
    // (a large menu is not remade for each new item); false when the menu must be
    // rebuilt instead.
    bool AppendBuilt(TMenuItem* item);
    static void AppendEntry(HMENU menu, TMenuItem* item, bool lazy);
    // The menu this item belongs to (nullptr when none).
    TMenu* RootMenu();
    void ForgetPopups();

    std::vector<TMenuItem*> items_;
    TMenuItem* parent_ = nullptr;
    TMenu* menu_ = nullptr;  // set on the root item
    std::string caption_;
    bool checked_ = false, enabled_ = true, visible_ = true, default_ = false;
    TShortCut shortCut_ = 0;
    UINT command_ = 0;
    HMENU popup_ = nullptr;  // the sub-menu built for this item's children
    bool popupFilled_ = false;
};

class TMenu : public TComponent {
public:
    explicit TMenu(TComponent* owner = nullptr);
    ~TMenu() override;

    // The root item: its sub-items are the menu's items.
    TMenuItem* Items() const { return items_; }
    HMENU Handle();
    // Remakes the menu's handle contents after a change to any item (once, at
    // the last EndUpdate, while updates are open).
    void Rebuild();
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    bool IsShortCut(TShortCut shortCut);

    // The window whose menu bar shows this menu (set by TForm::SetMenu).
    HWND WindowHandle = nullptr;

    const char* ClassName() const override { return "TMenu"; }

protected:
    virtual HMENU MakeHandle() = 0;
    // True when sub-menus get their entries as they open (see FillOpeningPopup).
    virtual bool FillsPopupsOnOpening() const { return false; }

private:
    friend class TMenuItem;
    TMenuItem* items_;
    HMENU handle_ = nullptr;
    int updateCount_ = 0;
    bool rebuildPending_ = false;
};

class TMainMenu : public TMenu {
public:
    using TMenu::TMenu;
    const char* ClassName() const override { return "TMainMenu"; }

protected:
    HMENU MakeHandle() override { return CreateMenu(); }
    bool FillsPopupsOnOpening() const override { return true; }
};

class TPopupMenu : public TMenu {
public:
    using TMenu::TMenu;
    // Shows the menu at screen point (x, y) and runs the chosen item's Click.
    void Popup(int x, int y);
    TNotifyEvent OnPopup;
    TComponent* PopupComponent = nullptr;  // the control the menu was shown for
    const char* ClassName() const override { return "TPopupMenu"; }

protected:
    HMENU MakeHandle() override { return CreatePopupMenu(); }
};
