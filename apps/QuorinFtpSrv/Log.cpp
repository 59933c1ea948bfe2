/*
 * Builds the log-name dialog by hand: an edit for the name, a Browse button that opens a save
 * dialog seeded with the typed name, and Ok and Cancel buttons. Ok closes the dialog only when the
 * name is non-empty and OnAccept, when set, returns no error.
 */
#include "QuorinFtpSrv/Log.h"

TLogNameForm::TLogNameForm(TComponent* owner) : TForm(owner) {
    SetCaption("File name for logging information");
    SetBorderStyle(bsDialog);
    Position = poMainFormCenter;
    SetClientSize(380, 100);
    auto* label = new TLabel(this);
    label->SetParent(this);
    label->SetBounds(10, 12, 200, 16);
    label->SetCaption("Log file name:");
    Edit1 = new TEdit(this);
    Edit1->SetParent(this);
    Edit1->SetBounds(10, 32, 275, 21);
    BrowseButton = new TButton(this);
    BrowseButton->SetParent(this);
    BrowseButton->SetBounds(295, 30, 75, 25);
    BrowseButton->SetCaption("&Browse...");
    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->Filter = "Log files|*.log|All files|*.*";
    SaveDialog1->DefaultExt = "LOG";
    BrowseButton->OnClick = [this](TObject*) {
        SaveDialog1->FileName = Edit1->Text();
        // Only a confirmed save dialog replaces the text; cancelling it keeps what was typed.
        if (SaveDialog1->Execute()) Edit1->SetText(SaveDialog1->FileName);
    };
    CancelButton = new TButton(this);
    CancelButton->SetParent(this);
    CancelButton->SetBounds(210, 66, 75, 25);
    CancelButton->SetCaption("&Cancel");
    CancelButton->Cancel = true;
    CancelButton->ModalResult = mrCancel;
    OkButton = new TButton(this);
    OkButton->SetParent(this);
    OkButton->SetBounds(295, 66, 75, 25);
    OkButton->SetCaption("&Ok");
    OkButton->Default = true;
    // Ok has no ModalResult of its own, so the dialog stays open until this handler sets mrOk;
    // each early return keeps it open with its message shown.
    OkButton->OnClick = [this](TObject*) {
        if (Edit1->Text().empty()) {
            MessageDlg("You must enter a file name!", mtError, mbOK);
            return;
        }
        if (OnAccept) {
            const std::string error = OnAccept(Edit1->Text());
            if (!error.empty()) {
                MessageDlg(error, mtError, mbOK);
                return;
            }
        }
        ModalResult = mrOk;
    };
    ActiveControl = Edit1;
    // Each showing starts with an empty name rather than the last one entered.
    OnShow = [this](TObject*) { Edit1->SetText(""); };
}
