/*
 * Provides the access checks behind logins and paths: password matching, confinement of a path to
 * a start directory through FtpConfinePath, and log text that hides PASS.
 */
#include "ftpserver/FtpSrvAccess.h"

#include "ftpserver/FtpSrvErrors.h"
#include "ftpserver/FtpSrvPaths.h"

bool FtpPasswordAccepted(const std::string& stored, bool enforce, const std::string& given) {
    return !enforce || stored == given;
}

bool FtpPathAllowed(const std::string& startDir, const std::string& path, unsigned options) {
    try {
        FtpConfinePath(startDir, path, options, true);
        return true;
    } catch (const FtpServerException&) {
        return false;
    }
}

std::string FtpCommandLogText(const std::string& keyword, const std::string& params) {
    return keyword + " " + (keyword == "PASS" ? std::string("***") : params);
}
