// Key comparison of the native build: the run-time library's locale order.
#include "dav/DavLists.h"
#include "rtl/AnsiCollation.h"
#include "rtl/Strings.h"

int DavCompareKeys(std::string_view a, std::string_view b, bool caseSensitive) {
    return caseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

uint64_t DavKeyPrefix(std::string_view key) {
    return AnsiPrimaryPrefix(key);
}
