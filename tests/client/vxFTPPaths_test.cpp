/*
 * Checks the FTP client's path helpers: taking names and parents from remote paths, deciding
 * whether a remote name may become a local file, joining remote and local paths, and reading a
 * host with an optional port. ParseHostText is checked for the exact message it gives for each
 * kind of bad host text. SplitHostPort is checked to change its outputs only on success.
 */
#include "client/vxFTPPaths.h"

#include <gtest/gtest.h>

TEST(FtpPaths, NameAndParentHelpers) {
    EXPECT_EQ(RemoteNameOf("/pub/sub/a.txt"), "a.txt");
    EXPECT_EQ(RemoteNameOf("a.txt"), "a.txt");
    // A path ending in "/" has an empty name.
    EXPECT_EQ(RemoteNameOf("/pub/"), "");
    EXPECT_EQ(TextBeforeLast("/pub/sub", '/'), "/pub");
    // A delimiter only at the start leaves nothing before it, while text with no delimiter comes
    // back whole.
    EXPECT_EQ(TextBeforeLast("/pub", '/'), "");
    EXPECT_EQ(TextBeforeLast("pub", '/'), "pub");
    EXPECT_EQ(ReverseString("abc"), "cba");
}

// Each name must be accepted or refused as the table says, and JoinLocalPath must agree. Device
// names are refused with or without an extension, but "com10" and "console" pass. Names ending in
// a dot or blank are refused, as are separators, drive colons, wildcards, quotes and tabs.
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
        // JoinLocalPath gives an empty result exactly when the name is refused.
        EXPECT_EQ(JoinLocalPath("C:\\in", c.name).empty(), !c.safe) << c.name;
    }
    // The length is given so the string keeps its NUL; a plain C string would stop at it and leave
    // "a".
    EXPECT_FALSE(IsSafeRemoteName(std::string("a\0b", 3)));
}

TEST(FtpPaths, JoinsWithoutDoubledOrMissingDelimiters) {
    EXPECT_EQ(JoinRemotePath("/", "x"), "/x");
    EXPECT_EQ(JoinRemotePath("/pub", "x"), "/pub/x");
    // A base that already ends in "/" gets no second one.
    EXPECT_EQ(JoinRemotePath("C:/ftp/sub/", "x"), "C:/ftp/sub/x");
    // An empty base gives the bare name, not "/x".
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
        {"  127.0.0.1:2121\t", true, "127.0.0.1", 2121},
        {" ::ffff:127.0.0.1 ", true, "::ffff:127.0.0.1", 0},
        {"1:2:3:4:5:6:7:8", true, "1:2:3:4:5:6:7:8", 0},
        {"host:21:22", false, "", 0},
        {"1:2:3:4:5:6:7:8:9", false, "", 0},
        {"1::2::3", false, "", 0},
        {"[host]:21", false, "", 0},
        {"my host", false, "", 0},
        {"   ", false, "", 0},
    };
    for (const Case& c : cases) {
        // These values only change on success: a refused text must leave host as "unchanged".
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

// What is wrong with a host text is said, before anything goes to the network.
TEST(FtpPaths, MalformedHostTextSaysWhatIsWrong) {
    // Each refused text gives its own sentence, and neither host nor port is touched.
    const struct {
        const char* text;
        const char* said;
    } cases[] = {
        {"h:", "The port is missing after the \":\"."},
        {"h:0", "The port 0 is not one from 1 to 65535."},
        {"h:99999", "The port 99999 is not one from 1 to 65535."},
        {"h:abc", "The port \"abc\" is not a number."},
        {"[::1", "The \"[\" before the address is not closed with \"]\"."},
        {"[::1]x", "Only \":\" and a port may follow the \"]\"."},
        {"h:21:22",
         "\"h:21:22\" has more than one \":\" and is no IPv6 address (an IPv6 address with a port is "
         "written in brackets: [::1]:2121)."},
        {":21", "No host is given before the \":\"."},
        {" ", "No host is given."},
        {"a b:21", "The host \"a b\" holds a blank."},
    };
    for (const auto& c : cases) {
        std::string host = "unchanged";
        unsigned port = 7;
        EXPECT_EQ(ParseHostText(c.text, host, port), c.said) << c.text;
        // Refusal happens before anything is written, so both outputs keep their starting values.
        EXPECT_EQ(host, "unchanged");
        EXPECT_EQ(port, 7u);
    }
}
