/*
 * Builds the listening-port dialog. The caller sets PortText before showing it, Ok parses the text
 * and stores the number in Port, and Cancel closes without touching Port.
 */
#include "QuorinFtpSrv/Port.h"

#include "rtl/Strings.h"
#include "QuorinFtpSrv/UserRules.h"

TListenForm::TListenForm(TComponent* owner) : TForm(owner) {
    SetCaption("Server listening port");
    SetBorderStyle(bsDialog);
    Position = poMainFormCenter;
    SetClientSize(300, 100);
    auto* label = new TLabel(this);
    label->SetParent(this);
    label->SetBounds(10, 12, 280, 16);
    label->SetCaption("Enter port for connection listening:");
    Edit1 = new TEdit(this);
    Edit1->SetParent(this);
    Edit1->SetBounds(10, 32, 120, 21);
    OkButton = new TButton(this);
    OkButton->SetParent(this);
    OkButton->SetBounds(130, 66, 75, 25);
    OkButton->SetCaption("&Ok");
    OkButton->Default = true;
    // Text that is not a number, or lies outside 1 to 65535, keeps the dialog open with
    // ListenPortError; Port changes only on success.
    OkButton->OnClick = [this](TObject*) {
        int port = 0;
        if (!ParseListenPort(Edit1->Text(), port)) {
            MessageDlg(ListenPortError, mtError, mbOK);
            return;
        }
        Port = port;
        ModalResult = mrOk;
    };
    CancelButton = new TButton(this);
    CancelButton->SetParent(this);
    CancelButton->SetBounds(215, 66, 75, 25);
    CancelButton->SetCaption("&Cancel");
    CancelButton->Cancel = true;
    CancelButton->ModalResult = mrCancel;
    ActiveControl = Edit1;
    OnShow = [this](TObject*) {
        // PortText is put back on each opening, so an entry rejected or cancelled earlier does not
        // linger.
        Edit1->SetText(PortText);
        Edit1->SetFocus();
        // Typing replaces the port shown.
        SendMessageA(Edit1->Handle(), EM_SETSEL, 0, -1);
    };
}
