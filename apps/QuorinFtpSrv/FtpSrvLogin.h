// The login check of the server program (and of its console test host).
#pragma once
#include <string>

class TFtpSettings;

// True when user is stored in settings and pass is accepted for it; startDir then
// holds the user's start directory. logLine gets the line to log either way.
bool FtpCheckLogin(const TFtpSettings& settings, const std::string& user, const std::string& pass,
                   std::string& startDir, std::string& logLine);
