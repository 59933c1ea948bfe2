// Path rules of the FTP server: the directory-change rule, client path
// resolution, and the canonical form and confinement every client path goes through.
#include <gtest/gtest.h>

#include "ftpserver/FtpSrvErrors.h"
#include "ftpserver/FtpSrvPaths.h"

namespace {

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const FtpServerException& e) {
        return e.Message;
    }
    return "";
}

struct CwdCase {
    const char* dir;
    const char* arg;
    const char* result;  // directory afterwards, or the error text when error is set
    bool error;
};

TEST(FtpChangeCurrentDir, Table) {
    const CwdCase cases[] = {
        {"C:\\ftp\\", "sub", "C:\\ftp\\sub\\", false},
        {"C:\\ftp\\", "sub\\", "C:\\ftp\\sub\\", false},
        {"C:\\ftp\\sub\\", "..", "C:\\ftp\\", false},
        {"C:\\", "..", "C:\\", false},
        {"C:\\ftp\\", ".", "C:\\ftp\\", false},
        {"C:\\ftp\\", "\\other", "C:\\other\\", false},
        {"C:\\ftp\\", "D:\\x", "D:\\x\\", false},
        {"C:\\ftp\\", "D:", "D:\\", false},
        {"C:\\ftp\\", "C:", "C:\\ftp\\", false},
        {"C:\\ftp\\", "..\\x", "Cannot accept relative path using dot notation", true},
        {"C:\\ftp\\", "\\a\\.\\b", "Cannot accept relative path using dot notation", true},
        {"C:\\ftp\\", "sub\\a:b", "Invalid directory name syntax", true},
        {"C:\\ftp\\", "\\\\srv\\share", "Cannot accept UNC path", true},
        // Taken literally by the rule; the canonical form collapses it afterwards.
        {"C:\\ftp\\", "\\ftp\\..", "C:\\ftp\\..\\", false},
        {"C:\\ftp\\", "sub\\..", "C:\\ftp\\sub\\..\\", false},
    };
    for (const CwdCase& c : cases) {
        std::string dir = c.dir;
        std::string err = ErrorOf([&] { FtpChangeCurrentDir(dir, c.arg, 0); });
        if (c.error) {
            EXPECT_EQ(err, c.result) << c.dir << " + " << c.arg;
        } else {
            EXPECT_EQ(err, "") << c.dir << " + " << c.arg;
            EXPECT_EQ(dir, c.result) << c.dir << " + " << c.arg;
        }
    }
}

TEST(FtpChangeCurrentDir, UncWhenAllowed) {
    std::string dir = "C:\\ftp\\";
    FtpChangeCurrentDir(dir, "\\\\srv\\share\\a", ftpOptionAllowUnc);
    EXPECT_EQ(dir, "\\\\srv\\share\\a\\");
    FtpChangeCurrentDir(dir, "..", ftpOptionAllowUnc);
    EXPECT_EQ(dir, "\\\\srv\\share\\");
    FtpChangeCurrentDir(dir, "..", ftpOptionAllowUnc);  // never cuts into the share
    EXPECT_EQ(dir, "\\\\srv\\share\\");
    FtpChangeCurrentDir(dir, "b", ftpOptionAllowUnc);
    EXPECT_EQ(dir, "\\\\srv\\share\\b\\");
}

TEST(FtpResolveClientPath, Table) {
    struct {
        const char* dir;
        const char* name;
        const char* result;
    } cases[] = {
        {"C:\\ftp\\", "a.txt", "C:\\ftp\\a.txt"},
        {"C:\\ftp\\", "sub/a.txt", "C:\\ftp\\sub\\a.txt"},
        {"C:\\ftp\\", "/x/a.txt", "C:\\x\\a.txt"},
        {"C:\\ftp\\", "c:\\y", "C:\\y"},
        {"C:\\ftp\\", "../x", "C:\\ftp\\..\\x"},
        {"C:\\ftp\\", "//srv/share/f", "\\\\srv\\share\\f"},
        {"\\\\srv\\share\\d\\", "f", "\\\\srv\\share\\d\\f"},
        {"\\\\srv\\share\\d\\", "\\f", "\\\\srv\\share\\f"},
    };
    for (auto& c : cases)
        EXPECT_EQ(FtpResolveClientPath(c.dir, c.name), c.result) << c.name;
    EXPECT_EQ(ErrorOf([] { FtpResolveClientPath("C:\\ftp\\", "D:x"); }), "No current dir for 'D:'");
}

TEST(FtpCanonicalPath, CollapsesAndNormalises) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\ftp\\sub\\..\\a", "C:\\ftp\\a"},
        {"c:/ftp/./a", "C:\\ftp\\a"},
        {"C:\\ftp\\\\\\a\\", "C:\\ftp\\a"},
        {"C:\\..\\..\\x", "C:\\x"},
        {"C:\\", "C:\\"},
        {"C:\\a\\..", "C:\\"},
        {"C:\\ftp/sub\\../..\\ftp", "C:\\ftp"},
        {"C:\\ftp\\con\\..\\a", "C:\\ftp\\a"},  // collapsed away before any check
        {"C:\\ftp\\console.txt", "C:\\ftp\\console.txt"},
        {"C:\\ftp\\com10", "C:\\ftp\\com10"},
        {"C:\\ftp\\a.b.c", "C:\\ftp\\a.b.c"},
    };
    for (auto& c : cases)
        EXPECT_EQ(FtpCanonicalPath(c.in, 0), c.out) << c.in;
    EXPECT_EQ(FtpCanonicalPath("C:\\ftp\\*.txt", 0, true), "C:\\ftp\\*.txt");
    EXPECT_EQ(FtpCanonicalPath("\\\\srv\\share\\a\\..\\..\\..\\b", ftpOptionAllowUnc), "\\\\srv\\share\\b");
}

TEST(FtpCanonicalPath, Refusals) {
    std::string longName = "C:\\ftp\\" + std::string(300, 'a');
    std::string deep = "C:\\ftp";
    for (int i = 0; i < 60; ++i)
        deep += "\\abcd";
    struct {
        std::string in;
        const char* error;
    } cases[] = {
        {std::string("C:\\ftp\\a\0b", 10), "Invalid path name"},
        {"C:\\ftp\\a\x01", "Invalid path name"},
        {"C:\\ftp\\a\tb", "Invalid path name"},
        {"C:\\ftp\\a|b", "Invalid path name"},
        {"C:\\ftp\\a<b", "Invalid path name"},
        {"C:\\ftp\\\"a", "Invalid path name"},
        {"C:\\ftp\\a:stream", "Invalid directory name syntax"},
        {"C:\\ftp\\c:\\x", "Invalid directory name syntax"},
        {"C:ftp", "Invalid path name"},
        {"ftp\\a", "Invalid path name"},
        {"\\ftp\\a", "Invalid path name"},
        {"1:\\a", "Invalid path name"},
        {"", "Invalid path name"},
        {"C:\\ftp\\...", "Invalid path name"},
        {"C:\\ftp\\...\\x", "Invalid path name"},
        {"C:\\ftp\\a.", "Invalid path name"},
        {"C:\\ftp\\a ", "Invalid path name"},
        {"C:\\ftp\\. .", "Invalid path name"},
        {"C:\\ftp\\*\\a", "Invalid path name"},
        {"C:\\ftp\\*.txt", "Invalid path name"},  // no wildcards outside listings
        {"C:\\ftp\\CON", "Cannot accept device name"},
        {"C:\\ftp\\nul.txt", "Cannot accept device name"},
        {"C:\\ftp\\Aux", "Cannot accept device name"},
        {"C:\\ftp\\prn .txt\\x", "Cannot accept device name"},
        {"C:\\ftp\\com1", "Cannot accept device name"},
        {"C:\\ftp\\LPT9.log", "Cannot accept device name"},
        {"C:\\ftp\\conout$", "Cannot accept device name"},
        {"\\\\srv\\share\\a", "Cannot accept UNC path"},
        {"//srv/share/a", "Cannot accept UNC path"},
        {"\\\\?\\C:\\a", "Cannot accept UNC path"},
        {longName, "Path name too long"},
        {deep, "Path name too long"},
    };
    for (auto& c : cases)
        EXPECT_EQ(ErrorOf([&] { FtpCanonicalPath(c.in, 0); }), c.error) << c.in;
    EXPECT_EQ(ErrorOf([] { FtpCanonicalPath("\\\\.\\pipe\\x", ftpOptionAllowUnc); }), "Cannot accept UNC path");
    EXPECT_EQ(ErrorOf([] { FtpCanonicalPath("\\\\srv", ftpOptionAllowUnc); }), "Cannot accept UNC path");
}

TEST(FtpIsPathInside, SegmentBoundaryAndCase) {
    EXPECT_TRUE(FtpIsPathInside("C:\\ftp", "C:\\ftp\\"));
    EXPECT_TRUE(FtpIsPathInside("C:\\FTP\\a", "c:\\ftp\\"));
    EXPECT_TRUE(FtpIsPathInside("C:\\ftp\\a\\b", "C:\\ftp"));
    EXPECT_FALSE(FtpIsPathInside("C:\\ftp2", "C:\\ftp\\"));
    EXPECT_FALSE(FtpIsPathInside("C:\\ftp2\\a", "C:\\ftp"));
    EXPECT_FALSE(FtpIsPathInside("C:\\", "C:\\ftp\\"));
    EXPECT_FALSE(FtpIsPathInside("D:\\ftp\\a", "C:\\ftp\\"));
    EXPECT_FALSE(FtpIsPathInside("C:\\x\\c:\\ftp\\", "c:\\ftp\\"));  // a substring is not enough
    EXPECT_TRUE(FtpIsPathInside("C:\\anything", "C:\\"));
    EXPECT_FALSE(FtpIsPathInside("C:\\a", ""));
}

// Every traversal shape a client might send, resolved against the current
// directory as a handler does, then confined to the start directory.
TEST(FtpConfinePath, TraversalAttempts) {
    const std::string start = "c:\\ftp\\";
    const std::string cur = "C:\\ftp\\sub\\";
    const char* refused[] = {
        "../../x",      "..\\..\\x",     "..\\../x",          "/",       "/windows/win.ini",
        "\\ftp\\..\\x", "C:\\x",         "c:/ftp/../x",       "/ftp2/x", "/ftp/sub/../../x",
        "D:\\ftp\\x",   "//srv/share/x", "\\\\?\\C:\\ftp\\x", "...",     "..../x",
        "x. ",          "con",           "sub2/NUL",          "aux.txt", "a:b",
        "x\x01y",       "/ftp ../x",     "C:..\\..\\x",
    };
    for (const char* name : refused) {
        std::string err = ErrorOf([&] { FtpConfinePath(start, FtpResolveClientPath(cur, name), 0); });
        EXPECT_NE(err, "") << name;
    }
    struct {
        const char* name;
        const char* path;
    } allowed[] = {
        {"a.txt", "C:\\ftp\\sub\\a.txt"}, {"..", "C:\\ftp"},        {"../a", "C:\\ftp\\a"},
        {"/ftp/x", "C:\\ftp\\x"},         {"/FTP/X", "C:\\FTP\\X"}, {"c:\\ftp\\sub\\..\\y", "C:\\ftp\\y"},
        {"./b/../c", "C:\\ftp\\sub\\c"},
    };
    for (auto& a : allowed) {
        std::string got;
        std::string err = ErrorOf([&] { got = FtpConfinePath(start, FtpResolveClientPath(cur, a.name), 0); });
        EXPECT_EQ(err, "") << a.name;
        EXPECT_EQ(got, a.path) << a.name;
    }
    EXPECT_EQ(ErrorOf([&] { FtpConfinePath(start, "C:\\x", 0); }), "No permission");
    EXPECT_EQ(FtpConfineDir(start, "C:\\ftp\\sub\\..\\", 0), "C:\\ftp\\");
    EXPECT_EQ(ErrorOf([&] { FtpConfineDir(start, "C:\\ftp\\..\\", 0); }), "No permission");
}

}  // namespace
