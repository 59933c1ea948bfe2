#include "QuorinFtp/vxFTPDlg.h"

#include <memory>

#include "QuorinFtp/GetFTPSettings.h"
#include "QuorinFtp/dlgFTP.h"
#include "client/vxFTPPaths.h"
#include "client/vxFTP.h"
#include "shellctl/QShellList.h"

bool TvxFTPDlg::Execute() {
    std::unique_ptr<TfrmDlgFTP> form(new TfrmDlgFTP(this));
    form->InitialLocalDir = InitialLocalDir;
    form->InitialRemoteDir = InitialRemoteDir;
    form->SetCaption(WindowCaption);
    form->SetBounds(0, 0, DlgWidth, DlgHeight);
    form->Position = poScreenCenter;
    // "host:port" (an IPv6 address in brackets) names a port; 21 otherwise. A text
    // that is not well formed goes to no connection or look-up: the window says
    // what is wrong with it.
    std::string host = Server;
    unsigned port = 0;
    form->HostProblem = ParseHostText(Server, host, port);
    form->vxFTP->Port = uint16_t(port);
    form->vxFTP->sServer = host;
    form->vxFTP->sUserID = UserID;
    form->vxFTP->sPassword = Password;
    form->vxFileListViewLocal->SetViewStyle(ViewStyle == fvsReport ? vsReport : vsList);
    auto* connection = dynamic_cast<TfrmGetFTPSettings*>(Owner());
    struct SessionWindowScope {
        TfrmGetFTPSettings* owner;
        ~SessionWindowScope() {
            if (owner) owner->SessionWindow = nullptr;
        }
    } scope{connection};
    if (connection) connection->SessionWindow = form.get();
    return form->ShowModal() == mrOK;
}
