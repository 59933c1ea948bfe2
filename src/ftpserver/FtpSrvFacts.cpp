/*
 * Builds the text of machine listings and the FEAT reply from fact bits, with no file access.
 * FtpFactLine writes the requested facts of one entry, each ending in ';', then a blank and the
 * name. FtpParseFactList turns an OPTS MLST list into bits, and FtpFactListText writes bits back
 * as names. Both use kFacts, so parsing and printing share one set of names and one order.
 */
#include "ftpserver/FtpSrvFacts.h"

#include "rtl/Format.h"

namespace {

struct TFactName {
    unsigned bit;
    const char* name;
};
// The order here is the order of the fact names in the FEAT reply and in FtpFactListText.
const TFactName kFacts[] = {{ftpFactType, "type"},
                            {ftpFactSize, "size"},
                            {ftpFactModify, "modify"},
                            {ftpFactPerm, "perm"},
                            {ftpFactUnique, "unique"}};

// Only ASCII letters change, so other bytes, including UTF-8, stay as they are.
std::string Lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return s;
}

const char* TypeText(TFtpEntryKind kind) {
    switch (kind) {
        case TFtpEntryKind::Dir: return "dir";
        case TFtpEntryKind::ThisDir: return "cdir";
        case TFtpEntryKind::ParentDir: return "pdir";
        default: return "file";
    }
}

// What the server lets a client do with the entry: files are read (r), written
// (w), renamed (f) and deleted (d); directories entered (e), listed (l), given files
// (c) and directories (m), emptied of files (p) and removed (d).
std::string PermText(const TFtpFactEntry& e) {
    if (e.kind == TFtpEntryKind::File) return e.readOnly ? "fr" : "dfrw";
    std::string p = "cel";
    // Only a removable Dir gets 'd': it gives "cdelmp", while cdir and pdir give "celmp".
    if (e.kind == TFtpEntryKind::Dir && e.removable) p = "cdel";
    return p + "mp";
}

}  // namespace

std::string FtpFactTime(TDateTime utc) {
    int y, mo, d, h, mi, s, ms;
    DecodeDate(utc, y, mo, d);
    DecodeTime(utc, h, mi, s, ms);
    // Milliseconds are dropped, and the year is padded to 4 digits, the rest to 2.
    return Format("%.4d%.2d%.2d%.2d%.2d%.2d", y, mo, d, h, mi, s);
}

std::string FtpFactLine(const TFtpFactEntry& e, unsigned facts) {
    std::string line;
    if (facts & ftpFactType) line += std::string("type=") + TypeText(e.kind) + ";";
    if ((facts & ftpFactSize) && e.kind == TFtpEntryKind::File) line += Format("size=%d;", e.size);
    if ((facts & ftpFactModify) && e.modifiedUtc != 0) line += "modify=" + FtpFactTime(e.modifiedUtc) + ";";
    if (facts & ftpFactPerm) line += "perm=" + PermText(e) + ";";
    if ((facts & ftpFactUnique) && !e.unique.empty()) line += "unique=" + e.unique + ";";
    // The blank is added even when no fact applies, giving " name".
    return line + " " + e.name;
}

bool FtpParseFactList(const std::string& list, unsigned& facts) {
    unsigned set = 0;
    size_t i = 0;
    while (i < list.size()) {
        size_t end = list.find(';', i);
        if (end == std::string::npos) end = list.size();
        // An empty item, as between ";;", matches no name and is skipped.
        const std::string item = Lower(list.substr(i, end - i));
        for (char ch : item)
            if (static_cast<unsigned char>(ch) <= ' ' || ch == 127) return false;
        for (const TFactName& f : kFacts)
            if (item == f.name) set |= f.bit;
        i = end + 1;
    }
    // Unknown names add nothing, so "foo;" gives facts = 0.
    facts = set;
    return true;
}

std::string FtpFactListText(unsigned facts, bool marked) {
    std::string text;
    for (const TFactName& f : kFacts) {
        const bool on = (facts & f.bit) != 0;
        // With marked set, each fact is listed: facts=3 gives "type*;size*;modify;perm;unique;".
        if (marked)
            text += std::string(f.name) + (on ? "*;" : ";");
        else if (on)
            text += std::string(f.name) + ";";
    }
    return text;
}

std::vector<std::string> FtpFeatureLines(unsigned facts) {
    return {"211-Features:", " EPRT", " EPSV", " MDTM",  " MLST " + FtpFactListText(facts, true),
            " REST STREAM",  " SIZE", " UTF8", "211 End"};
}
