/*
 * Builds a fixed dialog with a prompt label and three buttons in one row. Each handler sets Move
 * before it sets ModalResult, so the caller reads Move after ShowModal returns. Cancel resets Move
 * to false.
 */
#include "client/GetDragDropConfirm.h"

#include "forms/Button.h"
#include "forms/Label.h"

TfrmGetDragDropConfirm::TfrmGetDragDropConfirm(TComponent* owner) : TForm(owner) {
    SetCaption("Confirmation");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(290, 90);
    lblPrompt = new TLabel(this);
    lblPrompt->SetParent(this);
    lblPrompt->SetBounds(16, 16, 260, 16);
    // Each left position is 91 more than the one before: a 75-pixel button plus a 16-pixel gap.
    auto button = [this](const char* caption, int left) {
        auto* b = new TButton(this);
        b->SetParent(this);
        b->SetCaption(caption);
        b->SetBounds(left, 52, 75, 25);
        return b;
    };
    bitbtnCopy = button("C&opy", 16);
    bitbtnMove = button("&Move", 107);
    bitbtnCancel = button("&Cancel", 198);
    bitbtnCancel->Cancel = true;
    bitbtnMove->OnClick = [this](TObject*) {
        Move = true;
        ModalResult = mrOK;
    };
    bitbtnCopy->OnClick = [this](TObject*) {
        Move = false;
        ModalResult = mrOK;
    };
    bitbtnCancel->OnClick = [this](TObject*) {
        Move = false;
        ModalResult = mrCancel;
    };
}
