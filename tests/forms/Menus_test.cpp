// Menus under Wine: the menu bar built from items, WM_COMMAND clicks, states,
// shortcuts, and a popup menu driven by keys.
#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "forms/Forms.h"
#include "FormsTestUtil.h"
#include "forms/Menus.h"
#include "forms/Timer.h"

namespace {
// Builds an item with its caption and appends it to parent's items, returning it so the test can
// set handlers and states.
TMenuItem* Item(TComponent* owner, const std::string& caption, TMenuItem* parent) {
    auto* item = new TMenuItem(owner);
    item->SetCaption(caption);
    parent->Add(item);
    return item;
}

// The text of the item at a position; "" when there is no such item, since the buffer starts
// empty.
std::string MenuText(HMENU menu, int pos) {
    char buf[100] = "";
    GetMenuStringA(menu, pos, buf, sizeof buf, MF_BYPOSITION);
    return buf;
}
}  // namespace

TEST(Menus, MainMenuItemsStatesAndWmCommand) {
    TExceptionRecorder rec;
    TForm form(nullptr);
    auto* menu = new TMainMenu(&form);
    TMenuItem* file = Item(&form, "&File", menu->Items());
    TMenuItem* save = Item(&form, "&Save", file);
    save->SetShortCut(scCtrl | 'S');
    Item(&form, "-", file);
    TMenuItem* log = Item(&form, "&Log to file", file);
    TMenuItem* broken = Item(&form, "&Broken", file);
    TMenuItem* hidden = Item(&form, "Hidden", file);
    hidden->SetVisible(false);
    std::vector<std::string> clicked;
    // Each handler captures its own item by value, so one lambda body reports whichever item was
    // clicked; Broken throws after it is recorded.
    for (TMenuItem* i : {save, log, broken})
        i->OnClick = [&clicked, i](TObject*) {
            clicked.push_back(i->Caption());
            if (i->Caption() == "&Broken") throw EInvalidOperation("menu failed");
        };
    form.SetMenu(menu);
    form.Show();

    HMENU bar = GetMenu(form.Handle());
    ASSERT_TRUE(bar);
    EXPECT_EQ(MenuText(bar, 0), "&File");
    HMENU sub = GetSubMenu(bar, 0);
    // Four entries: Save, the separator, Log and Broken.
    ASSERT_EQ(GetMenuItemCount(sub), 4);  // hidden item left out
    // The shortcut's text follows the caption after a tab.
    EXPECT_EQ(MenuText(sub, 0), "&Save\tCtrl+S");
    EXPECT_EQ(GetMenuState(sub, 1, MF_BYPOSITION) & MF_SEPARATOR, UINT(MF_SEPARATOR));

    SendMessageA(form.Handle(), WM_COMMAND, save->Command(), 0);
    log->SetChecked(true);
    EXPECT_EQ(GetMenuState(GetSubMenu(GetMenu(form.Handle()), 0), log->Command(), MF_BYCOMMAND) & MF_CHECKED,
              UINT(MF_CHECKED));
    log->SetEnabled(false);
    // A disabled item records no click; Broken on the next line records its click and then throws
    // into the recorder.
    SendMessageA(form.Handle(), WM_COMMAND, log->Command(), 0);  // disabled: nothing
    SendMessageA(form.Handle(), WM_COMMAND, broken->Command(), 0);
    // Ctrl+S runs Save's click a second time, which gives the third entry; Ctrl+Q matches no item
    // and clicks nothing.
    EXPECT_TRUE(form.IsShortCut(scCtrl | 'S'));
    EXPECT_FALSE(form.IsShortCut(scCtrl | 'Q'));
    EXPECT_EQ(clicked, (std::vector<std::string>{"&Save", "&Broken", "&Save"}));
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Entries[0].Message, "menu failed");
    EXPECT_EQ(ShortCutToText(scShift | scCtrl | VK_F5), "Shift+Ctrl+F5");
}

TEST(Menus, PopupMenuChosenByKeys) {
    TPopupMenu popup;
    // Items with no owner: the test deletes them itself at the end.
    TMenuItem* first = Item(nullptr, "&Restore", popup.Items());
    TMenuItem* second = Item(nullptr, "E&xit", popup.Items());
    int popped = 0;
    std::string chosen;
    popup.OnPopup = [&](TObject*) { ++popped; };
    first->OnClick = [&](TObject*) { chosen = "restore"; };
    second->OnClick = [&](TObject*) { chosen = "exit"; };
    // While the menu's own loop runs, a timer presses Down and Enter.
    TTimer timer;
    timer.SetInterval(100);
    int step = 0;
    // The timer does nothing until the popup menu window exists on this thread; then steps 0 and 1
    // post Down and step 2 posts Enter, and two Downs move to Exit, which Enter chooses.
    timer.OnTimer = [&](TObject*) {
        HWND menuWnd = FindThreadWindow("#32768");
        if (!menuWnd) return;
        WPARAM key = step++ < 2 ? VK_DOWN : VK_RETURN;
        PostMessageA(menuWnd, WM_KEYDOWN, key, 0);
        if (key == VK_RETURN) timer.SetEnabled(false);
    };
    // A menu closes when another program takes the foreground (ctest runs other
    // GUI tests beside this one); such a run shows the menu again.
    for (int attempt = 0; attempt < 3 && chosen.empty(); ++attempt) {
        // Reset so that each new showing starts counting its keys from the first item again.
        step = 0;
        timer.SetEnabled(true);
        // Returns only once the menu has closed, whether an item was chosen or not.
        popup.Popup(100, 100);
        timer.SetEnabled(false);
    }
    EXPECT_GE(popped, 1);
    EXPECT_EQ(chosen, "exit");
    delete first;
    delete second;
}
