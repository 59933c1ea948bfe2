// The about box.
#pragma once
#include "Button.h"
#include "Forms.h"
#include "Image.h"
#include "Label.h"

// Form with an image and an OK button, reporting its own class name.
class TAboutForm : public TForm {
public:
    explicit TAboutForm(TComponent* owner);
    TImage* Image1;
    TButton* OkButton;
    const char* ClassName() const override { return "TAboutForm"; }
};
