/*
 * Runs the FTP server's main window: a read-only log memo, File and Help menus, a tray icon with
 * its own menu, and the server component whose events decide logins and paths. Log lines go to
 * log_ and reach the memo in batches from a 100 ms timer; a start failure before the window is
 * visible is held in startError_ and shown by a one-shot timer. running_ and startFailed_ keep the
 * menus, the port dialog and the start and stop commands in step with the server. The first OnShow
 * restores the window position, reads the port and starts the server; OnClose saves the position
 * and hides the tray icon.
 */
#include "QuorinFtpSrv/FTPDMain.h"

#include <algorithm>

#include "forms/Application.h"
#include "rtl/IniFiles.h"
#include "rtl/Files.h"
#include "ftpserver/FtpSrvAccess.h"
#include "ftpserver/FtpSrvErrors.h"
#include "ftpserver/FtpSrvFiles.h"
#include "QuorinFtpSrv/FtpSrvLogin.h"
#include "settings/GetFTPSettings.h"
#include "rtl/Strings.h"

const char* const ServerRunningText = "Quorin Pro FTP server is already running!";
// Logged after a start failure whose message begins with "Error 10048 ".
const char* const PortInUseAdvice =
    "Another program is using this port: choose another with File \x9B Set listening port...";
// Logged after a start failure whose message begins with "Error 10013 ".
const char* const PortNotAllowedAdvice =
    "The system does not let this program open this port (ports below 1024 may need administrator or root "
    "rights): choose another with File \x9B Set listening port...";

namespace {
// Settings file section holding the saved window position.
const char* const kServer = "Server";
}

namespace {
// Creates a menu item owned by owner and appends it to parent; a null action leaves it without a
// click handler, as for the "-" separators and the Help Index and Contents items.
TMenuItem* AddItem(TComponent* owner, TMenuItem* parent, const std::string& caption,
                   std::function<void()> action = nullptr) {
    auto* item = new TMenuItem(owner);
    item->SetCaption(caption);
    if (action) item->OnClick = [action](TObject*) { action(); };
    parent->Add(item);
    return item;
}
}  // namespace

TFTPDForm::TFTPDForm(TComponent* owner) : TForm(owner) {
    SetCaption("Quorin Pro FTP Server");
    SetBounds(120, 100, 560, 340);
    SettingsFile = SettingsFilePath(ServerSettingsName);

    Emu = new TMemo(this);
    Emu->SetParent(this);
    Emu->SetAlign(alClient);
    Emu->SetReadOnly(true);
    Emu->ScrollBars = ssVertical;
    Emu->WordWrap = false;  // one window line per log line

    MainMenu1 = new TMainMenu(this);
    TMenuItem* file = AddItem(this, MainMenu1->Items(), "&File");
    FileHide = AddItem(this, file, "&Hide window", [this] { HideClick(); });
    FileAccess = AddItem(this, file, "&Access control...", [this] { AccessClick(); });
    AddItem(this, file, "-");
    FileStart = AddItem(this, file, "&Start FTP server", [this] { StartServerClick(); });
    FileStop = AddItem(this, file, "S&top FTP server", [this] { StopServerClick(); });
    FilePort = AddItem(this, file, "Set listening &port...", [this] { PortClick(); });
    AddItem(this, file, "-");
    FileLog = AddItem(this, file, "&Log to file...", [this] { LogToFileClick(); });
    AddItem(this, file, "-");
    FileExit = AddItem(this, file, "E&xit", [this] { Close(); });
    TMenuItem* help = AddItem(this, MainMenu1->Items(), "&Help");
    HelpIndex = AddItem(this, help, "&Index...");
    HelpContents = AddItem(this, help, "&Contents...");
    AddItem(this, help, "-");
    HelpAbout = AddItem(this, help, "&About...", [this] {
        if (AboutForm) AboutForm->ShowModal();
    });
    SetMenu(MainMenu1);

    PopupMenu1 = new TPopupMenu(this);
    PopStart = AddItem(this, PopupMenu1->Items(), "Start server", [this] { StartServerClick(); });
    PopStop = AddItem(this, PopupMenu1->Items(), "Stop server", [this] { StopServerClick(); });
    AddItem(this, PopupMenu1->Items(), "-");
    PopExit = AddItem(this, PopupMenu1->Items(), "Exit", [this] { Close(); });

    Server = new TFtpServer(this);
    // Replaced by the settings file's port in FirstShow before the first start.
    Server->Port = "ftp";
    Server->Banner = "220 Quorin Pro FTP Server ready.";
    Server->MaxClients = 0;
    HookServerEvents();

    ToolTray = new TWinTaskbar(this);
    ToolTray->SetHint("Quorin Pro FTP Server");
    ToolTray->SetPopUpMenu(PopupMenu1);
    ToolTray->OnDblClick = [this](TObject*) { ShowFromTray(); };

    LogTimer = new TTimer(this);
    LogTimer->SetEnabled(false);
    LogTimer->SetInterval(100);
    LogTimer->OnTimer = [this](TObject*) { FlushLog(); };
    // log_ calls OnPending when lines wait; the timer then flushes them and FlushLog turns it off
    // again, so an idle log costs no timer ticks.
    log_.OnPending = [this] { LogTimer->SetEnabled(true); };

    StartErrorTimer = new TTimer(this);
    StartErrorTimer->SetEnabled(false);
    // Interval 1 so a held failure shows as soon as the message loop runs; the handler stops the
    // timer and clears startError_ first, so the box appears once.
    StartErrorTimer->SetInterval(1);
    StartErrorTimer->OnTimer = [this](TObject*) {
        StartErrorTimer->SetEnabled(false);
        std::exception_ptr e = startError_;
        startError_ = nullptr;
        if (e) Application->ShowException(e);
    };

    OnShow = [this](TObject*) {
        // FirstShow runs on the first showing only, so showing the window again from the tray does
        // not move it or restart the server.
        if (!shownOnce_) {
            shownOnce_ = true;
            FirstShow();
        }
    };
    OnClose = [this](TObject*, TCloseAction&) {
        // Saved here, while the window handle still exists for GetWindowPlacement.
        SavePosition();
        ToolTray->SetShowIcon(false);
    };
}

TFTPDForm::~TFTPDForm() {
    // Cleared first so nothing logged during destruction turns on LogTimer.
    log_.OnPending = nullptr;
    log_.CloseFile();
}

void TFTPDForm::HookServerEvents() {
    Server->OnAuthenticate = [this](TObject*, TFtpCtrlSocket* c, const std::string& user, const std::string& pass,
                                    bool& authenticated) {
        authenticated = false;  // also when reading the user fails
        std::string startDir, line;
        // FtpCheckLogin fills the start directory, a log line, the client's options and its
        // LoginRefusal; the start directory goes onto the client only after a successful login,
        // and the line is logged either way.
        authenticated =
            FtpCheckLogin(TFtpSettings(SettingsFile), user, pass, c->Options, startDir, line, c->LoginRefusal);
        if (authenticated) c->StartDir = startDir;
        Log(line);
    };
    // Every path a client names reaches these already made canonical by the server;
    // the policy keeps each client inside its start directory.
    Server->OnChangeDirectory = [](TObject*, TFtpCtrlSocket* c, const std::string& dir, bool& allowed) {
        // A directory change also needs the directory to exist; gets and puts are checked only
        // against the start directory.
        allowed = FtpPathAllowed(c->StartDir, dir, c->Options) && FtpDirectoryExists(dir);
    };
    // No client may make a directory.
    Server->OnMakeDirectory = [](TObject*, TFtpCtrlSocket*, const std::string&, bool& allowed) { allowed = false; };
    Server->OnValidateGet = [](TObject*, TFtpCtrlSocket* c, std::string& path, bool& allowed) {
        allowed = FtpPathAllowed(c->StartDir, path, c->Options);
    };
    // Uploads follow the same rule as downloads: any path the policy allows under the client's
    // start directory.
    Server->OnValidatePut = Server->OnValidateGet;
    Server->OnClientConnect = [this](TObject*, TFtpCtrlSocket* c, uint16_t) {
        Log("Connection from: " + c->PeerAddressText());
    };
    Server->OnClientDisconnect = [this](TObject*, TFtpCtrlSocket* c, uint16_t) {
        Log("Connection from: " + c->PeerAddressText() + " lost.");
    };
    Server->OnClientCommand = [this](TObject*, TFtpCtrlSocket*, std::string& keyword, std::string& params,
                                     std::string&) {
        Log("Command: \"" + FtpCommandLogText(keyword, params) + "\" received.");
    };
    Server->OnAnswerToClient = [this](TObject*, TFtpCtrlSocket*, std::string& answer) { Log(answer); };
    Server->OnDisplay = [this](TObject*, const std::string& text) { Log(text); };
}

void TFTPDForm::Log(const std::string& text) {
    log_.Add(text);
    // A log file that stopped taking lines has turned logging off: so does the menu.
    if (FileLog->Checked() && !log_.Logging()) FileLog->SetChecked(false);
}

void TFTPDForm::FlushLog() {
    // Turned off first; OnPending turns it on again when new lines arrive.
    LogTimer->SetEnabled(false);
    std::vector<std::string> lines = log_.TakePending();
    if (lines.empty()) return;
    std::string block;
    // Example: three waiting lines "a", "b", "c" become the single string "a\r\nb\r\nc".
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) block += "\r\n";
        block += lines[i];
    }
    // One insertion, one repaint, however many lines came in since the last batch.
    Emu->Lines.Add(block);
    // EM_SCROLLCARET brings the caret, at the newest text, into view; skipped while the memo has
    // no window.
    if (Emu->HandleAllocated()) SendMessageA(Emu->Handle(), EM_SCROLLCARET, 0, 0);
}

// Installed as Application->OnException by CreateServerForms: socket and FTP server exceptions are
// only logged, anything else gets the standard exception box.
void TFTPDForm::ApplicationException(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const ESocketException& x) {
        Log(x.Message);
    } catch (const FtpServerException& x) {
        Log(x.Message);
    } catch (...) {
        Application->ShowException(e);
    }
}

bool TFTPDForm::StartServer() {
    try {
        Server->Start();
    } catch (...) {
        // The server's own failure (a port in use): reported, and nothing changes.
        ReportStartFailure(std::current_exception());
        return false;
    }
    // The flags and menus change only after Start succeeded.
    running_ = true;
    startFailed_ = false;
    Log("Quorin Pro FTP Server started on port " + Server->Port + ".");
    ShowRunning(true);
    ToolTray->SetShowIcon(true);  // whenever the server runs, also after a failed first start
    return true;
}

void TFTPDForm::ReportStartFailure(const std::exception_ptr& e) {
    // The text comes from Exception or std::exception; any other exception logs nothing but still
    // marks the start as failed.
    std::string text;
    try {
        std::rethrow_exception(e);
    } catch (const Exception& x) {
        text = x.Message;
    } catch (const std::exception& x) {
        text = x.what();
    } catch (...) {}
    if (!text.empty()) Log(text);
    // Prefix matches: a message beginning "Error 10048 " is logged and then followed by the
    // port-in-use advice.
    if (text.rfind("Error 10048 ", 0) == 0) Log(PortInUseAdvice);
    if (text.rfind("Error 10013 ", 0) == 0) Log(PortNotAllowedAdvice);
    // Lets PortClick retry the start on a newly chosen port.
    startFailed_ = true;
    // At start-up the window is not on the screen yet: the box waits for it.
    if (HandleAllocated() && IsWindowVisible(Handle())) {
        Application->ShowException(e);
    } else {
        startError_ = e;
        StartErrorTimer->SetEnabled(true);
    }
}

void TFTPDForm::StopServer() {
    // Stops unconditionally; the click handler checks running_ first.
    Server->Stop();
    Log("Quorin Pro FTP Server stopped.");
    running_ = false;
    ShowRunning(false);
}

void TFTPDForm::ShowRunning(bool running) {
    FileStart->SetEnabled(!running);
    PopStart->SetEnabled(!running);
    FileStop->SetEnabled(running);
    PopStop->SetEnabled(running);
}

void TFTPDForm::RestorePosition() {
    TIniFile ini(SettingsFile);
    // Missing keys keep the current place, the 120, 100 given by SetBounds in the constructor.
    const int left = ini.ReadInteger(kServer, "WindowLeft", Left()), top = ini.ReadInteger(kServer, "WindowTop", Top());
    RECT r{left, top, left + Width(), top + Height()};
    // A place off every screen (a screen since removed or made smaller) moves onto
    // the nearest one, whole where it fits.
    if (!MonitorFromRect(&r, MONITOR_DEFAULTTONULL)) {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoA(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &mi);
        const RECT& w = mi.rcWork;
        // Example: work area 0 to 1920 and a 560-wide window saved at left 2500 gives min(2500,
        // 1360) = 1360, then max(0, 1360) = 1360; a window wider than the area is pinned to its
        // left edge by the max.
        r.left = std::max(w.left, std::min<LONG>(r.left, w.right - Width()));
        r.top = std::max(w.top, std::min<LONG>(r.top, w.bottom - Height()));
    }
    SetBounds(r.left, r.top, Width(), Height());
}

void TFTPDForm::SavePosition() {
    if (!HandleAllocated()) return;
    // Where the window stands when shown normally (also when minimised or hidden).
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(Handle(), &wp)) return;
    try {
        TIniFile ini(SettingsFile);
        ini.WriteInteger(kServer, "WindowLeft", wp.rcNormalPosition.left);
        ini.WriteInteger(kServer, "WindowTop", wp.rcNormalPosition.top);
    } catch (const Exception& e) {
        Log(e.Message);  // a settings file that cannot be written does not keep the program open
    }
}

// Start and Stop are set for a stopped server before the start, so a failed start leaves Start
// enabled; the port is read before StartServer uses it.
void TFTPDForm::FirstShow() {
    RestorePosition();
    Emu->SetFocus();
    ShowRunning(false);
    Server->Port = TFtpSettings(SettingsFile).ReadServerPort();
    StartServer();
}

void TFTPDForm::StartServerClick() {
    if (!running_) StartServer();
}

void TFTPDForm::StopServerClick() {
    if (running_) StopServer();
}

void TFTPDForm::PortClick() {
    if (!ListenForm) return;
    ListenForm->PortText = Server->Port;
    if (ListenForm->ShowModal() != mrOk) return;
    // The new port is written to the settings file before any restart, so it is kept even when the
    // start on it fails.
    TFtpSettings(SettingsFile).WriteServerPort(ListenForm->Port);
    if (running_) {
        // A running server is stopped and started again on the new port; a failed restart leaves
        // it stopped with startFailed_ set.
        StopServer();
        Server->Port = IntToStr(ListenForm->Port);
        StartServer();
    } else {
        Server->Port = IntToStr(ListenForm->Port);
        // After a failed start the new port is the remedy the log advised: try it.
        // A server the user stopped stays stopped.
        if (startFailed_) StartServer();
    }
}

void TFTPDForm::LogToFileClick() {
    // A checked item means logging to a file: choosing it again closes the file.
    if (FileLog->Checked()) {
        FileLog->SetChecked(false);
        log_.CloseFile();
        return;
    }
    FileLog->SetChecked(true);
    // Lines logged while the dialog is up may clear the mark; the outcome sets it.
    // A file that cannot be created is said so, and the dialog stays for another name.
    bool on = false;
    if (LogNameForm) {
        LogNameForm->OnAccept = [this](const std::string& name) {
            // An empty result means the file is open; otherwise the text is the message for the
            // user.
            return log_.OpenFile(name) ? std::string()
                                       : "The log file \"" + name + "\" cannot be created: " + log_.OpenError();
        };
        // Needs both OK and a log still taking lines, since a failure logged while the dialog was
        // up may have stopped it.
        on = LogNameForm->ShowModal() == mrOk && log_.Logging();
        LogNameForm->OnAccept = nullptr;
    }
    FileLog->SetChecked(on);
}

void TFTPDForm::AccessClick() {
    if (!AccessForm) return;
    // The settings file and user dialog are handed over on every opening, and the dialog is placed
    // 30 pixels right of and below this window.
    AccessForm->SettingsFile = SettingsFile;
    AccessForm->UserForm = UserForm;
    AccessForm->Position = poDesigned;
    AccessForm->SetLeft(Left() + 30);
    AccessForm->SetTop(Top() + 30);
    AccessForm->ShowModal();
}

void TFTPDForm::HideClick() {
    Hide();
}

void TFTPDForm::ShowFromTray() {
    Show();
    // Show alone leaves a minimised window minimised; SW_RESTORE brings it back before it is
    // raised.
    if (WindowState() == wsMinimized) ShowWindow(Handle(), SW_RESTORE);
    BringToFront();
}

TFTPDForm* CreateServerForms() {
    // The main window comes first, then each dialog it uses is created and stored in its fields;
    // the handlers that show them check for null.
    auto* main = CreateForm<TFTPDForm>();
    main->AboutForm = CreateForm<TAboutForm>();
    main->AccessForm = CreateForm<TAccessForm>();
    main->UserForm = CreateForm<TUserForm>();
    main->ListenForm = CreateForm<TListenForm>();
    main->LogNameForm = CreateForm<TLogNameForm>();
    // From here on, uncaught exceptions go to the main window's handler.
    Application->OnException = [main](const std::exception_ptr& e) { main->ApplicationException(e); };
    return main;
}
