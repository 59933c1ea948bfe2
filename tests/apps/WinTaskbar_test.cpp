// The notification-area icon: tip text, showing and hiding, and the mouse
// dispatch of its callback message (sent to its window as the shell would).
#include <gtest/gtest.h>

#include <cstring>

#include "forms/Forms.h"
#include "FormsTestUtil.h"
#include "forms/Menus.h"
#include "forms/Timer.h"
#include "QuorinFtpSrv/WTaskBar.h"

namespace {
// Sends the callback message with the mouse message in lParam, as the shell would. SendMessageA is
// synchronous, so the tray's handlers have already run when this returns.
void Notify(TWinTaskbar& tray, UINT mouseMsg) {
    SendMessageA(tray.WindowHandle(), WM_TASKBAR_NOTIFY, 0, static_cast<LPARAM>(mouseMsg));
}
// EnumThreadWindows callback. It skips windows whose class is not "#32768" and hidden ones. It
// stores the first visible match in the HWND that found points to, and returns FALSE to stop the
// enumeration there.
BOOL CALLBACK FindMenuWindow(HWND w, LPARAM found) {
    char cls[16] = {};
    GetClassNameA(w, cls, sizeof cls);
    if (std::strcmp(cls, "#32768") != 0 || !IsWindowVisible(w)) return TRUE;
    *reinterpret_cast<HWND*>(found) = w;
    return FALSE;
}
}  // namespace

TEST(WinTaskbar, RecordAndTipText) {
    TForm form(nullptr);
    TWinTaskbar tray(&form);
    const NOTIFYICONDATAA& d = tray.IconData();
    // The record's size, flags and callback message are checked against fixed values, and the
    // record names the tray's own window.
    EXPECT_EQ(d.cbSize, 88u);
    EXPECT_EQ(d.uFlags, 7u);
    EXPECT_EQ(d.uCallbackMessage, 1147u);
    EXPECT_EQ(d.hWnd, tray.WindowHandle());
    // The tip holds at most 63 characters: the 'E' at index 62 is kept and the 'X' at 63 is cut,
    // while Hint() still returns all 100.
    std::string hint(100, 'h');
    hint[62] = 'E';
    hint[63] = 'X';
    tray.SetHint(hint);
    EXPECT_EQ(std::string(d.szTip), hint.substr(0, 63));
    EXPECT_EQ(tray.Hint(), hint);
    tray.SetHint("short");
    EXPECT_STREQ(d.szTip, "short");
}

TEST(WinTaskbar, ShowIconAddsAndRemovesTheIconAgain) {
    TForm form(nullptr);
    TWinTaskbar tray(&form);
    EXPECT_FALSE(tray.IconAdded());
    ASSERT_NE(tray.Icon(), nullptr);  // the application's icon
    tray.SetShowIcon(true);
    EXPECT_TRUE(tray.IconAdded());
    EXPECT_EQ(tray.IconData().hIcon, tray.Icon());
    // Hiding removes the icon and also clears hIcon in the record.
    tray.SetShowIcon(false);
    EXPECT_FALSE(tray.IconAdded());
    EXPECT_EQ(tray.IconData().hIcon, nullptr);
    tray.SetShowIcon(true);
    EXPECT_TRUE(tray.IconAdded());
    // No icon at all: nothing to show.
    tray.SetIcon(nullptr);
    EXPECT_FALSE(tray.IconAdded());
}

TEST(WinTaskbar, DoubleClickFiresOnceAndSwallowsTheFollowingRelease) {
    TForm form(nullptr);
    TWinTaskbar tray(&form);
    int clicks = 0, dbl = 0, moves = 0;
    tray.OnClick = [&](TObject*) { ++clicks; };
    tray.OnDblClick = [&](TObject*) { ++dbl; };
    tray.OnMouseMove = [&](TObject*, TShiftState, int, int) { ++moves; };
    Notify(tray, WM_LBUTTONDOWN);
    Notify(tray, WM_LBUTTONUP);
    EXPECT_EQ(clicks, 1);
    // A double click fires OnDblClick and swallows the release right after it, so clicks stays 1;
    // only the release after that clicks again.
    Notify(tray, WM_LBUTTONDBLCLK);
    Notify(tray, WM_LBUTTONUP);
    EXPECT_EQ(dbl, 1);
    EXPECT_EQ(clicks, 1);
    Notify(tray, WM_LBUTTONUP);  // the next plain release clicks again
    EXPECT_EQ(clicks, 2);
    // Only a left release clicks; right and middle releases do not.
    Notify(tray, WM_RBUTTONUP);
    Notify(tray, WM_MBUTTONUP);
    EXPECT_EQ(clicks, 2);
    Notify(tray, WM_MOUSEMOVE);
    EXPECT_EQ(moves, 1);
}

TEST(WinTaskbar, RightButtonPopsTheMenuUpAndLeavesAHarmlessMessage) {
    TForm form(nullptr);
    form.SetBounds(10, 10, 200, 100);
    form.Show();
    TWinTaskbar tray(&form);
    TPopupMenu menu(nullptr);
    bool popped = false;
    menu.OnPopup = [&](TObject*) { popped = true; };
    // With no popup menu set, a right-button press does nothing and OnPopup never runs.
    Notify(tray, WM_RBUTTONDOWN);  // no menu: nothing
    EXPECT_FALSE(popped);
    tray.SetPopUpMenu(&menu);
    // Chooses the menu's one item from the keyboard once the menu is up.
    auto* item = new TMenuItem(&menu);
    item->SetCaption("Exit");
    bool chosen = false;
    item->OnClick = [&](TObject*) { chosen = true; };
    menu.Items()->Add(item);
    // Notify does not return while the menu is up, so this timer, run every 100 ms while the menu
    // is showing, finds the menu window. It posts Down and Enter to choose the one item, then
    // stops itself.
    TTimer timer;
    timer.SetInterval(100);
    timer.OnTimer = [&](TObject*) {
        HWND menuWnd = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), FindMenuWindow, reinterpret_cast<LPARAM>(&menuWnd));
        if (menuWnd) {
            PostMessageA(menuWnd, WM_KEYDOWN, VK_DOWN, 0);
            PostMessageA(menuWnd, WM_KEYDOWN, VK_RETURN, 0);
            timer.SetEnabled(false);
        }
    };
    Notify(tray, WM_RBUTTONDOWN);
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(popped);
    // After the menu closes, the form's queue holds at least one WM_NULL and no WM_USER; the loop
    // drains it to check both.
    MSG m;
    bool sawNull = false, sawUser = false;
    while (PeekMessageA(&m, form.Handle(), 0, 0, PM_REMOVE)) {
        sawNull |= m.message == WM_NULL;
        sawUser |= m.message == WM_USER;
    }
    EXPECT_TRUE(sawNull);
    EXPECT_FALSE(sawUser);
}

TEST(WinTaskbar, FreedMenuIsForgotten) {
    TForm form(nullptr);
    TWinTaskbar tray(&form);
    auto* menu = new TPopupMenu(nullptr);
    tray.SetPopUpMenu(menu);
    // Deleting the menu clears the tray's reference, and the right-button notify after it must
    // find no menu to show.
    delete menu;
    EXPECT_EQ(tray.PopUpMenu(), nullptr);
    Notify(tray, WM_RBUTTONDOWN);
}
