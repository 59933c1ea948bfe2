/*
 * Fills message texts and turns file error codes into thrown EDavFileError exceptions.
 */
#include "dav/DavErrors.h"

std::string DavFmt(const char* text, const std::string& arg) {
    std::string s(text);
    // Only the first %s is replaced, and a text without one comes back unchanged; e.g.
    // DavFmt("File %s is empty", "a.dav") gives "File a.dav is empty".
    const size_t p = s.find("%s");
    if (p != std::string::npos) s.replace(p, 2, arg);
    return s;
}

void RaiseFileError(int code, const std::string& text, const std::string& fileName) {
    // Every case throws, which the header's [[noreturn]] relies on.
    switch (code) {
        case -1: throw EDavFileError(DavFmt(text.c_str(), fileName));
        case -2: throw EDavFileError(DavFmt("Could not find the file %s", fileName));
        case -3: throw EDavFileError("The drive you are trying to access is not ready");
        case -4: throw EDavFileError("No more file handles are available");
        case -5: throw EDavFileError(DavFmt("The file %s seems to be in use by another program", fileName));
        case -101: throw EDavFileError("The drive is full");
        default: throw EDavFileError("Unidentified problem -  " + std::to_string(code));
    }
}
