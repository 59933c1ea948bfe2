// The log-name dialog ("File name for logging information").
#pragma once
#include "forms/Button.h"
#include "forms/Edit.h"
#include "forms/FileDialogs.h"
#include "forms/Forms.h"
#include "forms/Label.h"

class TLogNameForm : public TForm {
public:
    explicit TLogNameForm(TComponent* owner);
    TEdit* Edit1;
    TButton* BrowseButton;
    TButton* CancelButton;
    TButton* OkButton;
    TSaveDialog* SaveDialog1;
    // Takes the name once Ok is pressed (opens the log file); a text it returns is
    // shown as an error and keeps the dialog open.
    std::function<std::string(const std::string& fileName)> OnAccept;
    const char* ClassName() const override { return "TLogNameForm"; }
};
