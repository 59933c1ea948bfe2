/*
 * Builds the one-line input dialog around a masked edit. OnCloseQuery refuses OK while the mask is
 * incomplete. FormActivate measures the label, gets the layout from GetStringLayout for the edit's
 * maximum length, font size and screen work area, applies it and then centres the window again.
 */
#include "client/GetString.h"

#include "forms/Button.h"
#include "forms/Dialogs.h"
#include "forms/MaskEdit.h"
#include "client/GetStringLayout.h"
#include "forms/Label.h"

namespace {
// Measures the text with a screen device context in the control's font. The previous font is put
// back before the context is released.
int TextWidth(TControl& c, const std::string& text) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, c.Font.Handle());
    SIZE sz{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &sz);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return sz.cx;
}
}  // namespace

TfrmGetString::TfrmGetString(TComponent* owner) : TForm(owner) {
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(300, 90);
    labelString = new TLabel(this);
    labelString->SetParent(this);
    labelString->SetBounds(25, 20, 60, 16);
    editString = new TMaskEdit(this);
    editString->SetParent(this);
    editString->SetBounds(100, 16, 160, 21);
    bitbtnCancel = new TButton(this);
    bitbtnCancel->SetParent(this);
    bitbtnCancel->SetCaption("&Cancel");
    bitbtnCancel->Cancel = true;
    bitbtnCancel->ModalResult = mrCancel;
    bitbtnCancel->SetBounds(60, 52, 75, 25);
    bitbtnOk = new TButton(this);
    bitbtnOk->SetParent(this);
    bitbtnOk->SetCaption("&Ok");
    bitbtnOk->ModalResult = mrOK;
    bitbtnOk->Default = true;  // Enter; Escape is Cancel's
    bitbtnOk->SetBounds(160, 52, 75, 25);
    ActiveControl = editString;
    OnActivate = [this](TObject* s) { FormActivate(s); };
    // OK with an incomplete masked entry keeps the dialog open, the caret at the gap.
    OnCloseQuery = [this](TObject*, bool& canClose) {
        // Cancel and Escape close the dialog without any check. Only OK is validated.
        if (ModalResult != mrOK || editString->ValidateEdit()) return;
        MessageDlg(IncompleteText, mtError, mbOK);
        canClose = false;
    };
}

const char* const TfrmGetString::IncompleteText =
    "The entry is incomplete: fill in every required position, or press Esc to cancel.";

void TfrmGetString::FormActivate(TObject*) {
    // The label is sized to exactly fit its caption, so the edit can start right after it.
    int labelWidth = TextWidth(*labelString, labelString->Caption());
    labelString->SetWidth(labelWidth);
    // As wide as the screen's work area at most (a path of MAX_PATH characters).
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // The non-client width is taken off the work-area width so that the whole window, frame
    // included, fits on the screen.
    const int frame = Width() - ClientWidth();
    TGetStringLayout l = GetStringLayout(editString->MaxLength, Font.Size(), labelWidth, bitbtnCancel->Width(),
                                         int(work.right - work.left) - frame);
    editString->SetWidth(l.EditWidth);
    labelString->SetLeft(l.LabelLeft);
    editString->SetLeft(l.EditLeft);
    SetWidth(l.FormWidth);
    bitbtnCancel->SetLeft(l.CancelLeft);
    bitbtnOk->SetLeft(l.OkLeft);
    // The window is centred on the full screen size, because the width set just before has changed
    // its size.
    SetBounds((GetSystemMetrics(SM_CXSCREEN) - Width()) / 2, (GetSystemMetrics(SM_CYSCREEN) - Height()) / 2, Width(),
              Height());
}
