// The settings file shared by the FTP client and the FTP server: one INI file in the
// program's folder. The client keeps one section per connection profile; the server
// keeps section "Server" (key "Port") and section "Users" (one scrambled record per
// user ID). Every call opens the file afresh; nothing stays open or cached.
#pragma once
#include <string>
#include <vector>

#include "rtl/Exceptions.h"

// The names each program gives the file (the same file where names ignore case).
extern const char* const ClientSettingsName;  // "QuorinProFTP.ini"
extern const char* const ServerSettingsName;  // "QuorinProFTP.INI"
// The program's folder + name.
std::string SettingsFilePath(const std::string& name);

// Raised when a connection profile would take the name of a server section, or has
// no name; Message is the text to show the user.
QUORIN_EXCEPTION(EProfileNameError, Exception);

struct TFtpProfile {
    std::string UserID;
    std::string Host;
    std::string Password;  // plain text
    std::string LocalDir;
    std::string RemoteDir;
};

struct TFtpUser {
    std::string Password;
    std::string StartDir;
    bool EnforcePassword = true;  // false: any password is accepted
};

class TFtpSettings {
public:
    explicit TFtpSettings(std::string fileName) : fileName_(std::move(fileName)) {}
    const std::string& FileName() const { return fileName_; }

    // "Server" and "Users" in any case (and with blanks around) belong to the server.
    static bool IsReservedProfileName(const std::string& name);

    // Connection profiles: every section but the server's, in file order.
    std::vector<std::string> ProfileNames() const;
    // Missing keys (and a missing or reserved profile) read as empty texts.
    TFtpProfile ReadProfile(const std::string& name) const;
    // Writes "UserID", "Host", "Password" (scrambled, or empty unless savePassword),
    // "LocalDir", "RemoteDir" in that order. EProfileNameError for a reserved or blank
    // name; EIniFileException when the file cannot be written.
    void WriteProfile(const std::string& name, const TFtpProfile& profile, bool savePassword);
    // Erases the profile's section; EProfileNameError for a reserved name.
    void DeleteProfile(const std::string& name);

    // Listening port as stored (read as text, "21" when absent).
    std::string ReadServerPort() const;
    void WriteServerPort(int port);

    // User IDs in file order.
    std::vector<std::string> UserIDs() const;
    bool UserExists(const std::string& userID) const;
    // An absent user reads as an empty password and start folder, password enforced.
    TFtpUser ReadUser(const std::string& userID) const;
    // Stored as ScrambleText(password + "," + start folder + "," + "1"/"0"). A comma
    // in the password or the start folder would cut the record: EConvertError.
    void WriteUser(const std::string& userID, const TFtpUser& user);
    void DeleteUser(const std::string& userID);

    // The record text itself (after unscrambling), for tests and tools.
    static std::string UserRecord(const TFtpUser& user);
    static TFtpUser ParseUserRecord(const std::string& record);

private:
    std::string fileName_;
};
