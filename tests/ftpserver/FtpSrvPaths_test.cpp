// Path rules of the FTP server: the directory-change rule, client path
// resolution, and the canonical form and confinement every client path goes through.
#include <gtest/gtest.h>

#include "ftpserver/FtpSrvAccess.h"
#include "ftpserver/FtpSrvErrors.h"
#include "ftpserver/FtpSrvPaths.h"
#include "ftpserver/FtpSrvRealPath.h"
#include "FtpSrvTextRules.h"

#include <cstring>
#include <map>
#include <set>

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
        {"C:\\ftp\\", "C:", "C:\\", false},  // a bare drive names its root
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
        {"C:\\ftp\\", "c:", "C:\\"},
        {"C:\\ftp\\", "../x", "C:\\ftp\\..\\x"},
        {"C:\\ftp\\", "//srv/share/f", "\\\\srv\\share\\f"},
        {"\\\\srv\\share\\d\\", "f", "\\\\srv\\share\\d\\f"},
        {"\\\\srv\\share\\d\\", "\\f", "\\\\srv\\share\\f"},
    };
    for (auto& c : cases)
        EXPECT_EQ(FtpResolveClientPath(c.dir, c.name), c.result) << c.name;
    EXPECT_EQ(ErrorOf([] { FtpResolveClientPath("C:\\ftp\\", "D:x"); }), "No current dir for 'D:'");
}

// Clients see the start directory as "/": paths go out in that form and paths that
// start with a separator come back under the start directory.
TEST(FtpClientPaths, StartDirectoryIsTheRoot) {
    const struct {
        const char* start;
        const char* local;
        const char* client;
    } out[] = {
        {"Q:\\", "Q:\\", "/"},
        {"Q:\\", "Q:\\tree\\a\\", "/tree/a"},
        {"C:\\ftp\\", "C:\\ftp\\", "/"},
        {"C:\\ftp\\", "C:\\FTP\\sub\\x.txt", "/sub/x.txt"},
        {"\\\\srv\\share\\d\\", "\\\\srv\\share\\d\\e\\", "/e"},
        {"C:\\ftp\\", "C:\\ftpx\\", "C:/ftpx/"},  // not inside: never after confinement
    };
    for (auto& c : out)
        EXPECT_EQ(FtpPathForClient(c.start, c.local), c.client) << c.local;
    const struct {
        const char* start;
        const char* client;
        const char* path;
    } in[] = {
        {"C:\\ftp\\", "/", "C:\\ftp\\"},
        {"C:\\ftp\\", "/sub/a.txt", "C:\\ftp\\sub\\a.txt"},
        {"C:\\ftp\\", "\\..\\x", "C:\\ftp\\..\\x"},  // confinement refuses it later
        {"Q:\\", "/tree", "Q:\\tree"},
        {"C:\\ftp\\", "sub/a.txt", "sub\\a.txt"},
        {"C:\\ftp\\", "D:/x", "D:\\x"},
        {"C:\\ftp\\", "//srv/share", "\\\\srv\\share"},
        {"C:\\ftp\\", "", ""},
    };
    for (auto& c : in)
        EXPECT_EQ(FtpRootedClientPath(c.start, c.client), c.path) << c.client;
    // Out and back in lands where it started.
    for (const char* local : {"C:\\ftp\\", "C:\\ftp\\a\\b\\"}) {
        std::string dir = "C:\\ftp\\x\\";
        FtpChangeCurrentDir(dir, FtpRootedClientPath("C:\\ftp\\", FtpPathForClient("C:\\ftp\\", local)), 0);
        EXPECT_EQ(dir, local);
    }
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
    TFtpTextRulesOnly textRules;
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

// A small disk with links: names are followed through the links (longest first),
// and resolve when what they lead to exists.
class TLinkedDisk : public TFtpRealPaths {
public:
    std::set<std::string> entries;             // real files and folders
    std::map<std::string, std::string> links;  // link -> where it leads
    int64_t handleOf = -1;                     // ResolveHandle answers for this one
    std::string handleReal;

    bool Resolve(const std::string& path, std::string& real) override {
        std::string p = path;
        if (p.size() > 3 && p.back() == '\\') p.pop_back();
        for (int hops = 0; hops < 8; ++hops) {
            bool moved = false;
            for (auto& [link, target] : links) {
                if (p == link || p.compare(0, link.size() + 1, link + "\\") == 0) {
                    p = target + p.substr(link.size());
                    moved = true;
                    break;
                }
            }
            if (!moved) break;
        }
        if (!entries.count(p)) return false;
        real = p;
        return true;
    }
    bool ResolveHandle(THandle h, std::string& real) override {
        if (h != handleOf) return false;
        real = handleReal;
        return true;
    }
    bool Available() override { return true; }
};

struct TUseDisk {
    TLinkedDisk disk;
    TFtpRealPaths* old;
    TUseDisk() : old(SetFtpRealPaths(&disk)) {
        disk.entries = {"C:\\",           "C:\\ftp",          "C:\\ftp\\sub", "C:\\ftp\\sub\\a.txt",
                        "C:\\etc",        "C:\\etc\\passwd",  "C:\\etc\\dir", "C:\\data",
                        "C:\\data\\ftp2", "C:\\data\\ftp2\\f"};
        disk.links = {{"C:\\ftp\\out", "C:\\etc"},           {"C:\\ftp\\outfile", "C:\\etc\\passwd"},
                      {"C:\\ftp\\in", "C:\\ftp\\sub"},       {"C:\\ftp\\infile", "C:\\ftp\\sub\\a.txt"},
                      {"C:\\ftp\\gone", "C:\\etc\\new.txt"}, {"C:\\home", "C:\\data\\ftp2"}};
    }
    ~TUseDisk() { SetFtpRealPaths(old); }
};

// Where links lead decides: out of the start directory is refused for the link, for
// anything below it (present or to be made) and for directories; links that stay
// inside, and a start directory that is itself reached through a link, work.
TEST(FtpConfinePath, LinksAreFollowed) {
    TUseDisk use;
    const std::string start = "C:\\ftp\\";
    const char* refused[] = {"C:\\ftp\\out",          "C:\\ftp\\out\\passwd",
                             "C:\\ftp\\out\\new.txt", "C:\\ftp\\out\\dir\\x\\y",
                             "C:\\ftp\\outfile",      "C:\\ftp\\out\\*.*"};
    for (const char* p : refused) {
        EXPECT_EQ(ErrorOf([&] { FtpConfinePath(start, p, 0, true); }), "No permission") << p;
        if (!std::strchr(p, '*'))
            EXPECT_EQ(ErrorOf([&] { FtpConfineDir(start, std::string(p) + "\\", 0); }), "No permission") << p;
    }
    const char* allowed[] = {"C:\\ftp",         "C:\\ftp\\sub\\a.txt",  "C:\\ftp\\in",      "C:\\ftp\\in\\a.txt",
                             "C:\\ftp\\infile", "C:\\ftp\\new\\deeper", "C:\\ftp\\in\\new", "C:\\ftp\\sub\\*.txt",
                             "C:\\ftp\\nothing"};
    for (const char* p : allowed)
        EXPECT_EQ(ErrorOf([&] { FtpConfinePath(start, p, 0, true); }), "") << p;
    // The start directory behind a link: compared with where it leads.
    EXPECT_EQ(ErrorOf([&] { FtpConfinePath("C:\\home\\", "C:\\home\\f", 0); }), "");
    EXPECT_EQ(ErrorOf([&] { FtpConfinePath("C:\\home\\", "C:\\home\\new", 0); }), "");
    // What cannot be proven inside is refused: a start directory that cannot be
    // resolved, or a path of which no part resolves (not even its drive).
    EXPECT_EQ(ErrorOf([&] { FtpConfinePath("C:\\nowhere\\", "C:\\nowhere\\x", 0); }), "No permission");
    EXPECT_EQ(ErrorOf([&] { FtpConfineDir("C:\\nowhere\\", "C:\\nowhere\\", 0); }), "No permission");
    EXPECT_EQ(ErrorOf([&] { FtpConfinePath("D:\\ftp\\", "D:\\ftp\\x", 0); }), "No permission");
    // A real path that only starts with the start directory's name is outside.
    use.disk.entries.insert("C:\\ftpx");
    use.disk.links["C:\\ftp\\side"] = "C:\\ftpx";
    EXPECT_EQ(ErrorOf([&] { FtpConfinePath(start, "C:\\ftp\\side", 0); }), "No permission");
    // Case folded byte by byte matches U+011A and U+010A in UTF-8 ("\xc4\x9a", "\xc4\x8a"):
    // the text rules take the second for the start directory, the disk does not.
    use.disk.entries.insert("C:\\ftp\\\xc4\x9a");
    EXPECT_EQ(ErrorOf([&] { FtpConfinePath("C:\\ftp\\\xc4\x9a\\", "C:\\ftp\\\xc4\x8a", 0); }), "No permission");
    EXPECT_EQ(ErrorOf([&] { FtpConfinePath("C:\\ftp\\\xc4\x9a\\", "C:\\ftp\\\xc4\x8a\\new", 0); }), "No permission");
    EXPECT_EQ(ErrorOf([&] { FtpConfinePath("C:\\ftp\\\xc4\x9a\\", "C:\\ftp\\\xc4\x9a\\new", 0); }), "");
    // The same checks stand behind the program's access test.
    EXPECT_FALSE(FtpPathAllowed(start, "C:\\ftp\\out\\passwd", 0));
}

// An open file is checked again where it really is: a link to nothing (made by the
// open) or one changed after the path was checked.
TEST(FtpIsHandleInside, WhereTheOpenFileIs) {
    TUseDisk use;
    use.disk.handleOf = 7;
    use.disk.handleReal = "C:\\ftp\\sub\\a.txt";
    EXPECT_TRUE(FtpIsHandleInside("C:\\ftp\\", 7, 0));
    use.disk.handleReal = "C:\\etc\\new.txt";
    EXPECT_FALSE(FtpIsHandleInside("C:\\ftp\\", 7, 0));
    use.disk.handleReal = "";  // the system failed to say
    EXPECT_FALSE(FtpIsHandleInside("C:\\ftp\\", 7, 0));
    use.disk.handleReal = "C:\\data\\ftp2\\f";
    EXPECT_TRUE(FtpIsHandleInside("C:\\home\\", 7, 0));
    // Where the system cannot tell where the handle, or the start directory, leads,
    // the handle is not proven inside.
    EXPECT_FALSE(FtpIsHandleInside("C:\\ftp\\", 8, 0));
    use.disk.handleReal = "C:\\ftp\\sub\\a.txt";
    EXPECT_FALSE(FtpIsHandleInside("C:\\nowhere\\", 7, 0));
}

TEST(FtpFromSystemRealPath, Forms) {
    EXPECT_EQ(FtpFromSystemRealPath("\\\\?\\Z:\\tmp\\x"), "Z:\\tmp\\x");
    EXPECT_EQ(FtpFromSystemRealPath("\\\\?\\Z:\\"), "Z:\\");
    EXPECT_EQ(FtpFromSystemRealPath("\\\\?\\UNC\\srv\\share\\d"), "\\\\srv\\share\\d");
    EXPECT_EQ(FtpFromSystemRealPath("C:\\a\\"), "C:\\a");
}

}  // namespace
