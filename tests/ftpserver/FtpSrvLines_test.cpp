// Command lines of the control connection: assembly from received pieces,
// overlong lines, Telnet filtering and keyword splitting.
#include <gtest/gtest.h>

#include <cstring>

#include "ftpserver/FtpSrvLines.h"

namespace {

struct Collector {
    TFtpLineBuffer buf;
    std::vector<std::string> lines;
    int tooLong = 0;
    explicit Collector(int size = 2048) : buf(size) {
        buf.OnLine = [this](const std::string& l) { lines.push_back(l); };
        buf.OnLineTooLong = [this] { ++tooLong; };
    }
    // Feeds the bytes the way the socket does: at most Room() per receive.
    void Feed(const std::string& bytes) {
        size_t i = 0;
        while (i < bytes.size()) {
            int n = std::min<int>(buf.Room(), static_cast<int>(bytes.size() - i));
            ASSERT_GT(n, 0) << "receive step would stall";
            std::memcpy(buf.WritePtr(), bytes.data() + i, static_cast<size_t>(n));
            buf.Commit(n);
            i += static_cast<size_t>(n);
        }
    }
};

TEST(FtpLineBuffer, PipelinedSplitAndCrHandling) {
    Collector c;
    c.Feed("USER a\r\nPASS b\r\nNO");
    c.Feed("OP\r");
    c.Feed("\n\nX\rY\n");
    EXPECT_EQ(c.lines, (std::vector<std::string>{"USER a", "PASS b", "NOOP", "", "X\rY"}));
    EXPECT_EQ(c.buf.Count(), 0);
}

TEST(FtpLineBuffer, LongestLineFitsAndOverlongIsDiscardedToNextLf) {
    Collector c;
    std::string max(2046, 'a');  // 2046 bytes + LF = 2047, the most the buffer holds
    c.Feed(max + "\n");
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0], max);
    EXPECT_EQ(c.tooLong, 0);

    c.Feed(std::string(2047, 'b'));  // fills the buffer without LF
    EXPECT_EQ(c.tooLong, 1);
    c.Feed(std::string(5000, 'c') + "\r\nNOOP\r\n");  // rest of the long line, then a good one
    EXPECT_EQ(c.tooLong, 1);
    ASSERT_EQ(c.lines.size(), 2u);
    EXPECT_EQ(c.lines[1], "NOOP");
}

// A command whose reply comes later holds the lines after it, also those of the
// same receive; they come, in order, when it releases, and a line that a handler
// holds again stops the rest once more.
TEST(FtpLineBuffer, HeldLinesWaitForRelease) {
    Collector c;
    c.buf.OnLine = [&c](const std::string& l) {
        c.lines.push_back(l);
        if (l.rfind("SIZE", 0) == 0) c.buf.Hold();
    };
    c.Feed("SIZE a\r\nRETR a\r\nSIZE b\r\nQU");
    EXPECT_EQ(c.lines, (std::vector<std::string>{"SIZE a"}));
    c.Feed("IT\r\n");
    EXPECT_EQ(c.lines.size(), 1u);
    c.buf.Release();
    EXPECT_EQ(c.lines, (std::vector<std::string>{"SIZE a", "RETR a", "SIZE b"}));
    EXPECT_TRUE(c.buf.Held());
    c.buf.Release();
    EXPECT_EQ(c.lines.back(), "QUIT");
    EXPECT_FALSE(c.buf.Held());
    EXPECT_EQ(c.buf.Count(), 0);
}

TEST(FtpLineBuffer, NulAndHighBytesPassThrough) {
    Collector c;
    c.Feed(std::string("RETR a\0b\r\n", 10));
    c.Feed("\xff\xff\n");
    ASSERT_EQ(c.lines.size(), 2u);
    EXPECT_EQ(c.lines[0], std::string("RETR a\0b", 8));
    EXPECT_EQ(c.lines[1], "\xff\xff");
}

TEST(FtpLineBuffer, ResizeAndTinyBuffers) {
    Collector c(4);
    c.Feed("ab\n");
    c.Feed("abcd\nx\n");
    EXPECT_EQ(c.lines, (std::vector<std::string>{"ab", "x"}));
    EXPECT_EQ(c.tooLong, 1);
    c.buf.SetSize(-5);
    EXPECT_EQ(c.buf.Size(), 0);
    EXPECT_EQ(c.buf.Room(), 0);
}

TEST(FtpTelnetFilter, Table) {
    struct {
        std::string in, out;
    } cases[] = {
        {"ABOR", "ABOR"},
        {"\xff\xf4\xff\xf2"
         "ABOR",
         "ABOR"},  // interrupt process, data mark (urgent)
        {"a\xff\xff"
         "b",
         "a\xff"
         "b"},
        {"a\xff", "a"},
        {"\xff\xff\xff", "\xff"},
        {"\xff\xff\xff\xff", "\xff\xff"},
        {"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(FtpTelnetFilter(c.in), c.out);
}

TEST(FtpSplitCommand, Table) {
    struct {
        const char* line;
        const char* keyword;
        const char* params;
    } cases[] = {
        {"USER bob", "USER", "bob"}, {"  \tretr  a b ", "RETR", "a b "},
        {"NO OP", "NO", "OP"},       {"", "", ""},
        {"  /x", "", "/x"},          {"CWD\t\t/a", "CWD", "/a"},
        {"X-1 y", "X", "-1 y"},      {"s1ze9 q", "S1ZE9", "q"},
    };
    for (auto& c : cases) {
        std::string k, p;
        FtpSplitCommand(c.line, k, p);
        EXPECT_EQ(k, c.keyword) << c.line;
        EXPECT_EQ(p, c.params) << c.line;
    }
}

}  // namespace
