#include "QuorinFtp/vxFTPDlg.h"

#include <memory>

#include "QuorinFtp/dlgFTP.h"
#include "client/vxFTP.h"
#include "shellctl/QShellList.h"

bool TvxFTPDlg::Execute() {
    std::unique_ptr<TfrmDlgFTP> form(new TfrmDlgFTP(this));
    form->InitialLocalDir = InitialLocalDir;
    form->InitialRemoteDir = InitialRemoteDir;
    form->SetCaption(WindowCaption);
    form->SetBounds(0, 0, DlgWidth, DlgHeight);
    form->Position = poScreenCenter;
    form->vxFTP->sServer = Server;
    form->vxFTP->sUserID = UserID;
    form->vxFTP->sPassword = Password;
    form->vxFileListViewLocal->SetViewStyle(ViewStyle == fvsReport ? vsReport : vsList);
    return form->ShowModal() == mrOK;
}
