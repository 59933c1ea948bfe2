/*
 * Keeps the edit's text in a TMaskedText while a mask is active and treats the window text only as
 * its display. Each change (typing, paste, cut, clear, Delete, Backspace) is made to the masked
 * value first. Show then rewrites the window and places the caret. Typing and paste work on a copy
 * that replaces masked_ only once the input fits. Without a mask every path goes to TEdit.
 */
#include "forms/MaskEdit.h"

TMaskEdit::TMaskEdit(TComponent* owner) : TEdit(owner) {
}

void TMaskEdit::SetEditMask(const std::string& mask) {
    // Read before the mask changes, because once a mask is active Text() reads masked_ instead of
    // the edit.
    std::string value = Text();
    editMask_ = mask;
    masked_ = TMaskedText(mask);
    if (masked_.Active()) masked_.SetValue(value);
    text_ = value;
    TextChanged();
}

std::string TMaskEdit::Text() const {
    return masked_.Active() ? masked_.Value() : TEdit::Text();
}

std::string TMaskEdit::EditText() const {
    return masked_.Active() ? masked_.Display() : TEdit::Text();
}

bool TMaskEdit::ValidateEdit() {
    // A negative result means every required position is filled.
    int missing = masked_.FirstMissing();
    if (missing < 0) return true;
    // Without a window there is nothing to focus, so only the false result reports the gap.
    if (HandleAllocated()) {
        SetFocus();
        Show(missing);
    }
    return false;
}

void TMaskEdit::CreateWnd() {
    TEdit::CreateWnd();
    // The window may have been made with unmasked text, so it is rewritten with the mask's
    // display.
    if (masked_.Active()) Show(0);
}

void TMaskEdit::TextChanged() {
    if (!masked_.Active()) {
        TEdit::TextChanged();
        return;
    }
    // Under a mask, text assigned through text_ is fitted into the mask instead of going to the
    // edit as it is.
    masked_.SetValue(text_);
    if (HandleAllocated()) Show(0);
}

void TMaskEdit::Show(int caret) {
    if (!HandleAllocated()) return;
    SetWindowTextA(Handle(), masked_.Display().c_str());
    // Equal start and end give an empty selection, so this only moves the caret.
    SendMessageA(Handle(), EM_SETSEL, static_cast<WPARAM>(caret), caret);
}

void TMaskEdit::EraseSelection(bool backwards) {
    int start = SelStart(), length = SelLength();
    if (length > 0) {
        masked_.Clear(start, start + length);
    } else if (backwards) {
        // Backspace at caret 3 clears the input position PrevInput finds before it, for example 2,
        // and leaves the caret there. A negative result means there is no input position before
        // the caret, so nothing changes.
        start = masked_.PrevInput(start);
        if (start < 0) return;
        masked_.Clear(start, start + 1);
    } else {
        masked_.Clear(start, start + 1);
    }
    Show(start);
}

void TMaskEdit::Paste() {
    std::string text;
    if (OpenClipboard(Handle())) {
        if (HANDLE h = GetClipboardData(CF_TEXT)) {
            if (const char* p = static_cast<const char*>(GlobalLock(h))) {
                text = p;
                GlobalUnlock(h);
            }
        }
        CloseClipboard();
    }
    int start = SelStart(), length = SelLength();
    // Unlike a refused keystroke, a paste keeps every character that fitted before the first one
    // that did not.
    TMaskedText next = masked_;
    if (length > 0) next.Clear(start, start + length);
    int caret = start;
    for (char ch : text) {
        int after = next.Type(caret, ch);
        if (after < 0) break;  // the rest does not fit
        caret = after;
    }
    masked_ = next;
    Show(caret);
}

void TMaskEdit::WndProc(TMessage& m) {
    if (masked_.Active() && !ReadOnly()) {
        switch (m.Msg) {
            case WM_PASTE:
                Paste();
                m.Result = 0;
                return;
            case WM_CUT:
            case WM_CLEAR: {
                // The edit copies its own selection, which is the masked display, before it is
                // erased.
                if (m.Msg == WM_CUT) SendMessageA(Handle(), WM_COPY, 0, 0);
                if (SelLength() > 0) EraseSelection(false);
                m.Result = 0;
                return;
            }
        }
    }
    TEdit::WndProc(m);
}

void TMaskEdit::KeyDown(WORD& key, TShiftState shift) {
    TEdit::KeyDown(key, shift);
    if (key == VK_DELETE && masked_.Active() && !ReadOnly()) {
        EraseSelection(false);
        // Zeroed so that the edit does not delete the character itself.
        key = 0;
    }
}

void TMaskEdit::KeyPress(char& key) {
    TEdit::KeyPress(key);
    if (key == 0 || !masked_.Active() || ReadOnly()) return;
    if (key == '\b') {
        EraseSelection(true);
        key = 0;
        return;
    }
    if (static_cast<unsigned char>(key) < 0x20) return;  // Ctrl+C and the like: as the edit does them
    int start = SelStart(), length = SelLength();
    TMaskedText next = masked_;
    // On a copy: a refused character leaves masked_ and the selection as they were.
    if (length > 0) next.Clear(start, start + length);
    int caret = next.Type(start, key);
    if (caret < 0) {
        MessageBeep(MB_OK);
    } else {
        masked_ = next;
        Show(caret);
    }
    // Always swallowed, so the edit never inserts a character itself.
    key = 0;
}
