// Starting a Linux program (curl, a shell script, the Python test servers) from a
// test running under Wine.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Starts the Linux program of commandLine ("/bin/sh -c \"...\"") beside this one;
// false when it could not be started. Its end is to be told by what it leaves
// behind (a file it writes last), never by a handle: Wine hands back no handles for
// a Linux process. The process handle is null and the thread handle is whatever
// value was left where Wine keeps it, such as the number of one of this program's
// own handles (the server's listening socket, the standard output). Closing that
// "handle" closes another object of the caller's at random, so none of them is
// closed or waited on here.
inline bool StartUnixProcess(const std::string& commandLine) {
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != FALSE;
}
