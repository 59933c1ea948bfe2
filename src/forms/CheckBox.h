// Check box (two states). A click by the user or a change of Checked runs OnClick.
#pragma once
#include "forms/Controls.h"

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* owner);
    bool Checked() const;
    void SetChecked(bool checked);
    const char* ClassName() const override { return "TCheckBox"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void CommandNotify(WORD code) override;

private:
    bool checked_ = false;
};
