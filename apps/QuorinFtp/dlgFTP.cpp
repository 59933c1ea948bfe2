#include "QuorinFtp/dlgFTP.h"

#include <algorithm>

#include "client/vxFTP.h"
#include "client/vxFTPandFileLV.h"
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
#include "rtl/Files.h"
#include "rtl/Strings.h"
#include "shellctl/QShellList.h"
#include "shellctl/QShellTree.h"

namespace {

template <class T>
T* Make(TComponent* owner, TWinControl* parent, TAlign align = alNone) {
    auto* c = new T(owner);
    c->SetParent(parent);
    if (align != alNone) c->SetAlign(align);
    return c;
}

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

}  // namespace

TfrmDlgFTP::TfrmDlgFTP(TComponent* owner) : TForm(owner) {
    SetCaption("Quorin Pro FTP Client");
    Position = poScreenCenter;
    SetClientSize(780, 470);

    vxFTP = new TvxFTP(this);
    vxFTP->FileMask = "*.*";
    vxGetStringDlg = new TvxGetStringDlg(this);
    vxGetStringDlg->MaxLength = 20;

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

    panelLocal = MakePanel(this, this, alLeft, 390);
    splitterPanes = Make<TSplitter>(this, this, alLeft);
    splitterPanes->SetLeft(panelLocal->Width());
    panelTransfer = MakePanel(this, this, alLeft, 40);
    panelTransfer->SetLeft(panelLocal->Width() + 3);
    panelRemote = MakePanel(this, this, alClient, 0);

    // Local pane: the folder tree over the folder's contents.
    labelCurrLocalDir = Make<TLabel>(this, panelLocal, alTop);
    labelCurrLocalDir->SetHeight(18);
    vxFileTreeLocal = Make<TQShellTree>(this, panelLocal, alTop);
    vxFileTreeLocal->SetHeight(160);
    vxFileTreeLocal->SetTop(18);
    splitterLocal = Make<TSplitter>(this, panelLocal, alTop);
    splitterLocal->SetHeight(3);
    splitterLocal->SetTop(178);
    panelLocalButtons = MakePanel(this, panelLocal, alBottom, 52);
    vxFileListViewLocal = Make<TQShellList>(this, panelLocal, alClient);
    vxFileListViewLocal->SetViewStyle(vsReport);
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
    vxFTPListView->SetFileAttributes(DefaultFileAttributes | aDirectory);
    vxFTPListView->SetFileSortType(byType);
    vxFTPListView->SetFileDateFormat(dfDateTime);
    vxFTPListView->SetFTPsource(vxFTP);
    auto remote = ButtonRow(this, panelRemoteButtons, {"ChDir", "MkDir", "DelCurDir", "Del", "Rename", "Refresh"}, 2);
    btnChDirRemote = remote[0];
    btnMkDirRemote = remote[1];
    btnDelDirRemote = remote[2];
    btnDelRemote = remote[3];
    btnRenameRemote = remote[4];
    btnRefreshRemote = remote[5];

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

    vxFTP->OnConnected = [this](TObject* s) { vxFTPConnected(s); };
    vxFTP->OnStatusMsg = [this](TObject* s) { vxFTPStatusMsg(s); };
    vxFTP->OnDirChange = [this](TObject* s) { vxFTPDirChange(s); };
    vxFTP->OnReceiveFileStatus = [this](TObject*, const std::string& name, int64_t done, int64_t total) {
        ShowProgress(" Receiving file ", name, done, total);
    };
    vxFTP->OnSendFileStatus = [this](TObject*, const std::string& name, int64_t done, int64_t total) {
        ShowProgress(" Sending file ", name, done, total);
    };
    vxFTP->OnReceiveFileSuccess = [this](TObject*, const std::string& name, int64_t done, int64_t) {
        EndProgress(" " + name + " (" + IntToStr(done) + " bytes) received successfully.");
    };
    vxFTP->OnSendFileSuccess = [this](TObject*, const std::string& name, int64_t done, int64_t) {
        EndProgress(" " + name + " (" + IntToStr(done) + " bytes) sent successfully.");
    };
    vxFTP->OnReceiveFileFailure = [this](TObject*, const std::string& name, int64_t done, int64_t total) {
        EndProgress(vxFTP->BinaryMode
                        ? " Error receiving file " + name + ". Only " + IntToStr(done) + " of " + IntToStr(total) +
                              " bytes received."
                        : " File " + name + " received successfully. " + IntToStr(done) + " bytes received.");
    };
    vxFTP->OnSendFileFailure = [this](TObject*, const std::string& name, int64_t done, int64_t total) {
        EndProgress(" Error sending file " + name + ". Only " + IntToStr(done) + " of " + IntToStr(total) +
                    " bytes sent.");
    };
}

std::string TfrmDlgFTP::StatusText() const {
    return panelStatus->Caption();
}

void TfrmDlgFTP::SetStatus(const std::string& text) {
    panelStatus->SetCaption(text);
    if (panelStatus->HandleAllocated()) UpdateWindow(panelStatus->Handle());
}

void TfrmDlgFTP::ErrorBox(const std::string& text) {
    MessageDlg(text, mtError, mbOK);
}
void TfrmDlgFTP::InfoBox(const std::string& text) {
    MessageDlg(text, mtInformation, mbOK);
}

std::string TfrmDlgFTP::LocalPath() {
    return vxFileTreeLocal->SelectedPath();
}

bool TfrmDlgFTP::AskName(const std::string& label, const std::string& caption, const std::string& text,
                         std::string& answer) {
    vxGetStringDlg->LabelCaption = label;
    vxGetStringDlg->WindowCaption = caption;
    vxGetStringDlg->EditText = text;
    if (!vxGetStringDlg->Execute()) return false;
    answer = vxGetStringDlg->EditText;
    return true;
}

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

void TfrmDlgFTP::FormActivate(TObject*) {
    if (activated_) return;
    activated_ = true;
    OpenSession();
}

void TfrmDlgFTP::OpenSession() {
    vxFileTreeLocal->SetSelectedPath(InitialLocalDir);
    if (vxFileTreeLocal->HandleAllocated()) vxFileTreeLocal->SetFocus();
    labelCurrRemoteDir->SetCaption("");
    labelCurrLocalDir->SetCaption("Local Dir: " + LocalPath());
    vxFileListViewLocal->Refresh();
    vxFTPListView->ClearItems();
    cboxRemoteDirHistory->Items.Clear();
    Application->ProcessMessages();
    if (vxFTP->Connect()) {
        labelCurrRemoteDir->SetCaption("Remote Site: " + vxFTP->sServer);
    } else {
        ErrorBox("Error while connecting to FTP site. (" + vxFTP->StatusMsg() + ")");
        return;
    }
    if (!InitialRemoteDir.empty() && InitialRemoteDir != vxFTP->sCurrDir()) vxFTP->ChangeDir(InitialRemoteDir);
}

void TfrmDlgFTP::FormResize(TObject*) {
    const int mid = vxFileListViewLocal->Top() + vxFileListViewLocal->Height() / 2;
    btnSendFile->SetTop(mid - btnSendFile->Height() - 8);
    btnReceiveFile->SetTop(mid + 8);
}

void TfrmDlgFTP::FormClose(TObject*, TCloseAction&) {
    vxFTP->Disconnect();
    Application->ProcessMessages();
}

void TfrmDlgFTP::vxFTPConnected(TObject*) {
    labelCurrRemoteDir->SetCaption("Remote Dir: " + vxFTP->sCurrDir());
    SetCaption("Quorin Pro FTP Client  [connected to " + vxFTP->sServer + "]");
}

void TfrmDlgFTP::vxFTPStatusMsg(TObject*) {
    SetStatus(" " + vxFTP->StatusMsg());
}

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
    if (i >= 0) vxFTP->ChangeDir(cboxRemoteDirHistory->Items[i]);
}

void TfrmDlgFTP::panelStatusResize(TObject*) {
    ProgressBar->SetWidth(std::max(10, panelStatus->Width() - ProgressBar->Left() - 6 - 60));
    lblPctComplete->SetLeft(ProgressBar->Left() - 34);
    btnClose->SetLeft(panelStatus->Width() - 60);
}

void TfrmDlgFTP::cbASCIIClick(TObject*) {
    vxFTP->BinaryMode = !cbASCII->Checked();
}

void TfrmDlgFTP::vxFileTreeLocalChange(TObject*, TTreeNode*) {
    labelCurrLocalDir->SetCaption(LocalPath());
}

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
    const int percent = total <= 0 ? 100 : int(std::clamp<int64_t>(done * 100 / total, 0, 100));
    // An update of the display costs more than a block: it changes only when the
    // percentage does, and at most ten times a second until the end.
    const DWORD now = GetTickCount();
    if (percent == shownPercent_ || (percent < 100 && shownPercent_ >= 0 && now - shownAt_ < 100)) return;
    shownPercent_ = percent;
    shownAt_ = now;
    SetStatus(verb + name + "..." + " (" + IntToStr(done) + " of " + IntToStr(total) + " bytes)");
    lblPctComplete->SetCaption(IntToStr(percent) + "%");
    ProgressBar->SetMax(total);
    ProgressBar->SetPosition(done);
    if (btnClose->Visible()) {
        btnClose->Hide();
        ProgressBar->Show();
        lblPctComplete->Show();
    }
}

void TfrmDlgFTP::EndProgress(const std::string& text) {
    shownPercent_ = -1;
    SetStatus(text);
    ProgressBar->Hide();
    lblPctComplete->Hide();
    btnClose->Show();
}

void TfrmDlgFTP::btnSendFileClick(TObject*) {
    const std::string path = LocalPath();
    for (TListItem* item : vxFileListViewLocal->SelectedItems()) {
        TQShListData* data = vxFileListViewLocal->ShellData(item->Index());
        if (!data) continue;
        const std::string name = data->FileName();
        SetStatus(" Sending file " + name + "...");
        vxFTP->SendFile(path + "\\" + name, name);
    }
}

void TfrmDlgFTP::btnReceiveFileClick(TObject*) {
    const std::vector<TListItem*> selected = vxFTPListView->SelectedItems();
    if (selected.empty()) return;
    const std::string path = LocalPath();
    // Without a folder the names would land beside the program.
    if (path.empty() || !DirectoryExists(path)) {
        InfoBox("First select a local folder to receive the files in.");
        return;
    }
    bool last = false;
    for (TListItem* item : selected) {
        const std::string name = item->Caption();
        SetStatus(" Receiving file " + path + "\\" + name + "...");
        last = vxFTP->ReceiveFile(path + "\\" + name, name);
    }
    if (last) vxFileListViewLocal->Refresh();
}

void TfrmDlgFTP::btnMkDirLocalClick(TObject*) {
    std::string text;
    if (!AskName("New Local Directory Name:", "MkDir - Make a New Directory", "", text)) return;
    const std::string dir = LocalPath() + "\\" + text;
    if (CreateDir(dir)) {
        if (vxFileTreeLocal->HandleAllocated()) vxFileTreeLocal->SetFocus();
    } else {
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
    if (vxFileListViewLocal->ItemCount() > 0) {
        ErrorBox("Error: Directory " + Quoted(path) + " is not empty.");
        return;
    }
    const std::string parent = ExcludeTrailingPathDelimiter(ExtractFilePath(path));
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
    TQShListData* data = item ? vxFileListViewLocal->ShellData(item->Index()) : nullptr;
    if (!data) {
        InfoBox("First select a local file from the list below.");
        return;
    }
    std::string text;
    if (!AskName("New File Name:", "Rename File: " + item->Caption(), "", text)) return;
    const std::string from = LocalPath() + "\\" + data->FileName();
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
    if (!vxFTP->ChangeDir(text)) ErrorBox("Unable to change to directory " + Quoted(text));
}

void TfrmDlgFTP::btnMkDirRemoteClick(TObject*) {
    std::string text;
    if (!AskName("New Remote Directory Name:", "MkDir - Make a New Directory", "", text)) return;
    if (vxFTP->MakeRemoteDir(text))
        vxFTPListView->RefreshAndSort();
    else
        ErrorBox("Unable to create directory " + Quoted(text));
}

void TfrmDlgFTP::btnDelDirRemoteClick(TObject*) {
    if (vxFTPListView->ItemCount() > 1) {
        ErrorBox("Error: directory " + Quoted(vxFTP->sCurrDir()) + " is not empty.");
        return;
    }
    const std::string dir = vxFTP->sCurrDir();
    if (!vxFTP->ChangeDirUp() || !vxFTP->RemoveRemoteDir(dir)) {
        ErrorBox("Unable to delete directory: " + dir);
        return;
    }
    vxFTPListView->RefreshAndSort();
}

void TfrmDlgFTP::btnDelRemoteClick(TObject*) {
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
    if (vxFTP->RenameRemoteFile(item->Caption(), text))
        vxFTPListView->RefreshAndSort();
    else
        ErrorBox("Unable to rename file " + Quoted(item->Caption()) + " to " + Quoted(text));
}

void TfrmDlgFTP::btnRefreshRemoteClick(TObject*) {
    vxFTPListView->RefreshAndSort();
}
