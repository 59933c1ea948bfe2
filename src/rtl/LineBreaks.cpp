/*
 * Turns each line break into CR LF; a mixed pair (CR LF or LF CR) counts as one break, but CR CR
 * or LF LF count as two.
 */
#include "rtl/LineBreaks.h"

std::string AdjustLineBreaks(std::string_view s) {
    std::string r;
    r.reserve(s.size() + s.size() / 16);
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\r' || c == '\n') {
            r += "\r\n";
            if (i + 1 < s.size() && (s[i + 1] == '\r' || s[i + 1] == '\n') && s[i + 1] != c) ++i;
        } else {
            r += c;
        }
    }
    return r;
}
