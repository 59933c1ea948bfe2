/*
 * Runs the string form modally, filling it from the component's fields and copying the text back
 * on OK.
 */
#include "client/vxGetStringDlg.h"

#include <memory>

#include "forms/MaskEdit.h"
#include "client/GetString.h"
#include "forms/Label.h"

bool TvxGetStringDlg::Execute() {
    // The form is freed on every return; when the result is not OK, EditText keeps its old value.
    std::unique_ptr<TfrmGetString> form(new TfrmGetString(this));
    form->labelString->SetCaption(LabelCaption);
    form->editString->PasswordChar = PasswordChar;
    form->editString->SetText(EditText);
    form->editString->SetEditMask(EditMask);
    form->editString->MaxLength = MaxLength;
    form->SetCaption(WindowCaption);
    bool ok = form->ShowModal() == mrOK;
    if (ok) EditText = form->editString->Text();
    return ok;
}
