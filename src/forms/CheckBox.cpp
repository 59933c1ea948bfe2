/*
 * Wraps a native check box whose state lives in the window while one exists and in checked_
 * otherwise. Clicks toggle it through SetChecked, which also fires Click.
 */
#include "forms/CheckBox.h"

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner) {
    width_ = 97;
    height_ = 17;
}

void TCheckBox::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.BaseClassName = "BUTTON";
    p.Style |= WS_TABSTOP | BS_CHECKBOX;  // we toggle it ourselves
}

void TCheckBox::CreateWnd() {
    TWinControl::CreateWnd();
    SendMessageA(Handle(), BM_SETCHECK, checked_ ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TCheckBox::DestroyWnd() {
    // Saved before the window goes, so CreateWnd restores it on the next window.
    checked_ = Checked();
    TWinControl::DestroyWnd();
}

bool TCheckBox::Checked() const {
    if (HandleAllocated())
        return SendMessageA(const_cast<TCheckBox*>(this)->Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
    return checked_;
}

void TCheckBox::SetChecked(bool checked) {
    // An unchanged state returns early and fires no Click.
    if (checked == Checked()) return;
    checked_ = checked;
    if (HandleAllocated()) SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    Click();
}

void TCheckBox::CommandNotify(WORD code) {
    if (code == BN_CLICKED) SetChecked(!Checked());
}
