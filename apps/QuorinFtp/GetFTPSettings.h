// TfrmGetFTPSettings: the client's connection window. Keeps named connection
// profiles in the settings file and starts one FTP session.
#pragma once
#include <functional>
#include <string>

#include "forms/Forms.h"

class TLabel;
class TEdit;
class TComboBox;
class TCheckBox;
class TButton;

// What Connect hands to the FTP window.
struct TFtpSessionParams {
    std::string Server, UserID, Password, InitialLocalDir, InitialRemoteDir;
};

extern const char* const AnonymousUserID;    // "anonymous"
extern const char* const AnonymousPassword;  // "pilot@someone"

class TfrmGetFTPSettings : public TForm {
public:
    // The settings file is the program folder's "QuorinProFTP.ini" unless given.
    explicit TfrmGetFTPSettings(TComponent* owner);
    TfrmGetFTPSettings(TComponent* owner, std::string settingsFile);

    TComboBox* cboxProfileName;
    TEdit* editHost;
    TEdit* editUserID;
    TEdit* editPassword;
    TEdit* editLocalDir;
    TEdit* editRemoteDir;
    TCheckBox* chkboxAnonymous;
    TCheckBox* chkboxSavePassword;
    TButton* bitbtnConnect;
    TButton* bitbtnExit;
    TButton* BitBtnNew;
    TButton* bitbtnDelete;
    TButton* bitbtnSave;

    // Runs the FTP window modally for the session (the program sets it; tests
    // replace it). Connect hides this window, calls it, then closes this window.
    std::function<void(TfrmGetFTPSettings& owner, const TFtpSessionParams& params)> RunSession;
    // The session's FTP window while it runs: the program's restore (from its
    // taskbar button, after the FTP window minimised the program) shows it again.
    TForm* SessionWindow = nullptr;

    void FormCreate(TObject* sender);
    void cboxProfileNameChange(TObject* sender);
    void chkboxAnonymousClick(TObject* sender);
    void bitbtnSaveClick(TObject* sender);
    void bitbtnDeleteClick(TObject* sender);
    void bitbtnNewClick(TObject* sender);
    void bitbtnConnectClick(TObject* sender);
    void bitbtnExitClick(TObject* sender);

    const char* ClassName() const override { return "TfrmGetFTPSettings"; }

protected:
    void WndProc(TMessage& m) override;

private:
    void ShowPassword(bool shown);
    // Sets the check box without its click handler emptying the user fields.
    void SetAnonymousChecked(bool checked);
    bool RequireField(TEdit* edit, const char* message);

    std::string settingsFile_;
};
