// The shared settings file (see GetFTPSettings.h).
#include "settings/GetFTPSettings.h"

#include <algorithm>

#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/IniFiles.h"
#include "rtl/StringList.h"
#include "rtl/Strings.h"
#include "settings/encrypt.h"

const char* const ClientSettingsName = "QuorinProFTP.ini";
const char* const ServerSettingsName = "QuorinProFTP.INI";

namespace {
const char* const kServer = "Server";
const char* const kUsers = "Users";

// Copies the strings out of the list and leaves any attached objects behind, so callers get a
// plain vector independent of the list.
std::vector<std::string> Items(const TStrings& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.Count(); ++i)
        out.push_back(s[i]);
    return out;
}

// The file's reader trims blanks around a value and drops one pair of quotes
// around it: a value that would lose either is stored inside one more pair.
std::string StoredValue(const std::string& value) {
    // An empty value needs no protection and is written as is.
    if (value.empty()) return value;
    const char first = value.front(), last = value.back();
    // A value already wrapped in matching quotes gains an outer pair, so the reader strips only
    // that pair. For example, "x" is stored as ""x"" and reads back as "x". A single quote
    // character alone is too short to count as wrapped.
    const bool quoted = value.size() >= 2 && first == last && (first == '"' || first == '\'');
    if (quoted || first == ' ' || first == '\t' || last == ' ' || last == '\t') return "\"" + value + "\"";
    return value;
}

void CheckProfileName(const std::string& name) {
    // The blank test runs first, so an all-blank name gets the "enter a name" message rather than
    // the reserved one.
    if (Trim(name).empty()) throw EProfileNameError("You must enter a connection name.");
    if (TFtpSettings::IsReservedProfileName(name))
        throw EProfileNameError(
            Format("The name \"%s\" is reserved for the FTP server's settings. Please choose another connection name.",
                   Trim(name)));
}
}  // namespace

std::string SettingsFilePath(const std::string& name) {
    // ExtractFilePath keeps the trailing separator, so name is appended directly.
    return ExtractFilePath(ParamStr0()) + name;
}

bool TFtpSettings::IsReservedProfileName(const std::string& name) {
    // Trims before comparing, so " users " is reserved as well.
    std::string n = Trim(name);
    return AnsiSameText(n, kServer) || AnsiSameText(n, kUsers);
}

std::vector<std::string> TFtpSettings::ProfileNames() const {
    TStringList sections;
    TIniFile(fileName_).ReadSections(sections);
    std::vector<std::string> out;
    // Section names ignore case: "Work" and "work" are one profile, listed once.
    for (const auto& s : Items(sections))
        if (!IsReservedProfileName(s) &&
            std::none_of(out.begin(), out.end(), [&](const std::string& o) { return AnsiSameText(o, s); }))
            out.push_back(s);
    return out;
}

TFtpProfile TFtpSettings::ReadProfile(const std::string& name) const {
    TFtpProfile p;
    // Returns the empty profile without opening the file at all.
    if (IsReservedProfileName(name)) return p;
    TIniFile ini(fileName_);
    p.Host = ini.ReadString(name, "Host", "");
    p.UserID = ini.ReadString(name, "UserID", "");
    p.Password = UnscrambleText(ini.ReadString(name, "Password", ""));
    p.LocalDir = ini.ReadString(name, "LocalDir", "");
    p.RemoteDir = ini.ReadString(name, "RemoteDir", "");
    return p;
}

void TFtpSettings::WriteProfile(const std::string& name, const TFtpProfile& profile, bool savePassword) {
    // Validates before the file is opened, so a rejected name writes nothing.
    CheckProfileName(name);
    TIniFile ini(fileName_);
    ini.WriteString(name, "UserID", StoredValue(profile.UserID));
    ini.WriteString(name, "Host", StoredValue(profile.Host));
    // When savePassword is false, the key is still written with an empty value, replacing any
    // stored password.
    ini.WriteString(name, "Password", StoredValue(savePassword ? ScrambleText(profile.Password) : std::string()));
    ini.WriteString(name, "LocalDir", StoredValue(profile.LocalDir));
    ini.WriteString(name, "RemoteDir", StoredValue(profile.RemoteDir));
}

void TFtpSettings::DeleteProfile(const std::string& name) {
    CheckProfileName(name);
    TIniFile(fileName_).EraseSection(name);
}

std::string TFtpSettings::ReadServerPort() const {
    // Returned as text, so a non-numeric stored value reaches the caller unchanged.
    return TIniFile(fileName_).ReadString(kServer, "Port", "21");
}

void TFtpSettings::WriteServerPort(int port) {
    TIniFile(fileName_).WriteInteger(kServer, "Port", port);
}

std::vector<std::string> TFtpSettings::UserIDs() const {
    TStringList keys;
    TIniFile(fileName_).ReadSection(kUsers, keys);
    return Items(keys);
}

bool TFtpSettings::UserExists(const std::string& userID) const {
    return TIniFile(fileName_).ValueExists(kUsers, userID);
}

TFtpUser TFtpSettings::ReadUser(const std::string& userID) const {
    // An absent user returns the default TFtpUser directly (password enforced) instead of parsing
    // an unscrambled empty string.
    if (!UserExists(userID)) return TFtpUser{};
    return ParseUserRecord(UnscrambleText(TIniFile(fileName_).ReadString(kUsers, userID, "")));
}

void TFtpSettings::WriteUser(const std::string& userID, const TFtpUser& user) {
    // UserRecord can throw before the file is opened, so a bad record leaves the file untouched.
    TIniFile(fileName_).WriteString(kUsers, userID, ScrambleText(UserRecord(user)));
}

void TFtpSettings::DeleteUser(const std::string& userID) {
    TIniFile(fileName_).DeleteKey(kUsers, userID);
}

std::string TFtpSettings::UserRecord(const TFtpUser& user) {
    // ParseUserRecord splits at commas, so a comma inside either field would shift the fields that
    // follow.
    if (user.Password.find(',') != std::string::npos) throw EConvertError("A password may not contain a comma.");
    if (user.StartDir.find(',') != std::string::npos) throw EConvertError("A start directory may not contain a comma.");
    return user.Password + "," + user.StartDir + "," + (user.EnforcePassword ? "1" : "0");
}

TFtpUser TFtpSettings::ParseUserRecord(const std::string& record) {
    TFtpUser u;
    size_t first = record.find(',');
    // With no comma at all, the whole record becomes the password and StartDir stays empty.
    u.Password = record.substr(0, first);
    if (first != std::string::npos) {
        size_t second = record.find(',', first + 1);
        // Takes the text between the first and second commas, or everything after the first comma
        // when there is no second. The result is cut to 255 characters.
        u.StartDir = record.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        if (u.StartDir.size() > 255) u.StartDir.resize(255);
    }
    // Enforcement is off only when the record's last character is '0'. "pw,C:\ftp,0" gives false,
    // while "pw" and "" give true.
    u.EnforcePassword = record.empty() || record.back() != '0';
    return u;
}
