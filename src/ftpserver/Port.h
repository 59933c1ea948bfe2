// The listening-port dialog ("Server listening port").
#pragma once
#include "Button.h"
#include "Edit.h"
#include "Forms.h"
#include "Label.h"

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
