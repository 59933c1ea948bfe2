/*
 * Wraps the standard EDIT control. TCustomEdit superclasses it, applies the read-only style and
 * length limit when the window is made, reads and sets the selection through EM_GETSEL and
 * EM_SETSEL, and turns the reflected EN_CHANGE into OnChange. TEdit adds horizontal auto-scroll
 * and the password character.
 */
#include "forms/Edit.h"

namespace {
struct TEditSelection {
    DWORD start = 0, end = 0;
};
TEditSelection EditSelection(HWND edit) {
    TEditSelection sel;
    // EM_GETSEL writes the selection's start and end positions into the two DWORDs.
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&sel.start), reinterpret_cast<LPARAM>(&sel.end));
    return sel;
}
}  // namespace

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
    color_ = clWindow;
}

void TCustomEdit::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.BaseClassName = "EDIT";
    p.Style |= WS_TABSTOP | (readOnly_ ? ES_READONLY : 0);
    p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomEdit::CreateWnd() {
    TWinControl::CreateWnd();
    SendMessageA(Handle(), EM_LIMITTEXT, static_cast<WPARAM>(MaxLength), 0);  // 0: the largest
}

void TCustomEdit::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    // Without a window, the flag reaches the window only through the style in CreateParams when
    // the window is made.
    if (HandleAllocated()) SendMessageA(Handle(), EM_SETREADONLY, readOnly, 0);
}

int TCustomEdit::SelStart() const {
    if (!HandleAllocated()) return 0;
    // Handle is not const, so constness is cast away; the window already exists here, so nothing
    // is made.
    return static_cast<int>(EditSelection(const_cast<TCustomEdit*>(this)->Handle()).start);
}

int TCustomEdit::SelLength() const {
    if (!HandleAllocated()) return 0;
    TEditSelection sel = EditSelection(const_cast<TCustomEdit*>(this)->Handle());
    // Example: a selection from 3 to 7 gives a length of 4.
    return static_cast<int>(sel.end - sel.start);
}

void TCustomEdit::SetSelStart(int start) {
    // Makes the window if needed. An equal start and end place the caret with nothing selected.
    SendMessageA(Handle(), EM_SETSEL, start, start);
}

void TCustomEdit::SetSelLength(int length) {
    // Keeps the current start and moves only the end: start 2 with length 5 selects 2 to 7.
    int start = SelStart();
    SendMessageA(Handle(), EM_SETSEL, start, start + length);
}

std::string TCustomEdit::SelText() const {
    int start = SelStart(), length = SelLength();
    return Text().substr(static_cast<size_t>(start), static_cast<size_t>(length));
}

void TCustomEdit::SetSelText(const std::string& text) {
    SendMessageA(Handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TCustomEdit::SelectAll() {
    if (HandleAllocated()) SendMessageA(Handle(), EM_SETSEL, 0, -1);
}

void TCustomEdit::CommandNotify(WORD code) {
    if (code == EN_CHANGE && OnChange) OnChange(this);
}

TEdit::TEdit(TComponent* owner) : TCustomEdit(owner) {
    width_ = 121;
    height_ = 21;
}

void TEdit::CreateParams(TCreateParams& p) {
    TCustomEdit::CreateParams(p);
    p.Style |= ES_AUTOHSCROLL | (PasswordChar ? ES_PASSWORD : 0);
}

void TEdit::CreateWnd() {
    TCustomEdit::CreateWnd();
    // The ES_PASSWORD style is set in CreateParams; this applies the chosen character.
    if (PasswordChar) SendMessageA(Handle(), EM_SETPASSWORDCHAR, static_cast<unsigned char>(PasswordChar), 0);
}

void TEdit::SetPasswordChar(char c) {
    PasswordChar = c;
    if (!HandleAllocated()) return;
    SendMessageA(Handle(), EM_SETPASSWORDCHAR, static_cast<unsigned char>(c), 0);
    // Repaints so that the text already shown takes the new mask at once.
    InvalidateRect(Handle(), nullptr, TRUE);
}
