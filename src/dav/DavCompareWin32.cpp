// Key comparison on Windows: the user locale's CompareString.
#include <windows.h>

#include "DavLists.h"

int DavCompareKeys(const std::string& a, const std::string& b, bool caseSensitive) {
    const int r = ::CompareStringA(LOCALE_USER_DEFAULT, caseSensitive ? 0 : NORM_IGNORECASE, a.data(),
                                   static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
    return r - CSTR_EQUAL;
}
