// Push button. A click runs OnClick; with ModalResult set it also ends its
// form's ShowModal with that result. Default: Enter clicks it; Cancel: Escape.
#pragma once
#include "forms/Controls.h"
#include "forms/Dialogs.h"

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);
    void Click() override;
    TModalResult ModalResult = mrNone;
    bool Default = false;
    bool Cancel = false;
    const char* ClassName() const override { return "TButton"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void CommandNotify(WORD code) override;
};
