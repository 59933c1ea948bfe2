// TvxGetStringDlg: asks for one line of text (a name, a mask, a directory).
#pragma once
#include <string>

#include "rtl/Component.h"

class TvxGetStringDlg : public TComponent {
public:
    explicit TvxGetStringDlg(TComponent* owner = nullptr) : TComponent(owner) {}
    std::string LabelCaption;
    std::string EditText;
    // The edit's input mask (forms/MaskEdit.h); empty for free text.
    std::string EditMask;
    std::string WindowCaption;
    int MaxLength = 20;
    char PasswordChar = 0;
    // Shows the dialog; on OK copies the text to EditText and returns true.
    bool Execute();
    const char* ClassName() const override { return "TvxGetStringDlg"; }
};
