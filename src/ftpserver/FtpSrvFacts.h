// Machine listings of the FTP server (MLSD, MLST, MDTM): the facts of one entry as
// a line, the fact list of OPTS MLST, and the FEAT reply. No file-system access:
// the listing walk hands over what it found.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/DateTime.h"

// Facts the server offers (bits of TFtpCtrlSocket::MlstFacts).
enum : unsigned {
    ftpFactType = 1,
    ftpFactSize = 2,
    ftpFactModify = 4,
    ftpFactPerm = 8,
    ftpFactUnique = 16,
    ftpFactsAll = 31
};

enum class TFtpEntryKind { File, Dir, ThisDir, ParentDir };

// One entry of a listing walk.
struct TFtpFactEntry {
    std::string name;
    TFtpEntryKind kind = TFtpEntryKind::File;
    int64_t size = 0;
    TDateTime modifiedUtc = 0;  // 0: unknown (no modify fact)
    bool readOnly = false;
    bool removable = true;  // a directory that may be removed (not the start directory)
    std::string unique;     // empty: unknown (no unique fact)
};

// "YYYYMMDDHHMMSS" of a UTC time (MDTM and the modify fact).
std::string FtpFactTime(TDateTime utc);
// "type=file;size=5;modify=20260101120000;perm=dfrw;unique=...; name" without CR LF:
// the facts asked for, each only when known, a blank, then the name.
std::string FtpFactLine(const TFtpFactEntry& entry, unsigned facts);
// The facts of an OPTS MLST list ("type;size;"), case-insensitive; names the server
// does not offer are ignored, as are empty items. False when the list is malformed
// (blanks or control characters inside).
bool FtpParseFactList(const std::string& list, unsigned& facts);
// "type;size;" of the facts in a set, in the server's order; starred ("type*;")
// when marked is true (FEAT shows the facts on by default that way).
std::string FtpFactListText(unsigned facts, bool marked = false);
// The lines of the FEAT reply: "211-Features:", one line per feature, "211 End".
std::vector<std::string> FtpFeatureLines(unsigned facts);
