// Drag-to-dock, resize and close loops driven by real mouse and keyboard input.
#include <gtest/gtest.h>

#include "FormsTestUtil.h"
#include "ToolbarTestForm.h"

namespace {
// The drag handle of a docked bar (screen).
POINT Handle(TCustomToolWindow* bar) {
    RECT r = TToolbarTestForm::ScreenRect(bar->Handle());
    return POINT{r.left + 6, r.top + 12};
}
// A point in the form's client area (screen).
POINT FormPoint(TForm* f, int x, int y) {
    POINT p{x, y};
    ClientToScreen(f->Handle(), &p);
    return p;
}
// The caption of a floating bar (screen).
POINT Caption(TCustomToolWindow* bar) {
    RECT r = TToolbarTestForm::ScreenRect(bar->Handle());
    int fw, fh;
    bar->FrameMetrics(fw, fh);
    return POINT{r.left + fw + 10, r.top + fh + TCustomToolWindow::CaptionHeight() / 2};
}
}  // namespace

TEST(Drag, BetweenDocksAndFloating) {
    TToolbarTestForm f;
    f.Bar->SetHideWhenInactive(false);
    SetForegroundWindow(f.Form->Handle());
    PumpFor(50);
    const int bottom = f.Form->ClientHeight();
    // Top to the (empty) bottom dock.
    ASSERT_TRUE(RunInput(DragSteps(Handle(f.Bar), FormPoint(f.Form, 200, bottom - 4))));
    EXPECT_EQ(f.Bar->DockedTo(), f.Bottom);
    EXPECT_EQ(f.Top->Height(), 0);
    EXPECT_EQ(f.Bottom->Height(), 26);
    EXPECT_EQ(f.Bottom->Top() + f.Bottom->Height(), bottom);
    // Bottom to floating in the middle of the form.
    POINT mid = FormPoint(f.Form, 300, 180);
    ASSERT_TRUE(RunInput(DragSteps(Handle(f.Bar), mid)));
    EXPECT_EQ(f.Bar->DockedTo(), nullptr);
    EXPECT_EQ(f.Bottom->Height(), 0);
    RECT r = TToolbarTestForm::ScreenRect(f.Bar->Handle());
    EXPECT_TRUE(PtInRect(&r, mid));
    EXPECT_TRUE(IsWindowVisible(f.Bar->Handle()));
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(nullptr, "toolbar-dragged-floating.png", TToolbarTestForm::ScreenRect(f.Bar->Handle())), 200))
        << "the floating bar shows no buttons";
    // Floating to the left dock by its caption.
    ASSERT_TRUE(RunInput(DragSteps(Caption(f.Bar), FormPoint(f.Form, 1, 200))));
    EXPECT_EQ(f.Bar->DockedTo(), f.Left);
    EXPECT_EQ(f.Left->Width(), 27);
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(f.Form->Handle(), "toolbar-dragged-left.png", TToolbarTestForm::ScreenRect(f.Bar->Handle())), 200))
        << "the docked bar shows no buttons";
}

TEST(Drag, EscapeCancelsAndCtrlPreventsDocking) {
    TToolbarTestForm f;
    f.Bar->SetHideWhenInactive(false);
    SetForegroundWindow(f.Form->Handle());
    PumpFor(50);
    const int bottom = f.Form->ClientHeight();
    RECT before = TToolbarTestForm::ScreenRect(f.Bar->Handle());
    // Escape while dragging: nothing moves.
    ASSERT_TRUE(
        RunInput(DragSteps(Handle(f.Bar), FormPoint(f.Form, 300, 200), {Key(VK_ESCAPE, true), Key(VK_ESCAPE, false)})));
    EXPECT_EQ(f.Bar->DockedTo(), f.Top);
    RECT now = TToolbarTestForm::ScreenRect(f.Bar->Handle());
    EXPECT_TRUE(EqualRect(&before, &now));
    // Ctrl pressed during the drag: over the bottom dock the bar still floats. (The key
    // goes down after the last move: this Wine takes the modifier state of each mouse
    // event from the display server, which never saw the injected key.)
    POINT over = FormPoint(f.Form, 200, bottom - 4);
    ASSERT_TRUE(RunInput(DragSteps(Handle(f.Bar), over, {Key(VK_CONTROL, true)})));
    RunInput({Key(VK_CONTROL, false)});
    EXPECT_EQ(f.Bar->DockedTo(), nullptr);
    // Pressed and released again before the drop: it docks.
    ASSERT_TRUE(RunInput(DragSteps(Caption(f.Bar), over, {Key(VK_CONTROL, true), Key(VK_CONTROL, false)})));
    EXPECT_EQ(f.Bar->DockedTo(), f.Bottom);
}

TEST(Drag, DocksOnlyWhereAllowedAndAccepted) {
    TToolbarTestForm f;
    f.Bar->SetHideWhenInactive(false);
    SetForegroundWindow(f.Form->Handle());
    PumpFor(50);
    POINT overBottom = FormPoint(f.Form, 200, f.Form->ClientHeight() - 4);
    // Not dockable at the bottom: it floats there.
    f.Bar->DockableTo = (1u << dpTop) | (1u << dpLeft);
    ASSERT_TRUE(RunInput(DragSteps(Handle(f.Bar), overBottom)));
    EXPECT_EQ(f.Bar->DockedTo(), nullptr);
    // The bottom dock refuses it: it floats again.
    f.Bar->DockableTo = kDockableToAll;
    int asked = 0;
    f.Bottom->OnRequestDock = [&](TObject*, TCustomToolWindow* bar, bool& accept) {
        ++asked;
        accept = bar != f.Bar;
    };
    ASSERT_TRUE(RunInput(DragSteps(Caption(f.Bar), overBottom)));
    EXPECT_EQ(f.Bar->DockedTo(), nullptr);
    EXPECT_GT(asked, 0);
    // A dock without AllowDrag is no target either.
    f.Bottom->OnRequestDock = nullptr;
    f.Bottom->SetAllowDrag(false);
    ASSERT_TRUE(RunInput(DragSteps(Caption(f.Bar), overBottom)));
    EXPECT_EQ(f.Bar->DockedTo(), nullptr);
    f.Bottom->SetAllowDrag(true);
    ASSERT_TRUE(RunInput(DragSteps(Caption(f.Bar), overBottom)));
    EXPECT_EQ(f.Bar->DockedTo(), f.Bottom);
}

TEST(Drag, ResizeSnapsToWrapSizesAndCloseButtonHides) {
    TToolbarTestForm f;
    f.Bar->SetHideWhenInactive(false);
    f.Bar->SetFloatingPosition(POINT{400, 300});
    f.Bar->SetDockedTo(nullptr);
    SetForegroundWindow(f.Form->Handle());
    PumpFor(100);
    ASSERT_EQ(f.Bar->ClientWidth(), 129);
    RECT r = TToolbarTestForm::ScreenRect(f.Bar->Handle());
    const int midY = (r.top + r.bottom) / 2 + 5;
    // A few pixels inside the tolerance: nothing changes.
    ASSERT_TRUE(RunInput(DragSteps(POINT{r.right - 2, midY}, POINT{r.right - 8, midY})));
    EXPECT_EQ(f.Bar->ClientWidth(), 129);
    EXPECT_EQ(f.Bar->FloatRightX(), 0);
    // Past it: the next wrap size (three buttons, then two below the etched line).
    ASSERT_TRUE(RunInput(DragSteps(POINT{r.right - 2, midY}, POINT{r.right - 40, midY})));
    EXPECT_EQ(f.Bar->ClientWidth(), 4 + 69 + 4);
    EXPECT_EQ(f.Bar->ClientHeight(), 2 + 22 + 6 + 22 + 1);
    EXPECT_EQ(f.Bar->FloatRightX(), 77);
    RECT after = TToolbarTestForm::ScreenRect(f.Bar->Handle());
    EXPECT_EQ(after.left, r.left);  // the opposite edge stays
    PumpFor(50);
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(nullptr, "toolbar-resized.png", TToolbarTestForm::ScreenRect(f.Bar->Handle())), 200))
        << "the resized bar shows no buttons";
    // Escape cancels a resize.
    ASSERT_TRUE(RunInput(DragSteps(POINT{after.right - 2, midY}, POINT{after.right + 80, midY},
                                   {Key(VK_ESCAPE, true), Key(VK_ESCAPE, false)})));
    EXPECT_EQ(f.Bar->ClientWidth(), 77);

    int closes = 0;
    f.Bar->OnClose = [&](TObject*) { ++closes; };
    int fw, fh;
    f.Bar->FrameMetrics(fw, fh);
    const int ch = TCustomToolWindow::CaptionHeight();
    POINT button{after.right - fw - ch / 2, after.top + fh + ch / 2 - 1};
    // Pressed, moved off and released: no close.
    ASSERT_TRUE(RunInput(DragSteps(button, POINT{button.x - 40, button.y + 30})));
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(f.Bar->Visible());
    ASSERT_TRUE(RunInput({MoveTo(button), LeftDown(), LeftUp()}));
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(f.Bar->Visible());
    EXPECT_FALSE(IsWindowVisible(f.Bar->Handle()));
}

TEST(Drag, DoubleClickFloatsAndDocksToTheDefaultDock) {
    TToolbarTestForm f;
    f.Bar->SetHideWhenInactive(false);
    HWND w = f.Bar->Handle();
    SendMessageA(w, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(-5, 5));
    EXPECT_EQ(f.Bar->DockedTo(), nullptr);
    // No default dock: it stays floating.
    SendMessageA(f.Bar->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_EQ(f.Bar->DockedTo(), nullptr);
    f.Bar->SetDefaultDock(f.Bottom);
    SendMessageA(f.Bar->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_EQ(f.Bar->DockedTo(), f.Bottom);
    EXPECT_EQ(f.Bar->DockRow(), 0);
    EXPECT_EQ(f.Bar->DockPos(), 0);
}

TEST(Drag, AFloatingBarMovesWhereItIsDropped) {
    TMouseRestore mouse;
    TToolbarTestForm f;
    f.Bar->SetHideWhenInactive(false);
    SetForegroundWindow(f.Form->Handle());
    PumpFor(50);
    // Out of the dock first, then by its caption to two places away from any dock.
    ASSERT_TRUE(RunInput(DragSteps(Handle(f.Bar), FormPoint(f.Form, 300, 150))));
    ASSERT_EQ(f.Bar->DockedTo(), nullptr);
    for (POINT to : {FormPoint(f.Form, 200, 250), POINT{700, 620}}) {
        POINT grab = Caption(f.Bar);
        RECT before = TToolbarTestForm::ScreenRect(f.Bar->Handle());
        ASSERT_TRUE(RunInput(DragSteps(grab, to)));
        RECT after = TToolbarTestForm::ScreenRect(f.Bar->Handle());
        EXPECT_EQ(f.Bar->DockedTo(), nullptr);
        EXPECT_NEAR(after.left - before.left, to.x - grab.x, 1);
        EXPECT_NEAR(after.top - before.top, to.y - grab.y, 1);
        EXPECT_EQ(f.Bar->FloatingPosition().x, after.left);
        EXPECT_TRUE(IsWindowVisible(f.Bar->Handle()));
    }
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(nullptr, "toolbar-floating-moved.png", TToolbarTestForm::ScreenRect(f.Bar->Handle())), 200))
        << "the moved bar shows no buttons";
}
