// The listening-port dialog ("Server listening port").
#pragma once
#include "forms/Button.h"
#include "forms/Edit.h"
#include "forms/Forms.h"
#include "forms/Label.h"

class TListenForm : public TForm {
public:
    explicit TListenForm(TComponent* owner);
    TEdit* Edit1;
    TButton* OkButton;
    TButton* CancelButton;
    // The port shown when the dialog opens, and the number accepted by Ok.
    std::string PortText;
    int Port = 0;
    const char* ClassName() const override { return "TListenForm"; }
};
