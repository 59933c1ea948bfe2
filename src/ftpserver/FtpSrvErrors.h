// Exceptions of the FTP server's socket layer and server core.
#pragma once
#include "rtl/Exceptions.h"

QUORIN_EXCEPTION(ESocketException, Exception);
QUORIN_EXCEPTION(FtpServerException, Exception);
