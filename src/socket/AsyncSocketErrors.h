// Descriptions of Windows Sockets error codes, for the socket layer's error reports.
#pragma once
#include <string>

std::string AsyncSocketErrorDesc(int code);
// "Error <code> in function <name>" CR LF <description>
std::string AsyncSocketErrorText(int code, const std::string& function);
