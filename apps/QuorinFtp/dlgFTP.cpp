/*
 * The FTP session window: a local pane whose shell tree drives a shell list, a column of send and
 * receive buttons, and a remote pane whose list view is bound to the TvxFTP component, all built
 * in the constructor. The component's events drive the status bar, progress bar, remote directory
 * label and history, and UpdateCommands, which enables controls from transferring_, Busy() and
 * Connected(). The session opens once, from a message posted on the first activation. Send and
 * receive take the selected names first, then run each file inside a TTransferScope; Cancel or
 * closing sets stopTransfers_ so the remaining files are skipped and listed by EndCancelled.
 * closing_ keeps message boxes away once the window is going.
 */
#include "QuorinFtp/dlgFTP.h"

#include <algorithm>
#include <map>

#include "client/vxFTP.h"
#include "client/vxFTPandFileLV.h"
#include "client/vxFTPPaths.h"
#include "client/vxFTPandFileLVRows.h"
#include "client/vxGetStringDlg.h"
#include "forms/Button.h"
#include "forms/CheckBox.h"
#include "forms/Dialogs.h"
#include "forms/Label.h"
#include "forms/ListBox.h"
#include "forms/Panel.h"
#include "forms/ProgressBar.h"
#include "forms/Screen.h"
#include "forms/Splitter.h"
#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"
#include "shellctl/QShellList.h"
#include "shellctl/QShellTree.h"

namespace {

// Creates the control owned by owner and shown inside parent; alNone leaves the alignment the
// control starts with.
template <class T>
T* Make(TComponent* owner, TWinControl* parent, TAlign align = alNone) {
    auto* c = new T(owner);
    c->SetParent(parent);
    if (align != alNone) c->SetAlign(align);
    return c;
}

// size sets the width of left or right panels and the height of every other alignment.
TPanel* MakePanel(TComponent* owner, TWinControl* parent, TAlign align, int size) {
    auto* p = Make<TPanel>(owner, parent, align);
    p->BevelOuter = bvNone;
    if (align == alLeft || align == alRight)
        p->SetWidth(size);
    else
        p->SetHeight(size);
    return p;
}

// A row of small buttons across a panel.
std::vector<TButton*> ButtonRow(TComponent* owner, TWinControl* parent, std::initializer_list<const char*> captions,
                                int top) {
    std::vector<TButton*> row;
    int left = 2;
    for (const char* caption : captions) {
        auto* b = Make<TButton>(owner, parent);
        b->SetCaption(caption);
        // Width is guessed at 7 pixels a character plus 12, never under 48: "DelCurDir" gives 75,
        // "Del" gives 48. Buttons sit 3 pixels apart from left 2.
        const int width = std::max(48, int(std::string(caption).size()) * 7 + 12);
        b->SetBounds(left, top, width, 23);
        left += width + 3;
        row.push_back(b);
    }
    return row;
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// Rows that stand for the directory itself or its parent, not for content.
bool IsDirectoryRow(const std::string& caption) {
    return caption == "." || caption == ".." || caption == UpDirCaption;
}

// Measures in the screen's device context with the control's font selected, putting the old object
// back before the context is released.
int TextWidthOf(TControl& c, const std::string& text) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, c.Font.Handle());
    SIZE sz{};
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &sz);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return sz.cx;
}

// A name shortened in its middle ("C:\...\file.bin") so that it is at most
// width pixels wide in the control's font.
std::string CompactName(TControl& c, const std::string& name, int width) {
    // A name that fits is returned whole. Otherwise it is split at its middle and one character at
    // a time leaves the longer half (the head's end on a tie, else the tail's start), remeasuring
    // after each. For "abcdef": head "abc", tail "def", first try "ab...def". With both halves
    // gone the result is "..." whatever its width.
    if (TextWidthOf(c, name) <= width) return name;
    std::string head = name.substr(0, name.size() / 2), tail = name.substr(name.size() / 2);
    while (!head.empty() || !tail.empty()) {
        if (head.size() >= tail.size() && !head.empty())
            head.pop_back();
        else
            tail.erase(0, 1);
        std::string shown = head + "..." + tail;
        if (TextWidthOf(c, shown) <= width) return shown;
    }
    return "...";
}

}  // namespace

// One send or receive command of the window, from its first file to its last:
// the controls that would change the lists or start another command wait, and
// Cancel replaces Close. However the command ends, the status bar is restored.
class TfrmDlgFTP::TTransferScope {
public:
    // transferring_ is set before UpdateCommands so the commands disable; Cancel replaces Close
    // for the whole command, not only while bytes move.
    explicit TTransferScope(TfrmDlgFTP& w) : w_(w) {
        w_.transferring_ = true;
        w_.stopTransfers_ = false;
        w_.UpdateCommands();
        w_.btnClose->Hide();
        w_.btnCancelTransfer->Show();
    }
    // transferring_ is cleared first: RestoreStatusBar brings Close back only when no transfer
    // runs, and UpdateCommands enables from it.
    ~TTransferScope() {
        w_.transferring_ = false;
        w_.RestoreStatusBar();
        w_.UpdateCommands();
    }
    // Not copyable, so the flag is reset once per command.
    TTransferScope(const TTransferScope&) = delete;
    TTransferScope& operator=(const TTransferScope&) = delete;

private:
    TfrmDlgFTP& w_;
};

TfrmDlgFTP::TfrmDlgFTP(TComponent* owner) : TForm(owner) {
    SetCaption("Quorin Pro FTP Client");
    Position = poScreenCenter;
    SetClientSize(780, 470);

    // Owned by the form; the remote list view and all handlers below read it.
    vxFTP = new TvxFTP(this);
    vxFTP->FileMask = "*.*";
    vxGetStringDlg = new TvxGetStringDlg(this);
    // Remote paths and file names as long as the platform's paths.
    vxGetStringDlg->MaxLength = MAX_PATH;

    panelStatus = MakePanel(this, this, alBottom, 26);
    panelStatus->BevelOuter = bvLowered;
    panelStatus->Alignment = taLeftJustify;
    lblPctComplete = Make<TLabel>(this, panelStatus);
    lblPctComplete->SetBounds(0, 5, 32, 16);
    lblPctComplete->Hide();
    ProgressBar = Make<TProgressBar>(this, panelStatus);
    ProgressBar->SetBounds(420, 5, 100, 16);
    ProgressBar->Hide();
    btnClose = Make<TButton>(this, panelStatus);
    btnClose->SetCaption("&Close");
    btnClose->SetBounds(0, 2, 55, 22);
    btnCancelTransfer = Make<TButton>(this, panelStatus);
    btnCancelTransfer->SetCaption("Cance&l");
    btnCancelTransfer->SetBounds(0, 2, 55, 22);
    btnCancelTransfer->Hide();

    panelLocal = MakePanel(this, this, alLeft, 390);
    splitterPanes = Make<TSplitter>(this, this, alLeft);
    // Placed past the local pane so the left-aligned splitter and transfer column sit to its
    // right, the remote pane filling the rest.
    splitterPanes->SetLeft(panelLocal->Width());
    panelTransfer = MakePanel(this, this, alLeft, 40);
    panelTransfer->SetLeft(panelLocal->Width() + 3);
    panelRemote = MakePanel(this, this, alClient, 0);

    // Local pane: the folder tree over the folder's contents.
    labelCurrLocalDir = Make<TLabel>(this, panelLocal, alTop);
    labelCurrLocalDir->SetHeight(18);
    vxFileTreeLocal = Make<TQShellTree>(this, panelLocal, alTop);
    vxFileTreeLocal->SetHeight(160);
    // Tree under the 18-pixel label; the splitter's 178 is 18 plus the tree's 160.
    vxFileTreeLocal->SetTop(18);
    splitterLocal = Make<TSplitter>(this, panelLocal, alTop);
    splitterLocal->SetHeight(3);
    splitterLocal->SetTop(178);
    panelLocalButtons = MakePanel(this, panelLocal, alBottom, 52);
    vxFileListViewLocal = Make<TQShellList>(this, panelLocal, alClient);
    vxFileListViewLocal->SetViewStyle(vsReport);
    // Binds the tree to the list, so a folder picked in the tree is listed below it; LocalPath
    // reads the tree's selection.
    vxFileTreeLocal->SetShellList(vxFileListViewLocal);
    auto local = ButtonRow(this, panelLocalButtons, {"MkDir", "Del", "DelCurDir", "Rename", "Refresh"}, 2);
    btnMkDirLocal = local[0];
    btnDelLocal = local[1];
    btnDelDirLocal = local[2];
    btnRenameLocal = local[3];
    btnRefreshLocal = local[4];
    cbASCII = Make<TCheckBox>(this, panelLocalButtons);
    cbASCII->SetCaption("ASCII transfer mode");
    cbASCII->SetBounds(4, 29, 150, 18);

    btnSendFile = Make<TButton>(this, panelTransfer);
    btnSendFile->SetCaption(">>");
    btnSendFile->SetBounds(4, 100, 32, 28);
    btnReceiveFile = Make<TButton>(this, panelTransfer);
    btnReceiveFile->SetCaption("<<");
    btnReceiveFile->SetBounds(4, 140, 32, 28);

    // Remote pane.
    labelCurrRemoteDir = Make<TLabel>(this, panelRemote, alTop);
    labelCurrRemoteDir->SetHeight(18);
    panelRemoteDirCBox = MakePanel(this, panelRemote, alTop, 24);
    panelRemoteDirCBox->SetTop(18);
    cboxRemoteDirHistory = Make<TComboBox>(this, panelRemoteDirCBox);
    cboxRemoteDirHistory->Style = csDropDownList;
    cboxRemoteDirHistory->SetBounds(0, 1, 200, 21);
    panelRemoteButtons = MakePanel(this, panelRemote, alBottom, 52);
    vxFTPListView = Make<TvxFTPListView>(this, panelRemote, alClient);
    // Directories are added to the default attributes so they are listed and can be opened by
    // double-click.
    vxFTPListView->SetFileAttributes(DefaultFileAttributes | aDirectory);
    vxFTPListView->SetFileSortType(byType);
    vxFTPListView->SetFileDateFormat(dfDateTime);
    vxFTPListView->SetFTPsource(vxFTP);
    vxFTPListView->ClearColumns();
    vxFTPListView->AddColumn("Name", 110);
    vxFTPListView->AddColumn("Size", 65, taRightJustify);
    vxFTPListView->AddColumn("Date", 75);
    vxFTPListView->AddColumn("Type", 160);
    // The fields below take the buttons by position in this caption list; both must change
    // together.
    auto remote = ButtonRow(this, panelRemoteButtons, {"ChDir", "MkDir", "DelCurDir", "Del", "Rename", "Refresh"}, 2);
    btnChDirRemote = remote[0];
    btnMkDirRemote = remote[1];
    btnDelDirRemote = remote[2];
    btnDelRemote = remote[3];
    btnRenameRemote = remote[4];
    btnRefreshRemote = remote[5];
    // A second row at top 27 holding Connect alone; UpdateCommands shows it only while
    // disconnected.
    btnConnectRemote = ButtonRow(this, panelRemoteButtons, {"C&onnect"}, 27)[0];
    // Runs once every control it touches exists; nothing is connected yet, so the remote commands
    // start disabled.
    UpdateCommands();

    // Hints.
    splitterLocal->Hint = "Drag here to resize the local listings.";
    splitterPanes->Hint = "Drag here to resize the local and remote listings.";
    btnMkDirLocal->Hint = "Make a directory on the local computer.";
    btnDelLocal->Hint = "Delete the currently selected files on the local computer.";
    btnDelDirLocal->Hint = "Delete the current directory on the local computer.";
    btnRenameLocal->Hint = "Rename the currently focused file on the local computer.";
    btnRefreshLocal->Hint = "Refresh the file listing on the local computer.";
    btnSendFile->Hint = "Send a file to the remote computer.";
    btnReceiveFile->Hint = "Receive a file from the remote computer.";
    btnChDirRemote->Hint = "Change the directory on the remote computer.";
    btnMkDirRemote->Hint = "Make a new directory on the remote computer.";
    btnDelDirRemote->Hint = "Delete the current directory on the remote computer.";
    btnDelRemote->Hint = "Delete the selected files from the remote computer.";
    btnRenameRemote->Hint = "Rename the focused file on the remote computer.";
    btnRefreshRemote->Hint = "Refresh the file listing on the remote computer.";

    // Handlers.
    OnShow = [this](TObject* s) { FormShow(s); };
    OnActivate = [this](TObject* s) { FormActivate(s); };
    OnResize = [this](TObject* s) { FormResize(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    panelStatus->OnResize = [this](TObject* s) { panelStatusResize(s); };
    // Keeps the drop-down list as wide as its panel.
    panelRemoteDirCBox->OnResize = [this](TObject*) { cboxRemoteDirHistory->SetWidth(panelRemoteDirCBox->Width()); };
    cboxRemoteDirHistory->OnChange = [this](TObject* s) { cboxRemoteDirHistoryChange(s); };
    cbASCII->OnClick = [this](TObject* s) { cbASCIIClick(s); };
    vxFileTreeLocal->OnChange = [this](TObject* s, TTreeNode* n) { vxFileTreeLocalChange(s, n); };
    vxFTPListView->OnDblClick = [this](TObject* s) { vxFTPListViewDblClick(s); };
    btnClose->OnClick = [this](TObject*) { Close(); };
    btnSendFile->OnClick = [this](TObject* s) { btnSendFileClick(s); };
    btnReceiveFile->OnClick = [this](TObject* s) { btnReceiveFileClick(s); };
    btnMkDirLocal->OnClick = [this](TObject* s) { btnMkDirLocalClick(s); };
    btnDelLocal->OnClick = [this](TObject* s) { btnDelLocalClick(s); };
    btnDelDirLocal->OnClick = [this](TObject* s) { btnDelDirLocalClick(s); };
    btnRenameLocal->OnClick = [this](TObject* s) { btnRenameLocalClick(s); };
    btnRefreshLocal->OnClick = [this](TObject* s) { btnRefreshLocalClick(s); };
    btnChDirRemote->OnClick = [this](TObject* s) { btnChDirRemoteClick(s); };
    btnMkDirRemote->OnClick = [this](TObject* s) { btnMkDirRemoteClick(s); };
    btnDelDirRemote->OnClick = [this](TObject* s) { btnDelDirRemoteClick(s); };
    btnDelRemote->OnClick = [this](TObject* s) { btnDelRemoteClick(s); };
    btnRenameRemote->OnClick = [this](TObject* s) { btnRenameRemoteClick(s); };
    btnRefreshRemote->OnClick = [this](TObject* s) { btnRefreshRemoteClick(s); };
    btnCancelTransfer->OnClick = [this](TObject* s) { btnCancelTransferClick(s); };
    btnConnectRemote->OnClick = [this](TObject* s) { btnConnectRemoteClick(s); };

    vxFTP->OnConnected = [this](TObject* s) { vxFTPConnected(s); };
    vxFTP->OnStatusMsg = [this](TObject* s) { vxFTPStatusMsg(s); };
    vxFTP->OnDirChange = [this](TObject* s) { vxFTPDirChange(s); };
    vxFTP->OnConnectionLost = [this](TObject* s) { vxFTPConnectionLost(s); };
    // Each change of the component's busy state re-runs UpdateCommands and swaps Close and Cancel.
    vxFTP->OnBusyChange = [this](TObject*) { ShowBusy(); };
    vxFTP->OnReceiveFileStatus = [this](TObject*, const std::string& name, int64_t done, int64_t total) {
        ShowProgress(" Receiving file ", name, done, total);
    };
    vxFTP->OnSendFileStatus = [this](TObject*, const std::string& name, int64_t done, int64_t total) {
        ShowProgress(" Sending file ", name, done, total);
    };
    // The success messages report the bytes done; the listed total is unused here.
    vxFTP->OnReceiveFileSuccess = [this](TObject*, const std::string& name, int64_t done, int64_t) {
        EndProgress(" " + name + " (" + IntToStr(done) + " bytes) received successfully.");
    };
    vxFTP->OnSendFileSuccess = [this](TObject*, const std::string& name, int64_t done, int64_t) {
        EndProgress(" " + name + " (" + IntToStr(done) + " bytes) sent successfully.");
    };
    vxFTP->OnReceiveFileFailure = [this](TObject*, const std::string& name, int64_t done, int64_t total) {
        TransferFailed("receiving", name, done, total);
    };
    vxFTP->OnSendFileFailure = [this](TObject*, const std::string& name, int64_t done, int64_t total) {
        TransferFailed("sending", name, done, total);
    };
}

std::string TfrmDlgFTP::StatusText() const {
    return panelStatus->Caption();
}

// The component's error text wins; without one the byte counts are reported, such as "Only 4096 of
// 10000 bytes sent."
void TfrmDlgFTP::TransferFailed(const std::string& verb, const std::string& name, int64_t done, int64_t total) {
    const std::string& why = vxFTP->TransferError();
    if (!why.empty()) {
        EndProgress(" Error " + verb + " file " + name + ": " + why);
        return;
    }
    if (verb == "sending") {
        EndProgress(" Error sending file " + name + ". Only " + IntToStr(done) + " of " + IntToStr(total) +
                    " bytes sent.");
        return;
    }
    EndProgress(" Error receiving file " + name + ". Only " + IntToStr(done) + " of " + IntToStr(total) +
                " bytes received.");
}

// UpdateWindow repaints the panel at once, so the text shows while a blocking command keeps
// messages from running.
void TfrmDlgFTP::SetStatus(const std::string& text) {
    panelStatus->SetCaption(text);
    if (panelStatus->HandleAllocated()) UpdateWindow(panelStatus->Handle());
}

void TfrmDlgFTP::ErrorBox(const std::string& text) {
    MessageDlg(text, mtError, mbOK);
}

void TfrmDlgFTP::RemoteErrorBox(const std::string& text) {
    // A command given up (Cancel, or a server that said nothing) took the session
    // with it, and the status bar tells; a lost connection has its own box; a
    // window that closes says nothing more.
    if (closing_ || !vxFTP->Connected()) return;
    const std::string reply = vxFTP->FailedReply();
    ErrorBox(reply.empty() ? text : text + "\r" + "The server answered: " + reply);
}
void TfrmDlgFTP::InfoBox(const std::string& text) {
    MessageDlg(text, mtInformation, mbOK);
}

std::string TfrmDlgFTP::LocalPath() {
    return vxFileTreeLocal->SelectedPath();
}

// Fills the shared string dialog; OK copies its text into answer and returns true, Cancel leaves
// answer as it was and returns false.
bool TfrmDlgFTP::AskName(const std::string& label, const std::string& caption, const std::string& text,
                         std::string& answer) {
    vxGetStringDlg->LabelCaption = label;
    vxGetStringDlg->WindowCaption = caption;
    vxGetStringDlg->EditText = text;
    if (!vxGetStringDlg->Execute()) return false;
    answer = vxGetStringDlg->EditText;
    return true;
}

// Size follows screen width: under 800 gives 630 by 410 with a 315-pixel local pane, under 1024
// gives 760 by 450, wider screens 790 by 500; the window is centred either way.
void TfrmDlgFTP::FormShow(TObject*) {
    const int sw = Screen->Width();
    int w = 790, h = 500, panel = 390;
    if (sw < 800) {
        w = 630, h = 410, panel = 315;
    } else if (sw < 1024) {
        w = 760, h = 450;
    }
    SetBounds((sw - w) / 2, (Screen->Height() - h) / 2, w, h);
    panelLocal->SetWidth(panel);
}

// Only the first activation opens the session; later ones return at once.
void TfrmDlgFTP::FormActivate(TObject*) {
    if (activated_) return;
    activated_ = true;
    // Once the activation is through: the window has the keyboard while it connects.
    PostMessageA(Handle(), WM_OPENSESSION, 0, 0);
}

// ProcessMessages lets the cleared panes paint before the connect blocks; the initial remote
// folder is entered only when set and different from where the login lands.
void TfrmDlgFTP::OpenSession() {
    vxFileTreeLocal->SetSelectedPath(InitialLocalDir);
    if (vxFileTreeLocal->HandleAllocated()) vxFileTreeLocal->SetFocus();
    labelCurrRemoteDir->SetCaption("");
    labelCurrLocalDir->SetCaption("Local Dir: " + LocalPath());
    vxFileListViewLocal->Refresh();
    vxFTPListView->ClearItems();
    cboxRemoteDirHistory->Items.Clear();
    Application->ProcessMessages();
    if (!ConnectSession()) return;
    if (!InitialRemoteDir.empty() && InitialRemoteDir != vxFTP->sCurrDir()) vxFTP->ChangeDir(InitialRemoteDir);
}

// A non-empty HostProblem skips Connect, goes to the status bar and replaces the component's
// message in the error box. A connect the user cancelled shows no box.
bool TfrmDlgFTP::ConnectSession() {
    const bool ok = HostProblem.empty() && vxFTP->Connect();
    if (!HostProblem.empty()) SetStatus(" " + HostProblem);
    UpdateCommands();
    if (ok) {
        labelCurrRemoteDir->SetCaption("Remote Site: " + vxFTP->sServer);
    } else if (vxFTP->TransferCancelled()) {
        // The user stopped it: the status bar says how it ended.
        labelCurrRemoteDir->SetCaption("Remote Site: " + vxFTP->sServer);
        if (btnConnectRemote->HandleAllocated() && btnConnectRemote->Enabled()) btnConnectRemote->SetFocus();
    } else {
        ErrorBox("Error while connecting to FTP site. (" + (HostProblem.empty() ? vxFTP->StatusMsg() : HostProblem) +
                 ")");
        if (btnConnectRemote->HandleAllocated() && btnConnectRemote->Enabled()) btnConnectRemote->SetFocus();
    }
    return ok;
}

void TfrmDlgFTP::ShowBusy() {
    UpdateCommands();
    // During a command the scope decides Close and Cancel; here only single operations like
    // listings switch them.
    if (transferring_) return;  // the command's scope keeps Cancel for all its files
    btnCancelTransfer->SetVisible(vxFTP->Busy());
    btnClose->SetVisible(!vxFTP->Busy());
}

// working covers both a send or receive command and any busy component operation; remote commands
// need a connection and no work. The saved caption is put back whenever the component is
// disconnected.
void TfrmDlgFTP::UpdateCommands() {
    const bool working = transferring_ || vxFTP->Busy();
    const bool remote = vxFTP->Connected() && !working;
    if (!vxFTP->Connected() && !disconnectedCaption_.empty()) SetCaption(disconnectedCaption_);
    for (TButton* b : {btnChDirRemote, btnMkDirRemote, btnDelDirRemote, btnDelRemote, btnRenameRemote, btnRefreshRemote,
                       btnReceiveFile, btnSendFile})
        b->SetEnabled(remote);
    vxFTPListView->SetEnabled(!working);
    cboxRemoteDirHistory->SetEnabled(remote);
    btnConnectRemote->SetVisible(!vxFTP->Connected());
    btnConnectRemote->SetEnabled(!working);
    for (TButton* b : {btnMkDirLocal, btnDelLocal, btnDelDirLocal, btnRenameLocal})
        b->SetEnabled(!working);
    cbASCII->SetEnabled(!working);
}

// Ignores clicks that come in while working or already connected.
void TfrmDlgFTP::btnConnectRemoteClick(TObject*) {
    if (transferring_ || vxFTP->Busy() || vxFTP->Connected()) return;
    vxFTPListView->ClearItems();
    if (ConnectSession() && !InitialRemoteDir.empty() && InitialRemoteDir != vxFTP->sCurrDir())
        vxFTP->ChangeDir(InitialRemoteDir);
}

// stopTransfers_ is set only inside a command so its loop skips the rest; CancelTransfer stops the
// current file or listing.
void TfrmDlgFTP::btnCancelTransferClick(TObject*) {
    if (!transferring_ && !vxFTP->Busy()) return;
    if (transferring_) stopTransfers_ = true;
    vxFTP->CancelTransfer();
}

// The posted session message is handled here and not passed on.
void TfrmDlgFTP::WndProc(TMessage& m) {
    if (m.Msg == WM_OPENSESSION) {
        OpenSession();
        return;
    }
    if (m.Msg == WM_CLOSE && (transferring_ || vxFTP->Busy())) {
        // Closing ends the running transfer or listing (a modal window runs its
        // close handler only after the command returns).
        closing_ = true;
        stopTransfers_ = true;
        vxFTP->CancelTransfer();
    }
    if (m.Msg == WM_SYSCOMMAND && (m.WParam & 0xFFF0) == SC_MINIMIZE) {
        // The whole program minimises, to the taskbar button of its main window;
        // the program's restore brings this window back.
        TForm* main = Application->MainForm;
        if (main && main != this && main->HandleAllocated()) {
            ShowWindow(Handle(), SW_HIDE);
            ShowWindow(main->Handle(), SW_MINIMIZE);
            m.Result = 0;
            return;
        }
    }
    TForm::WndProc(m);
}

// Centres the two transfer buttons 16 pixels apart on the local list's middle: list top 181,
// height 200 gives middle 281, send at 281 - 28 - 8 = 245, receive at 289.
void TfrmDlgFTP::FormResize(TObject*) {
    const int mid = vxFileListViewLocal->Top() + vxFileListViewLocal->Height() / 2;
    btnSendFile->SetTop(mid - btnSendFile->Height() - 8);
    btnReceiveFile->SetTop(mid + 8);
}

void TfrmDlgFTP::FormClose(TObject*, TCloseAction&) {
    // A running transfer ends at its next block; the rest of the command is dropped.
    if (transferring_ || vxFTP->Busy()) {
        closing_ = true;
        stopTransfers_ = true;
        vxFTP->CancelTransfer();
    }
    vxFTP->Disconnect();
    // Lets the disconnect's events run before the window goes.
    Application->ProcessMessages();
}

void TfrmDlgFTP::vxFTPConnected(TObject*) {
    labelCurrRemoteDir->SetCaption("Remote Dir: " + vxFTP->sCurrDir());
    // Saved only once, from the first connect, so the connected caption is never stored as the
    // disconnected one.
    if (disconnectedCaption_.empty()) disconnectedCaption_ = Caption();
    SetCaption("Quorin Pro FTP Client  [connected to " + vxFTP->sServer + "]");
}

void TfrmDlgFTP::vxFTPConnectionLost(TObject*) {
    if (!disconnectedCaption_.empty()) SetCaption(disconnectedCaption_);
    labelCurrRemoteDir->SetCaption("Remote Site: " + vxFTP->sServer);
    UpdateCommands();
    // A window that closes shows no box for the lost connection.
    if (closing_) return;
    ErrorBox("The connection to the FTP site was lost. (" + vxFTP->StatusMsg() + ")\rPress Connect to connect again.");
    if (btnConnectRemote->HandleAllocated() && btnConnectRemote->Enabled()) btnConnectRemote->SetFocus();
}

void TfrmDlgFTP::vxFTPStatusMsg(TObject*) {
    SetStatus(" " + vxFTP->StatusMsg());
}

// Each remote directory enters the history once, in first-visit order, and the current one is
// selected.
void TfrmDlgFTP::vxFTPDirChange(TObject*) {
    const std::string dir = vxFTP->sCurrDir();
    labelCurrRemoteDir->SetCaption("Remote Dir: " + dir);
    int found = -1;
    for (int i = 0; i < cboxRemoteDirHistory->Items.Count(); ++i)
        if (cboxRemoteDirHistory->Items[i] == dir) found = i;
    if (found < 0) {
        cboxRemoteDirHistory->Items.Add(dir);
        found = cboxRemoteDirHistory->Items.Count() - 1;
    }
    cboxRemoteDirHistory->SetItemIndex(found);
}

void TfrmDlgFTP::cboxRemoteDirHistoryChange(TObject*) {
    const int i = cboxRemoteDirHistory->ItemIndex();
    // ItemIndex is -1 when nothing is chosen; no directory change then.
    if (i >= 0) vxFTP->ChangeDir(cboxRemoteDirHistory->Items[i]);
}

void TfrmDlgFTP::panelStatusResize(TObject*) {
    LayoutStatusBar();
}

// Right to left: Close (or Cancel), the bar, the percentage; the status text has
// the rest of the panel.
void TfrmDlgFTP::LayoutStatusBar() {
    const int w = panelStatus->Width();
    btnClose->SetLeft(w - 60);
    btnCancelTransfer->SetLeft(w - 60);
    // The bar takes a fifth of the panel within 40 to 160 pixels: 780 gives 156, 1000 gives 160,
    // 150 gives 40. Close and Cancel share left w - 60, the bar ends at w - 66 and the percentage
    // starts 36 pixels left of the bar.
    const int bar = std::clamp(w / 5, 40, 160);
    ProgressBar->SetBounds(w - 66 - bar, 5, bar, 16);
    lblPctComplete->SetBounds(ProgressBar->Left() - 36, 5, 32, 16);
}

// The status text may run to 4 pixels short of the percentage label that LayoutStatusBar places.
int TfrmDlgFTP::StatusTextWidth() const {
    return lblPctComplete->Left() - 4;
}

void TfrmDlgFTP::cbASCIIClick(TObject*) {
    // Unchecked means binary mode.
    vxFTP->BinaryMode = !cbASCII->Checked();
}

void TfrmDlgFTP::vxFileTreeLocalChange(TObject*, TTreeNode*) {
    labelCurrLocalDir->SetCaption("Local Dir: " + LocalPath());
}

// The "..." row goes to the parent; a row whose third sub-item reads "directory" in any case is
// entered by joining the current path and name with one slash: "/pub" and "docs" give "/pub/docs",
// "/" and "docs" give "/docs".
void TfrmDlgFTP::vxFTPListViewDblClick(TObject*) {
    TListItem* item = vxFTPListView->Selected();
    if (!item) return;
    TCursorScope hourglass(crHourGlass);
    const std::string name = item->Caption();
    if (name == UpDirCaption) {
        vxFTP->ChangeDir("..");
    } else if (item->SubItems().size() > 2 && UpperCase(item->SubItems()[2]) == "DIRECTORY") {
        const std::string dir = vxFTP->sCurrDir();
        vxFTP->ChangeDir(!dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name);
    }
}

void TfrmDlgFTP::ShowProgress(const std::string& verb, const std::string& name, int64_t done, int64_t total) {
    // Total of zero or less counts as 100%; otherwise done * 100 / total in 64 bits, clamped to
    // 0..100: 2500 of 10000 gives 25.
    const int percent = total <= 0 ? 100 : int(std::clamp<int64_t>(done * 100 / total, 0, 100));
    // An update of the display costs more than a block: it changes when the
    // percentage does, at most ten times a second until the end; past the listed
    // size (or with none listed) the count of bytes goes on, ten times a second.
    const DWORD now = GetTickCount();
    const bool counting = total <= 0 || done > total;
    // A new percentage within 100 ms of the last draw waits, except 100% of a listed size, which
    // shows at once.
    if (shownPercent_ >= 0 && now - shownAt_ < 100 && (counting || percent < 100)) return;
    if (percent == shownPercent_ && !counting) return;
    shownPercent_ = percent;
    shownAt_ = now;
    // The counts always show; a long name gives way in its middle.
    const std::string tail = "... (" + IntToStr(done) + " of " + IntToStr(total) + " bytes)";
    // The name gets the text width left after the verb, the counts and an 8-pixel margin, never
    // below 0.
    const int room = StatusTextWidth() - TextWidthOf(*panelStatus, verb + tail) - 8;
    SetStatus(verb + CompactName(*panelStatus, name, std::max(room, 0)) + tail);
    lblPctComplete->SetCaption(IntToStr(percent) + "%");
    ProgressBar->SetMax(total);
    ProgressBar->SetPosition(done);
    // The first drawn update of a transfer swaps Close for the bar and percentage.
    if (!ProgressBar->Visible()) {
        btnClose->Hide();
        ProgressBar->Show();
        lblPctComplete->Show();
    }
}

void TfrmDlgFTP::EndProgress(const std::string& text) {
    SetStatus(text);
    RestoreStatusBar();
}

void TfrmDlgFTP::RestoreStatusBar() {
    // -1 makes the next ShowProgress draw at once.
    shownPercent_ = -1;
    ProgressBar->Hide();
    lblPctComplete->Hide();
    // Cancel stays for the rest of a command of several files.
    if (transferring_) return;
    btnCancelTransfer->Hide();
    btnClose->Show();
}

void TfrmDlgFTP::btnSendFileClick(TObject*) {
    // No second command while one runs, and none without a connection.
    if (transferring_ || !vxFTP->Connected()) return;
    const std::string path = LocalPath();
    // The names first: messages run between blocks and may change the rows.
    std::vector<std::string> names;
    for (TListItem* item : vxFileListViewLocal->SelectedItems()) {
        TQShListData* data = vxFileListViewLocal->ShellData(item->Index());
        // Rows without shell data or with an empty file name are not sent.
        if (data && !data->FileName().empty()) names.push_back(data->FileName());
    }
    if (names.empty()) return;
    // Remembered so EndCancelled can return there after reconnecting.
    const std::string remoteDir = vxFTP->sCurrDir();
    std::vector<std::string> skipped;  // names a cancel or a lost connection left out
    {
        // The scope ends before EndCancelled, so the status bar and commands are restored before
        // its box shows.
        TTransferScope scope(*this);
        for (const std::string& name : names) {
            if (stopTransfers_ || !vxFTP->Connected()) {
                skipped.push_back(name);
                continue;
            }
            SetStatus(" Sending file " + name + "...");
            // Each file's outcome reaches the status bar through the component's send success and
            // failure events.
            vxFTP->SendFile(path + "\\" + name, name);
        }
    }
    EndCancelled(remoteDir, skipped, "Not sent:");
}

// Reports only a cancel the component records and only while the window stays open, naming skipped
// files such as Not sent: "a.txt" "b.txt".
void TfrmDlgFTP::EndCancelled(const std::string& remoteDir, const std::vector<std::string>& skipped,
                              const std::string& notDone) {
    // A window that closes says nothing more (a box would hold the program open).
    if (closing_ || !vxFTP->TransferCancelled()) return;
    std::string text = "The transfer was cancelled. " + vxFTP->TransferError();
    // A server that did not confirm the break within the time Cancel waits lost
    // its session with the transfer: the window connects again and goes back to
    // the folder the user was in, and the status still tells how the transfer ended.
    if (!vxFTP->Connected()) {
        // Held across ConnectSession, which overwrites the status bar, and put back after a
        // successful reconnect.
        const std::string said = StatusText();
        if (ConnectSession()) {
            if (remoteDir != vxFTP->sCurrDir()) vxFTP->ChangeDir(remoteDir);
            SetStatus(said);
        }
    }
    if (!skipped.empty()) {
        text += "\r" + notDone;
        for (const std::string& name : skipped)
            text += " " + Quoted(name);
    }
    InfoBox(text);
}

void TfrmDlgFTP::btnReceiveFileClick(TObject*) {
    if (transferring_ || !vxFTP->Connected()) return;
    // The names first: messages run between blocks and may change the rows.
    std::vector<std::string> names;
    for (TListItem* item : vxFTPListView->SelectedItems())
        if (!IsDirectoryRow(item->Caption())) names.push_back(item->Caption());
    if (names.empty()) return;
    const std::string path = LocalPath();
    // Without a folder the names would land beside the program.
    if (path.empty() || !DirectoryExists(path)) {
        InfoBox("First select a local folder to receive the files in.");
        return;
    }
    bool any = false;
    const std::string remoteDir = vxFTP->sCurrDir();
    std::vector<std::string> skipped;  // names a cancel or a lost connection left out
    {
        TTransferScope scope(*this);
        // Local names this command writes, upper-cased: Windows holds names that
        // differ only in case as one file.
        std::map<std::string, std::string> landed;
        for (const std::string& name : names) {
            if (stopTransfers_ || !vxFTP->Connected()) {
                skipped.push_back(name);
                continue;
            }
            // A remote name never steers the local path: it must be a plain file
            // name that Windows can hold inside the chosen folder.
            const std::string target = JoinLocalPath(path, name);
            std::string refusal;
            // An empty result from JoinLocalPath means the name is unusable; then the MAX_PATH
            // limit, then a case-only clash, are checked in that order.
            if (target.empty())
                refusal = "its name cannot be used for a file in " + Quoted(path) + ".";
            else if (target.size() >= MAX_PATH)
                refusal = "its name is too long for a file in " + Quoted(path) + ".";
            else if (auto it = landed.find(UpperCase(target)); it != landed.end())
                refusal = "it would land on the same local file as " + Quoted(it->second) +
                          " (Windows does not tell names apart by case).";
            if (!refusal.empty()) {
                const std::string text = "The remote file " + Quoted(name) + " was not received: " + refusal;
                SetStatus(" " + text);
                ErrorBox(text);
                // A refused file is reported by its own box and not added to the skipped list.
                continue;
            }
            landed.emplace(UpperCase(target), name);
            SetStatus(" Receiving file " + target + "...");
            bool ok = false;
            std::string why;
            // An exception ends only this file; the loop goes on with the next.
            try {
                ok = vxFTP->ReceiveFile(target, name);
                why = vxFTP->TransferError();
            } catch (const Exception& e) {
                why = e.Message;
                EndProgress(" Error receiving file " + target + ": " + why);
            }
            any = any || ok;
            // No box for a received file, a closing window or a cancel, which EndCancelled
            // reports.
            if (ok || closing_ || vxFTP->TransferCancelled()) continue;
            ErrorBox("The remote file " + Quoted(name) + " was not received." + (why.empty() ? "" : "\r" + why));
        }
    }
    EndCancelled(remoteDir, skipped, "Not received:");
    // The local list is refreshed only when at least one file arrived.
    if (any && !closing_) vxFileListViewLocal->Refresh();
}

void TfrmDlgFTP::btnMkDirLocalClick(TObject*) {
    std::string text;
    if (!AskName("New Local Directory Name:", "MkDir - Make a New Directory", "", text)) return;
    const std::string dir = LocalPath() + "\\" + text;
    if (CreateDir(dir)) {
        if (vxFileTreeLocal->HandleAllocated()) vxFileTreeLocal->SetFocus();
    } else {
        // After a failure, an existing directory of that name is given as the reason.
        ErrorBox("Unable to create directory " + Quoted(text) + "." +
                 (DirectoryExists(dir) ? "\rDirectory already exists." : ""));
    }
    vxFileTreeLocal->Refresh();
    vxFileListViewLocal->Refresh();
}

void TfrmDlgFTP::btnDelLocalClick(TObject*) {
    const std::string path = LocalPath();
    for (TListItem* item : vxFileListViewLocal->SelectedItems()) {
        TQShListData* data = vxFileListViewLocal->ShellData(item->Index());
        if (!data) continue;
        if (!RemoveFile(path + "\\" + data->FileName()))
            Application->MessageBox(path + "\\" + item->Caption(), "Delete File Failed:", MB_OK | MB_ICONINFORMATION);
    }
    vxFileListViewLocal->Refresh();
}

void TfrmDlgFTP::btnDelDirLocalClick(TObject*) {
    const std::string path = ExcludeTrailingPathDelimiter(LocalPath());
    // Emptiness is judged from the list view's rows, not read from disk.
    if (vxFileListViewLocal->ItemCount() > 0) {
        ErrorBox("Error: Directory " + Quoted(path) + " is not empty.");
        return;
    }
    const std::string parent = ExcludeTrailingPathDelimiter(ExtractFilePath(path));
    // Windows refuses to remove a directory that is a process's current directory, so the current
    // directory moves to the parent first.
    SetCurrentDir(parent);
    if (RemoveDir(path)) {
        vxFileTreeLocal->SetSelectedPath(parent);
        if (vxFileTreeLocal->HandleAllocated()) vxFileTreeLocal->SetFocus();
    } else {
        ErrorBox("Unable to delete directory " + Quoted(path) + ".");
    }
    vxFileTreeLocal->Refresh();
}

void TfrmDlgFTP::btnRenameLocalClick(TObject*) {
    TListItem* item = vxFileListViewLocal->Selected();
    // Both a selected row and its shell data are needed before asking for a name.
    TQShListData* data = item ? vxFileListViewLocal->ShellData(item->Index()) : nullptr;
    if (!data) {
        InfoBox("First select a local file from the list below.");
        return;
    }
    std::string text;
    if (!AskName("New File Name:", "Rename File: " + item->Caption(), "", text)) return;
    const std::string from = LocalPath() + "\\" + data->FileName();
    // The new name is joined to the current folder as typed.
    const std::string to = LocalPath() + "\\" + text;
    if (RenameFile(from, to))
        vxFileListViewLocal->Refresh();
    else
        ErrorBox("Unable to rename file " + Quoted(from) + " to " + Quoted(to));
}

void TfrmDlgFTP::btnRefreshLocalClick(TObject*) {
    vxFileListViewLocal->Refresh();
    vxFileTreeLocal->Refresh();
}

void TfrmDlgFTP::btnChDirRemoteClick(TObject*) {
    std::string text;
    if (!AskName("New Remote Directory:", "ChDir- Change Remote Directory", "", text)) return;
    // A change of directory lists it through the bound view: no second listing.
    if (!vxFTP->ChangeDir(text)) RemoteErrorBox("Unable to change to directory " + Quoted(text));
}

void TfrmDlgFTP::btnMkDirRemoteClick(TObject*) {
    std::string text;
    if (!AskName("New Remote Directory Name:", "MkDir - Make a New Directory", "", text)) return;
    if (vxFTP->MakeRemoteDir(text))
        vxFTPListView->RefreshAndSort();
    else
        RemoteErrorBox("Unable to create directory " + Quoted(text));
}

void TfrmDlgFTP::btnDelDirRemoteClick(TObject*) {
    if (!vxFTP->Connected()) return;
    // The "..." row, and the "." and ".." a server may list, are not content.
    for (int i = 0; i < vxFTPListView->ItemCount(); ++i)
        if (!IsDirectoryRow(vxFTPListView->Item(i)->Caption())) {
            ErrorBox("Error: directory " + Quoted(vxFTP->sCurrDir()) + " is not empty.");
            return;
        }
    const std::string dir = vxFTP->sCurrDir();
    // Moves to the parent before removing; without a parent the directory is left in place.
    if (!vxFTP->ChangeDirUp()) {
        ErrorBox("Unable to delete directory: " + dir + "\r" + "It has no parent directory to change to.");
        return;
    }
    // dir is the full path taken before moving up, so it still names the emptied directory.
    if (!vxFTP->RemoveRemoteDir(dir)) {
        RemoteErrorBox("Unable to delete directory: " + dir);
        return;
    }
    vxFTPListView->RefreshAndSort();
}

void TfrmDlgFTP::btnDelRemoteClick(TObject*) {
    // The list view deletes its selected rows through its bound component.
    vxFTPListView->DeleteSelected();
}

void TfrmDlgFTP::btnRenameRemoteClick(TObject*) {
    TListItem* item = vxFTPListView->Selected();
    if (!item) {
        InfoBox("First select a remote file from the list.");
        return;
    }
    std::string text;
    if (!AskName("New File Name:", "Rename File: " + item->Caption(), "", text)) return;
    const std::string from = item->Caption();
    if (vxFTP->RenameRemoteFile(from, text))
        vxFTPListView->RefreshAndSort();
    else
        RemoteErrorBox("Unable to rename file " + Quoted(from) + " to " + Quoted(text));
}

void TfrmDlgFTP::btnRefreshRemoteClick(TObject*) {
    vxFTPListView->RefreshAndSort();
}
