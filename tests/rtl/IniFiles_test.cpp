// TIniFile: reading odd files the way the platform's private-profile functions do,
// and writes that keep the rest of the file.
#include <gtest/gtest.h>

#include <string>

#include "rtl/Files.h"
#include "rtl/IniFiles.h"
#include "IniTestFiles.h"
#include "rtl/StringList.h"
#include "rtl/Strings.h"

namespace {
void Spit(const std::string& name, const std::string& data) {
    THandle h = FileCreate(name);
    ASSERT_NE(h, INVALID_FILE_HANDLE) << LastOSErrorText();
    FileWrite(h, data.data(), static_cast<int>(data.size()));
    FileClose(h);
}

std::string Joined(const TStrings& s) {
    std::string out;
    for (int i = 0; i < s.Count(); ++i) {
        if (i) out += "|";
        out += s[i];
    }
    return out;
}

std::string Fixture() {
    return Slurp(std::string(QUORIN_TEST_DATA) + "/odd.ini");
}

// A scratch copy of a file per test.
std::string Scratch(const std::string& data) {
    std::string name =
        ExpandFileName(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini");
    RemoveFile(name);
    if (data != "<absent>") Spit(name, data);
    return name;
}
}  // namespace

TEST(IniFile, ReadsOddFilesLikeThePlatform) {
    TIniFile ini(Scratch(Fixture()));
    struct Case {
        const char *section, *key, *want;
    } cases[] = {
        {"PROFILE", "host", "ftp.example.com"},  // names ignore case; blanks trimmed
        {"Profile", "UserID", "alice"},
        {"Profile", "Empty", ""},             // present but empty: not the default
        {"Profile", "Quoted", "  spaced  "},  // one pair of quotes removed
        {"Profile", "Single", "x"},
        {"Profile", "Half", "\"abc"},
        {"Profile", "NoEquals", "<def>"},  // a line without '=' is no key
        {"Profile", "Dup", "first"},       // the first key wins
        {"Profile", "Eq", "a=b"},
        {"\xC9T\xC9", "\xC0", "1"},  // ANSI letters ignore case too
        {"Profile", "Indented", "yes"},
        {"Profile", "OnlyHere", "<def>"},  // only the first [profile] counts
        {"Profile", "Missing", "<def>"},
        {"Spaced Section", "a", "1"},
        {"  spaced section ", "A", "1"},
        {"Nowhere", "Host", "<def>"},
        {"", "stray", "<def>"},  // lines before the first section
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.want) << c.section << "/" << c.key;

    TStringList l;
    ini.ReadSections(l);
    EXPECT_EQ(Joined(l), "Profile|Spaced Section|profile|Numbers|Empty|\xC9t\xE9");
    ini.ReadSection("profile", l);
    EXPECT_EQ(Joined(l), "Host|UserID|Empty|Quoted|Single|Half|Eq|Dup|dup|Indented");
    ini.ReadSectionValues("Spaced Section", l);
    EXPECT_EQ(Joined(l), "a=1");

    EXPECT_TRUE(ini.SectionExists("NUMBERS"));
    EXPECT_FALSE(ini.SectionExists("Empty"));  // no keys
    EXPECT_FALSE(ini.SectionExists("Nowhere"));
    EXPECT_TRUE(ini.ValueExists("Profile", "empty"));
    EXPECT_FALSE(ini.ValueExists("Profile", "NoEquals"));
    EXPECT_FALSE(ini.ValueExists("Profile", "OnlyHere"));

    EXPECT_EQ(ini.ReadInteger("Numbers", "Dec", 0), 42);
    EXPECT_EQ(ini.ReadInteger("Numbers", "Neg", 0), -7);
    EXPECT_EQ(ini.ReadInteger("Numbers", "Hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("Numbers", "Bad", 5), 5);
    EXPECT_EQ(ini.ReadInteger("Numbers", "Missing", 9), 9);
    EXPECT_TRUE(ini.ReadBool("Numbers", "True", false));
    EXPECT_FALSE(ini.ReadBool("Numbers", "Zero", true));
    EXPECT_TRUE(ini.ReadBool("Numbers", "Missing", true));
}

TEST(IniFile, MissingFileThenFirstWriteCreatesIt) {
    std::string name = Scratch("<absent>");
    TIniFile ini(name);
    TStringList l;
    l.Add("stale");
    ini.ReadSections(l);
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
    ini.EraseSection("S");  // nothing to do, nothing created
    ini.DeleteKey("S", "K");
    EXPECT_FALSE(FileExists(name));

    ini.WriteString("Server", "Port", "2121");
    ini.WriteInteger("Server", "Max", -3);
    ini.WriteBool("Other", "On", true);
    EXPECT_EQ(Slurp(name), "[Server]\r\nPort=2121\r\nMax=-3\r\n\r\n[Other]\r\nOn=1\r\n");
    TIniFile again(name);
    EXPECT_EQ(again.ReadInteger("server", "PORT", 21), 2121);
    EXPECT_EQ(again.ReadInteger("Server", "Max", 0), -3);
    EXPECT_TRUE(again.ReadBool("Other", "On", false));
}

TEST(IniFile, WritesKeepTheRestOfTheFile) {
    std::string name = Scratch(Fixture());
    TIniFile ini(name);
    ini.WriteString("profile", "HOST", "new.example.com");  // replaces the first, keeps its name
    ini.WriteString("Profile", "Added", "  lead blanks go ");
    ini.WriteString("Spaced Section", "b", "2");
    ini.DeleteKey("Profile", "dup");  // the first of the two
    ini.EraseSection("PROFILE");      // the first section of that name only
    std::string want = Fixture();
    // What is left of the first [Profile] is gone, the second one now answers.
    EXPECT_EQ(ini.ReadString("Profile", "Host", ""), "other");
    EXPECT_EQ(ini.ReadString("Profile", "OnlyHere", ""), "1");
    EXPECT_EQ(ini.ReadString("Spaced Section", "b", ""), "2");
    TStringList l;
    ini.ReadSections(l);
    EXPECT_EQ(Joined(l), "Spaced Section|profile|Numbers|Empty|\xC9t\xE9");
    // Untouched lines keep their text; the key went in after the section's last line.
    std::string text = Slurp(name);
    EXPECT_EQ(
        text.find("; leading comment\r\nstray=before any section\r\n[ Spaced Section ]\r\na=1\r\nb=2\r\n[profile]"), 0u)
        << text;
}

TEST(IniFile, KeysNeedANameAndAnEqualsSign) {
    TIniFile ini(Scratch("[A]\r\n=no name\r\nno value\r\n [B\r\nb = 1\r\n"));
    TStringList l;
    ini.ReadSection("A", l);
    EXPECT_EQ(Joined(l), "b");
    EXPECT_EQ(ini.ReadString("A", "", "<def>"), "<def>");
    EXPECT_EQ(ini.ReadString("A", "no value", "<def>"), "<def>");
    ini.ReadSections(l);
    EXPECT_EQ(Joined(l), "A");
}

TEST(IniFile, NamesEndAtTheirFirstNul) {
    using namespace std::string_literals;
    std::string name = Scratch("[ab\0cd]\r\nk\0x=1\r\n[ab]\r\nk=2\r\n"s);
    TIniFile ini(name);
    TStringList l;
    ini.ReadSections(l);
    EXPECT_EQ(Joined(l), "ab|ab");
    ini.ReadSection("ab", l);
    EXPECT_EQ(Joined(l), "k");
    struct Case {
        std::string section, key;
    } cases[] = {{"ab", "k"}, {"ab\0zz"s, "k"}, {"AB", "k\0y"s}};
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), "1") << c.section << "/" << c.key;
    // A write finds the section a read finds; the later one of that name keeps its value.
    ini.WriteString("ab\0q"s, "n\0o"s, "v");
    EXPECT_EQ(ini.ReadString("ab", "n", ""), "v");
    std::string text = Slurp(name);
    EXPECT_EQ(text.substr(text.size() - 11), "[ab]\r\nk=2\r\n") << text;
    ini.ReadSections(l);
    EXPECT_EQ(Joined(l), "ab|ab");
}

TEST(IniFile, WriteDetails) {
    std::string name = Scratch("[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\n");
    TIniFile ini(name);
    ini.WriteString("A", "new", "n");
    EXPECT_EQ(Slurp(name), "[A]\r\nk=v\r\nnew=n\r\n\r\n[B]\r\nx=1\r\n");
    ini.WriteString("A", "k", "  padded  ");
    EXPECT_EQ(ini.ReadString("A", "k", ""), "padded");
    ini.WriteString("A", "q", "\"quoted\"");
    EXPECT_EQ(ini.ReadString("A", "q", ""), "quoted");
    ini.WriteString("A", "empty", "");
    EXPECT_EQ(ini.ReadString("A", "empty", "def"), "");
    // A line break would forge other keys or sections.
    EXPECT_THROW(ini.WriteString("A", "k", "v\r\n[Server]\r\nPort=1"), EIniFileException);
    EXPECT_THROW(ini.WriteString("A\n[B]", "k", "v"), EIniFileException);
    for (const char* key : {"", "  ", "a=b", ";k", "[Server]", "k\r"})
        EXPECT_THROW(ini.WriteString("A", key, "v"), EIniFileException) << key;
    EXPECT_THROW(ini.WriteString(" ", "k", "v"), EIniFileException);
    EXPECT_EQ(ini.ReadString("A", "k", ""), "padded");
    // An unwritable place is reported.
    TIniFile nowhere(ExpandFileName("no-such-folder") + PathDelim + "x.ini");
    EXPECT_THROW(nowhere.WriteString("A", "k", "v"), EIniFileException);
    // No temporary file is left behind.
    TSearchRec r;
    EXPECT_NE(FindFirst(ExtractFilePath(name) + "~ini*", faAnyFile, r), 0);
    FindClose(r);
}
