// Edit controls: TCustomEdit holds what the single-line edit and the memo share
// (read-only state, selection, change event); TEdit is the single-line one.
#pragma once
#include "forms/Controls.h"

class TCustomEdit : public TWinControl {
public:
    explicit TCustomEdit(TComponent* owner);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);
    int MaxLength = 0;  // 0: no limit
    // Selection in characters from the start of the text (0 without a window).
    int SelStart() const;
    void SetSelStart(int start);  // puts the caret there, selecting nothing
    int SelLength() const;
    void SetSelLength(int length);
    std::string SelText() const;
    void SetSelText(const std::string& text);  // replaces the selection
    void SelectAll();
    TNotifyEvent OnChange;  // the text changed (by the user or by the program)
    const char* ClassName() const override { return "TCustomEdit"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;
    void CommandNotify(WORD code) override;

    bool readOnly_ = false;
};

class TEdit : public TCustomEdit {
public:
    explicit TEdit(TComponent* owner);
    char PasswordChar = 0;  // shown instead of every character when set
    // Changes PasswordChar on a live window too (0 shows the text).
    void SetPasswordChar(char c);
    const char* ClassName() const override { return "TEdit"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;
};
