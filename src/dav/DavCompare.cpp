// Key comparison of the native build: the run-time library's locale order.
#include "DavLists.h"
#include "Strings.h"

int DavCompareKeys(const std::string& a, const std::string& b, bool caseSensitive) {
    return caseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}
