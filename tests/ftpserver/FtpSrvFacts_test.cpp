// Fact lines of MLSD and MLST, OPTS MLST fact lists and the FEAT reply.
#include <gtest/gtest.h>

#include <algorithm>

#include "rtl/DateTime.h"
#include "ftpserver/FtpSrvFacts.h"

namespace {

// Facts come out in a fixed order (type, size, modify, perm, unique), each ending in ";", then a
// blank and the name. A fact with no value is left out: a zero time, an empty unique, or a size
// for directories.
TEST(FtpFactLine, EntriesAndChosenFacts) {
    TFtpFactEntry f;
    f.name = "a b.txt";
    // This is 2^31 + 1, so the size must be written as a 64-bit value.
    f.size = 2147483649LL;
    f.modifiedUtc = EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 59, 0);
    f.unique = "1aV2bI";
    EXPECT_EQ(FtpFactLine(f, ftpFactsAll),
              "type=file;size=2147483649;modify=20260307090559;perm=dfrw;unique=1aV2bI; a b.txt");
    EXPECT_EQ(FtpFactLine(f, ftpFactSize | ftpFactModify), "size=2147483649;modify=20260307090559; a b.txt");
    EXPECT_EQ(FtpFactLine(f, 0), " a b.txt");
    // Read-only drops d and w from the file's perm, so dfrw becomes fr.
    f.readOnly = true;
    f.unique.clear();
    f.modifiedUtc = 0;
    EXPECT_EQ(FtpFactLine(f, ftpFactsAll), "type=file;size=2147483649;perm=fr; a b.txt");
    TFtpFactEntry d;
    d.name = "sub";
    d.kind = TFtpEntryKind::Dir;
    d.modifiedUtc = EncodeDate(1999, 12, 31);
    EXPECT_EQ(FtpFactLine(d, ftpFactsAll), "type=dir;modify=19991231000000;perm=cdelmp; sub");
    // Not removable drops d from the directory's cdelmp.
    d.removable = false;
    EXPECT_EQ(FtpFactLine(d, ftpFactType | ftpFactPerm), "type=dir;perm=celmp; sub");
    d.kind = TFtpEntryKind::ThisDir;
    d.name = ".";
    EXPECT_EQ(FtpFactLine(d, ftpFactType), "type=cdir; .");
    d.kind = TFtpEntryKind::ParentDir;
    d.name = "..";
    EXPECT_EQ(FtpFactLine(d, ftpFactType), "type=pdir; ..");
}

TEST(FtpFactTime, Utc) {
    // The time is written as fourteen digits: year, month, day, hour, minute and second, each
    // zero-padded.
    EXPECT_EQ(FtpFactTime(EncodeDate(2026, 12, 13) + EncodeTime(0, 0, 1, 0)), "20261213000001");
    EXPECT_EQ(FtpFactTime(EncodeDate(1601, 1, 1)), "16010101000000");
}

// Fact names match in any case and are separated by ";". Unknown names, including a name with a
// trailing '*', are ignored. A blank or control byte fails the whole list.
TEST(FtpParseFactList, Table) {
    struct {
        const char* list;
        bool ok;
        unsigned facts;
    } cases[] = {
        {"type;size;", true, ftpFactType | ftpFactSize},
        {"TYPE;Modify;unique", true, ftpFactType | ftpFactModify | ftpFactUnique},
        {"", true, 0},
        {";;;", true, 0},
        {"media-type;charset;perm;", true, ftpFactPerm},  // unknown facts are ignored
        {"type;size;modify;perm;unique;", true, ftpFactsAll},
        {"type*;", true, 0},
        {"type; size;", false, 0},
        {"type;\x01;", false, 0},
    };
    for (const auto& c : cases) {
        // Preset to 99 so a parse that never writes facts shows up.
        unsigned facts = 99;
        EXPECT_EQ(FtpParseFactList(c.list, facts), c.ok) << c.list;
        if (c.ok) {
            EXPECT_EQ(facts, c.facts) << c.list;
        }
    }
    EXPECT_EQ(FtpFactListText(ftpFactType | ftpFactPerm), "type;perm;");
    EXPECT_EQ(FtpFactListText(0), "");
    // With true, every supported fact is listed and the chosen ones are starred.
    EXPECT_EQ(FtpFactListText(ftpFactType | ftpFactPerm, true), "type*;size;modify;perm*;unique;");
}

// The first and last lines carry code 211, and each line between them starts with a blank. The
// MLST line stars the facts in the passed mask.
TEST(FtpFeatureLines, MultiLineReply) {
    auto lines = FtpFeatureLines(ftpFactsAll);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "211-Features:");
    EXPECT_EQ(lines.back(), "211 End");
    for (size_t i = 1; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i][0], ' ') << lines[i];
    for (const char* f :
         {" EPRT", " EPSV", " MDTM", " SIZE", " UTF8", " REST STREAM", " MLST type*;size*;modify*;perm*;unique*;"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), f), lines.end()) << f;
}

}  // namespace
