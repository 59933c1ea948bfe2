// Single-line edit. OnChange runs when the text changes (by the user or by SetText).
#pragma once
#include "Controls.h"

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);
    int MaxLength = 0;      // 0: no limit
    char PasswordChar = 0;  // shown instead of every character when set
    void SelectAll();
    TNotifyEvent OnChange;
    const char* ClassName() const override { return "TEdit"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;
    void CommandNotify(WORD code) override;

private:
    bool readOnly_ = false;
};
