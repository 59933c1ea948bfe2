#include "FtpSrvAccess.h"

#include "FtpSrvErrors.h"
#include "FtpSrvPaths.h"

TFtpUserRecord FtpParseUserRecord(const std::string& text) {
    TFtpUserRecord rec;
    size_t c1 = text.find(',');
    rec.Password = text.substr(0, c1);
    if (c1 != std::string::npos) {
        size_t c2 = text.find(',', c1 + 1);
        rec.StartDir = text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
        if (rec.StartDir.size() > 255) rec.StartDir.resize(255);
    }
    rec.EnforcePassword = text.empty() || text.back() != '0';
    return rec;
}

std::string FtpFormatUserRecord(const TFtpUserRecord& rec) {
    return rec.Password + "," + rec.StartDir + "," + (rec.EnforcePassword ? "1" : "0");
}

bool FtpPasswordAccepted(const TFtpUserRecord& rec, const std::string& password) {
    return !rec.EnforcePassword || rec.Password == password;
}

bool FtpPathAllowed(const std::string& startDir, const std::string& path, unsigned options) {
    try {
        FtpConfinePath(startDir, path, options, true);
        return true;
    } catch (const FtpServerException&) {
        return false;
    }
}
