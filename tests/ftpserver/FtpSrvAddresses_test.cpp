// EPRT and EPSV arguments and the address texts they carry.
#include <gtest/gtest.h>

#include "ftpserver/FtpSrvAddresses.h"

namespace {

// Each row gives an EPRT argument and its expected result, plus the family, address and port
// checked only for Ok. Delimiters such as |, ! or # are accepted, but a digit or a control byte is
// not. Blanks around the whole argument are allowed, but not inside it. The family must be 1 or 2,
// or the result is Protocol. The address must match the family, and the port must lie in 1..65535.
TEST(FtpParseEprt, Table) {
    using R = TFtpEprtResult;
    struct {
        const char* params;
        R result;
        int family;
        const char* addr;
        int port;
    } cases[] = {
        {"|1|127.0.0.1|6446|", R::Ok, 1, "127.0.0.1", 6446},
        {"  |2|::1|65535|\t", R::Ok, 2, "::1", 65535},
        {"!2!1080::8:800:200C:417A!5282!", R::Ok, 2, "1080::8:800:200C:417A", 5282},
        {"#2#::ffff:127.0.0.1#21#", R::Ok, 2, "::ffff:127.0.0.1", 21},
        {"|3|127.0.0.1|6446|", R::Protocol, 0, "", 0},
        {"|0|127.0.0.1|6446|", R::Protocol, 0, "", 0},
        {"|1|::1|6446|", R::Syntax, 0, "", 0},  // address of the other protocol
        {"|2|127.0.0.1|6446|", R::Syntax, 0, "", 0},
        {"|1|127.0.0.1|0|", R::Syntax, 0, "", 0},  // port range
        {"|1|127.0.0.1|65536|", R::Syntax, 0, "", 0},
        {"|1|127.0.0.1|99999999999|", R::Syntax, 0, "", 0},
        {"|1|127.0.0.1|-1|", R::Syntax, 0, "", 0},
        {"|1|127.0.0.1|6446", R::Syntax, 0, "", 0},  // delimiters
        {"|1|127.0.0.1|6446||", R::Syntax, 0, "", 0},
        {"|1|127.0.0.1|64|46|", R::Syntax, 0, "", 0},
        {"|1|127.0.0.1!6446|", R::Syntax, 0, "", 0},
        {"1|127.0.0.1|6446|1", R::Syntax, 0, "", 0},  // a digit as delimiter
        {" |1|127.0.0.1|6446|", R::Ok, 1, "127.0.0.1", 6446},
        {"| 1|127.0.0.1|6446|", R::Syntax, 0, "", 0},  // blanks inside
        {"|1| 127.0.0.1|6446|", R::Syntax, 0, "", 0},
        {"|1|127.0.0.1| 6446|", R::Syntax, 0, "", 0},
        {"||127.0.0.1|6446|", R::Syntax, 0, "", 0},
        {"|1||6446|", R::Syntax, 0, "", 0},
        {"", R::Syntax, 0, "", 0},
        {"|", R::Syntax, 0, "", 0},
        {"||||", R::Syntax, 0, "", 0},
        {"\x01"
         "1\x01"
         "127.0.0.1\x01"
         "6446\x01",
         R::Syntax, 0, "", 0},
        {"|1|localhost|6446|", R::Syntax, 0, "", 0},
        {"|1|127.0.0.1.5|6446|", R::Syntax, 0, "", 0},
    };
    for (const auto& c : cases) {
        int family = 0, port = 0;
        std::string addr;
        // ASSERT stops the test at the first wrong result, and streaming c.params names the
        // failing row.
        ASSERT_EQ(FtpParseEprt(c.params, family, addr, port), c.result) << c.params;
        // On failure the outputs are left unchecked, so the table sets no value for them.
        if (c.result != R::Ok) continue;
        EXPECT_EQ(family, c.family) << c.params;
        EXPECT_EQ(addr, c.addr) << c.params;
        EXPECT_EQ(port, c.port) << c.params;
    }
}

TEST(FtpParseAddress, IPv4AndIPv6Forms) {
    TFtpNetAddress a;
    // A leading zero in a three-digit octet ("010") passes, but four digits ("0004"), a trailing
    // blank or an octet above 255 fail.
    for (const char* ok4 : {"0.0.0.0", "127.0.0.1", "255.255.255.255", "010.1.1.1"})
        EXPECT_TRUE(FtpParseIPv4(ok4, a)) << ok4;
    for (const char* bad4 :
         {"", "1.2.3", "1.2.3.4.", ".1.2.3.4", "1.2.3.256", "1..3.4", "1.2.3.0004", "1.2.3.4 ", "a.b.c.d", "1.2.3.-4"})
        EXPECT_FALSE(FtpParseIPv4(bad4, a)) << bad4;
    // "::" may stand for one or more zero groups. Hex digits of either case pass, and a dotted
    // IPv4 tail fills the last two groups.
    for (const char* ok6 : {"::", "::1", "1::", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "fe80::1:2",
                            "ABCD:ef01::", "::ffff:1.2.3.4", "1:2:3:4:5:6:1.2.3.4"})
        EXPECT_TRUE(FtpParseIPv6(ok6, a)) << ok6;
    // Rejected forms include brackets, a zone suffix, more than eight groups, two "::", a dangling
    // single colon and an IPv4 tail that is short or misplaced.
    for (const char* bad6 : {"", ":", ":::", "1:2:3:4:5:6:7:8:9", "1::2::3", ":1::", "1::2:", "12345::", "g::1",
                             "1:2:3:4:5:6:7", "::1.2.3", "1:2:3:4:5:6:7:1.2.3.4", "[::1]", "::1%1",
                             "1.2.3.4::", "::1.2.3.4:5", "1:2:3:4::5:6:7:8"})  // "::" standing for no group at all
        EXPECT_FALSE(FtpParseIPv6(bad6, a)) << bad6;
    // Five groups are written, so "::" fills three zero groups. Each group becomes two big-endian
    // bytes, so 200C gives 0x20, 0x0c and 417A gives 0x41, 0x7a.
    ASSERT_TRUE(FtpParseIPv6("1080::8:800:200C:417A", a));
    const uint8_t want[16] = {0x10, 0x80, 0, 0, 0, 0, 0, 0, 0, 8, 8, 0, 0x20, 0x0c, 0x41, 0x7a};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a.bytes[i], want[i]) << i;
}

// Addresses are compared after parsing, not as text. Zero-group spellings, hex case and a zone
// suffix make no difference, and an IPv4-mapped IPv6 address equals its IPv4 form. A host name or
// two empty strings do not match.
TEST(FtpSameHost, SpellingsOfOneAddress) {
    EXPECT_TRUE(FtpSameHost("::1", "0:0:0:0:0:0:0:1"));
    EXPECT_TRUE(FtpSameHost("::1", "0::1"));
    EXPECT_TRUE(FtpSameHost("127.0.0.1", "::ffff:127.0.0.1"));
    EXPECT_TRUE(FtpSameHost("fe80::1%3", "FE80::1"));
    EXPECT_FALSE(FtpSameHost("127.0.0.1", "127.0.0.2"));
    EXPECT_FALSE(FtpSameHost("::1", "::2"));
    EXPECT_FALSE(FtpSameHost("::1", "127.0.0.1"));
    EXPECT_FALSE(FtpSameHost("::1", "localhost"));
    EXPECT_FALSE(FtpSameHost("", ""));
    // Unspecified addresses of both families count, including the IPv4-mapped and IPv4-compatible
    // zero forms.
    for (const char* any : {"0.0.0.0", "::", "0:0:0:0:0:0:0:0", "::0.0.0.0", "::ffff:0.0.0.0"})
        EXPECT_TRUE(FtpIsUnspecifiedAddress(any)) << any;
    for (const char* some : {"0.0.0.1", "::1", "1::", "::ffff:0.0.0.1", "127.0.0.1", "", "x"})
        EXPECT_FALSE(FtpIsUnspecifiedAddress(some)) << some;
}

// Blank becomes Any; 1 and 2 give the families; ALL matches in any case. Other short numbers such
// as 3 or "01" are Unknown, while "123456", a sign or extra words give Syntax. Surrounding blanks
// are allowed.
TEST(FtpParseEpsvArg, Table) {
    using A = TFtpEpsvArg;
    struct {
        const char* params;
        A arg;
    } cases[] = {{"", A::Any},       {"  ", A::Any},    {"1", A::IPv4},    {" 2 ", A::IPv6},     {"ALL", A::All},
                 {"all", A::All},    {"aLl", A::All},   {"3", A::Unknown}, {"01", A::Unknown},   {"ALLx", A::Syntax},
                 {"1 2", A::Syntax}, {"-1", A::Syntax}, {"x", A::Syntax},  {"123456", A::Syntax}};
    for (const auto& c : cases)
        EXPECT_EQ(FtpParseEpsvArg(c.params), c.arg) << c.params;
    // The port sits between "|||" and "|"; the 522 reply names the supported family in
    // parentheses.
    EXPECT_EQ(FtpEpsvReply(50021), "229 Entering Extended Passive Mode (|||50021|)");
    EXPECT_EQ(FtpNetProtocolReply(2), "522 Network protocol not supported, use (2)");
}

}  // namespace
