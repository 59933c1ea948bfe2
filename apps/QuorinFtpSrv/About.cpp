/*
 * Builds the about box in code: the application's icon at the top left, four caption lines beside
 * it, and one button that ends the modal box with mrOk.
 */
#include "QuorinFtpSrv/About.h"

TAboutForm::TAboutForm(TComponent* owner) : TForm(owner) {
    SetCaption("About Quorin Pro FTP Server");
    SetBorderStyle(bsDialog);
    Position = poMainFormCenter;
    SetClientSize(320, 130);
    Image1 = new TImage(this);
    Image1->SetParent(this);
    Image1->SetBounds(14, 14, 32, 32);
    Image1->SetIcon(Application->Icon());
    const char* const lines[] = {"Quorin Pro FTP Server", "A small FTP server for Windows.",
                                 "Users, start directories and the listening port",
                                 "are kept in QuorinProFTP.INI beside the program."};
    int top = 14;
    // Tops start at 14 and step by 20, so the four lines land at 14, 34, 54 and 74; the last ends
    // at 90, clear of the button at 96.
    for (const char* text : lines) {
        auto* label = new TLabel(this);
        label->SetParent(this);
        label->SetBounds(60, top, 250, 16);
        label->SetCaption(text);
        top += 20;
    }
    OkButton = new TButton(this);
    OkButton->SetParent(this);
    OkButton->SetBounds(122, 96, 75, 25);
    OkButton->SetCaption("&Ok");
    // Default and Cancel together let both Enter and Escape press the button.
    OkButton->Default = true;
    OkButton->Cancel = true;
    OkButton->ModalResult = mrOk;
}
