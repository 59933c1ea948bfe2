/*
 * Decides a login against the stored users: it looks the user up in the settings, checks the
 * password, then checks the start directory. Along the way it fills the line to log and, when the
 * start directory is at fault, the reply the caller sends back.
 */
#include "QuorinFtpSrv/FtpSrvLogin.h"

#include "ftpserver/FtpSrvAccess.h"
#include "ftpserver/FtpSrvPaths.h"
#include "rtl/Exceptions.h"
#include "settings/GetFTPSettings.h"

bool FtpCheckLogin(const TFtpSettings& settings, const std::string& user, const std::string& pass, unsigned options,
                   std::string& startDir, std::string& logLine, std::string& refusal) {
    refusal.clear();
    TFtpUser u;
    bool known = false;
    try {
        known = settings.UserExists(user);
        if (known) u = settings.ReadUser(user);
    } catch (const Exception& e) {
        // The settings file cannot be read now (the system is out of handles): the user
        // may well be right, and comes back later.
        refusal = FtpStartDirRefusal(TFtpStartDir::Unavailable);
        logLine = "User " + user + " cannot log in now: " + e.Message;
        return false;
    }
    // An unknown user and a wrong password fall through to the same "denied access" line, and both
    // leave refusal empty.
    if (known) {
        if (FtpPasswordAccepted(u.Password, u.EnforcePassword, pass)) {
            std::string usable, why;
            const TFtpStartDir state = FtpCheckStartDir(u.StartDir, options, usable, why);
            if (state == TFtpStartDir::Usable) {
                // startDir gets the stored text, not the usable form FtpCheckStartDir wrote into
                // usable.
                startDir = u.StartDir;
                logLine = "User " + user + " logged in to " + u.StartDir;
                return true;
            }
            refusal = FtpStartDirRefusal(state);
            logLine = FtpStartDirLogLine(user, u.StartDir, state, why);
            return false;
        }
    }
    logLine = "User " + user + " denied access.";
    return false;
}
