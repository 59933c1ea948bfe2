// The FTP server program's main window: the log, the menus, the tray icon and
// the one TFtpServer, whose events carry the program's users and access policy.
#pragma once
#include <exception>
#include <string>

#include "QuorinFtpSrv/About.h"
#include "QuorinFtpSrv/Access.h"
#include "forms/Forms.h"
#include "ftpserver/FtpSrv.h"
#include "QuorinFtpSrv/Log.h"
#include "QuorinFtpSrv/LogLines.h"
#include "forms/Memo.h"
#include "forms/Menus.h"
#include "QuorinFtpSrv/Port.h"
#include "forms/Timer.h"
#include "QuorinFtpSrv/User.h"
#include "QuorinFtpSrv/WTaskBar.h"

extern const char* const ServerRunningText;  // "Quorin Pro FTP server is already running!"
// Logged after the socket error when the listening port is taken, or may not be
// opened by this user.
extern const char* const PortInUseAdvice;
extern const char* const PortNotAllowedAdvice;

class TFTPDForm : public TForm {
public:
    explicit TFTPDForm(TComponent* owner);
    ~TFTPDForm() override;

    TMemo* Emu;  // the log window
    TMainMenu* MainMenu1;
    TMenuItem *FileHide, *FileAccess, *FileStart, *FileStop, *FilePort, *FileLog, *FileExit;
    TMenuItem *HelpIndex, *HelpContents, *HelpAbout;
    TPopupMenu* PopupMenu1;
    TMenuItem *PopStart, *PopStop, *PopExit;
    TFtpServer* Server;
    TWinTaskbar* ToolTray;
    TTimer* LogTimer;         // moves queued log lines into the window in batches
    TTimer* StartErrorTimer;  // shows a failed first start once the window is up

    // The dialogs (made after the main window, see CreateServerForms).
    TAboutForm* AboutForm = nullptr;
    TAccessForm* AccessForm = nullptr;
    TUserForm* UserForm = nullptr;
    TListenForm* ListenForm = nullptr;
    TLogNameForm* LogNameForm = nullptr;

    std::string SettingsFile;  // program folder + "QuorinProFTP.INI"
    bool Running() const { return running_; }
    TServerLog& ServerLog() { return log_; }

    // One log line: to the log file at once, to the window with the next batch.
    void Log(const std::string& text);
    // Moves the queued lines into the window now.
    void FlushLog();
    // Exceptions that reach a callback boundary: a socket's trouble is one
    // client's and goes to the log; anything else is shown.
    void ApplicationException(const std::exception_ptr& e);

    void StartServerClick();
    void StopServerClick();
    void PortClick();
    void LogToFileClick();
    void AccessClick();
    void HideClick();
    void ShowFromTray();

    const char* ClassName() const override { return "TFTPDForm"; }

private:
    bool StartServer();
    void ReportStartFailure(const std::exception_ptr& e);
    void StopServer();
    void FirstShow();
    void HookServerEvents();
    // The start and stop items of both menus as the server's state has them.
    void ShowRunning(bool running);
    // The window where it was when the program last ended (settings "Server"),
    // brought onto a screen when that place is off every screen.
    void RestorePosition();
    void SavePosition();

    bool running_ = false;
    bool startFailed_ = false;  // the last start failed: a new port starts the server
    bool shownOnce_ = false;
    std::exception_ptr startError_;  // waiting for the window to appear
    TServerLog log_;
};

// Makes the main window and the dialogs in the program's order; returns the main window.
TFTPDForm* CreateServerForms();
