// The save dialog over the common dialogs, answered from a timer under Wine,
// and the hook tests use instead.
#include <gtest/gtest.h>

#include "forms/FileDialogs.h"
#include "FormsTestUtil.h"
#include "forms/Timer.h"

TEST(FileDialogs, RealSaveDialogAddsExtension) {
    TSaveDialog dialog;
    dialog.Filter = "Log files|*.log|All files|*.*";
    dialog.DefaultExt = "LOG";
    dialog.Title = "Log file";
    std::string title;
    TTimer timer;
    timer.SetInterval(100);
    timer.OnTimer = [&](TObject*) {
        HWND dlg = FindThreadWindow("#32770");
        if (!dlg) return;
        timer.SetEnabled(false);
        char buf[100] = "";
        GetWindowTextA(dlg, buf, sizeof buf);
        title = buf;
        // The file name box: a combo box (cmb13) or an edit (edt1), by version.
        for (int id : {0x47c, 0x480})
            SetDlgItemTextA(dlg, id, "server");
        PostMessageA(dlg, WM_COMMAND, IDOK, 0);
    };
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(title, "Log file");
    // The extension comes from DefaultExt or the chosen filter (Wine takes the
    // filter's "log"): compared without case.
    std::string name = dialog.FileName.substr(dialog.FileName.find_last_of("\\") + 1);
    EXPECT_EQ(lstrcmpiA(name.c_str(), "server.LOG"), 0) << name;
    EXPECT_EQ(dialog.FilterIndex, 1);
}

TEST(FileDialogs, HookAnswers) {
    TOpenDialog open;
    TSaveDialog save;
    std::vector<bool> saves;
    TOpenDialog::ExecuteHook = [&](TOpenDialog& d, bool isSave) {
        saves.push_back(isSave);
        d.FileName = "c:\\logs\\a.log";
        return isSave;
    };
    EXPECT_FALSE(open.Execute());
    EXPECT_TRUE(save.Execute());
    TOpenDialog::ExecuteHook = nullptr;
    EXPECT_EQ(saves, (std::vector<bool>{false, true}));
    EXPECT_EQ(save.FileName, "c:\\logs\\a.log");
}
