// A stand-in test program for the test emulator's own test (exit_check_test.py):
//   exit_probe hang   reports its last test, then never ends (a thread it waits for)
//   exit_probe held   ends at once, leaving its output open in a child it started
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {
DWORD WINAPI Forever(void*) {
    Sleep(INFINITE);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (!std::strcmp(mode, "sleep")) {
        Sleep(120000);
        return 0;
    }
    std::printf("[==========] 1 test from 1 test suite ran. (1 ms total)\n[  PASSED  ] 1 test.\n");
    std::fflush(stdout);
    if (!std::strcmp(mode, "hang")) {
        HANDLE t = CreateThread(nullptr, 0, Forever, nullptr, 0, nullptr);
        WaitForSingleObject(t, INFINITE);
    } else if (!std::strcmp(mode, "held")) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi{};
        char line[MAX_PATH + 16];
        GetModuleFileNameA(nullptr, line, MAX_PATH);
        std::memmove(line + 1, line, std::strlen(line) + 1);
        line[0] = '"';
        std::strcat(line, "\" sleep");
        if (!CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 2;
    }
    return 0;
}
