// The about box.
#pragma once
#include "forms/Button.h"
#include "forms/Forms.h"
#include "forms/Image.h"
#include "forms/Label.h"

// Made once at start-up and shown modally from the server window's Help menu.
class TAboutForm : public TForm {
public:
    explicit TAboutForm(TComponent* owner);
    TImage* Image1;
    TButton* OkButton;
    const char* ClassName() const override { return "TAboutForm"; }
};
