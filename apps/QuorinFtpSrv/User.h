// The user dialog ("User information"): user ID, password (shown in plain),
// start directory and whether the password is enforced.
#pragma once
#include <functional>

#include "forms/Button.h"
#include "forms/CheckBox.h"
#include "forms/Edit.h"
#include "forms/Forms.h"
#include "forms/Label.h"

class TUserForm : public TForm {
public:
    explicit TUserForm(TComponent* owner);
    TEdit* Edit1;          // user ID
    TEdit* Edit2;          // password
    TEdit* Edit3;          // start directory
    TCheckBox* CheckBox1;  // "Enforce password"
    TButton* OkButton;
    TButton* CancelButton;
    // Stores the entry once the fields pass their checks; false (the user declined
    // to go on) or an exception, which is shown, keeps the dialog open.
    std::function<bool()> OnAccept;
    const char* ClassName() const override { return "TUserForm"; }

private:
    void OkClick();
};
