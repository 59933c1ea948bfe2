#include "QuorinFtpSrv/UserRules.h"

#include "ftpserver/FtpSrvPaths.h"
#include "rtl/Strings.h"

const char* const ListenPortError = "You must enter a port number from 1 to 65535";

std::string UserEntryError(const std::string& userID, const std::string& password, const std::string& startDir,
                           bool enforcePassword) {
    if (userID.empty()) return "You must supply a user ID";
    // A user ID is a key of the settings file: a line "ID=record".
    if (userID.find('=') != std::string::npos) return "A user ID cannot contain \"=\"";
    if (userID[0] == ';' || userID[0] == '[') return "A user ID cannot start with \";\" or \"[\"";
    if (static_cast<unsigned char>(userID[0]) <= ' ' || static_cast<unsigned char>(userID.back()) <= ' ')
        return "A user ID cannot start or end with a blank";
    for (unsigned char c : userID)
        if (c < ' ' || c == 0x7F) return "A user ID cannot contain control characters";
    if (password.empty() && enforcePassword) return "You must supply a password if you are enforcing password usage";
    if (startDir.empty()) return "You must supply a starting directory for this user";
    // The record is "password,start directory,flag": a comma in either field would
    // move the split and change both when read back.
    if (password.find(',') != std::string::npos) return "A password cannot contain a comma";
    if (startDir.find(',') != std::string::npos) return "A starting directory cannot contain a comma";
    return {};
}

std::string StartDirEntryError(const std::string& startDir) {
    // Checked as a login checks it; a folder the system cannot look at now is let through.
    std::string dir, why;
    if (FtpCheckStartDir(startDir, 0, dir, why) == TFtpStartDir::Unusable)
        return "The starting directory \"" + startDir + "\" cannot be used (" + why +
               "): give a folder that exists, as a Windows path such as C:\\ftp\\";
    return {};
}

bool ParseListenPort(const std::string& text, int& port) {
    int value = 0;
    if (!TryStrToInt(Trim(text), value) || value < 1 || value > 65535) return false;
    port = value;
    return true;
}

std::string ReplaceUserQuestion(const std::string& userID) {
    return "A user \"" + userID + "\" exists already. Replace that user?";
}

std::string DeleteUserQuestion(const std::string& userID) {
    return "Are you sure you want to delete user \"" + userID + "\"?";
}
