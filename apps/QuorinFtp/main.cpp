// QuorinFtp: the FTP client program. It starts on its connection window; one run
// is one FTP session, and the program ends when the FTP window closes.
#include "QuorinFtp/GetFTPSettings.h"
#include "QuorinFtp/vxFTPDlg.h"
#include "forms/Application.h"
#include "forms/Forms.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        Application->Initialize();
        Application->Title = "Quorin Pro FTP Client";
        CreateForm<TfrmGetFTPSettings>()->RunSession = [](TfrmGetFTPSettings& owner, const TFtpSessionParams& p) {
            TvxFTPDlg dlg(&owner);
            dlg.Server = p.Server;
            dlg.UserID = p.UserID;
            dlg.Password = p.Password;
            dlg.InitialLocalDir = p.InitialLocalDir;
            dlg.InitialRemoteDir = p.InitialRemoteDir;
            dlg.Execute();
        };
        Application->Run();
    } catch (...) {
        Application->HandleException(nullptr);
        return 1;
    }
    return 0;
}
