// Run shows the main form and ends when it closes (its own executable:
// Terminate is for good).
#include <gtest/gtest.h>

#include <cstdio>

#include "forms/Application.h"
#include "forms/Forms.h"
#include "forms/Timer.h"

namespace {
class TMainForm : public TForm {
public:
    explicit TMainForm(TComponent* owner) : TForm(owner) {
        OnDestroy = [](TObject*) {
            // Seen by the test that runs after this program (forms_run_exit).
            if (FILE* f = fopen("main-form-freed.txt", "w")) fclose(f);
        };
        SetCaption("Main");
        OnCreate = [this](TObject*) { ++created; };
    }
    int created = 0;
    const char* ClassName() const override { return "TRunTestMainForm"; }
};
}  // namespace

TEST(Application, RunShowsMainFormAndEndsWhenItCloses) {
    std::remove("main-form-freed.txt");
    auto* main = CreateForm<TMainForm>();
    EXPECT_EQ(Application->MainForm, main);
    EXPECT_EQ(main->created, 1);  // set in the constructor, fired after it
    TTimer timer;
    bool wasVisible = false;
    timer.SetInterval(20);
    timer.OnTimer = [&](TObject*) {
        timer.SetEnabled(false);
        wasVisible = IsWindowVisible(main->Handle()) != 0;
        EXPECT_EQ(FindWindowA("TRunTestMainForm", nullptr), main->Handle());
        PostMessageA(main->Handle(), WM_CLOSE, 0, 0);
    };
    Application->Run();
    EXPECT_TRUE(wasVisible);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(Application->MainForm, main);  // freed with the application at exit
}
