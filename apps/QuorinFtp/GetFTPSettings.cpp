/*
 * Builds the connection window in code, fills its profile list from the settings file when the
 * form is created, and keeps the edit fields in step with the chosen profile. Each handler opens a
 * fresh TFtpSettings over settingsFile_ for one read, write or delete, so no file state is held
 * between calls. Connect checks host, user and password, hides the window, hands a
 * TFtpSessionParams to RunSession when it is set, then closes; WndProc hands the taskbar back to
 * SessionWindow when the program is restored.
 */
#include "QuorinFtp/GetFTPSettings.h"

#include "rtl/Strings.h"

#include <algorithm>

#include "forms/Button.h"
#include "forms/CheckBox.h"
#include "forms/Edit.h"
#include "forms/Label.h"
#include "forms/ListBox.h"
#include "settings/GetFTPSettings.h"

// The values the Anonymous check box fills in; a loaded profile counts as anonymous only when its
// user ID and its password both equal these.
const char* const AnonymousUserID = "anonymous";
const char* const AnonymousPassword = "pilot@someone";

namespace {

// Creates the control owned by the form, so the form frees it, and parented to it, so it shows
// inside it; bounds are client pixels.
template <class T>
T* Place(TForm* form, int left, int top, int width, int height) {
    auto* c = new T(form);
    c->SetParent(form);
    c->SetBounds(left, top, width, height);
    return c;
}

TButton* PlaceButton(TForm* form, const char* caption, int left, int top) {
    // Every button is 90 by 25 pixels.
    auto* b = Place<TButton>(form, left, top, 90, 25);
    b->SetCaption(caption);
    return b;
}

}  // namespace

// Delegates to the two-argument constructor with the path built from ClientSettingsName.
TfrmGetFTPSettings::TfrmGetFTPSettings(TComponent* owner)
    : TfrmGetFTPSettings(owner, SettingsFilePath(ClientSettingsName)) {
}

TfrmGetFTPSettings::TfrmGetFTPSettings(TComponent* owner, std::string settingsFile)
    : TForm(owner), settingsFile_(std::move(settingsFile)) {
    SetCaption("Quorin Pro FTP Client Connection Information");
    SetBorderStyle(bsSingle);
    BorderIcons = biSystemMenu | biMinimize;
    Position = poScreenCenter;
    SetClientSize(417, 270);

    const char* labels[] = {
        "Connection Name:", "Host:", "User ID:", "Password:", "Initial Local Dir:", "Initial Remote Dir:"};
    // Labels step down 32 pixels from top 18, four pixels below the control beside them: the Host
    // label at 50 sits by editHost at 46.
    for (int i = 0; i < 6; ++i)
        Place<TLabel>(this, 12, 18 + i * 32, 110, 16)->SetCaption(labels[i]);
    cboxProfileName = Place<TComboBox>(this, 125, 14, 180, 21);
    // Profile names are capped at 25 characters; the edits below at 60.
    cboxProfileName->MaxLength = 25;
    editHost = Place<TEdit>(this, 125, 46, 180, 21);
    editUserID = Place<TEdit>(this, 125, 78, 180, 21);
    editPassword = Place<TEdit>(this, 125, 110, 180, 21);
    editPassword->SetPasswordChar('*');
    editLocalDir = Place<TEdit>(this, 125, 142, 280, 21);
    editRemoteDir = Place<TEdit>(this, 125, 174, 280, 21);
    for (TEdit* e : {editHost, editUserID, editPassword, editLocalDir, editRemoteDir})
        e->MaxLength = 60;
    chkboxAnonymous = Place<TCheckBox>(this, 315, 80, 95, 17);
    chkboxAnonymous->SetCaption("Anonymous");
    chkboxSavePassword = Place<TCheckBox>(this, 315, 112, 95, 17);
    chkboxSavePassword->SetCaption("Save Pwd");
    // Starts checked; its state is passed to WriteProfile as the third argument on each save.
    chkboxSavePassword->SetChecked(true);

    bitbtnConnect = PlaceButton(this, "&Connect", 12, 225);
    BitBtnNew = PlaceButton(this, "&Create new", 110, 225);
    bitbtnSave = PlaceButton(this, "&Save info", 208, 225);
    bitbtnDelete = PlaceButton(this, "&Delete info", 306, 225);
    bitbtnExit = PlaceButton(this, "E&xit", 315, 12);
    bitbtnExit->SetWidth(90);
    // Save stays disabled until the profile box holds a non-empty name; cboxProfileNameChange
    // switches it.
    bitbtnSave->SetEnabled(false);
    // Enter in the window presses Connect.
    bitbtnConnect->Default = true;

    cboxProfileName->OnChange = [this](TObject* s) { cboxProfileNameChange(s); };
    chkboxAnonymous->OnClick = [this](TObject* s) { chkboxAnonymousClick(s); };
    bitbtnSave->OnClick = [this](TObject* s) { bitbtnSaveClick(s); };
    bitbtnDelete->OnClick = [this](TObject* s) { bitbtnDeleteClick(s); };
    BitBtnNew->OnClick = [this](TObject* s) { bitbtnNewClick(s); };
    bitbtnConnect->OnClick = [this](TObject* s) { bitbtnConnectClick(s); };
    bitbtnExit->OnClick = [this](TObject* s) { bitbtnExitClick(s); };
    // The list is filled from OnCreate, once the controls above exist.
    OnCreate = [this](TObject* s) { FormCreate(s); };
    ActiveControl = cboxProfileName;
}

// Empties every field and reloads the names from the file, so the list shows the file's profiles
// and not earlier edits.
void TfrmGetFTPSettings::FormCreate(TObject*) {
    for (TEdit* e : {editHost, editUserID, editPassword, editLocalDir, editRemoteDir})
        e->SetText("");
    cboxProfileName->SetText("");
    cboxProfileName->Items.Clear();
    for (const std::string& name : TFtpSettings(settingsFile_).ProfileNames())
        cboxProfileName->Items.Add(name);
}

// Character 0 shows the text plainly, '*' masks it; an anonymous password is shown in clear.
void TfrmGetFTPSettings::ShowPassword(bool shown) {
    editPassword->SetPasswordChar(shown ? 0 : '*');
}

void TfrmGetFTPSettings::SetAnonymousChecked(bool checked) {
    // The check box runs its click handler on every change of state; the
    // profile's own user and password must survive an uncheck made here.
    auto saved = std::move(chkboxAnonymous->OnClick);
    chkboxAnonymous->OnClick = nullptr;
    chkboxAnonymous->SetChecked(checked);
    chkboxAnonymous->OnClick = std::move(saved);
}

// Runs on each edit of the box's text as well as on a pick from the list, reading the profile for
// every non-empty text.
void TfrmGetFTPSettings::cboxProfileNameChange(TObject*) {
    const std::string name = cboxProfileName->Text();
    bitbtnSave->SetEnabled(!name.empty());
    if (name.empty()) return;
    const TFtpProfile p = TFtpSettings(settingsFile_).ReadProfile(name);
    editHost->SetText(p.Host);
    editUserID->SetText(p.UserID);
    editPassword->SetText(p.Password);
    // Both must match: user "anonymous" with another password leaves the box unchecked and the
    // password masked.
    const bool anonymous = p.UserID == AnonymousUserID && p.Password == AnonymousPassword;
    ShowPassword(anonymous);
    // Goes through SetAnonymousChecked, so the just-loaded user and password are not replaced or
    // wiped by the click handler.
    SetAnonymousChecked(anonymous);
    editLocalDir->SetText(p.LocalDir);
    editRemoteDir->SetText(p.RemoteDir);
}

// Unchecking clears both fields, whatever the user had typed into them.
void TfrmGetFTPSettings::chkboxAnonymousClick(TObject*) {
    if (chkboxAnonymous->Checked()) {
        editUserID->SetText(AnonymousUserID);
        editPassword->SetText(AnonymousPassword);
        ShowPassword(true);
    } else {
        editUserID->SetText("");
        editPassword->SetText("");
        ShowPassword(false);
    }
}

// Saves the fields under the name in the box, then adds that name to the list unless an item
// already matches it ignoring case.
void TfrmGetFTPSettings::bitbtnSaveClick(TObject*) {
    const std::string name = cboxProfileName->Text();
    TFtpProfile p;
    p.Host = editHost->Text();
    p.UserID = editUserID->Text();
    p.Password = editPassword->Text();
    p.LocalDir = editLocalDir->Text();
    p.RemoteDir = editRemoteDir->Text();
    // A reserved or blank name raises EProfileNameError, shown by the
    // application's handler; nothing is written then.
    TFtpSettings(settingsFile_).WriteProfile(name, p, chkboxSavePassword->Checked());
    // Names that differ only in case are one section of the file: one item.
    for (int i = 0; i < cboxProfileName->Items.Count(); ++i)
        if (AnsiSameText(cboxProfileName->Items[i], name)) return;
    cboxProfileName->Items.Add(name);
}

// Deletes the profile named by the box's text, drops every list item equal to it ignoring case,
// then clears the form as Create new does.
void TfrmGetFTPSettings::bitbtnDeleteClick(TObject*) {
    bitbtnSave->SetEnabled(false);
    const std::string name = cboxProfileName->Text();
    TFtpSettings(settingsFile_).DeleteProfile(name);
    // Counts down so a Delete never shifts an item not yet checked.
    for (int i = cboxProfileName->Items.Count() - 1; i >= 0; --i)
        if (AnsiSameText(cboxProfileName->Items[i], name)) cboxProfileName->Items.Delete(i);
    bitbtnNewClick(nullptr);
}

// Clears the name and fields but leaves both check boxes as they are.
void TfrmGetFTPSettings::bitbtnNewClick(TObject*) {
    bitbtnSave->SetEnabled(false);
    cboxProfileName->SetText("");
    for (TEdit* e : {editHost, editUserID, editPassword, editLocalDir, editRemoteDir})
        e->SetText("");
    // Focus only when the combo has a window and the form is visible, since this also runs from
    // Delete.
    if (cboxProfileName->HandleAllocated() && IsWindowVisible(Handle())) cboxProfileName->SetFocus();
}

// Any non-empty text passes, spaces included; otherwise the message box takes the form's caption
// as its title and the empty field gets focus.
bool TfrmGetFTPSettings::RequireField(TEdit* edit, const char* message) {
    if (!edit->Text().empty()) return true;
    Application->MessageBox(message, Caption(), MB_OK | MB_ICONINFORMATION);
    if (edit->HandleAllocated() && IsWindowVisible(Handle())) edit->SetFocus();
    return false;
}

void TfrmGetFTPSettings::bitbtnConnectClick(TObject*) {
    // The || chain stops at the first empty field, so only one message shows: host, then user,
    // then password.
    if (!RequireField(editHost, "You must enter a host.") || !RequireField(editUserID, "You must enter a user ID.") ||
        !RequireField(editPassword, "You must enter a password."))
        return;
    // Hidden while RunSession runs the session window, and closed once it returns; with no
    // RunSession set, Connect just hides and closes.
    Hide();
    TFtpSessionParams params{editHost->Text(), editUserID->Text(), editPassword->Text(), editLocalDir->Text(),
                             editRemoteDir->Text()};
    if (RunSession) RunSession(*this, params);
    Close();
}

// Restore is recognised before the base handler runs: an SC_RESTORE system command, or WM_SIZE
// with SIZE_RESTORED while visible. The low four bits of a WM_SYSCOMMAND parameter are the
// system's own, hence the 0xFFF0 mask.
void TfrmGetFTPSettings::WndProc(TMessage& m) {
    const bool restore =
        SessionWindow && ((m.Msg == WM_SYSCOMMAND && (m.WParam & 0xFFF0) == SC_RESTORE) ||
                          (m.Msg == WM_SIZE && m.WParam == SIZE_RESTORED && IsWindowVisible(Handle())));
    TForm::WndProc(m);
    // No session window, or one without a handle, leaves the restore to this window alone.
    if (!restore || !SessionWindow->HandleAllocated()) return;
    // This window stands in for the program on the taskbar only while the
    // session is minimised: restoring gives the place back to the FTP window.
    ShowWindow(Handle(), SW_HIDE);
    ShowWindow(SessionWindow->Handle(), SW_SHOWNORMAL);
    SetForegroundWindow(SessionWindow->Handle());
}

void TfrmGetFTPSettings::bitbtnExitClick(TObject*) {
    Close();
}
