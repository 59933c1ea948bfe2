// TIniFile against the platform's own private-profile functions: the same file read
// by both must answer alike, and a file written by either must read alike by both.
#ifdef _WIN32
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Files.h"
#include "rtl/IniFiles.h"
#include "IniTestFiles.h"
#include "rtl/StringList.h"
#include "rtl/Strings.h"

namespace {
// A NUL-separated, double-NUL-ended list from the platform.
std::vector<std::string> Split(const std::vector<char>& buf, DWORD n) {
    std::vector<std::string> out;
    for (DWORD i = 0; i < n;) {
        std::string s(&buf[i]);
        if (s.empty()) break;
        out.push_back(s);
        i += static_cast<DWORD>(s.size()) + 1;
    }
    return out;
}

struct Platform {
    std::string file;
    std::string Read(const std::string& section, const std::string& key) const {
        char buf[4096];
        GetPrivateProfileStringA(section.c_str(), key.c_str(), "<def>", buf, sizeof buf, file.c_str());
        return buf;
    }
    std::vector<std::string> Keys(const std::string& section) const {
        std::vector<char> buf(65536);
        DWORD n = GetPrivateProfileStringA(section.c_str(), nullptr, "", buf.data(), static_cast<DWORD>(buf.size()),
                                           file.c_str());
        return Split(buf, n);
    }
    std::vector<std::string> Sections() const {
        std::vector<char> buf(65536);
        DWORD n = GetPrivateProfileSectionNamesA(buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
        return Split(buf, n);
    }
    void Write(const char* section, const char* key, const char* value) const {
        ASSERT_TRUE(WritePrivateProfileStringA(section, key, value, file.c_str()));
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());  // flush
    }
};

std::vector<std::string> Items(const TStrings& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.Count(); ++i)
        out.push_back(s[i]);
    return out;
}

// Every section, every key and a few absent names: both readers answer alike.
void ExpectSameReading(const std::string& file) {
    SCOPED_TRACE(file);
    Platform win{file};
    TIniFile ours(file);
    TStringList l;
    ours.ReadSections(l);
    std::vector<std::string> sections = Items(l);
    EXPECT_EQ(sections, win.Sections());
    sections.push_back("Absent");
    for (const auto& s : sections) {
        // ASCII case changes only: this Wine matches names with other letters
        // case-sensitively (Windows does not; ours follows Windows).
        for (const auto& variant : {s, UpperCase(s), " " + s + " "}) {
            ours.ReadSection(variant, l);
            std::vector<std::string> keys = Items(l);
            // Wine finds a blank-padded section name when reading a key but lists no
            // keys for it; ours trims the name both times.
            if (variant[0] != ' ') {
                EXPECT_EQ(keys, win.Keys(variant)) << "keys of [" << variant << "]";
            }
            keys.push_back("Absent");
            for (const auto& k : keys)
                for (const auto& kv : {k, LowerCase(k), " " + k}) {
                    EXPECT_EQ(ours.ReadString(variant, kv, "<def>"), win.Read(variant, kv))
                        << "[" << variant << "] " << kv;
                }
        }
    }
}

std::string Fresh(const std::string& name) {
    std::string full = ExpandFileName(name);
    RemoveFile(full);
    return full;
}
}  // namespace

TEST(IniFileVsPlatform, SameReadingOfAnOddFile) {
    std::string file = Fresh("odd-copy.ini");
    std::string data = Slurp(std::string(QUORIN_TEST_DATA) + "/odd.ini");
    THandle h = FileCreate(file);
    ASSERT_NE(h, INVALID_FILE_HANDLE);
    FileWrite(h, data.data(), static_cast<int>(data.size()));
    FileClose(h);
    ExpectSameReading(file);
}

TEST(IniFileVsPlatform, FilesWrittenByEitherReadAlike) {
    std::string winFile = Fresh("by-platform.ini"), ourFile = Fresh("by-us.ini");
    Platform win{winFile};
    TIniFile ours(ourFile);
    struct Step {
        const char *section, *key, *value;  // key null: erase section; value null: delete key
    } steps[] = {
        {"Profile", "UserID", "Alice"},
        {"Profile", "Host", "ftp.example.com"},
        {"Profile", "Password", "  padded value  "},
        {"Profile", "LocalDir", ""},
        {"Profile", "RemoteDir", "\"/pub\""},
        {"Server", "Port", "2121"},
        {"profile", "HOST", "other.example.com"},
        {"PROFILE", "Extra", "x"},
        {"Users", "bob", "abc,def"},
        {"Users", "carol", "x=y"},
        {"Users", "bob", nullptr},
        {"Third", "k", "v"},
        {"server", nullptr, nullptr},
        {"Users", "dave", "1"},
    };
    for (const auto& s : steps) {
        win.Write(s.section, s.key, s.value);
        if (!s.key)
            ours.EraseSection(s.section);
        else if (!s.value)
            ours.DeleteKey(s.section, s.key);
        else
            ours.WriteString(s.section, s.key, s.value);
    }
    ExpectSameReading(winFile);
    ExpectSameReading(ourFile);
    // Ours reads the platform's file as the platform reads ours.
    TIniFile oursOnWin(winFile);
    Platform winOnOurs{ourFile};
    for (const char* section : {"Profile", "Users", "Third", "Server"}) {
        TStringList keys;
        oursOnWin.ReadSection(section, keys);
        EXPECT_EQ(Items(keys), winOnOurs.Keys(section)) << section;
        for (int i = 0; i < keys.Count(); ++i)
            EXPECT_EQ(oursOnWin.ReadString(section, keys[i], "<def>"), winOnOurs.Read(section, keys[i]));
    }
    EXPECT_EQ(oursOnWin.ReadString("Profile", "Password", ""), "padded value");
    EXPECT_EQ(winOnOurs.Read("Profile", "RemoteDir"), "/pub");
}
#endif
