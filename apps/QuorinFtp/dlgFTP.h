// TfrmDlgFTP: the client's working window. The local pane (a shell folder tree
// over a shell folder list) on the left, the remote listing of the window's FTP
// connection on the right, transfer buttons between them, and a status bar
// with a progress bar.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "forms/Forms.h"

class TPanel;
class TLabel;
class TButton;
class TCheckBox;
class TComboBox;
class TSplitter;
class TProgressBar;
class TTreeNode;
class TQShellTree;
class TQShellList;
class TvxFTP;
class TvxFTPListView;
class TvxGetStringDlg;

class TfrmDlgFTP : public TForm {
public:
    explicit TfrmDlgFTP(TComponent* owner);

    std::string InitialLocalDir, InitialRemoteDir;
    // What is wrong with the host text the user gave ("" when nothing): the
    // window then connects nowhere and says so.
    std::string HostProblem;

    TPanel* panelLocal;
    TLabel* labelCurrLocalDir;
    TQShellTree* vxFileTreeLocal;
    TSplitter* splitterLocal;
    TQShellList* vxFileListViewLocal;
    TPanel* panelLocalButtons;
    TButton *btnMkDirLocal, *btnDelLocal, *btnDelDirLocal, *btnRenameLocal, *btnRefreshLocal;
    TCheckBox* cbASCII;
    TSplitter* splitterPanes;
    TPanel* panelTransfer;
    TButton *btnSendFile, *btnReceiveFile;
    TPanel* panelRemote;
    TLabel* labelCurrRemoteDir;
    TPanel* panelRemoteDirCBox;
    TComboBox* cboxRemoteDirHistory;
    TvxFTPListView* vxFTPListView;
    TPanel* panelRemoteButtons;
    TButton *btnChDirRemote, *btnMkDirRemote, *btnDelDirRemote, *btnDelRemote, *btnRenameRemote, *btnRefreshRemote;
    TPanel* panelStatus;
    TLabel* lblPctComplete;
    TProgressBar* ProgressBar;
    TButton* btnClose;
    // Shown in the status bar while a transfer or a listing runs: stops it.
    TButton* btnCancelTransfer;
    // Offered while there is no session: tries the connection again.
    TButton* btnConnectRemote;
    TvxFTP* vxFTP;
    TvxGetStringDlg* vxGetStringDlg;

    void FormShow(TObject* sender);
    void FormActivate(TObject* sender);
    void FormResize(TObject* sender);
    void FormClose(TObject* sender, TCloseAction& action);
    void vxFTPConnected(TObject* sender);
    void vxFTPConnectionLost(TObject* sender);
    void vxFTPStatusMsg(TObject* sender);
    void vxFTPDirChange(TObject* sender);
    void cboxRemoteDirHistoryChange(TObject* sender);
    void panelStatusResize(TObject* sender);
    void cbASCIIClick(TObject* sender);
    void vxFileTreeLocalChange(TObject* sender, TTreeNode* node);
    void vxFTPListViewDblClick(TObject* sender);
    void btnSendFileClick(TObject* sender);
    void btnReceiveFileClick(TObject* sender);
    void btnMkDirLocalClick(TObject* sender);
    void btnDelLocalClick(TObject* sender);
    void btnDelDirLocalClick(TObject* sender);
    void btnRenameLocalClick(TObject* sender);
    void btnRefreshLocalClick(TObject* sender);
    void btnChDirRemoteClick(TObject* sender);
    void btnMkDirRemoteClick(TObject* sender);
    void btnDelDirRemoteClick(TObject* sender);
    void btnDelRemoteClick(TObject* sender);
    void btnRenameRemoteClick(TObject* sender);
    void btnRefreshRemoteClick(TObject* sender);
    void btnCancelTransferClick(TObject* sender);
    void btnConnectRemoteClick(TObject* sender);

    // The status panel's text (for the window and its tests).
    std::string StatusText() const;
    // True while a send or receive of the window runs.
    bool Transferring() const { return transferring_; }
    // The status text area: the status panel left of the progress controls.
    int StatusTextWidth() const;

    const char* ClassName() const override { return "TfrmDlgFTP"; }

protected:
    void WndProc(TMessage& m) override;

private:
    class TTransferScope;
    void OpenSession();
    bool ConnectSession();
    // Remote commands are offered only with a session and never during a transfer;
    // local commands and both transfer buttons not during a transfer.
    void UpdateCommands();
    // While the connection waits for the server (a listing, a transfer), Cancel
    // stands in for Close and the commands wait.
    void ShowBusy();
    // Restores the status bar after a transfer: Close back, progress and Cancel hidden.
    void RestoreStatusBar();
    void LayoutStatusBar();
    // Error box with the server's reply (when it gave one) on a second line.
    void RemoteErrorBox(const std::string& text);
    // After a send or receive command (in remoteDir): when it was cancelled, a box
    // says so and names the files it left out; a session the cancel took with it
    // is opened again first.
    void EndCancelled(const std::string& remoteDir, const std::vector<std::string>& skipped,
                      const std::string& notDone);
    void TransferFailed(const std::string& verb, const std::string& name, int64_t done, int64_t total);
    void SetStatus(const std::string& text);
    // Transfer progress: the bar, the percentage and the status text change only
    // when the percentage shown changes.
    void ShowProgress(const std::string& verb, const std::string& name, int64_t done, int64_t total);
    void EndProgress(const std::string& text);
    bool AskName(const std::string& label, const std::string& caption, const std::string& text, std::string& answer);
    std::string LocalPath();
    void ErrorBox(const std::string& text);
    void InfoBox(const std::string& text);

    std::string disconnectedCaption_;  // the caption without a session
    bool activated_ = false;
    // Posted on the first activation: opens the session.
    static constexpr unsigned WM_OPENSESSION = 0x8000 + 42;  // WM_APP + 42
    bool transferring_ = false;
    bool stopTransfers_ = false;  // the window closes or Cancel was pressed
    bool closing_ = false;        // closed during a transfer
    int shownPercent_ = -1;
    unsigned long shownAt_ = 0;  // tick count of the last progress update
};
