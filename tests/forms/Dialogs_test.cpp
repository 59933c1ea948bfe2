// Message dialogs: the hook answers them; the real dialog, built in code, is
// driven from a timer while its modal loop runs.
#include <gtest/gtest.h>

#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "FormsTestUtil.h"
#include "forms/Timer.h"

TEST(MessageDlg, HookAnswersDialogAndShowMessage) {
    std::vector<unsigned> buttonSets;
    auto saved = MessageDlgHook;
    MessageDlgHook = [&](const std::string&, TMsgDlgType, unsigned buttons) {
        buttonSets.push_back(buttons);
        return mrAll;
    };
    EXPECT_EQ(MessageDlg("Overwrite?", mtConfirmation, mbYes | mbNo | mbAll | mbCancel), mrAll);
    ShowMessage("hello");
    MessageDlgHook = saved;
    ASSERT_EQ(buttonSets.size(), 2u);
    EXPECT_EQ(buttonSets[1], unsigned(mbOK));
}

namespace {
// Drives the real dialog: once it is up, presses the button with the given id,
// or sends the given key to it.
struct DialogDriver {
    TTimer timer;
    HWND seen = nullptr;
    std::string caption;
    std::vector<std::string> buttons;
    DialogDriver(int id, WPARAM key = 0) {
        timer.SetInterval(50);
        timer.OnTimer = [this, id, key](TObject*) {
            HWND dlg = FindThreadWindow(MessageDlgClassName);
            if (!dlg) return;
            timer.SetEnabled(false);
            seen = dlg;
            char text[100];
            GetWindowTextA(dlg, text, sizeof text);
            caption = text;
            for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                GetClassNameA(c, text, sizeof text);
                if (lstrcmpiA(text, "Button") == 0) {
                    GetWindowTextA(c, text, sizeof text);
                    buttons.push_back(text);
                }
            }
            if (id == mrAll)
                EXPECT_TRUE(ShowsInk(CheckedScreenshot(dlg, "message-dialog.png", ClientOnScreen(dlg)), 300))
                    << "the dialog shows no text or buttons";
            if (key) {
                // To the focused button, or the first one should the focus be elsewhere.
                HWND target = GetFocus();
                if (!target || GetParent(target) != dlg) target = FindWindowExA(dlg, nullptr, "Button", nullptr);
                PostMessageA(target, WM_KEYDOWN, key, 0);
                PostMessageA(target, WM_KEYUP, key, 0xC0000000);
            } else {
                SendMessageA(GetDlgItem(dlg, id), BM_CLICK, 0, 0);
            }
        };
    }
};
}  // namespace

TEST(MessageDlg, RealDialogAllButtonClicked) {
    DialogDriver driver(mrAll);
    int r = MessageDlg("Replace the file?", mtConfirmation, mbYes | mbNo | mbAll | mbCancel);
    EXPECT_EQ(r, mrAll);
    EXPECT_TRUE(driver.seen);
    EXPECT_FALSE(IsWindow(driver.seen));
    EXPECT_EQ(driver.caption, "Confirm");
    EXPECT_EQ(driver.buttons, (std::vector<std::string>{"&Yes", "&No", "Cancel", "&All"}));
}

TEST(MessageDlg, RealDialogKeys) {
    struct Case {
        unsigned buttons;
        WPARAM key;
        int expected;
    } cases[] = {
        {mbYes | mbNo, VK_ESCAPE, mrNo},  // no Cancel: Escape says No
        {mbYes | mbNo | mbCancel, VK_ESCAPE, mrCancel},
        {mbOK | mbCancel, VK_RETURN, mrOK},  // default button
        {mbYes | mbNo, VK_RETURN, mrYes},
    };
    for (const Case& c : cases) {
        DialogDriver driver(0, c.key);
        EXPECT_EQ(MessageDlg("Question", mtWarning, c.buttons), c.expected) << c.buttons << " " << c.key;
    }
}
