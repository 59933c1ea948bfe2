// Input rules of the user and port dialogs.
#include <gtest/gtest.h>

#include "QuorinFtpSrv/UserRules.h"

// Each row gives the single message UserEntryError returns, "" meaning accepted. The rows fix the
// order: a missing ID before a missing password, and a password is required only when enforce is
// true, so the third row reaches the directory check. ";" and "[" are refused only at the start:
// "bo;b[x]" passes.
TEST(UserRules, EntryErrorsInTheirOrder) {
    struct Case {
        const char *id, *pass, *dir;
        bool enforce;
        const char* error;
    } cases[] = {
        {"", "", "", true, "You must supply a user ID"},
        {"bob", "", "", true, "You must supply a password if you are enforcing password usage"},
        {"bob", "", "", false, "You must supply a starting directory for this user"},
        {"bob", "pw", "", true, "You must supply a starting directory for this user"},
        {"bob", "", "c:\\ftp\\", false, ""},
        {"bob", "pw", "c:\\ftp\\", true, ""},
        {"bob", "p,w", "c:\\ftp\\", true, "A password cannot contain a comma"},
        {"bob", "pw", "c:\\a,b\\", true, "A starting directory cannot contain a comma"},
        // What the settings file cannot hold as a key.
        {"a=b", "pw", "c:\\ftp\\", true, "A user ID cannot contain \"=\""},
        {";bob", "pw", "c:\\ftp\\", true, "A user ID cannot start with \";\" or \"[\""},
        {"[bob]", "pw", "c:\\ftp\\", true, "A user ID cannot start with \";\" or \"[\""},
        {" bob", "pw", "c:\\ftp\\", true, "A user ID cannot start or end with a blank"},
        {"bob ", "pw", "c:\\ftp\\", true, "A user ID cannot start or end with a blank"},
        {"b\tob", "pw", "c:\\ftp\\", true, "A user ID cannot contain control characters"},
        {"bo;b[x]", "pw", "c:\\ftp\\", true, ""},
    };
    // The streamed fields name the failing row.
    for (const Case& c : cases)
        EXPECT_EQ(UserEntryError(c.id, c.pass, c.dir, c.enforce), c.error) << c.id << "/" << c.pass << "/" << c.dir;
}

// Blanks around the digits are accepted (" 2121 " gives 2121), while 0, 65536, a sign, letters,
// trailing text and a number too large for an int are all refused.
TEST(UserRules, ListenPortMustBeAPortNumber) {
    struct Case {
        const char* text;
        bool ok;
        int port;
    } cases[] = {{"21", true, 21},  {" 2121 ", true, 2121}, {"65535", true, 65535},   {"1", true, 1},
                 {"0", false, 0},   {"65536", false, 0},    {"-21", false, 0},        {"", false, 0},
                 {"ftp", false, 0}, {"21a", false, 0},      {"99999999999", false, 0}};
    for (const Case& c : cases) {
        // Port is checked only on success, so what a refusal leaves in it is not tested.
        int port = -1;
        EXPECT_EQ(ParseListenPort(c.text, port), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(UserRules, DeleteQuestionQuotesTheID) {
    EXPECT_EQ(DeleteUserQuestion("bob"), "Are you sure you want to delete user \"bob\"?");
}

// A Unix-style path is refused with its reason and a hint to give a Windows path to a folder that
// exists.
TEST(UserRules, StartDirectoryALoginCannotUseIsRefusedWithTheReason) {
    EXPECT_EQ(StartDirEntryError("/home/bob/ftp"),
              "The starting directory \"/home/bob/ftp\" cannot be used (Invalid path name): give a folder that "
              "exists, as a Windows path such as C:\\ftp\\");
    // Only the reason is checked here, as the rest of the message quotes the path.
    EXPECT_NE(StartDirEntryError("Q:\\no such folder here\\").find("(No such folder)"), std::string::npos);
}
