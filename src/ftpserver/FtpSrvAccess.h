// The server program's access policy, shared by the program and its test host:
// user records of the "Users" section and the start-directory confinement test.
#pragma once
#include <string>

struct TFtpUserRecord {
    std::string Password;
    std::string StartDir;
    bool EnforcePassword = true;
};

// A record as read back from the settings file ("password,startdir,flag"): the
// password up to the first ',', the start directory up to the next ',' (at most 255
// characters), the flag on unless the last character is '0'.
TFtpUserRecord FtpParseUserRecord(const std::string& text);
std::string FtpFormatUserRecord(const TFtpUserRecord& rec);

// Login decision: a known user whose password matches exactly (case counts), or any
// password when the record does not enforce one.
bool FtpPasswordAccepted(const TFtpUserRecord& rec, const std::string& password);

// True when path (any form a handler receives) is canonical-inside startDir; false
// for a path the canonical form refuses.
bool FtpPathAllowed(const std::string& startDir, const std::string& path, unsigned options);
