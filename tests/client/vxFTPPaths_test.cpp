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
    } cases[] = {{"file.txt", true},
                 {"my file.txt", true},
                 {"...", false},
                 {"", false},
                 {".", false},
                 {"..", false},
                 {"..\\..\\evil.txt", false},
                 {"a/b", false},
                 {"c:x", false},
                 {"C:\\win.ini", false},
                 {"/etc/passwd", false},
                 {"CON", false},
                 {"nul.txt", false},
                 {"Com1", false},
                 {"lpt9.log", false},
                 {"CONOUT$", false},
                 {"com10", true},
                 {"console", true},
                 {"a?b.txt", false},
                 {"*.txt", false},
                 {"a<b", false},
                 {"a|b", false},
                 {"say\"hi\"", false},
                 {"tab\there", false},
                 {"trailing.", false},
                 {"trailing ", false},
                 {".hidden", true},
                 {"a.b.c", true}};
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

TEST(FtpPaths, HostWithOptionalPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        unsigned port;
    } cases[] = {
        {"ftp.example.com", true, "ftp.example.com", 0},
        {"127.0.0.1:2121", true, "127.0.0.1", 2121},
        {"[::1]:21", true, "::1", 21},
        {"[::1]", true, "::1", 0},
        {"::1", true, "::1", 0},
        {"fe80::1:2", true, "fe80::1:2", 0},
        {"host:65535", true, "host", 65535},
        {"host:65536", false, "", 0},
        {"host:0", false, "", 0},
        {"host:", false, "", 0},
        {"host:21x", false, "", 0},
        {":21", false, "", 0},
        {"", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]x", false, "", 0},
        {"[::1]:", false, "", 0},
        {"host:99999999999", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host = "unchanged";
        unsigned port = 7;
        EXPECT_EQ(SplitHostPort(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_EQ(host, "unchanged") << c.text;
        }
    }
}
