#include "QuorinFtpSrv/FtpSrvLogin.h"

#include "ftpserver/FtpSrvAccess.h"
#include "ftpserver/FtpSrvPaths.h"
#include "settings/GetFTPSettings.h"

bool FtpCheckLogin(const TFtpSettings& settings, const std::string& user, const std::string& pass, unsigned options,
                   std::string& startDir, std::string& logLine) {
    if (settings.UserExists(user)) {
        TFtpUser u = settings.ReadUser(user);
        std::string usable;
        if (FtpPasswordAccepted(u.Password, u.EnforcePassword, pass) &&
            FtpUsableStartDir(u.StartDir, options, usable)) {
            startDir = u.StartDir;
            logLine = "User " + user + " logged in to " + u.StartDir;
            return true;
        }
    }
    logLine = "User " + user + " denied access.";
    return false;
}
