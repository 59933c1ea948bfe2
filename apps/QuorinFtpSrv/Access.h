// The access dialog ("Access Control"): the users of the settings file, with
// adding, editing and deleting through the user dialog.
#pragma once
#include "forms/Button.h"
#include "forms/Forms.h"
#include "settings/GetFTPSettings.h"
#include "forms/Label.h"
#include "forms/ListBox.h"
#include "QuorinFtpSrv/User.h"

class TAccessForm : public TForm {
public:
    explicit TAccessForm(TComponent* owner);
    TListBox* ListBox1;
    TButton* DoneButton;
    TButton* AddButton;
    TButton* EditButton;
    TButton* DeleteButton;
    // The settings file the users live in, and the dialog that edits one user
    // (both set by the main window).
    std::string SettingsFile;
    TUserForm* UserForm = nullptr;
    const char* ClassName() const override { return "TAccessForm"; }

private:
    void FillList();
    void AddUser();
    void EditUser();
    void DeleteUser();
    // True when no user of that ID exists, or the user agrees to replace it.
    static bool MayReplace(const TFtpSettings& settings, const std::string& userID);
};
