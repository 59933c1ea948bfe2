// Errors of the socket component: its exception type, and descriptions of Windows
// Sockets error codes for its error reports.
#pragma once
#include <string>

#include "rtl/Exceptions.h"

QUORIN_EXCEPTION(ESocketException, Exception);

std::string AsyncSocketErrorDesc(int code);
// "Error <code> in function <name>" CR LF <description>
std::string AsyncSocketErrorText(int code, const std::string& function);
