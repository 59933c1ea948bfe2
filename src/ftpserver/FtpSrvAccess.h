// The server program's access policy, shared by the program and its test host:
// the password test and the start-directory confinement test.
#pragma once
#include <string>

// A known user's password matches exactly as stored (case counts), or any password
// is accepted when the record does not enforce one.
bool FtpPasswordAccepted(const std::string& stored, bool enforce, const std::string& given);

// True when path (any form a handler receives) is, made canonical, inside startDir;
// false for a path the canonical form refuses. Wildcards count in the last segment.
bool FtpPathAllowed(const std::string& startDir, const std::string& path, unsigned options);

// The command as the log shows it: keyword and params, the password of PASS hidden.
std::string FtpCommandLogText(const std::string& keyword, const std::string& params);
