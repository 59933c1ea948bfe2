// The client's connection window under Wine, driven by its handlers and by the
// controls' own notifications: profiles read from and written to a settings file
// of the test's own, the anonymous pair, the checks before Connect.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "FormsTestUtil.h"
#include "QuorinFtp/GetFTPSettings.h"
#include "forms/Button.h"
#include "forms/CheckBox.h"
#include "forms/Edit.h"
#include "forms/ListBox.h"
#include "rtl/Files.h"
#include "settings/GetFTPSettings.h"
#include "settings/encrypt.h"

namespace {

// Reads the whole settings file as raw bytes, so a test can look for a section header such as
// "[Work]" in it directly.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Each test starts from a fresh settings file holding two profiles, "Work" (an ordinary login) and
// "Open" (the anonymous pair), and a shown connection window that reads that file.
class ConnectionWindow : public ::testing::Test {
protected:
    void SetUp() override {
        file = ExpandFileName("conn-test.ini");
        // The file is removed first so that profiles left by an earlier run do not add items; the
        // tests count exactly two.
        std::remove(file.c_str());
        TFtpSettings settings(file);
        // The fields go user, host, password, local folder, remote folder, as the first test reads
        // them back.
        settings.WriteProfile("Work", {"alice", "ftp.example.test", "Secret", "C:\\in", "/pub"}, true);
        settings.WriteProfile("Open", {"anonymous", "mirror.test", "pilot@someone", "", ""}, true);
        form = new TfrmGetFTPSettings(Application, file);
        form->DoCreate();
        form->Show();
        PumpFor(50);
    }
    void TearDown() override { delete form; }

    // The user picks a profile from the list (the combo's own notification).
    void Choose(const std::string& name) {
        // When the name is missing, ASSERT_GE ends only this helper and not the calling test, so
        // the checks that follow in the test still run and fail.
        int i = form->cboxProfileName->Items.IndexOf(name);
        ASSERT_GE(i, 0) << name;
        // CB_SETCURSEL does not send CBN_SELCHANGE, so the notification the combo would send on a
        // user's pick is passed to the form by hand.
        SendMessageA(form->cboxProfileName->Handle(), CB_SETCURSEL, i, 0);
        SendMessageA(form->Handle(), WM_COMMAND,
                     MAKEWPARAM(GetDlgCtrlID(form->cboxProfileName->Handle()), CBN_SELCHANGE),
                     LPARAM(form->cboxProfileName->Handle()));
    }
    // BM_CLICK goes through the control's own click handling; it also toggles a check box, which
    // is why the check box is passed through a cast.
    void Click(TButton* b) { SendMessageA(b->Handle(), BM_CLICK, 0, 0); }
    // A password character of 0 means the edit box shows its text in the clear.
    bool PasswordShown() { return SendMessageA(form->editPassword->Handle(), EM_GETPASSWORDCHAR, 0, 0) == 0; }

    std::string file;
    TfrmGetFTPSettings* form = nullptr;
};

TEST_F(ConnectionWindow, ProfilesFillTheFieldsAndTheAnonymousPairShowsItsPassword) {
    // Before any choice: both profiles are listed, Save is disabled and the password is masked.
    EXPECT_EQ(form->cboxProfileName->Items.Count(), 2);
    EXPECT_FALSE(form->bitbtnSave->Enabled());
    EXPECT_FALSE(PasswordShown());

    Choose("Work");
    EXPECT_EQ(form->editHost->Text(), "ftp.example.test");
    EXPECT_EQ(form->editUserID->Text(), "alice");
    EXPECT_EQ(form->editPassword->Text(), "Secret");
    EXPECT_EQ(form->editLocalDir->Text(), "C:\\in");
    EXPECT_EQ(form->editRemoteDir->Text(), "/pub");
    EXPECT_FALSE(form->chkboxAnonymous->Checked());
    EXPECT_TRUE(form->bitbtnSave->Enabled());

    Choose("Open");
    EXPECT_TRUE(form->chkboxAnonymous->Checked());
    EXPECT_TRUE(PasswordShown());
    EXPECT_EQ(form->editPassword->Text(), "pilot@someone");

    // Choosing an ordinary profile while "Anonymous" is checked keeps its own
    // user and password.
    Choose("Work");
    EXPECT_FALSE(form->chkboxAnonymous->Checked());
    EXPECT_FALSE(PasswordShown());
    EXPECT_EQ(form->editUserID->Text(), "alice");
    EXPECT_EQ(form->editPassword->Text(), "Secret");

    // The chosen profile's host and user show in their boxes, among the labels and buttons.
    TScreenPixels shot;
    // The whole client area must show enough ink for the labels and buttons; the captured pixels
    // are kept in shot for the checks on the two edit boxes.
    EXPECT_TRUE(ShowsInk(
        CheckedScreenshot(form->Handle(), "client-connection-window.png", ClientOnScreen(form->Handle()), &shot), 1500))
        << "no labels or buttons";
    EXPECT_TRUE(ShowsInk(AreaInk(shot, ClientOnScreen(form->editHost->Handle())), 60)) << "no host shown";
    EXPECT_TRUE(ShowsInk(AreaInk(shot, ClientOnScreen(form->editUserID->Handle())), 25)) << "no user shown";
}

TEST_F(ConnectionWindow, AnonymousCheckBoxFillsAndEmptiesTheUserFields) {
    // Only Handle is used through the cast, so a check box works here as well as a button.
    Click(reinterpret_cast<TButton*>(form->chkboxAnonymous));
    EXPECT_TRUE(form->chkboxAnonymous->Checked());
    EXPECT_EQ(form->editUserID->Text(), "anonymous");
    EXPECT_EQ(form->editPassword->Text(), "pilot@someone");
    EXPECT_TRUE(PasswordShown());
    Click(reinterpret_cast<TButton*>(form->chkboxAnonymous));
    EXPECT_EQ(form->editUserID->Text(), "");
    EXPECT_EQ(form->editPassword->Text(), "");
    EXPECT_FALSE(PasswordShown());
}

TEST_F(ConnectionWindow, SaveWritesTheProfileOnceAndDeleteErasesIt) {
    // Setting the combo's text fires no change handler, so the handler is called directly to
    // enable Save.
    form->cboxProfileName->SetText("Work");
    form->cboxProfileNameChange(nullptr);
    form->editHost->SetText("other.test");
    // With "Save Pwd" unchecked, the saved profile gets an empty password, which is checked below.
    form->chkboxSavePassword->SetChecked(false);
    form->bitbtnSaveClick(nullptr);
    EXPECT_EQ(form->cboxProfileName->Items.Count(), 2);  // same name: no second item
    // A name that differs only in case is the same section of the file: no new item.
    form->cboxProfileName->SetText("WORK");
    form->bitbtnSaveClick(nullptr);
    EXPECT_EQ(form->cboxProfileName->Items.Count(), 2);
    // The profile is read back from the file through a fresh settings object, not from the window.
    TFtpProfile p = TFtpSettings(file).ReadProfile("Work");
    EXPECT_EQ(p.Host, "other.test");
    EXPECT_EQ(p.Password, "");  // "Save Pwd" unchecked

    form->cboxProfileName->SetText("New one");
    form->bitbtnSaveClick(nullptr);
    EXPECT_EQ(form->cboxProfileName->Items.Count(), 3);
    EXPECT_NE(ReadFile(file).find("[New one]"), std::string::npos);

    // The lower-case name still deletes the "Work" section and its list item: profile names match
    // without regard to case.
    form->cboxProfileName->SetText("work");
    form->bitbtnDeleteClick(nullptr);
    EXPECT_EQ(form->cboxProfileName->Items.IndexOf("Work"), -1);
    EXPECT_EQ(ReadFile(file).find("[Work]"), std::string::npos);
    EXPECT_EQ(form->cboxProfileName->Text(), "");
    EXPECT_EQ(form->editHost->Text(), "");
    EXPECT_FALSE(form->bitbtnSave->Enabled());
}

TEST_F(ConnectionWindow, ConnectChecksTheFieldsInOrderThenRunsOneSession) {
    TDialogAnswerer answers;
    int sessions = 0;
    TFtpSessionParams seen;
    // The session is replaced so that no connection is made; it records what Connect passes on and
    // checks that the window is hidden meanwhile.
    form->RunSession = [&](TfrmGetFTPSettings& owner, const TFtpSessionParams& p) {
        EXPECT_FALSE(IsWindowVisible(owner.Handle()));  // hidden while the session runs
        ++sessions;
        seen = p;
    };
    struct Case {
        const char *host, *user, *password, *message;
    } cases[] = {
        {"", "u", "p", "You must enter a host."},
        {"h", "", "p", "You must enter a user ID."},
        {"h", "u", "", "You must enter a password."},
    };
    // Each case leaves exactly one field empty, in the order checked: host, user, password. Each
    // must give one box, start no session and leave the window visible.
    for (const Case& c : cases) {
        form->editHost->SetText(c.host);
        form->editUserID->SetText(c.user);
        form->editPassword->SetText(c.password);
        answers.Texts.clear();
        form->bitbtnConnectClick(nullptr);
        ASSERT_EQ(answers.Texts.size(), 1u);
        EXPECT_EQ(answers.Texts[0], c.message);
        EXPECT_EQ(sessions, 0);
        EXPECT_TRUE(IsWindowVisible(form->Handle()));
    }
    // Choosing "Work" fills every field, so Connect passes all three checks and runs a single
    // session.
    Choose("Work");
    form->bitbtnConnectClick(nullptr);
    EXPECT_EQ(sessions, 1);
    EXPECT_EQ(seen.Server, "ftp.example.test");
    EXPECT_EQ(seen.UserID, "alice");
    EXPECT_EQ(seen.Password, "Secret");
    EXPECT_EQ(seen.InitialLocalDir, "C:\\in");
    EXPECT_EQ(seen.InitialRemoteDir, "/pub");
    EXPECT_FALSE(IsWindowVisible(form->Handle()));  // closed after the session
}

}  // namespace
