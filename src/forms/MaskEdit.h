// TMaskEdit: a one-line edit under an input mask (see rtl/EditMask.h for the mask's
// form). Typed characters overwrite the input positions and skip the literals; a
// character that does not fit its position is refused with a beep; Backspace and
// Delete empty positions. Without a mask it is a plain TEdit.
#pragma once
#include <string>

#include "forms/Edit.h"
#include "rtl/EditMask.h"

class TMaskEdit : public TEdit {
public:
    explicit TMaskEdit(TComponent* owner);
    const std::string& EditMask() const { return editMask_; }
    // The current text is fitted into the new mask.
    void SetEditMask(const std::string& mask);
    // Under a mask: the text as the program takes it (literals left out when the
    // mask says so, empty positions as blanks).
    std::string Text() const override;
    // What the window shows (the same as Text without a mask).
    std::string EditText() const;
    // True when every required position is filled; else the caret goes to the first
    // empty one.
    bool ValidateEdit();
    const char* ClassName() const override { return "TMaskEdit"; }

protected:
    void CreateWnd() override;
    void WndProc(TMessage& m) override;
    void TextChanged() override;
    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(char& key) override;

private:
    // Shows the masked text and puts the caret at caret.
    void Show(int caret);
    // Empties the selection; with none, the input position before the caret
    // (backwards) or at it.
    void EraseSelection(bool backwards);
    void Paste();
    std::string editMask_;
    TMaskedText masked_;
};
