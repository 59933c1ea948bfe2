// The server log: file lines end in CR LF and are written at once and whole;
// the window's queue fills and empties in order.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "rtl/Files.h"
#include "QuorinFtpSrv/LogLines.h"

namespace {
// Binary mode keeps each CR LF exactly as the log wrote it.
std::string ReadAll(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
}  // namespace

TEST(ServerLog, FileLinesEndInCrLfAndAreWrittenAtOnce) {
    TServerLog log;
    ASSERT_TRUE(log.OpenFile("server.log"));
    EXPECT_TRUE(log.Logging());
    log.Add("first");
    EXPECT_EQ(ReadAll("server.log"), "first\r\n");  // no waiting for a batch or a close
    // A line of 3000 characters and an empty line must each arrive whole with their own CR LF.
    std::string longLine(3000, 'x');
    log.Add(longLine);
    log.Add("");
    EXPECT_EQ(ReadAll("server.log"), "first\r\n" + longLine + "\r\n\r\n");
    log.CloseFile();
    EXPECT_FALSE(log.Logging());
    // Once closed, lines no longer reach the file, which keeps exactly what was written before.
    log.Add("after close");
    EXPECT_EQ(ReadAll("server.log"), "first\r\n" + longLine + "\r\n\r\n");
}

// Opening truncates the old file rather than appending to it.
TEST(ServerLog, OpeningReplacesAnExistingFile) {
    {
        std::ofstream f("old.log", std::ios::binary);
        f << "older contents that must go\r\n";
    }
    TServerLog log;
    ASSERT_TRUE(log.OpenFile("old.log"));
    log.Add("new");
    EXPECT_EQ(ReadAll("old.log"), "new\r\n");
}

TEST(ServerLog, FileThatCannotBeCreatedLeavesLoggingOff) {
    ASSERT_TRUE(ForceDirectories("adir"));
    TServerLog log;
    // A folder's name cannot be opened as a file, nor can a path through missing folders.
    EXPECT_FALSE(log.OpenFile("adir"));
    EXPECT_FALSE(log.Logging());
    EXPECT_FALSE(log.OpenFile("no/such/folder/x.log"));
    // Without a file, Add still queues the line for the window.
    log.Add("still queued for the window");
    EXPECT_EQ(log.TakePending(), std::vector<std::string>{"still queued for the window"});
}

TEST(ServerLog, QueueKeepsOrderAndSignalsOnlyTheFirstWaitingLine) {
    TServerLog log;
    int cues = 0;
    log.OnPending = [&] { ++cues; };
    log.Add("a");
    log.Add("b");
    log.Add("c");
    // Only "a" cues, as it found the queue empty; "b" and "c" join silently. Once TakePending has
    // emptied the queue, "d" cues again, making 2.
    EXPECT_EQ(cues, 1);
    EXPECT_EQ(log.TakePending(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(log.HasPending());
    log.Add("d");
    EXPECT_EQ(cues, 2);
}
