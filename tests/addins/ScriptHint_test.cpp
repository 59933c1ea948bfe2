// The script editor's toolbar hints, shown by the form's tooltip when the mouse
// rests on a button (real mouse input, the form in this process).
#include <gtest/gtest.h>

#include "FormsTestUtil.h"
#include "addins/Script.h"
#include "toolbar/Toolbar.h"
#include "toolbar/ToolbarButton.h"

TEST(ScriptEditor, ToolbarButtonsShowTheirHints) {
    TMouseRestore mouse;
    TScriptForm form(nullptr);
    form.Show();
    SetForegroundWindow(form.Handle());
    PumpFor(200);
    for (auto [button, hint] : {std::pair<TToolbarButton*, const char*>{form.ToolbarButton8, "Import script from file"},
                                {form.ToolbarButton5, "Paste"}}) {
        POINT p{button->Left() + 11, button->Top() + 11};
        ClientToScreen(form.Toolbar1->Handle(), &p);
        MoveMouseTo(POINT{p.x - 1, p.y});
        PumpFor(30);
        MoveMouseTo(p);
        EXPECT_TRUE(PumpUntil([&] { return ShownHint(&form) == hint; }, 3000)) << ShownHint(&form);
        if (button == form.ToolbarButton5)
            EXPECT_TRUE(ShowsInk(CheckedHintScreenshot(&form, "script-editor-hint.png"), 30))
                << "the hint shows no text";
    }
    form.Hide();
}
