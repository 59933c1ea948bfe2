// TfrmGetString: the one-line input dialog's window.
#pragma once
#include "forms/Forms.h"

class TLabel;
class TEdit;
class TButton;

class TfrmGetString : public TForm {
public:
    explicit TfrmGetString(TComponent* owner);
    TLabel* labelString;
    TEdit* editString;
    TButton* bitbtnCancel;
    TButton* bitbtnOk;
    // Lays the dialog out for the edit's maximum length (on every activation).
    void FormActivate(TObject* sender);
    const char* ClassName() const override { return "TfrmGetString"; }
};
