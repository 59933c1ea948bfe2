// Key comparison on Windows: the user locale's CompareString.
#include <windows.h>

#include "dav/DavLists.h"

int DavCompareKeys(std::string_view a, std::string_view b, bool caseSensitive) {
    const int r = ::CompareStringA(LOCALE_USER_DEFAULT, caseSensitive ? 0 : NORM_IGNORECASE, a.data(),
                                   static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
    return r - CSTR_EQUAL;
}

uint64_t DavKeyPrefix(std::string_view) {
    return 0;  // CompareString's weights are the locale's own
}
