/*
 * Converts names on Windows between the server's UTF-8, wide-character strings and the ANSI code
 * page. Every step goes through the strict UTF-16 routines, so malformed input fails instead of
 * being repaired. The ANSI direction also fails on any character the code page cannot hold.
 */
#include <windows.h>

#include "ftpserver/FtpSrvUtf8.h"
#include "ftpserver/FtpSrvWidePaths.h"

bool FtpWidePath(const std::string& path, std::wstring& wide) {
    std::u16string u;
    if (!FtpUtf8ToUtf16(path, u)) return false;
    // Each UTF-16 unit is copied into one wchar_t, which is 16 bits on Windows.
    wide.assign(u.begin(), u.end());
    return true;
}

std::string FtpNarrowPath(const std::wstring& wide) {
    std::string out;
    return FtpUtf16ToUtf8(std::u16string(wide.begin(), wide.end()), out) ? out : std::string();
}

std::string FtpAnsiToUtf8(const std::string& ansi) {
    if (ansi.empty()) return ansi;
    // The first call only measures the output and the second fills it.
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    if (n <= 0) return std::string();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &w[0], n);
    return FtpNarrowPath(w);
}

bool FtpUtf8ToAnsi(const std::string& text, std::string& ansi) {
    ansi.clear();
    std::wstring w;
    if (!FtpWidePath(text, w)) return false;
    // Empty text must return here: a length of 0 makes the sizing call below return 0, and that
    // would be taken as failure.
    if (w.empty()) return true;
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                                &lossy);
    // WC_NO_BEST_FIT_CHARS stops look-alike substitution, so a character with no ANSI form sets
    // lossy and the whole conversion fails.
    if (n <= 0 || lossy) return false;
    ansi.assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), &ansi[0], n, nullptr,
                        nullptr);
    return true;
}
