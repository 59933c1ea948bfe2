/*
 * Edits the user list of the settings file through a list box and the shared user dialog. Every
 * showing of the box and every add, edit or delete rebuilds the list from the file, so the list
 * box holds nothing the file does not. Add and edit fill the user dialog's fields, install an
 * OnAccept handler that writes the file when the user confirms, show the dialog modally and then
 * remove the handler. The handler returns false when the user declines to replace an existing ID.
 */
#include "QuorinFtpSrv/Access.h"

#include "QuorinFtpSrv/UserRules.h"
#include "rtl/Strings.h"

TAccessForm::TAccessForm(TComponent* owner) : TForm(owner) {
    SetCaption("Access Control");
    SetBorderStyle(bsDialog);
    SetClientSize(330, 200);
    auto* label = new TLabel(this);
    label->SetParent(this);
    label->SetBounds(10, 10, 200, 16);
    label->SetCaption("Allowed users:");
    ListBox1 = new TListBox(this);
    ListBox1->SetParent(this);
    ListBox1->SetBounds(10, 30, 210, 160);
    // Every side button sits at x 230 and is 90 by 25; a null action leaves OnClick unset, as Done
    // needs only its ModalResult.
    auto button = [this](int top, const char* caption, std::function<void()> action) {
        auto* b = new TButton(this);
        b->SetParent(this);
        b->SetBounds(230, top, 90, 25);
        b->SetCaption(caption);
        if (action) b->OnClick = [action](TObject*) { action(); };
        return b;
    };
    DoneButton = button(30, "&Done", nullptr);
    DoneButton->ModalResult = mrOk;
    DoneButton->Default = true;
    DoneButton->Cancel = true;
    AddButton = button(70, "&Add user...", [this] { AddUser(); });
    EditButton = button(100, "&Edit user...", [this] { EditUser(); });
    DeleteButton = button(130, "&Delete user", [this] { DeleteUser(); });
    OnShow = [this](TObject*) { FillList(); };
}

void TAccessForm::FillList() {
    TFtpSettings settings(SettingsFile);
    ListBox1->Items.Clear();
    for (const std::string& id : settings.UserIDs())
        ListBox1->Items.Add(id);
    // With no users, Edit and Delete are disabled since nothing can be selected; otherwise the
    // first user is selected.
    bool any = ListBox1->Items.Count() > 0;
    if (any) ListBox1->SetItemIndex(0);
    EditButton->SetEnabled(any);
    DeleteButton->SetEnabled(any);
}

void TAccessForm::AddUser() {
    // Without a user dialog set by the main window, adding does nothing.
    if (!UserForm) return;
    UserForm->Edit1->SetText("");
    UserForm->Edit2->SetText("");
    UserForm->Edit3->SetText("");
    UserForm->CheckBox1->SetChecked(true);
    // Reads the fields and opens the settings file when the user confirms, not when the dialog
    // opened.
    UserForm->OnAccept = [this] {
        TFtpUser u;
        u.Password = UserForm->Edit2->Text();
        u.StartDir = UserForm->Edit3->Text();
        u.EnforcePassword = UserForm->CheckBox1->Checked();
        TFtpSettings settings(SettingsFile);
        if (!MayReplace(settings, UserForm->Edit1->Text())) return false;
        settings.WriteUser(UserForm->Edit1->Text(), u);
        return true;
    };
    UserForm->ShowModal();
    // Cleared so the shared dialog does not carry this handler into its next use.
    UserForm->OnAccept = nullptr;
    FillList();
}

void TAccessForm::EditUser() {
    int index = ListBox1->ItemIndex();
    if (index < 0 || !UserForm) return;
    const std::string oldID = ListBox1->Items[index];
    TFtpUser u = TFtpSettings(SettingsFile).ReadUser(oldID);
    UserForm->Edit1->SetText(oldID);
    UserForm->Edit2->SetText(u.Password);
    UserForm->Edit3->SetText(u.StartDir);
    UserForm->CheckBox1->SetChecked(u.EnforcePassword);
    UserForm->OnAccept = [this, oldID] {
        TFtpUser n;
        n.Password = UserForm->Edit2->Text();
        n.StartDir = UserForm->Edit3->Text();
        n.EnforcePassword = UserForm->CheckBox1->Checked();
        TFtpSettings settings(SettingsFile);
        // An ID that SameText finds equal to the old one asks nothing; a different ID that already
        // exists asks before replacing.
        if (!SameText(UserForm->Edit1->Text(), oldID) && !MayReplace(settings, UserForm->Edit1->Text())) return false;
        // A record that cannot be stored puts the old one back.
        TFtpUser old = settings.ReadUser(oldID);
        // The old record is removed before writing, so a renamed user leaves nothing under the old
        // ID; with the same ID the write stores it again.
        settings.DeleteUser(oldID);
        try {
            settings.WriteUser(UserForm->Edit1->Text(), n);
        } catch (...) {
            settings.WriteUser(oldID, old);
            throw;
        }
        return true;
    };
    UserForm->ShowModal();
    UserForm->OnAccept = nullptr;
    FillList();
}

bool TAccessForm::MayReplace(const TFtpSettings& settings, const std::string& userID) {
    return !settings.UserExists(userID) ||
           MessageDlg(ReplaceUserQuestion(userID), mtConfirmation, mbYes | mbNo) == mrYes;
}

void TAccessForm::DeleteUser() {
    int index = ListBox1->ItemIndex();
    if (index < 0) return;
    const std::string id = ListBox1->Items[index];
    // Declining still refreshes the list from the file.
    if (MessageDlg(DeleteUserQuestion(id), mtConfirmation, mbYes | mbNo) == mrYes)
        TFtpSettings(SettingsFile).DeleteUser(id);
    FillList();
}
