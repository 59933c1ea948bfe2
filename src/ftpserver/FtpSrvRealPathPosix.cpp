// Outside Windows the server's paths ("X:\...") name no file: nothing resolves.
#include "ftpserver/FtpSrvRealPath.h"

bool TFtpRealPaths::Resolve(const std::string&, std::string&) {
    return false;
}

bool TFtpRealPaths::ResolveHandle(THandle, std::string&) {
    return false;
}

bool FtpFinalPathOfHandle(THandle, std::string&) {
    return false;
}

bool TFtpRealPaths::Available() {
    return false;
}

bool FtpSystemTellsFinalPaths() {
    return false;
}
