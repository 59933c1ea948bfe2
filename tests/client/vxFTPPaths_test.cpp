#include "client/vxFTPPaths.h"

#include <gtest/gtest.h>

TEST(FtpPaths, NameAndParentHelpers) {
    EXPECT_EQ(RemoteNameOf("/pub/sub/a.txt"), "a.txt");
    EXPECT_EQ(RemoteNameOf("a.txt"), "a.txt");
    EXPECT_EQ(RemoteNameOf("/pub/"), "");
    EXPECT_EQ(TextBeforeLast("/pub/sub", '/'), "/pub");
    EXPECT_EQ(TextBeforeLast("/pub", '/'), "");
    EXPECT_EQ(TextBeforeLast("pub", '/'), "pub");
    EXPECT_EQ(ReverseString("abc"), "cba");
}

TEST(FtpPaths, UntrustedRemoteNamesNeverMakeLocalPaths) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"file.txt", true},    {"my file.txt", true},       {"...", true},  {"", false},    {".", false},
        {"..", false},         {"..\\..\\evil.txt", false}, {"a/b", false}, {"c:x", false}, {"C:\\win.ini", false},
        {"/etc/passwd", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsSafeRemoteName(c.name), c.safe) << c.name;
        EXPECT_EQ(JoinLocalPath("C:\\in", c.name).empty(), !c.safe) << c.name;
    }
    EXPECT_FALSE(IsSafeRemoteName(std::string("a\0b", 3)));
}

TEST(FtpPaths, JoinsWithoutDoubledOrMissingDelimiters) {
    EXPECT_EQ(JoinRemotePath("/", "x"), "/x");
    EXPECT_EQ(JoinRemotePath("/pub", "x"), "/pub/x");
    EXPECT_EQ(JoinRemotePath("C:/ftp/sub/", "x"), "C:/ftp/sub/x");
    EXPECT_EQ(JoinRemotePath("", "x"), "x");
    EXPECT_EQ(JoinLocalPath("C:\\", "x.txt"), "C:\\x.txt");
    EXPECT_EQ(JoinLocalPath("C:\\data", "x.txt"), "C:\\data\\x.txt");
    // No local folder selected: refused rather than "\x.txt" on the current drive.
    EXPECT_EQ(JoinLocalPath("", "x.txt"), "");
}
