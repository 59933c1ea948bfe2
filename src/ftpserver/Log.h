// The log-name dialog ("File name for logging information").
#pragma once
#include "Button.h"
#include "Edit.h"
#include "FileDialogs.h"
#include "Forms.h"
#include "Label.h"

// A form whose fields point to its edit box, three buttons and a save dialog. ClassName returns
// the class name as a literal.
class TLogNameForm : public TForm {
public:
    explicit TLogNameForm(TComponent* owner);
    TEdit* Edit1;
    TButton* BrowseButton;
    TButton* CancelButton;
    TButton* OkButton;
    TSaveDialog* SaveDialog1;
    const char* ClassName() const override { return "TLogNameForm"; }
};
