// TvxFTPListView: the remote directory of a bound TvxFTP.
#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "forms/Menus.h"
#include "forms/Screen.h"
#include "rtl/UpdateScope.h"
#include "client/vxFTP.h"
#include "client/vxFTPPaths.h"
#include "client/vxFTPandFileLV.h"

TvxFTPListView::TvxFTPListView(TComponent* owner) : TvxCustomFileListView(owner) {
    SetReadOnly(true);
}

TvxFTPListView::~TvxFTPListView() {
    // Detaching through SetFTPsource clears the component's ViewNotify, whose closure holds this
    // view, and drops the free notification, so the component cannot call back into a freed view.
    Destroying();
    SetFTPsource(nullptr);
}

// The text is stored before OnStatusMsg fires, so a handler that reads the view's message gets the
// new one.
void TvxFTPListView::SetStatusMsg(const std::string& text) {
    statusMsg_ = text;
    if (OnStatusMsg) OnStatusMsg(this);
}

// The old component is unhooked before the new one is hooked; the new one's ViewNotify refills and
// sorts this view, and FreeNotification lets Notification forget it when it is freed.
void TvxFTPListView::SetFTPsource(TvxFTP* ftp) {
    if (ftp_ == ftp) return;
    if (ftp_) {
        ftp_->ViewNotify = nullptr;
        ftp_->RemoveFreeNotification(this);
    }
    ftp_ = ftp;
    if (ftp_) {
        ftp_->ViewNotify = [this](TObject*) { RefreshAndSort(); };
        ftp_->FreeNotification(this);
    }
}

void TvxFTPListView::Notification(TComponent* component, TOperation operation) {
    TvxCustomFileListView::Notification(component, operation);
    // Only the pointer is dropped; the dying component is not touched.
    if (operation == opRemove && component == ftp_) ftp_ = nullptr;
}

void TvxFTPListView::Loaded() {
    TvxCustomFileListView::Loaded();
    // On this view the popup's second item, when there is one, is hidden.
    if (Popup() && Popup()->Items()->Count() > 1) Popup()->Items()->Items(1)->SetVisible(false);
}

void TvxFTPListView::SetFileMask(const std::string& mask) {
    if (ftp_) ftp_->FileMask = mask;
    TvxCustomFileListView::SetFileMask(mask);
}

void TvxFTPListView::FillList() {
    if (!ftp_ || !ftp_->Connected()) return;
    // A transfer runs (this is a message between its blocks): its command may
    // still hold the rows, and the connection cannot list now anyway.
    if (ftp_->Busy()) return;
    TCursorScope hourglass(crHourGlass);
    // On any exit after this point, pending messages are handled once the update scope has ended
    // and before the hourglass goes.
    struct Pump {
        ~Pump() { Application->ProcessMessages(); }
    } pump;
    TStringList listing;
    listing.Assign(&ftp_->ListFiles(fileMask_));
    TUpdateScope update(*this);
    ClearItems();
    // The up-directory row comes first; since its name is UpDirCaption, RowFromListingLine drops
    // the placeholder size, date and kind and gives it three empty sub-items.
    AddRow(RowFromListingLine("...|0|00/00/00|DIRECTORY", FileTypes()));
    for (int i = 0; i < listing.Count(); ++i)
        AddRow(RowFromListingLine(listing[i], FileTypes()));
}

// The cut flag is cleared, so a plain copy leaves nothing for PasteFromClipList to move; the
// up-directory row is never listed.
void TvxFTPListView::CopyToClipList() {
    if (!ftp_) return;
    directory_ = ftp_->sCurrDir();
    CutPending = false;
    ClipList.Clear();
    for (TListItem* it : SelectedItems())
        if (it->Caption() != UpDirCaption) ClipList.Add(JoinRemotePath(ftp_->sCurrDir(), it->Caption()));
}

void TvxFTPListView::CutToClipList() {
    if (!ftp_) return;
    CopyToClipList();
    CutPending = true;
}

// Only a pending cut pastes: each path is renamed into the current directory under its own name,
// then under "Copy of " and the name; the first entry failing both is reported and ends the loop,
// and the list is refilled afterwards.
void TvxFTPListView::PasteFromClipList() {
    if (!ftp_ || !CutPending) return;
    for (int i = 0; i < ClipList.Count(); ++i) {
        std::string entry = ClipList[i];
        std::string name = RemoteNameOf(entry);
        if (ftp_->RenameRemoteFile(entry, JoinRemotePath(ftp_->sCurrDir(), name))) continue;
        if (ftp_->RenameRemoteFile(entry, JoinRemotePath(ftp_->sCurrDir(), "Copy of " + name))) continue;
        std::string text = "Unable to paste file " + name;
        SetStatusMsg(text);
        MessageDlg(text, mtError, mbOK);
        break;
    }
    FillList();
}

void TvxFTPListView::DeleteSelected() {
    if (!ftp_) return;
    // The names first: messages run while the server is asked, and may change the rows.
    std::vector<std::string> names;
    for (TListItem* it : SelectedItems())
        names.push_back(it->Caption());
    // Names are relative to the current remote directory; the loop stops at the first failure, so
    // later names are not tried.
    for (const std::string& name : names) {
        bool ok;
        {
            // The hourglass ends before any message box is shown.
            TCursorScope hourglass(crHourGlass);
            ok = ftp_->DeleteRemoteFile(name);
        }
        if (!ok) {
            // A delete given up (Cancel, or a server that said nothing) took the
            // session with it, and the status bar tells; so does a lost connection.
            if (!ftp_->Connected()) break;
            std::string text = "Error deleting file " + name;
            const std::string& reply = ftp_->FailedReply();
            if (!reply.empty()) text += "\rThe server answered: " + reply;
            SetStatusMsg(text);
            MessageDlg(text, mtError, mbOK);
            break;
        }
        SetStatusMsg("File " + name + " deleted successfully.");
    }
}
