#include "QuorinFtpSrv/FtpSrvLogin.h"

#include "ftpserver/FtpSrvAccess.h"
#include "settings/GetFTPSettings.h"

bool FtpCheckLogin(const TFtpSettings& settings, const std::string& user, const std::string& pass,
                   std::string& startDir, std::string& logLine) {
    if (settings.UserExists(user)) {
        TFtpUser u = settings.ReadUser(user);
        if (FtpPasswordAccepted(u.Password, u.EnforcePassword, pass)) {
            startDir = u.StartDir;
            logLine = "User " + user + " logged in to " + u.StartDir;
            return true;
        }
    }
    logLine = "User " + user + " denied access.";
    return false;
}
