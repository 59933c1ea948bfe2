#include "forms/Button.h"

#include "forms/Forms.h"

TButton::TButton(TComponent* owner) : TWinControl(owner) {
    width_ = 75;
    height_ = 25;
}

void TButton::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.BaseClassName = "BUTTON";
    p.Style |= WS_TABSTOP | (Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
}

void TButton::CommandNotify(WORD code) {
    if (code == BN_CLICKED) Click();
}

void TButton::Click() {
    if (ModalResult != mrNone)
        if (TForm* form = ParentForm()) {
            form->ModalResult = ModalResult;
            // Wakes the form's modal loop, as a close does (the click may come
            // inside a message sent from another thread).
            if (form->Modal() && form->HandleAllocated()) PostMessageA(form->Handle(), WM_NULL, 0, 0);
        }
    TWinControl::Click();
}
