// Expressions and texts decoded from the input: compiling never fails other than with
// an error code, a search ends within its budget, and a match lies inside the text with
// every recorded position inside the match. Input: a flags byte (bit 0 backward), the
// expression's length, the expression, then the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "editor/SyntaxEdRegex.h"
#include "editor/SyntaxEdSearch.h"

namespace {
void CheckAt(bool ok, int line) {
    if (!ok) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}
#define Check(ok) CheckAt(ok, __LINE__)
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    bool backward = data[0] & 1;
    size_t n = std::min<size_t>(data[1], size - 2);
    std::string_view expr(reinterpret_cast<const char*>(data + 2), n);
    // The text as the store holds it: TAB, CR and 32..255, anything else a full stop.
    std::string text(reinterpret_cast<const char*>(data + 2 + n), size - 2 - n);
    for (char& c : text)
        if (uint8_t(c) < 32 && c != '\t' && c != '\r') c = '.';
    TREParser re;
    re.MinStepBudget = 200000;  // small budgets keep each run short
    re.StepsPerChar = 16;
    re.MaxStackEntries = 100000;
    if (!re.Compile(expr)) {
        Check(re.ErrorCode() > 0 && re.ErrorCode() <= TREParser::reNulInExpression);
        Check(re.ErrorPosition() >= 1 && size_t(re.ErrorPosition()) <= expr.size() + 1);
        return 0;
    }
    int32_t len = int32_t(text.size());
    int32_t start = backward ? len : 0;
    for (int round = 0; round < 4; ++round) {
        bool found;
        try {
            found = re.Execute(text, start, !backward);
        } catch (const ERegExprError&) {
            Check(re.ErrorCode() == TREParser::reTooComplex);
            return 0;
        }
        if (!found) break;
        int32_t s = re.MatchStart(), e = re.MatchEnd();
        Check(0 <= s && s <= e && e <= len);
        Check(backward ? s <= start : s >= start);
        for (int i = 0; i < TREParser::kRecorded; ++i) {
            int32_t p = re.RecordedPosition(i);
            Check(s <= p && p <= e);
        }
        std::string rep = ExpandTemplate(expr, text, re);
        Check(rep.find('\0') == std::string::npos);
        if (backward) {
            if (s == 0) break;
            start = s - 1;
        } else {
            start = e > s ? e : s + 1;
            if (start > len) break;
        }
    }
    return 0;
}
