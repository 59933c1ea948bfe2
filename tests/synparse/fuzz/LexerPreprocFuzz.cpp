// Scanner with preprocessor over arbitrary text: the first four bytes pick the
// options word, the rest is the script. Only the library's exceptions may leave.
#include <cstdint>
#include <cstring>
#include <string>

#include "synparse/SynParsePreproc.h"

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
    try {
        for (int i = 0; i < 1000000 && lex.NextToken() != tkEOF; ++i) {
            (void)lex.StringValue();
        }
    } catch (const Exception&) {
        (void)lex.ErrorContext();
    }
    return 0;
}
