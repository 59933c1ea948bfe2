// The login check of the server program (and of its console test host).
#pragma once
#include <string>

class TFtpSettings;

// True when user is stored in settings, pass is accepted for it and the user's start
// directory can be used (options: the client's path options); startDir then holds
// the stored start directory. logLine gets the line to log either way: a login the
// server would refuse for its start directory is logged as refused, with the cause.
// refusal gets the reply for a right password whose start directory cannot be used
// (empty for a wrong password or an unknown user).
bool FtpCheckLogin(const TFtpSettings& settings, const std::string& user, const std::string& pass, unsigned options,
                   std::string& startDir, std::string& logLine, std::string& refusal);
