// The shared settings file: profiles, the server's port and user records.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "rtl/Files.h"
#include "settings/GetFTPSettings.h"
#include "rtl/IniFiles.h"
#include "rtl/StringList.h"
#include "rtl/Strings.h"
#include "settings/encrypt.h"
#ifdef _WIN32
#include <windows.h>
#endif

namespace {
using Names = std::vector<std::string>;

// The file is named after the running test and expanded to a full path, and any file left from an
// earlier run is removed, so each test starts without a file.
std::string FreshFile() {
    std::string name =
        ExpandFileName(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini");
    RemoveFile(name);
    return name;
}

// Joins the key names in the order the reader returns them, e.g. "UserID|Host|Password".
std::string Keys(const std::string& file, const std::string& section) {
    TStringList l;
    TIniFile(file).ReadSection(section, l);
    std::string out;
    for (int i = 0; i < l.Count(); ++i) {
        if (i) out += "|";
        out += l[i];
    }
    return out;
}
}  // namespace

TEST(Settings, FilePathIsInTheProgramFolder) {
    // Both settings files sit in the program's folder, and their names differ only in letter case.
    EXPECT_EQ(SettingsFilePath(ClientSettingsName), ExtractFilePath(ParamStr0()) + "QuorinProFTP.ini");
    EXPECT_EQ(SettingsFilePath(ServerSettingsName), ExtractFilePath(ParamStr0()) + "QuorinProFTP.INI");
}

TEST(Settings, ProfilesWrittenAndReadBack) {
    TFtpSettings s(FreshFile());
    EXPECT_EQ(s.ProfileNames(), Names{});
    EXPECT_EQ(s.ReadProfile("Home").Host, "");

    TFtpProfile p{"Alice", "ftp.example.com", "Secret.Pass_42!", "C:\\Local Dir", "/pub/Remote"};
    s.WriteProfile("Home", p, true);
    // The last argument controls whether the password is saved; "Work" is saved with false.
    s.WriteProfile("Work", {"bob", "10.0.0.1", "pw", "", ""}, false);
    EXPECT_EQ(Keys(s.FileName(), "Home"), "UserID|Host|Password|LocalDir|RemoteDir");
    // Profile names are matched without regard to case.
    TFtpProfile r = s.ReadProfile("HOME");
    EXPECT_EQ(r.UserID, "Alice");
    EXPECT_EQ(r.Host, "ftp.example.com");
    EXPECT_EQ(r.Password, "Secret.Pass_42!");  // mixed case survives
    EXPECT_EQ(r.LocalDir, "C:\\Local Dir");
    EXPECT_EQ(r.RemoteDir, "/pub/Remote");
    // The password is stored in scrambled form, not as plain text.
    EXPECT_NE(TIniFile(s.FileName()).ReadString("Home", "Password", ""), "Secret.Pass_42!");
    EXPECT_EQ(TIniFile(s.FileName()).ReadString("Work", "Password", "x"), "");  // not saved
    EXPECT_EQ(s.ReadProfile("Work").Password, "");

    // Saving again overwrites in place.
    p.Host = "new.example.com";
    // Writing under "home" updates the existing "Home" section: the name list keeps its spelling
    // and order.
    s.WriteProfile("home", p, true);
    EXPECT_EQ(s.ProfileNames(), (Names{"Home", "Work"}));
    EXPECT_EQ(s.ReadProfile("Home").Host, "new.example.com");

    s.DeleteProfile("Home");
    EXPECT_EQ(s.ProfileNames(), Names{"Work"});
    EXPECT_EQ(s.ReadProfile("Home").UserID, "");
}

TEST(Settings, ProfileNamesIgnoreCaseAndValuesKeepQuotesAndBlanks) {
    const std::string file = FreshFile();
    {
        std::ofstream f(file, std::ios::binary);
        f << "[Work]\r\nHost=a\r\n[work]\r\nHost=b\r\n[Other]\r\nHost=c\r\n";
    }
    TFtpSettings s(file);
    // Sections whose names differ only in case count as one profile, under the first spelling.
    EXPECT_EQ(s.ProfileNames(), (Names{"Work", "Other"}));
    // Leading or trailing blanks and surrounding quotes must survive a write and read without
    // being stripped.
    const TFtpProfile p{" lead", "'single quoted'", "pw", "C:\\dir with trailing blank ", "\"/quoted/\""};
    s.WriteProfile("Q", p, true);
    const TFtpProfile r = s.ReadProfile("q");
    EXPECT_EQ(r.UserID, p.UserID);
    EXPECT_EQ(r.Host, p.Host);
    EXPECT_EQ(r.Password, p.Password);
    EXPECT_EQ(r.LocalDir, p.LocalDir);
    EXPECT_EQ(r.RemoteDir, p.RemoteDir);
    // Plain values are stored as they are.
    s.WriteProfile("Plain", {"u", "h:2121", "", "C:\\in", "/pub"}, false);
    EXPECT_EQ(TIniFile(file).ReadString("Plain", "Host", ""), "h:2121");
#ifdef _WIN32
    // On Windows, the platform's reader must also return these two values exactly as they were
    // written.
    char buf[256];
    GetPrivateProfileStringA("Q", "LocalDir", "", buf, sizeof buf, file.c_str());
    EXPECT_EQ(std::string(buf), p.LocalDir);
    GetPrivateProfileStringA("Q", "RemoteDir", "", buf, sizeof buf, file.c_str());
    EXPECT_EQ(std::string(buf), p.RemoteDir);
#endif
}

TEST(Settings, ServerSectionsAreNoProfiles) {
    TFtpSettings s(FreshFile());
    s.WriteServerPort(2121);
    s.WriteUser("admin", {"Pw", "c:\\ftp\\", true});
    // The profile list must leave out the Server and Users sections, even when Users holds a key
    // named like a profile field.
    s.WriteProfile("Home", {"u", "h", "p", "", ""}, true);
    TIniFile(s.FileName()).WriteString("users", "Host", "x");  // a user named "Host"
    EXPECT_EQ(s.ProfileNames(), Names{"Home"});
    EXPECT_EQ(s.ReadProfile("Users").Host, "");

    // Reserved names match regardless of case and surrounding blanks; writing or deleting one
    // throws, and "Servers" is not reserved.
    for (const char* name : {"Server", "server", "USERS", " Users "}) {
        EXPECT_TRUE(TFtpSettings::IsReservedProfileName(name)) << name;
        try {
            s.WriteProfile(name, {"evil", "h", "p", "", ""}, true);
            ADD_FAILURE() << name << " was saved";
        } catch (const EProfileNameError& e) {
            // The message must contain the trimmed name and the word "reserved".
            EXPECT_NE(e.Message.find(Trim(name)), std::string::npos) << e.Message;
            EXPECT_NE(e.Message.find("reserved"), std::string::npos) << e.Message;
        }
        EXPECT_THROW(s.DeleteProfile(name), EProfileNameError) << name;
    }
    // A name that is only blanks is refused as well.
    EXPECT_THROW(s.WriteProfile("  ", {}, true), EProfileNameError);
    EXPECT_FALSE(TFtpSettings::IsReservedProfileName("Servers"));
    // The server's data is untouched.
    EXPECT_EQ(s.ReadServerPort(), "2121");
    EXPECT_EQ(Keys(s.FileName(), "Users"), "admin|Host");
    EXPECT_EQ(s.ReadUser("admin").Password, "Pw");
}

TEST(Settings, ServerPortAndUsers) {
    TFtpSettings s(FreshFile());
    // With no file yet, the port reads "21".
    EXPECT_EQ(s.ReadServerPort(), "21");
    s.WriteServerPort(990);
    EXPECT_EQ(s.ReadServerPort(), "990");

    // An unknown user reads with EnforcePassword true and an empty start directory.
    TFtpUser absent = s.ReadUser("nobody");
    EXPECT_FALSE(s.UserExists("nobody"));
    EXPECT_TRUE(absent.EnforcePassword);
    EXPECT_EQ(absent.StartDir, "");

    s.WriteUser("Carol", {"MixedCase", "C:\\FTP\\Carol\\", true});
    s.WriteUser("guest", {"", "c:\\pub\\", false});
    EXPECT_EQ(s.UserIDs(), (Names{"Carol", "guest"}));
    TFtpUser c = s.ReadUser("carol");
    EXPECT_TRUE(s.UserExists("CAROL"));
    EXPECT_EQ(c.Password, "MixedCase");
    EXPECT_EQ(c.StartDir, "C:\\FTP\\Carol\\");
    EXPECT_TRUE(c.EnforcePassword);
    EXPECT_FALSE(s.ReadUser("guest").EnforcePassword);
    // The record is stored scrambled: password, start directory and a 0 or 1 flag, joined by
    // commas.
    EXPECT_EQ(UnscrambleText(TIniFile(s.FileName()).ReadString("Users", "guest", "")), ",c:\\pub\\,0");

    // A comma would cut the record.
    EXPECT_THROW(s.WriteUser("dan", {"a,b", "c:\\", true}), EConvertError);
    EXPECT_THROW(s.WriteUser("dan", {"ab", "c:\\x,y", true}), EConvertError);
    EXPECT_FALSE(s.UserExists("dan"));

    s.DeleteUser("CAROL");
    EXPECT_EQ(s.UserIDs(), Names{"guest"});
}

TEST(Settings, UserRecordParsing) {
    struct Case {
        const char* record;
        const char *password, *startDir;
        bool enforce;
    } cases[] = {
        {"pw,c:\\ftp\\,1", "pw", "c:\\ftp\\", true},
        {"pw,c:\\ftp\\,0", "pw", "c:\\ftp\\", false},
        {",,0", "", "", false},
        {"a,b,c,0", "a", "b", false},  // written by older tools: fields split at commas
        {"pw", "pw", "", true},
        {"pw,dir", "pw", "dir", true},
        {"", "", "", true},
    };
    for (const auto& c : cases) {
        // The first field is the password and the second the start directory; a flag is taken from
        // the last field only when there are at least three fields, and it defaults to true
        // otherwise. For example, "a,b,c,0" yields "a", "b" and false.
        TFtpUser u = TFtpSettings::ParseUserRecord(c.record);
        EXPECT_EQ(u.Password, c.password) << c.record;
        EXPECT_EQ(u.StartDir, c.startDir) << c.record;
        EXPECT_EQ(u.EnforcePassword, c.enforce) << c.record;
    }
    // A start directory longer than 255 characters is cut to 255.
    EXPECT_EQ(TFtpSettings::ParseUserRecord("p," + std::string(300, 'd') + ",1").StartDir.size(), 255u);
}

#ifdef _WIN32
// The platform's own private-profile functions on the same file.
TEST(Settings, SharedWithThePlatformsProfileFunctions) {
    std::string file = FreshFile();
    std::string stored = ScrambleText("FromWindows");
    WritePrivateProfileStringA("Site", "UserID", "winuser", file.c_str());
    WritePrivateProfileStringA("Site", "Host", "win.example.com", file.c_str());
    WritePrivateProfileStringA("Site", "Password", stored.c_str(), file.c_str());
    WritePrivateProfileStringA("Server", "Port", "2100", file.c_str());
    // Calling with every argument null makes the platform flush its cached copy of the file, so
    // the settings object reads what was just written.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    TFtpSettings s(file);
    EXPECT_EQ(s.ProfileNames(), Names{"Site"});
    EXPECT_EQ(s.ReadProfile("site").Password, "FromWindows");
    EXPECT_EQ(s.ReadProfile("site").Host, "win.example.com");
    EXPECT_EQ(s.ReadServerPort(), "2100");

    s.WriteUser("Eve", {"Pass", "c:\\e\\", false});
    s.WriteProfile("Site", {"changed", "h2", "Second", "", "/r"}, true);
    char buf[512];
    // These lookups use other letter cases ("eve", "SITE"), and the platform's functions still
    // find the entries written through the settings object.
    GetPrivateProfileStringA("Users", "eve", "", buf, sizeof buf, file.c_str());
    EXPECT_EQ(UnscrambleText(buf), "Pass,c:\\e\\,0");
    GetPrivateProfileStringA("SITE", "Password", "", buf, sizeof buf, file.c_str());
    EXPECT_EQ(UnscrambleText(buf), "Second");
    GetPrivateProfileStringA("Site", "UserID", "", buf, sizeof buf, file.c_str());
    EXPECT_STREQ(buf, "changed");
}
#endif
