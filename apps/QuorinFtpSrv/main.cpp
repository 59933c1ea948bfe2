// QuorinFtpSrv: the FTP server program. One copy runs at a time.
#include "forms/Application.h"
#include "QuorinFtpSrv/FTPDMain.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        Application->Title = "Quorin Pro FTP Server";
        if (FindWindowA("TFTPDForm", nullptr)) {
            Application->MessageBox(ServerRunningText, "", MB_OK | MB_ICONERROR);
            return 0;
        }
        Application->Initialize();
        CreateServerForms();
        Application->Run();
    } catch (...) {
        Application->HandleException(nullptr);
        return 1;
    }
    return 0;
}
