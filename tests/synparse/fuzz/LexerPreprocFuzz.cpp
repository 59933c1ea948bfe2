// Scanner with preprocessor over arbitrary text: the first four bytes pick the
// options word, the rest is the script. Only the library's exceptions may leave,
// and the scan must hold together: every position stays within its stream, a
// token is no longer than what was read for it, and each token moves on (a new
// position or another stream), so the run ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "synparse/SynParsePreproc.h"

namespace {

void Check(bool ok, const char* what, int64_t a, int64_t b) {
    if (ok) return;
    std::fprintf(stderr, "%s (%lld, %lld)\n", what, static_cast<long long>(a), static_cast<long long>(b));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t options = 0x526;
    if (size >= 4) {
        std::memcpy(&options, data, 4);
        data += 4;
        size -= 4;
    }
    auto in = TInputStream::OpenTextInput(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    TLexerPreProc lex(in.get());
    lex.SetOptions(options);
    lex.SetPrefixChar('#');
    lex.AddKeyword(200, "begin", 1, kwWord);
    lex.AddKeyword(201, ":=", 1, kwSymbol);
    lex.AddEntry(1, 16, 1, kwSymbol, "$");
    lex.PreProc().DefineMacro("PRE", 1, "a ## b");
    // Every change of stream (include, macro text, back) is counted: a token that
    // comes after one may start anywhere.
    int switches = 0;
    auto keep = lex.PreProc().OnStreamSwitch;
    lex.PreProc().OnStreamSwitch = [&switches, keep](TPreProc& p) {
        ++switches;
        if (keep) keep(p);
    };
    const TInputStream* lastStream = lex.Input();
    int64_t lastPos = lastStream->GetPos();
    int lastSwitches = switches;
    try {
        // A budget only: expansions may legitimately make a short script long.
        for (int i = 0; i < 1000000; ++i) {
            const int t = lex.NextToken();
            (void)lex.StringValue();
            const TInputStream* s = lex.Input();
            const int64_t pos = s->GetPos();
            Check(pos >= 0 && pos <= s->yysize(), "position outside the stream", pos, s->yysize());
            if (t == tkEOF) break;
            const int64_t length = static_cast<int64_t>(lex.TokenText().size());
            Check(length <= pos, "token longer than what precedes it", length, pos);
            if (s == lastStream && switches == lastSwitches) {
                Check(pos > lastPos, "a token that does not move on", lastPos, pos);
                Check(length <= pos - lastPos, "token longer than what was read for it", length, pos - lastPos);
            }
            lastStream = s;
            lastPos = pos;
            lastSwitches = switches;
        }
    } catch (const Exception&) {
        (void)lex.ErrorContext();
    }
    return 0;
}
