// Listing lines, the PORT argument, LIST options, socket error texts, the send
// buffer and the access policy's user records.
#include <gtest/gtest.h>

#include "rtl/DateTime.h"
#include "rtl/Files.h"
#include "ftpserver/FtpSrvAccess.h"
#include "ftpserver/FtpSrvListing.h"
#include "FtpSrvTextRules.h"
#include "socket/SockBuf.h"
#include "socket/AsyncSocketErrors.h"

namespace {

TEST(FtpListLine, Format) {
    TDateTime t = EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 0, 0);
    EXPECT_EQ(FtpListLine("a.txt", faArchive, 1234, t, 2026),
              "-rw-rw-rw-   1 ftp      ftp         1234 Mar 07 09:05 a.txt\r\n");
    EXPECT_EQ(FtpListLine("Dir", faDirectory, 0, t, 2027),
              "drw-rw-rw-   1 ftp      ftp            0 Mar 07  2026 Dir\r\n");
    EXPECT_EQ(FtpListLine("RUN.Exe", faReadOnly, 5, t, 2026).substr(0, 10), "-r-xr-xr-x");
    EXPECT_EQ(FtpListLine("x.bat", 0, 5, t, 2026).substr(0, 10), std::string("-rwxrwxrwx"));
    // 64-bit sizes are written whole.
    EXPECT_EQ(FtpListLine("big", 0, 2147483649LL, t, 2026),
              "-rw-rw-rw-   1 ftp      ftp   2147483649 Mar 07 09:05 big\r\n");
    // A time outside the representable range still gives a well-formed line.
    std::string odd = FtpListLine("odd", 0, 1, 1e12, 2026);
    // Only the name and CRLF at the end are checked for the out-of-range time.
    EXPECT_EQ(odd.substr(odd.size() - 5), "odd\r\n");
}

// PORT takes exactly six decimal numbers, each 0..255, with blanks allowed around them. The first
// four form the address, and the port is fifth * 256 + sixth. So "4,1" gives 1025 and "255,255"
// gives 65535, while port 0 is accepted.
TEST(FtpParsePort, Table) {
    struct {
        const char* params;
        bool ok;
        const char* addr;
        int port;
    } cases[] = {
        {"10,0,0,5,4,1", true, "10.0.0.5", 1025},   {" 127 ,\t0, 0,1 ,255,255 ", true, "127.0.0.1", 65535},
        {"127,0,0,1,0,0", true, "127.0.0.1", 0},    {"127,0,0,256,4,1", false, "", 0},
        {"127,0,0,1,4,999999999999", false, "", 0}, {"127,0,0,1,4", false, "", 0},
        {"127,0,0,1,4,1,", false, "", 0},           {"127,0,0,1,4,1,9", false, "", 0},
        {"127,0,0,-1,4,1", false, "", 0},           {"a,0,0,1,4,1", false, "", 0},
        {"127,0,0,1,4,1x", false, "", 0},           {"", false, "", 0},
    };
    for (auto& c : cases) {
        std::string addr;
        // Preset to -1 so an unwritten port shows up.
        int port = -1;
        EXPECT_EQ(FtpParsePort(c.params, addr, port), c.ok) << c.params;
        if (c.ok) {
            EXPECT_EQ(addr, c.addr);
            EXPECT_EQ(port, c.port);
        }
    }
}

// Only words starting with '-' before the first other word are dropped; options after a path stay.
TEST(FtpSkipListOptions, Table) {
    EXPECT_EQ(FtpSkipListOptions("-a"), "");
    EXPECT_EQ(FtpSkipListOptions("-la  sub"), "sub");
    EXPECT_EQ(FtpSkipListOptions(" -a -l\tx y"), "x y");
    EXPECT_EQ(FtpSkipListOptions("sub -a"), "sub -a");
    EXPECT_EQ(FtpSkipListOptions(""), "");
}

TEST(AsyncSocketErrors, Texts) {
    // The code and function name are joined to the description by CRLF; unknown codes get a fixed
    // text.
    EXPECT_EQ(AsyncSocketErrorText(10048, "Bind"), "Error 10048 in function Bind\r\nAddress already in use");
    EXPECT_EQ(AsyncSocketErrorDesc(0), "No Error");
    EXPECT_EQ(AsyncSocketErrorDesc(11004), "No Data");
    EXPECT_EQ(AsyncSocketErrorDesc(12345), "Not a WinSock error");
}

TEST(TBuffer, WritePeekRemove) {
    // Size 0 falls back to 1514. Write stores only what fits and returns that count. Peek returns
    // the start and sets len to the bytes held. Removing more than is held empties the buffer, and
    // SetBufSize keeps the held bytes.
    TBuffer b(0);
    EXPECT_EQ(b.BufSize(), 1514);
    TBuffer small(4);
    EXPECT_EQ(small.Write("abcdef", 6), 4);
    EXPECT_EQ(small.Write("x", 1), 0);
    int len = 0;
    EXPECT_EQ(std::string(small.Peek(len), 2), "ab");
    EXPECT_EQ(len, 4);
    small.Remove(3);
    EXPECT_EQ(std::string(small.Peek(len), 1), "d");
    EXPECT_EQ(len, 1);
    small.Remove(99);
    EXPECT_EQ(small.WrCount(), 0);
    EXPECT_EQ(small.RdCount(), 0);
    small.Write("xy", 2);
    small.SetBufSize(8);
    EXPECT_EQ(std::string(small.Peek(len), 2), "xy");
}

TEST(FtpAccessPolicy, PasswordsAndLogText) {
    // When a password is required it must match in case exactly, and an empty one fails. When none
    // is required, an empty one passes. The PASS parameter is masked in log text.
    EXPECT_TRUE(FtpPasswordAccepted("Secret", true, "Secret"));
    EXPECT_FALSE(FtpPasswordAccepted("Secret", true, "secret"));
    EXPECT_FALSE(FtpPasswordAccepted("Secret", true, ""));
    EXPECT_TRUE(FtpPasswordAccepted("x", false, ""));
    EXPECT_EQ(FtpCommandLogText("PASS", "hunter2"), "PASS ***");
    EXPECT_EQ(FtpCommandLogText("USER", "bob"), "USER bob");
}

TEST(FtpPathAllowed, SegmentBoundaryNotSubstring) {
    TFtpTextRulesOnly textRules;
    // The root matches case-insensitively, only as a prefix ending at a separator. It fails when
    // the root appears later in the path, when the path contains "..", for a longer sibling name,
    // or when the root is empty.
    EXPECT_TRUE(FtpPathAllowed("c:\\ftp\\", "C:\\ftp\\a.txt", 0));
    EXPECT_TRUE(FtpPathAllowed("c:\\ftp\\", "C:\\FTP\\*.*", 0));
    EXPECT_FALSE(FtpPathAllowed("c:\\ftp\\", "C:\\x\\c:\\ftp\\a.txt", 0));
    EXPECT_FALSE(FtpPathAllowed("c:\\ftp\\", "C:\\ftp\\..\\a.txt", 0));
    EXPECT_FALSE(FtpPathAllowed("c:\\ftp\\", "C:\\ftpx\\a.txt", 0));
    EXPECT_FALSE(FtpPathAllowed("", "C:\\ftp\\a.txt", 0));
}

}  // namespace
