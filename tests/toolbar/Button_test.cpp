// Toolbar buttons: hot tracking, clicks, groups, repeat, dropdown menus, glyphs
// (the generated disabled image checked by its pixels) and the glyph cache.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FormsTestUtil.h"
#include "ToolbarTestForm.h"
#include "forms/Menus.h"
#include "toolbar/DropdownList.h"

namespace {
POINT Centre(TToolbarButton* b) {
    return TToolbarTestForm::ScreenPoint(b, b->Width() / 2, b->Height() / 2);
}

// Press and release on a button by messages to its toolbar's window.
void Press(TToolbarButton* b, int x = 5, int y = 5) {
    HWND w = b->Parent()->Handle();
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(b->Left() + x, b->Top() + y));
    SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(b->Left() + x, b->Top() + y));
}

// The button painted into a bitmap of its own (PaintTo draws at its bounds in the parent).
struct TPainted {
    explicit TPainted(TToolbarButton* b) : b_(b) {
        HDC screen = GetDC(nullptr);
        dc_ = CreateCompatibleDC(screen);
        bmp_ = CreateCompatibleBitmap(screen, b->Left() + b->Width(), b->Top() + b->Height());
        ReleaseDC(nullptr, screen);
        old_ = SelectObject(dc_, bmp_);
        b->PaintTo(dc_);
    }
    ~TPainted() {
        SelectObject(dc_, old_);
        DeleteObject(bmp_);
        DeleteDC(dc_);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc_, b_->Left() + x, b_->Top() + y); }
    TToolbarButton* b_;
    HDC dc_;
    HBITMAP bmp_;
    HGDIOBJ old_;
};

BOOL CALLBACK FindMenu(HWND w, LPARAM p) {
    char cls[32] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (IsWindowVisible(w) && lstrcmpA(cls, "#32768") == 0) {
        *reinterpret_cast<HWND*>(p) = w;
        return FALSE;
    }
    return TRUE;
}

// A popup menu window shown anywhere on the display.
HWND OpenMenuWindow() {
    HWND found = nullptr;
    EnumWindows(FindMenu, reinterpret_cast<LPARAM>(&found));
    return found;
}
}  // namespace

TEST(Button, HotTrackingAndClicks) {
    TToolbarTestForm f;
    SetForegroundWindow(f.Form->Handle());
    PumpFor(50);
    TToolbarButton* b = f.Buttons[1];
    std::vector<std::string> events;
    b->OnMouseEnter = [&](TObject*) { events.push_back("enter"); };
    b->OnMouseExit = [&](TObject*) { events.push_back("exit"); };
    b->OnClick = [&](TObject*) { events.push_back("click"); };
    POINT c = Centre(b);
    ASSERT_TRUE(RunInput({MoveTo(c.x - 2, c.y), MoveTo(c)}));
    EXPECT_TRUE(b->Hot());
    EXPECT_EQ(b->State(), bsHot);
    EXPECT_EQ(TToolbarButton::HotButton(), b);
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(f.Form->Handle(), "toolbar-button-hot.png", TToolbarTestForm::ScreenRect(f.Bar->Handle())), 200))
        << "the bar shows no buttons";
    // Leaving the form: the shared timer ends hot tracking.
    ASSERT_TRUE(RunInput({MoveTo(c.x, c.y + 200), WaitMs(300)}));
    EXPECT_FALSE(b->Hot());
    EXPECT_EQ(b->State(), bsUp);
    // Enter and exit come in pairs, ending with an exit (real input may cross the
    // button's edge more than once on its way in).
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.size() % 2, 0u);
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i], i % 2 ? "exit" : "enter") << i;
    events.clear();
    // A click; a press released outside is no click.
    ASSERT_TRUE(RunInput({MoveTo(c), LeftDown(), LeftUp()}));
    ASSERT_TRUE(RunInput({MoveTo(c), LeftDown(), MoveTo(c.x, c.y + 100), LeftUp(), WaitMs(200)}));
    EXPECT_EQ(std::count(events.begin(), events.end(), "click"), 1);
    EXPECT_EQ(b->State(), bsUp);
}

TEST(Button, NoHotBorderWhileTheApplicationIsInactive) {
    TToolbarTestForm f;
    TToolbarButton* b = f.Buttons[1];
    // Another thread's window takes the foreground: this thread has no active window.
    std::atomic<HWND> other{nullptr};
    std::atomic<bool> quit{false};
    std::thread t([&] {
        HWND w = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 700, 500, 100, 50, nullptr, nullptr,
                                 nullptr, nullptr);
        SetForegroundWindow(w);
        other = w;
        while (!quit) {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
            Sleep(10);
        }
        DestroyWindow(w);
    });
    ASSERT_TRUE(PumpUntil([&] { return other.load() != nullptr && GetActiveWindow() == nullptr; }, 3000));
    POINT c = Centre(b);
    ASSERT_TRUE(RunInput({MoveTo(c.x - 2, c.y), MoveTo(c)}));
    EXPECT_FALSE(b->Hot());
    b->ShowBorderWhenInactive = true;
    ASSERT_TRUE(RunInput({MoveTo(c.x + 1, c.y), MoveTo(c)}));
    EXPECT_TRUE(b->Hot());
    quit = true;
    t.join();
}

TEST(Button, GroupsAndAllowAllUp) {
    TToolbarTestForm f;
    TToolbarButton *a = f.Buttons[0], *b = f.Buttons[1];
    a->SetGroupIndex(1);
    b->SetGroupIndex(1);
    Press(a);
    EXPECT_TRUE(a->Down());
    EXPECT_EQ(a->State(), bsExclusive);
    Press(b);
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
    Press(b);  // AllowAllUp False: stays down
    EXPECT_TRUE(b->Down());
    b->SetAllowAllUp(true);
    EXPECT_TRUE(a->AllowAllUp());  // the group shares it
    Press(b);
    EXPECT_FALSE(b->Down());
    // Down without a group is always False.
    f.Buttons[2]->SetDown(true);
    EXPECT_FALSE(f.Buttons[2]->Down());
}

TEST(Button, RepeatingClicksWhileHeld) {
    TToolbarTestForm f;
    SetForegroundWindow(f.Form->Handle());
    TToolbarButton* b = f.Buttons[2];
    b->Repeating = true;
    int clicks = 0;
    b->OnClick = [&](TObject*) { ++clicks; };
    POINT c = Centre(b);
    // Once at once, after 400 ms, then every 100 ms: 4 within 650 ms.
    ASSERT_TRUE(RunInput({MoveTo(c), LeftDown(), WaitMs(650), LeftUp()}));
    EXPECT_GE(clicks, 3);
    EXPECT_LE(clicks, 5);
    // Held outside the button: only the first click.
    clicks = 0;
    ASSERT_TRUE(RunInput({MoveTo(c), LeftDown(), MoveTo(c.x, c.y + 100), WaitMs(650), LeftUp()}));
    EXPECT_EQ(clicks, 1);
}

TEST(Button, DropdownMenus) {
    TToolbarTestForm f;
    SetForegroundWindow(f.Form->Handle());
    PumpFor(50);
    TPopupMenu menu(f.Form);
    int popups = 0, first = 0, clicks = 0;
    menu.OnPopup = [&](TObject*) { ++popups; };
    auto* item = new TMenuItem;
    item->SetCaption("First item");
    item->Hint = "Does the first thing";
    item->OnClick = [&](TObject*) { ++first; };
    menu.Items()->Add(item);
    auto* second = new TMenuItem;
    second->SetCaption("Second item");
    menu.Items()->Add(second);
    TToolbarButton* b = f.Buttons[0];
    b->OnClick = [&](TObject*) { ++clicks; };
    b->SetDropdownMenu(&menu);
    EXPECT_EQ(DropdownList()->MenuCount(), 1);
    POINT c = Centre(b);
    POINT bottomLeft = TToolbarTestForm::ScreenPoint(b, 0, b->Height());
    HWND seen = nullptr;
    // Open the menu with a click, rest on the first item (its hint shows beside it),
    // choose it.
    std::string hintShown;
    auto readHint = [&] {
        HWND tip = DropdownList()->HintWindow();
        char text[128] = {};
        if (tip && IsWindowVisible(tip)) GetWindowTextA(tip, text, sizeof text);
        hintShown = text;
    };
    ASSERT_TRUE(RunInput({MoveTo(c),
                          LeftDown(),
                          LeftUp(),
                          WaitMs(400),
                          MoveTo(bottomLeft.x + 20, bottomLeft.y + 10),
                          WaitMs(300),
                          {TInputStep::Call, 0, 0, readHint},
                          ScreenshotStep("toolbar-dropdown-menu.png", "#32768", 150),
                          LeftDown(),
                          LeftUp(),
                          WaitMs(200)}));
    EXPECT_EQ(hintShown, "Does the first thing");
    EXPECT_TRUE(PumpUntil([&] { return first == 1; }, 3000));     // the command comes through the queue
    EXPECT_FALSE(IsWindowVisible(DropdownList()->HintWindow()));  // gone with the menu
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(menu.PopupComponent, b);
    // A click on the button while its menu is open closes it and does not open it again.
    popups = 0;
    ASSERT_TRUE(RunInput({MoveTo(c), LeftDown(), LeftUp(), WaitMs(400), LeftDown(), LeftUp(), WaitMs(400)}));
    seen = OpenMenuWindow();
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(seen, nullptr);
    if (seen) RunInput({Key(VK_ESCAPE, true), Key(VK_ESCAPE, false)});
    // Combo mode: 11 pixels more; the arrow part opens the menu without OnClick.
    b->SetDropdownCombo(true);
    EXPECT_EQ(b->Width(), 34);
    popups = 0;
    POINT arrow = TToolbarTestForm::ScreenPoint(b, b->Width() - 5, b->Height() / 2);
    ASSERT_TRUE(RunInput(
        {MoveTo(arrow), LeftDown(), LeftUp(), WaitMs(400), Key(VK_ESCAPE, true), Key(VK_ESCAPE, false), WaitMs(200)}));
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(clicks, 0);
    Press(b, 5, 5);  // the main part clicks
    EXPECT_EQ(clicks, 1);
    b->SetDropdownCombo(false);
    EXPECT_EQ(b->Width(), 23);
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(f.Form->Handle(), "toolbar-dropdown-button.png", TToolbarTestForm::ScreenRect(f.Bar->Handle())), 200))
        << "the bar shows no buttons";
}

TEST(Button, ComboArrowPartEndsTwoPixelsShortOfTheRightEdge) {
    TToolbarTestForm f;
    TPopupMenu menu(f.Form);
    TToolbarButton* b = f.Buttons[0];
    b->SetDropdownMenu(&menu);
    b->SetDropdownCombo(true);
    b->SetFlat(false);  // the border is always drawn
    TPainted p(b);
    const COLORREF face = ColorToRGB(clBtnFace);
    const int w = b->Width(), y = b->Height() / 2;
    EXPECT_EQ(p.At(w - 1, y), face);
    EXPECT_EQ(p.At(w - 2, y), face);
    EXPECT_NE(p.At(w - 3, y), face);   // the arrow part's right edge
    EXPECT_NE(p.At(w - 11, y), face);  // its left edge
}

TEST(Button, GeneratedDisabledGlyphIsEmbossed) {
    TToolbarTestForm f;
    TToolbarButton* b = f.Buttons[0];
    b->SetEnabled(false);
    EXPECT_EQ(b->State(), bsDisabled);
    // A press on the disabled button neither clicks it nor drags the bar.
    int clicks = 0;
    b->OnClick = [&](TObject*) { ++clicks; };
    Press(b);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(f.Bar->DockedTo(), f.Top);
    TPainted p(b);
    const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_BTNHIGHLIGHT),
                   shadow = GetSysColor(COLOR_BTNSHADOW);
    // 23 x 22 flat button: the content rectangle is (1, 1)-(22, 21); the 16 x 16
    // glyph sits at (4, 3); its black square (4..11, 4..11) is at (8..15, 7..14).
    EXPECT_EQ(p.At(8, 7), shadow);
    EXPECT_EQ(p.At(15, 14), shadow);
    EXPECT_EQ(p.At(16, 15), light);  // the highlight copy, 1 pixel down-right
    EXPECT_EQ(p.At(16, 8), light);
    EXPECT_EQ(p.At(4, 3), face);  // the white dot is left out
    EXPECT_EQ(p.At(6, 5), face);  // silver ground: transparent
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(f.Form->Handle(), "toolbar-button-disabled.png", TToolbarTestForm::ScreenRect(f.Bar->Handle())), 200))
        << "the bar shows no buttons";
    // Enabled again: the glyph itself.
    b->SetEnabled(true);
    TPainted q(b);
    EXPECT_EQ(q.At(8, 7), RGB(0, 0, 0));
    EXPECT_EQ(q.At(6, 5), face);
}

TEST(Button, SuppliedDisabledGlyphAndGlyphCounts) {
    TToolbarButton b(nullptr);
    struct Case {
        int width, height, numGlyphs;
    } cases[] = {{64, 16, 4}, {96, 16, 1}, {20, 16, 1}, {32, 16, 2}, {20, 16, 2}};
    for (const auto& c : cases) {
        TBitmap g(c.width, c.height, clSilver);
        b.SetGlyph(g);
        EXPECT_EQ(b.NumGlyphs(), c.numGlyphs) << c.width << "x" << c.height;
    }
    // Two images: the second is the disabled one, white and grey turned to the system colours.
    TBitmap g;
    MakeGlyph(g, 2);
    g.SetPixel(16 + 5, 5, RGB(128, 128, 128));
    g.Changed();
    b.SetGlyph(g);
    ASSERT_EQ(b.NumGlyphs(), 2);
    b.SetEnabled(false);
    ASSERT_TRUE(b.ButtonGlyph().PrepareImage(bsDisabled));
    TGlyphList* list = b.ButtonGlyph().ImageList(bsDisabled);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Width(), 17);
    HDC dc = CreateCompatibleDC(nullptr);
    TBitmap target(17, 17, clRed);
    HGDIOBJ old = SelectObject(dc, target.Handle());
    list->Draw(dc, 0, 0, b.ButtonGlyph().ImageIndex(bsDisabled));
    GdiFlush();
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_EQ(target.Pixel(1, 0), GetSysColor(COLOR_BTNHIGHLIGHT));  // white dot of image 1
    EXPECT_EQ(target.Pixel(5, 5), GetSysColor(COLOR_BTNSHADOW));     // the grey pixel
    EXPECT_EQ(target.Pixel(6, 6), RGB(0, 0, 0));
    EXPECT_EQ(target.Pixel(0, 15), RGB(255, 0, 0));   // transparent
    EXPECT_EQ(target.Pixel(16, 16), RGB(255, 0, 0));  // the added row and column
}

TEST(Button, GlyphsOfOneSizeShareAnImageList) {
    ASSERT_EQ(GlyphCache(), nullptr);
    {
        TToolbarButton a(nullptr), b(nullptr);
        TBitmap g;
        MakeGlyph(g);
        a.SetGlyph(g);
        b.SetGlyph(g);
        ASSERT_TRUE(a.ButtonGlyph().PrepareImage(bsUp));
        ASSERT_TRUE(b.ButtonGlyph().PrepareImage(bsUp));
        EXPECT_EQ(a.ButtonGlyph().ImageList(bsUp), b.ButtonGlyph().ImageList(bsUp));
        EXPECT_NE(a.ButtonGlyph().ImageIndex(bsUp), b.ButtonGlyph().ImageIndex(bsUp));
        ASSERT_NE(GlyphCache(), nullptr);
        EXPECT_EQ(GlyphCache()->Count(), 1);
        EXPECT_EQ(a.ButtonGlyph().ImageList(bsUp)->UsedCount(), 2);
        TBitmap big(24, 24, clSilver);
        b.SetGlyph(big);
        ASSERT_TRUE(b.ButtonGlyph().PrepareImage(bsUp));
        EXPECT_EQ(GlyphCache()->Count(), 2);
    }
    EXPECT_EQ(GlyphCache(), nullptr);
}

TEST(Button, GlyphFromABitmapResource) {
    TBitmap g;
    EXPECT_FALSE(g.LoadFromResource(GetModuleHandleA(nullptr), "NO_SUCH_BITMAP"));
    EXPECT_TRUE(g.Empty());
    // A bitmap every system has: the check mark of user32.
    ASSERT_TRUE(g.LoadFromResource(nullptr, MAKEINTRESOURCEA(32760)));  // OBM_CHECK
    EXPECT_GT(g.Width(), 0);
    TToolbarButton b(nullptr);
    b.SetGlyph(g);
    EXPECT_TRUE(b.ButtonGlyph().PrepareImage(bsUp));
}

TEST(Button, AltAndTheAcceleratorPressTheButton) {
    TToolbarTestForm f;
    f.Buttons[4]->SetCaption("&Paste");
    f.Buttons[2]->SetCaption("&Cut");
    int paste = 0, cut = 0;
    f.Buttons[4]->OnClick = [&](TObject*) { ++paste; };
    f.Buttons[2]->OnClick = [&](TObject*) { ++cut; };
    f.Bar->SetHideWhenInactive(false);
    auto alt = [&](WORD vk) {
        SetForegroundWindow(f.Form->Handle());
        PumpUntil([&] { return GetForegroundWindow() == f.Form->Handle(); }, 2000);
        PumpFor(50);
        return RunInput({Key(VK_MENU, true), Key(vk, true), Key(vk, false), Key(VK_MENU, false)});
    };
    ASSERT_TRUE(alt('P'));
    EXPECT_EQ(paste, 1);
    ASSERT_TRUE(alt('X'));  // no caption has it
    f.Buttons[2]->SetEnabled(false);
    ASSERT_TRUE(alt('C'));
    EXPECT_EQ(cut, 0);
    // A floating bar's buttons answer as well; a hidden bar's do not.
    f.Bar->SetFloatingPosition(POINT{300, 300});
    f.Bar->SetDockedTo(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(f.Bar->Handle()); }, 2000));
    ASSERT_TRUE(alt('P'));
    EXPECT_TRUE(PumpUntil([&] { return paste == 2; }, 2000));
    f.Bar->Hide();
    ASSERT_TRUE(alt('P'));
    EXPECT_EQ(paste, 2);
}

TEST(Button, HintsShowAsTooltipsOnDockedAndFloatingBars) {
    TMouseRestore mouse;
    TToolbarTestForm f;
    f.Buttons[1]->Hint = "Cut";
    f.Buttons[2]->Hint = "Copy";
    f.Bar->SetHideWhenInactive(false);
    SetForegroundWindow(f.Form->Handle());
    PumpFor(100);
    auto hover = [&](TControl* c) {
        MoveMouseTo(TToolbarTestForm::ScreenPoint(c, 10, 10));
        PumpFor(30);
        MoveMouseTo(TToolbarTestForm::ScreenPoint(c, 11, 11));
    };
    hover(f.Buttons[1]);
    EXPECT_TRUE(PumpUntil([&] { return ShownHint(f.Form) == "Cut"; }, 3000)) << ShownHint(f.Form);
    EXPECT_TRUE(ShowsInk(CheckedHintScreenshot(f.Form, "toolbar-hint.png"), 30)) << "the hint shows no text";
    hover(f.Buttons[2]);
    EXPECT_TRUE(PumpUntil([&] { return ShownHint(f.Form) == "Copy"; }, 3000)) << ShownHint(f.Form);
    hover(f.Buttons[0]);  // no hint
    EXPECT_TRUE(PumpUntil([&] { return ShownHint(f.Form).empty(); }, 3000)) << ShownHint(f.Form);
    // The same bar floating: its own window, the form's tooltip.
    f.Bar->SetFloatingPosition(POINT{300, 400});
    f.Bar->SetDockedTo(nullptr);
    PumpFor(100);
    hover(f.Buttons[2]);
    EXPECT_TRUE(PumpUntil([&] { return ShownHint(f.Form) == "Copy"; }, 3000)) << ShownHint(f.Form);
    EXPECT_TRUE(ShowsInk(CheckedHintScreenshot(f.Form, "toolbar-hint-floating.png"), 30)) << "the hint shows no text";
    // Hiding the form takes its tip away at once.
    f.Form->Hide();
    EXPECT_FALSE(IsWindowVisible(f.Form->HintWindow()));
}
