// Forms under Wine: ShowModal ended by messages, Close with its events,
// Release, border styles and centring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/Button.h"
#include "forms/Edit.h"
#include "rtl/Exceptions.h"
#include "forms/Forms.h"
#include "FormsTestUtil.h"
#include "forms/Timer.h"

namespace {
class TAskForm : public TForm {
public:
    TButton* ok;
    TButton* cancel;
    TEdit* edit;
    explicit TAskForm(TComponent* owner) : TForm(owner) {
        SetCaption("Ask");
        SetBorderStyle(bsDialog);
        SetClientSize(240, 90);
        edit = new TEdit(this);
        edit->SetParent(this);
        edit->SetBounds(10, 10, 220, 21);
        ok = new TButton(this);
        ok->SetParent(this);
        ok->SetBounds(70, 50, 75, 25);
        ok->SetCaption("OK");
        // Clicking this button ends ShowModal with mrOK.
        ok->ModalResult = mrOK;
        // Default makes Enter press this button, as the test at 987 relies on.
        ok->Default = true;
        cancel = new TButton(this);
        cancel->SetParent(this);
        cancel->SetBounds(155, 50, 75, 25);
        cancel->SetCaption("Cancel");
        cancel->ModalResult = mrCancel;
        // Cancel makes Escape press this button, as the second ShowModal at 973 relies on.
        cancel->Cancel = true;
        // The edit has the focus when the form is shown, so the tests post their keys to it.
        ActiveControl = edit;
    }
    const char* ClassName() const override { return "TAskForm"; }
};

// Runs action once the form's window is visible (from a timer inside the modal loop).
struct WhenShown {
    TTimer timer;
    WhenShown(TForm* form, std::function<void()> action) {
        timer.SetInterval(30);
        // The timer polls every 30 ms inside the modal loop, and the form must outlive the timer.
        timer.OnTimer = [this, form, action](TObject*) {
            if (form->HandleAllocated() && IsWindowVisible(form->Handle())) {
                // The timer is disabled before the action, so the action runs only once.
                timer.SetEnabled(false);
                action();
            }
        };
    }
};
}  // namespace

// A component that notes when its Loaded runs and whether its form had a window then.
class TLoadLog : public TComponent {
public:
    // The log is held by reference, so the vector must outlive every component.
    TLoadLog(TComponent* owner, std::vector<std::string>& log, std::string name)
        : TComponent(owner), log_(log), name_(std::move(name)) {}
    void Loaded() override {
        TComponent::Loaded();
        auto* form = dynamic_cast<TForm*>(Owner());
        // The name gets " (window)" only when the owner is a form that already has a window; for a
        // component owned by another TLoadLog the cast yields null and no suffix is added.
        log_.push_back(name_ + (form && form->HandleAllocated() ? " (window)" : ""));
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

class TLoadForm : public TForm {
public:
    TLoadForm(TComponent* owner, std::vector<std::string>& log) : TForm(owner) {
        new TLoadLog(this, log, "first");
        auto* second = new TLoadLog(this, log, "second");
        // This component is owned by a component, not by the form, and the expected log places it
        // right after its owner.
        new TLoadLog(second, log, "owned by second");
        // Components created in the form's constructor must report themselves as loading.
        loadingInConstructor = second->IsLoading();
        OnCreate = [&log](TObject*) { log.push_back("OnCreate"); };
    }
    bool loadingInConstructor = false;
};

TEST(Form, ComponentsAreLoadedOnceInCreationOrderWhenTheFormIsComplete) {
    // Completed as CreateForm does, shown modelessly, shown modally: Loaded runs for
    // every component before OnCreate and before the form has a window, and once.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        std::vector<std::string> log;
        TLoadForm* form = new TLoadForm(nullptr, log);
        EXPECT_TRUE(form->loadingInConstructor);
        EXPECT_TRUE(log.empty());
        if (way == 0) {
            form->DoCreate();
        } else if (way == 1) {
            form->Show();
        } else {
            TTimer closer(nullptr);
            closer.SetInterval(50);
            // The timer ends the modal loop by setting ModalResult, so ShowModal returns.
            closer.OnTimer = [form](TObject*) { form->ModalResult = mrOK; };
            form->ShowModal();
        }
        // Showing and hiding once more in every way must not run Loaded or OnCreate a second time,
        // as the log at 936 shows.
        form->Show();
        form->Hide();
        // No entry has the " (window)" suffix, so every Loaded ran before the form's window
        // existed.
        EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "owned by second", "OnCreate"}));
        EXPECT_FALSE(form->IsLoading());
        delete form;
    }
}

TEST(Form, ShowModalEndedByButtonClickSetsModalResult) {
    TAskForm form(nullptr);
    std::vector<std::string> events;
    form.OnShow = [&](TObject*) { events.push_back("show"); };
    form.OnClose = [&](TObject*, TCloseAction& a) {
        events.push_back("close");
        // A form closed from its modal loop is expected to get caHide as the default action.
        EXPECT_EQ(a, caHide);
    };
    WhenShown driver(&form, [&] {
        SendMessageA(form.edit->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("answer"));
        // The click is posted rather than sent, so it is handled by the modal loop after the timer
        // handler returns.
        PostMessageA(form.ok->Handle(), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(form.ShowModal(), mrOK);
    EXPECT_EQ(form.ModalResult, mrOK);
    EXPECT_EQ(form.edit->Text(), "answer");
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(IsWindowVisible(form.Handle()));
    EXPECT_EQ(events, (std::vector<std::string>{"show", "close"}));
}

TEST(Form, ShowModalClosedByWindowAndCloseQuery) {
    TAskForm form(nullptr);
    int asked = 0;
    // The first query refuses and every later query allows closing.
    form.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++asked > 1; };
    WhenShown driver(&form, [&] {
        PostMessageA(form.Handle(), WM_CLOSE, 0, 0);  // refused
        PostMessageA(form.Handle(), WM_CLOSE, 0, 0);  // accepted
    });
    // A modal form closed by WM_CLOSE returns mrCancel.
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(asked, 2);
    // Showing it modally again works, and Escape presses the Cancel button.
    WhenShown again(&form, [&] {
        PostMessageA(form.edit->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageA(form.edit->Handle(), WM_KEYUP, VK_ESCAPE, 0xC0000000);
    });
    // With asked above 1, any close query during this second run allows closing.
    asked = 5;
    EXPECT_EQ(form.ShowModal(), mrCancel);
    // ShowModal on a form that is already visible throws EInvalidOperation.
    EXPECT_THROW(
        {
            form.Show();
            form.ShowModal();
        },
        EInvalidOperation);
}

TEST(Form, ModalDisablesOtherWindowsAndEnterPressesDefault) {
    TForm main(nullptr);
    main.SetCaption("Behind");
    main.Show();
    TAskForm form(nullptr);
    bool mainWasDisabled = false;
    WhenShown driver(&form, [&] {
        // During the modal loop, the form behind must be disabled; 1000 checks that it is enabled
        // again afterwards.
        mainWasDisabled = !IsWindowEnabled(main.Handle());
        PostMessageA(form.edit->Handle(), WM_KEYDOWN, VK_RETURN, 0);
        PostMessageA(form.edit->Handle(), WM_KEYUP, VK_RETURN, 0xC0000000);
    });
    EXPECT_EQ(form.ShowModal(), mrOK);
    EXPECT_TRUE(mainWasDisabled);
    EXPECT_TRUE(IsWindowEnabled(main.Handle()));
}

TEST(Form, CloseWithCaFreeReleasesTheForm) {
    // destroyed is static so that lambdas without captures can set it and PumpUntil can read it.
    static bool destroyed = false;
    auto* form = new TForm(nullptr);
    form->OnClose = [](TObject*, TCloseAction& a) { a = caFree; };
    form->OnDestroy = [](TObject*) { destroyed = true; };
    int created = 0;
    form->OnCreate = [&](TObject*) { ++created; };
    form->Show();
    form->Hide();
    form->Show();
    // Showing the form twice runs OnCreate only once.
    EXPECT_EQ(created, 1);
    HWND wnd = form->Handle();
    PostMessageA(wnd, WM_CLOSE, 0, 0);
    // The test never deletes the form: after WM_CLOSE with caFree, it must free itself and destroy
    // its window.
    ASSERT_TRUE(PumpUntil([] { return destroyed; }));
    EXPECT_FALSE(IsWindow(wnd));
}

TEST(Form, BorderStylesAndScreenCentre) {
    struct Case {
        TFormBorderStyle style;
        DWORD mustHave, mustNotHave, exMustHave;
    } cases[] = {
        {bsSizeable, WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX, 0, 0},
        {bsSingle, WS_CAPTION, WS_THICKFRAME, 0},
        {bsDialog, WS_CAPTION | WS_SYSMENU, WS_THICKFRAME | WS_MINIMIZEBOX, WS_EX_DLGMODALFRAME},
        {bsToolWindow, WS_CAPTION, WS_THICKFRAME, WS_EX_TOOLWINDOW},
        {bsNone, WS_POPUP, WS_CAPTION, 0},
    };
    for (const Case& c : cases) {
        TForm form(nullptr);
        form.SetBorderStyle(c.style);
        form.SetBounds(0, 0, 300, 200);
        form.Position = poScreenCenter;
        form.Show();
        DWORD style = GetWindowLongA(form.Handle(), GWL_STYLE), ex = GetWindowLongA(form.Handle(), GWL_EXSTYLE);
        EXPECT_EQ(style & c.mustHave, c.mustHave) << c.style;
        EXPECT_EQ(style & c.mustNotHave, 0u) << c.style;
        EXPECT_EQ(ex & c.exMustHave, c.exMustHave) << c.style;
        RECT work;
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        // The expected left edge centres the 300-wide window in the work area's width, e.g. (1024
        // - 300) / 2 = 362 for a 1024-wide area.
        EXPECT_EQ(form.Left(), (work.right - work.left - 300) / 2);
        RECT r;
        GetWindowRect(form.Handle(), &r);
        EXPECT_EQ(r.left, form.Left());
        // SetBounds gives the outer size, so the window rectangle is exactly 300 wide.
        EXPECT_EQ(r.right - r.left, 300);
    }
}

TEST(Form, FocusReturnsToTheLastControlWhenTheFormIsActivatedAgain) {
    TAskForm a(nullptr);
    TForm b(nullptr);
    a.Show();
    a.ok->SetFocus();
    b.Show();
    SetActiveWindow(b.Handle());
    // While b is active, a's OK button must not keep the focus; activating a again must give the
    // focus back to it.
    EXPECT_NE(GetFocus(), a.ok->Handle());
    SetActiveWindow(a.Handle());
    EXPECT_EQ(GetFocus(), a.ok->Handle());
}
