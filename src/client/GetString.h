// TfrmGetString: the one-line input dialog's window.
#pragma once
#include "forms/Forms.h"

class TLabel;
class TMaskEdit;
class TButton;

class TfrmGetString : public TForm {
public:
    explicit TfrmGetString(TComponent* owner);
    TLabel* labelString;
    TMaskEdit* editString;
    TButton* bitbtnCancel;
    TButton* bitbtnOk;
    // Lays the dialog out for the edit's maximum length (on every activation).
    void FormActivate(TObject* sender);
    // Shown when OK is pressed while a required position of the edit's mask is empty.
    static const char* const IncompleteText;
    const char* ClassName() const override { return "TfrmGetString"; }
};
