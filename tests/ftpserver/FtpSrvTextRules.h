// Confinement by the text rules alone, as where paths name no file: tests of those
// rules put this in force, so that they mean the same on every system.
#pragma once
#include "ftpserver/FtpSrvRealPath.h"

class TFtpTextRulesOnly : public TFtpRealPaths {
public:
    TFtpTextRulesOnly() : old_(SetFtpRealPaths(this)) {}
    ~TFtpTextRulesOnly() override { SetFtpRealPaths(old_); }
    bool Available() override { return false; }

private:
    TFtpRealPaths* old_;
};
