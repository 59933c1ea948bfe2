#include "QuorinFtpSrv/UserRules.h"

#include "rtl/Strings.h"

std::string UserEntryError(const std::string& userID, const std::string& password, const std::string& startDir,
                           bool enforcePassword) {
    if (userID.empty()) return "You must supply a user ID";
    if (password.empty() && enforcePassword) return "You must supply a password if you are enforcing password usage";
    if (startDir.empty()) return "You must supply a starting directory for this user";
    // The record is "password,start directory,flag": a comma in either field would
    // move the split and change both when read back.
    if (password.find(',') != std::string::npos) return "A password cannot contain a comma";
    if (startDir.find(',') != std::string::npos) return "A starting directory cannot contain a comma";
    return {};
}

bool ParseListenPort(const std::string& text, int& port) {
    int value = 0;
    if (!TryStrToInt(Trim(text), value) || value < 1 || value > 65535) return false;
    port = value;
    return true;
}

std::string DeleteUserQuestion(const std::string& userID) {
    return "Are you sure you want to delete user \"" + userID + "\"?";
}
