// Docks and tool windows on a real form: layout in the dock, the errors,
// floating, the private show message, hiding while the application is inactive.
#include <gtest/gtest.h>

#include "FormsTestUtil.h"
#include "ToolbarTestForm.h"
#include "forms/Menus.h"
#include "forms/Edit.h"
#include "forms/Panel.h"
#include "rtl/Exceptions.h"
#include "toolbar/ToolWindowRegistry.h"

// The bar width is 13 + 5 * 23 + 6 = 134. The client width, 121, drops the 13 of border and drag
// handle. Button 3 starts at 3 * 23 + 6 = 75, so the 6-pixel separator lies before it. The
// screenshot check requires the bar's area to show drawn content.
TEST(Docking, ToolbarDocksAtTheTopWithItsButtonsInALine) {
    TToolbarTestForm f;
    // 4 border + 9 drag handle + 5 buttons of 23 + separator 6; 22 + 4 high.
    EXPECT_EQ(f.Bar->Width(), 13 + 5 * 23 + 6);
    EXPECT_EQ(f.Bar->Height(), 26);
    EXPECT_EQ(f.Top->Height(), 26);
    EXPECT_EQ(f.Bottom->Height(), 0);  // empty docks take no room
    EXPECT_EQ(f.Left->Width(), 0);
    EXPECT_EQ(f.Buttons[3]->Left(), 3 * 23 + 6);
    EXPECT_EQ(f.Bar->ClientWidth(), 5 * 23 + 6);
    EXPECT_TRUE(IsWindowVisible(f.Bar->Handle()));
    EXPECT_TRUE(GetWindowLongA(f.Bar->Handle(), GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(f.Form->Handle(), "toolbar-docked.png", TToolbarTestForm::ScreenRect(f.Bar->Handle())), 200))
        << "the docked bar shows no buttons";
}

// Only row 0 is occupied, so a requested row 3 closes to row 1 and the dock holds two rows of 26 =
// 52. Moving the bar to row 0 places it right after the first bar, which starts at 0, so its Left
// equals the first bar's width.
TEST(Docking, TwoBarsShareARowAndGapsBetweenRowsClose) {
    TToolbarTestForm f;
    auto* second = new TToolbar(f.Form);
    auto* b = new TToolbarButton(f.Form);
    b->SetParent(second);
    second->SetDockRow(3);
    second->SetDockedTo(f.Top);
    PumpFor(50);
    EXPECT_EQ(second->DockRow(), 1);
    EXPECT_EQ(f.Top->Height(), 52);
    // Same row: placed after the first bar.
    second->SetDockRow(0);
    EXPECT_EQ(second->DockRow(), 0);
    EXPECT_EQ(second->Left(), f.Bar->Width());
    EXPECT_EQ(f.Top->Height(), 26);
    // Making it full size gives it a row of its own at once.
    second->SetFullSize(true);
    // No PumpFor before this check: turning on full size relays the dock synchronously. The bar
    // gets a row of its own and spans the dock's whole client width.
    EXPECT_EQ(f.Top->Height(), 52);
    EXPECT_EQ(second->Width(), f.Top->ClientWidth());
    EXPECT_EQ(second->Left(), 0);
    EXPECT_NE(second->DockRow(), f.Bar->DockRow());
    second->SetFullSize(false);
    // Putting the first bar into the second bar's row, once full size is off, leaves one occupied
    // row, so the dock closes back to 26.
    f.Bar->SetDockRow(0);
    f.Bar->SetDockRow(second->DockRow());
    EXPECT_EQ(f.Top->Height(), 26);
}

TEST(Docking, BoundLinesAndTiledBackground) {
    TToolbarTestForm f;
    // Each bound line adds 1 pixel outside the client area, so the dock is 28 high while its
    // client stays 26.
    f.Top->SetBoundLines(blTop | blBottom);
    EXPECT_EQ(f.Top->Height(), 26 + 2);
    EXPECT_EQ(f.Top->ClientHeight(), 26);
    // A checker of red and yellow pixels, tiled from the form's client origin.
    TBitmap bg(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            bg.SetPixel(x, y, (x + y) % 2 ? RGB(255, 0, 0) : RGB(255, 255, 0));
    f.Top->SetBackground(bg);
    EXPECT_TRUE(f.Top->HasBackground());
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, f.Top->ClientWidth(), f.Top->ClientHeight());
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    // WM_PAINT is sent with the memory DC in wParam so the dock paints into the bitmap, and exact
    // pixels can be read without depending on the screen.
    SendMessageA(f.Top->Handle(), WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    // The client area starts 1 pixel below the form's client top (the top line).
    EXPECT_EQ(GetPixel(dc, 300, 5), RGB(255, 255, 0));
    EXPECT_EQ(GetPixel(dc, 301, 5), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 300, 4), RGB(255, 0, 0));
    // The old object is selected back before DeleteObject, because GDI should not delete a bitmap
    // that is still selected into a DC.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    f.Top->Invalidate();
    PumpFor(100);
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(f.Form->Handle(), "toolbar-dock-background.png", TToolbarTestForm::ScreenRect(f.Top->Handle())), 200))
        << "the dock shows no background picture or bar";
}

// Each action must throw EInvalidOperation with exactly the listed message. Afterwards, the checks
// at the end confirm that the dock position, visibility, docking and separator parent are what
// they were before.
TEST(Docking, ErrorsLeaveThingsAsTheyWere) {
    TToolbarTestForm f;
    // The panel has no owner, so constructing a dock or tool window with it as owner triggers the
    // "owned by a form" errors.
    TPanel panel(nullptr);
    struct Case {
        const char* message;
        std::function<void()> act;
    } cases[] = {
        {"TDock must be owned by a form", [&] { TDock d(&panel); }},
        {"Tool windows must be owned by a form", [&] { TToolbar t(&panel); }},
        {"Cannot change Position of a TDock if it already contains controls", [&] { f.Top->SetPosition(dpRight); }},
        {"Cannot hide a TDock", [&] { f.Top->Hide(); }},
        {"A TDock control cannot be placed inside a tool window or another TDock", [&] { f.Left->SetParent(f.Bar); }},
        {"A tool window can only be placed on a TDock or directly on the form", [&] { f.Bar->SetParent(&panel); }},
        {"TToolbarSep can only be placed on a TToolbar", [&] { f.Sep->SetParent(f.Form); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.act();
            // Reached only when the action did not throw. This makes a missing exception a failure
            // rather than a silent pass.
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(e.Message, c.message);
        }
    }
    EXPECT_EQ(f.Top->Position(), dpTop);
    EXPECT_TRUE(f.Top->Visible());
    EXPECT_EQ(f.Bar->DockedTo(), f.Top);
    EXPECT_EQ(f.Sep->Parent(), f.Bar);
}

TEST(Docking, FloatingAndBackWithEvents) {
    TToolbarTestForm f;
    std::vector<std::string> events;
    f.Bar->OnDockChanging = [&](TObject*) { events.push_back("changing"); };
    f.Bar->OnDockChanged = [&](TObject*) { events.push_back("changed"); };
    f.Bar->OnRecreating = [&](TObject*) { events.push_back("recreating"); };
    f.Bar->OnRecreated = [&](TObject*) { events.push_back("recreated"); };
    f.Top->OnInsertRemoveBar = [&](TObject*, bool inserting, TCustomToolWindow*) {
        events.push_back(inserting ? "inserted" : "removed");
    };
    // HideWhenInactive is turned off so the floating bar stays visible even if the test
    // application is not the active one.
    f.Bar->SetHideWhenInactive(false);
    f.Bar->SetFloatingPosition(POINT{300, 300});
    f.Bar->SetDockedTo(nullptr);
    PumpFor(100);
    // Undocking raises the bar's own events around the dock's removal. The window is recreated
    // between "recreating" and "recreated", and "removed" comes from the dock in between.
    EXPECT_EQ(events, (std::vector<std::string>{"changing", "recreating", "removed", "recreated", "changed"}));
    HWND w = f.Bar->Handle();
    // popup, border and sizing frame (the system adds clip-siblings to every top-level window)
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)) & ~(WS_VISIBLE | WS_CLIPSIBLINGS), 0x80840000u);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(f.Top->Height(), 0);
    RECT r = TToolbarTestForm::ScreenRect(w);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 300);
    // One line inside the floating margins (4 + 121 + 4, 2 + 22 + 1).
    EXPECT_EQ(f.Bar->ClientWidth(), 129);
    EXPECT_EQ(f.Bar->ClientHeight(), 25);
    int fw, fh;
    f.Bar->FrameMetrics(fw, fh);
    // The outer height adds a frame edge on each side and the caption to the 25-pixel client
    // height.
    EXPECT_EQ(r.bottom - r.top, 25 + 2 * fh + TCustomToolWindow::CaptionHeight());
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(nullptr, "toolbar-floating.png", TToolbarTestForm::ScreenRect(f.Bar->Handle())), 200))
        << "the floating bar shows no buttons";
    // Wrapped after the separator.
    f.Bar->SetFloatRightX(80);
    EXPECT_EQ(f.Bar->ClientWidth(), 4 + 69 + 4);
    EXPECT_EQ(f.Bar->ClientHeight(), 2 + 22 + 6 + 22 + 1);
    EXPECT_EQ(f.Sep->Width(), 0);
    ASSERT_EQ(f.Bar->LineSeparators().size(), 1u);
    PumpFor(50);
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(nullptr, "toolbar-floating-wrapped.png", TToolbarTestForm::ScreenRect(f.Bar->Handle())), 200))
        << "the wrapped bar shows no buttons";
    // A wrapped bar docked again is one line.
    events.clear();
    f.Bar->SetDockedTo(f.Left);
    // Docked on the left, the buttons stack 22 each. The bar is 13 + 5 * 22 + 6 = 129 high and 27
    // wide, and the left dock takes the bar's width.
    EXPECT_EQ(f.Bar->Width(), 27);
    EXPECT_EQ(f.Bar->Height(), 13 + 5 * 22 + 6);
    EXPECT_EQ(f.Left->Width(), 27);
    EXPECT_TRUE(GetWindowLongA(f.Bar->Handle(), GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(f.Form->Handle(), "toolbar-docked-left.png", TToolbarTestForm::ScreenRect(f.Bar->Handle())), 200))
        << "the docked bar shows no buttons";
}

TEST(Docking, EmptyFloatingToolbarIsSixteenByEleven) {
    TToolbarTestForm f;
    auto* empty = new TToolbar(f.Form);
    empty->SetHideWhenInactive(false);
    empty->SetFloatingPosition(POINT{200, 200});
    empty->SetDockedTo(nullptr);
    PumpFor(50);
    // 4 + 8 + 4 wide, 2 + 8 + 1 high.
    EXPECT_EQ(empty->ClientWidth(), 16);
    EXPECT_EQ(empty->ClientHeight(), 11);
}

TEST(Docking, PrivateShowMessageGoesToTheLibrarysOwnWindow) {
    TToolbarTestForm f;
    // Telling the registry window the application is active, before the bar floats, makes the bar
    // wait for the queued show message and not the inactive state.
    SendMessageA(TToolWindowRegistry::Window(), WM_ACTIVATEAPP, TRUE, 0);
    auto* bar = new TToolbar(f.Form);
    bar->SetFloatingPosition(POINT{250, 250});
    bar->SetDockedTo(nullptr);
    // Hidden until the message loop delivers the bar's private message.
    EXPECT_TRUE(bar->HiddenWhileInactive());
    EXPECT_FALSE(IsWindowVisible(bar->Handle()));
    HWND target = TToolWindowRegistry::Window();
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target, Application->Handle());
    MSG msg;
    // PM_NOREMOVE only looks at the queue, so the pending message for the registry window is still
    // there for PumpFor to deliver. The second peek shows it was not posted to the application's
    // window.
    EXPECT_TRUE(PeekMessageA(&msg, target, TWM_SHOWPENDINGBARS, TWM_SHOWPENDINGBARS, PM_NOREMOVE));
    EXPECT_FALSE(PeekMessageA(&msg, Application->Handle(), TWM_SHOWPENDINGBARS, TWM_SHOWPENDINGBARS, PM_NOREMOVE));
    PumpFor(50);
    EXPECT_FALSE(bar->HiddenWhileInactive());
    EXPECT_TRUE(IsWindowVisible(bar->Handle()));
}

TEST(Docking, FloatingBarsHideWhileTheApplicationIsInactive) {
    TToolbarTestForm f;
    auto* floating = new TToolbar(f.Form);
    auto* b = new TToolbarButton(f.Form);
    b->SetParent(floating);
    floating->SetFloatingPosition(POINT{250, 250});
    floating->SetDockedTo(nullptr);
    PumpFor(50);
    HWND w = TToolWindowRegistry::Window();
    SendMessageA(w, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_TRUE(IsWindowVisible(floating->Handle()));
    // Deactivating the application hides only floating bars, and reactivating shows them again.
    // f.Bar is docked and stays visible throughout.
    SendMessageA(w, WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_FALSE(IsWindowVisible(floating->Handle()));
    EXPECT_TRUE(IsWindowVisible(f.Bar->Handle()));  // docked bars never hide
    SendMessageA(w, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_TRUE(IsWindowVisible(floating->Handle()));
    // Minimizing the form hides its floating bars too (seen by the window hook).
    EXPECT_TRUE(TToolWindowRegistry::HookInstalled());
    // Minimizing and restoring goes through the window hook, not WM_ACTIVATEAPP. PumpFor lets the
    // hook's messages run before visibility is checked.
    ShowWindow(f.Form->Handle(), SW_MINIMIZE);
    PumpFor(100);
    EXPECT_FALSE(IsWindowVisible(floating->Handle()));
    ShowWindow(f.Form->Handle(), SW_RESTORE);
    PumpFor(100);
    EXPECT_TRUE(IsWindowVisible(floating->Handle()));
}

TEST(Docking, HookIsRemovedWithTheLastBar) {
    {
        TToolbarTestForm f;
        EXPECT_TRUE(TToolWindowRegistry::HookInstalled());
    }
    EXPECT_FALSE(TToolWindowRegistry::HookInstalled());
    EXPECT_EQ(TToolWindowRegistry::Window(), nullptr);
}

TEST(Docking, ABarThatChangesSizeMakesTheDockLayOutAgain) {
    TToolbarTestForm f;
    auto* second = new TToolbar(f.Form);
    auto* only = new TToolbarButton(f.Form);
    only->SetParent(second);
    // Starting right after the first bar means any growth of the first bar must push the second
    // one further along the same row.
    second->SetDockPos(f.Bar->Width());  // right after the first bar
    second->SetDockedTo(f.Top);
    ASSERT_EQ(second->Left(), f.Bar->Width());
    TPopupMenu menu(f.Form);
    f.Buttons[4]->SetDropdownMenu(&menu);
    TToolbarButton* added = nullptr;
    struct Case {
        const char* what;
        std::function<void()> act;
        int barWidth, dockHeight;
    } cases[] = {
        {"combo mode switched on", [&] { f.Buttons[4]->SetDropdownCombo(true); }, 13 + 5 * 23 + 11 + 6, 26},
        {"a button added",
         [&] {
             added = new TToolbarButton(f.Form);
             added->SetParent(f.Bar);
         },
         13 + 6 * 23 + 11 + 6, 26},
        {"a button made wider", [&] { added->SetBounds(added->Left(), added->Top(), 40, 22); },
         13 + 5 * 23 + 40 + 11 + 6, 26},
        {"a taller button", [&] { added->SetBounds(added->Left(), added->Top(), 40, 40); }, 13 + 5 * 23 + 40 + 11 + 6,
         44},
        {"a button hidden", [&] { added->Hide(); }, 13 + 5 * 23 + 11 + 6, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        PumpFor(30);
        EXPECT_EQ(f.Bar->Width(), c.barWidth);
        EXPECT_EQ(f.Top->Height(), c.dockHeight);
        EXPECT_EQ(f.Bar->Height(), c.dockHeight);
        // The second bar stays in the row after the first, never over it.
        EXPECT_EQ(second->DockRow(), f.Bar->DockRow());
        // The second bar must start at or after the first bar's right edge in every case, so the
        // dock relays its row whenever the first bar changes size.
        EXPECT_GE(second->Left(), f.Bar->Left() + f.Bar->Width());
    }
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(f.Form->Handle(), "toolbar-dock-relaid.png", TToolbarTestForm::ScreenRect(f.Bar->Handle())), 200))
        << "the docked bar shows no buttons";
}

TEST(Docking, HidingADockedBarClosesItsBand) {
    TToolbarTestForm f;
    auto* second = new TToolbar(f.Form);
    auto* b = new TToolbarButton(f.Form);
    b->SetParent(second);
    second->SetDockRow(1);
    second->SetDockedTo(f.Top);
    PumpFor(30);
    ASSERT_EQ(f.Top->Height(), 52);
    std::vector<std::pair<bool, TCustomToolWindow*>> events;
    f.Top->OnInsertRemoveBar = [&](TObject*, bool inserting, TCustomToolWindow* bar) {
        events.emplace_back(inserting, bar);
    };
    // Hiding a docked bar removes it from the dock and reports it with the inserting flag false.
    // Row 1 then closes up to row 0, so the second bar's Top becomes 0.
    f.Bar->Hide();
    PumpFor(30);
    EXPECT_EQ(f.Top->Height(), 26);
    EXPECT_EQ(second->Top(), 0);
    EXPECT_EQ(events, (std::vector<std::pair<bool, TCustomToolWindow*>>{{false, f.Bar}}));
    second->Hide();
    // Checked without PumpFor: hiding the last visible bar closes the dock to 0 at once.
    EXPECT_EQ(f.Top->Height(), 0);
    f.Bar->Show();
    PumpFor(30);
    EXPECT_EQ(f.Top->Height(), 26);
    EXPECT_TRUE(IsWindowVisible(f.Bar->Handle()));
    EXPECT_EQ(events,
              (std::vector<std::pair<bool, TCustomToolWindow*>>{{false, f.Bar}, {false, second}, {true, f.Bar}}));
}

TEST(Docking, NegativeDockRowIsRowZero) {
    TToolbarTestForm f;
    // A negative row is clamped to 0 instead of being treated as a request for a new row before
    // the first.
    f.Bar->SetDockRow(-3);
    PumpFor(30);
    EXPECT_EQ(f.Bar->DockRow(), 0);
    EXPECT_EQ(f.Top->Height(), 26);
    EXPECT_EQ(f.Bar->Top(), 0);
    EXPECT_TRUE(IsWindowVisible(f.Bar->Handle()));
}

TEST(Docking, AnInactiveFloatingBarHandsTheFocusToTheFirstTabStop) {
    TToolbarTestForm f;
    auto* edit = new TEdit(f.Form);
    edit->SetParent(f.Form);
    edit->SetBounds(20, 100, 100, 21);
    f.Bar->SetHideWhenInactive(false);
    f.Bar->SetFloatingPosition(POINT{300, 300});
    f.Bar->SetDockedTo(nullptr);
    PumpFor(50);
    // No control of the form has the focus yet, so the focus handed back on activation cannot come
    // from a remembered ActiveControl.
    ASSERT_EQ(f.Form->ActiveControl, nullptr);
    // No control of the form had the focus yet: the first tab stop outside the bars.
    SetActiveWindow(f.Bar->Handle());
    SetActiveWindow(f.Form->Handle());
    PumpFor(50);
    EXPECT_EQ(f.Form->ActiveControl, edit);
}
