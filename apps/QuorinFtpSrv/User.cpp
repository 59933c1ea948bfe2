/*
 * Builds the user dialog with a helper that creates, parents and places each control. On Ok, the
 * fields are checked with the rules in UserRules before the entry is handed to OnAccept.
 */
#include "QuorinFtpSrv/User.h"

#include "rtl/Exceptions.h"
#include "QuorinFtpSrv/UserRules.h"

namespace {
template <class T>
T* Place(TForm* form, int l, int t, int w, int h, const std::string& caption = {}) {
    // Owned by form, so the form frees it; the caption is set only when one is given, so edits
    // keep their empty text.
    T* c = new T(form);
    c->SetParent(form);
    c->SetBounds(l, t, w, h);
    if (!caption.empty()) c->SetCaption(caption);
    return c;
}
}  // namespace

TUserForm::TUserForm(TComponent* owner) : TForm(owner) {
    SetCaption("User information");
    SetBorderStyle(bsDialog);
    Position = poMainFormCenter;
    SetClientSize(330, 170);
    Place<TLabel>(this, 10, 14, 100, 16, "User ID:");
    Edit1 = Place<TEdit>(this, 115, 10, 205, 21);
    Place<TLabel>(this, 10, 44, 100, 16, "Password:");
    Edit2 = Place<TEdit>(this, 115, 40, 205, 21);
    Place<TLabel>(this, 10, 74, 100, 16, "Start directory:");
    Edit3 = Place<TEdit>(this, 115, 70, 205, 21);
    CheckBox1 = Place<TCheckBox>(this, 115, 100, 205, 18, "Enforce password");
    OkButton = Place<TButton>(this, 160, 135, 75, 25, "&Ok");
    OkButton->Default = true;
    OkButton->OnClick = [this](TObject*) { OkClick(); };
    CancelButton = Place<TButton>(this, 245, 135, 75, 25, "&Cancel");
    CancelButton->Cancel = true;
    CancelButton->ModalResult = mrCancel;
    ActiveControl = Edit1;
}

// Each check runs only when the earlier one passed: field rules, then the start directory on disk,
// then OnAccept. A false from OnAccept returns with no message and the dialog still open; an
// exception's text is shown like a rule error.
void TUserForm::OkClick() {
    std::string error = UserEntryError(Edit1->Text(), Edit2->Text(), Edit3->Text(), CheckBox1->Checked());
    if (error.empty()) error = StartDirEntryError(Edit3->Text());
    if (error.empty() && OnAccept) {
        try {
            if (!OnAccept()) return;
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    if (!error.empty()) {
        MessageDlg(error, mtError, mbOK);
        return;
    }
    ModalResult = mrOk;
}
