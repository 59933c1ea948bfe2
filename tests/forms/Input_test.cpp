// Self-painting controls, mouse and keyboard input, and hooks on the
// application window.
#include <gtest/gtest.h>

#include "forms/CustomControl.h"
#include "forms/Edit.h"
#include "rtl/Exceptions.h"
#include "forms/Forms.h"
#include "FormsTestUtil.h"
#include "forms/Image.h"

namespace {
// A control that paints itself and counts its Paint calls, so the test can tell that painting
// happened and can then check the pixels it leaves.
class TSwatch : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    int paints = 0;
    const char* ClassName() const override { return "TSwatch"; }

protected:
    // Fills the whole client area red inside a blue pen outline, then writes a label on a white
    // brush; the test later reads (50,50) as the red fill and (0,0) as the pen.
    void Paint() override {
        ++paints;
        Canvas.Brush.Color = clRed;
        Canvas.Pen.Color = clBlue;
        Canvas.Rectangle(0, 0, Width(), Height());
        Canvas.Brush.Color = clWhite;
        Canvas.TextOut(4, 4, "swatch");
    }
};
}  // namespace

TEST(Input, CustomControlPaintsAndGetsMouseEvents) {
    TForm form(nullptr);
    form.SetClientSize(200, 120);
    auto* swatch = new TSwatch(&form);
    swatch->SetParent(&form);
    swatch->SetBounds(10, 10, 100, 60);
    auto* image = new TImage(&form);
    image->SetParent(&form);
    image->SetBounds(130, 10, 40, 40);
    image->SetIcon(Application->Icon());
    std::vector<std::string> events;
    // Records the button, the position and whether ssDouble is set, so the expected list shows
    // which press came from a double click.
    swatch->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState s, int x, int y) {
        events.push_back("down " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y) +
                         ((s & ssDouble) ? " double" : ""));
    };
    swatch->OnMouseUp = [&](TObject*, TMouseButton b, TShiftState, int, int) {
        events.push_back("up " + std::to_string(b));
    };
    swatch->OnClick = [&](TObject*) { events.push_back("click"); };
    swatch->OnDblClick = [&](TObject*) { events.push_back("dblclick"); };
    form.Show();
    swatch->Repaint();
    EXPECT_GE(swatch->paints, 1);
    // Painted into a bitmap of ours (WM_PAINT with a DC), so no other window on
    // the display can cover the pixels.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 100, 60);
    HGDIOBJ old = SelectObject(dc, bmp);
    SendMessageA(swatch->Handle(), WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    EXPECT_EQ(GetPixel(dc, 50, 50), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));  // the pen
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);

    HWND w = swatch->Handle();
    // A left press and release inside the control give down, then click before up; the
    // double-click message gives dblclick before a down marked double, and the release after it
    // gives no click.
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
    SendMessageA(w, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 6));
    SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
    // The right press shows as button 1 and is never released; the last left press is released at
    // x 500, outside the 100-wide swatch, so only up follows it.
    SendMessageA(w, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(1, 2));
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(500, 6));  // released outside: no click
    EXPECT_EQ(events, (std::vector<std::string>{"down 0 5,6", "click", "up 0", "dblclick", "down 0 5,6 double", "up 0",
                                                "down 1 1,2", "down 0 5,6", "up 0"}));
    // On the screen too: the swatch shows its red fill.
    EXPECT_EQ(CheckedScreenshot(form.Handle(), "painted-form.png", ClientOnScreen(swatch->Handle())).Background,
              RGB(255, 0, 0));
}

TEST(Input, KeyPressCanSwallowCharacters) {
    TForm form(nullptr);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    int downs = 0, entered = 0;
    // Setting key to 0 drops the character and changing it replaces it, so of "xaxy" the edit
    // keeps "b" and the 'z' the form put in for 'y'.
    edit->OnKeyPress = [](TObject*, char& key) {
        if (key == 'x')
            key = 0;
        else if (key == 'a')
            key = 'b';
    };
    edit->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { downs += key == VK_F2; };
    edit->OnEnter = [&](TObject*) { ++entered; };
    form.KeyPreview = true;
    std::string previewed;
    // With KeyPreview set the form sees each character before the edit's handler does, which is
    // why it records "xaxy" unchanged and its 'y' reaches the edit as 'z'.
    form.OnKeyPress = [&](TObject*, char& key) {
        previewed += key;
        if (key == 'y') key = 'z';  // the form changes what the edit gets
    };
    form.Show();
    edit->SetFocus();
    // The cast through unsigned char keeps characters above 127 from sign-extending into WPARAM;
    // lParam 1 is a repeat count of one.
    for (char c : std::string("xaxy"))
        SendMessageA(edit->Handle(), WM_CHAR, static_cast<unsigned char>(c), 1);
    SendMessageA(edit->Handle(), WM_KEYDOWN, VK_F2, 1);
    EXPECT_EQ(edit->Text(), "bz");
    EXPECT_EQ(previewed, "xaxy");
    EXPECT_EQ(downs, 1);
    EXPECT_GE(entered, 1);  // more when another program took the focus meanwhile
}

TEST(Input, HooksOnTheApplicationWindow) {
    TExceptionRecorder rec;
    HWND app = Application->Handle();
    int seen = 0;
    // A hook returns true to claim a message, its Result then going back to the sender; false lets
    // the message go on.
    int id = Application->HookMainWindow([&](TMessage& m) {
        if (m.Msg != WM_USER + 9) return false;
        ++seen;
        m.Result = 77;
        return true;
    });
    int failing = Application->HookMainWindow([](TMessage& m) -> bool {
        if (m.Msg == WM_USER + 10) throw EInvalidOperation("hook failed");
        return false;
    });
    // The throwing hook's exception lands in the recorder rather than reaching SendMessageA, which
    // gets 0.
    EXPECT_EQ(SendMessageA(app, WM_USER + 9, 0, 0), 77);
    EXPECT_EQ(SendMessageA(app, WM_USER + 10, 0, 0), 0);
    Application->UnhookMainWindow(id);
    Application->UnhookMainWindow(failing);
    // Once unhooked, the message is no longer answered, so seen stays at 1.
    EXPECT_EQ(SendMessageA(app, WM_USER + 9, 0, 0), 0);
    EXPECT_EQ(seen, 1);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Entries[0].Message, "hook failed");
}
