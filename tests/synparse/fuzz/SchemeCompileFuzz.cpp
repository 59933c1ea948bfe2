// Scheme compiler over arbitrary script text. Only the library's exceptions may
// leave the compiler; a compiled parser must store, read back and scan.
#include <cstdint>
#include <string>

#include "editor/SyntaxEdCursor.h"
#include "synparse/SynParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Includes would read the fuzzing machine's files.
    if (text.find("include") != std::string::npos || text.find("INCLUDE") != std::string::npos) return 0;
    DOruvizOzevIzavov p;
    try {
        p.CompileText(text);
    } catch (const Exception&) {
        return 0;
    }
    TMemoryStream stored;
    p.WriteParserData(stored);
    stored.Seek(0, soBeginning);
    DOruvizOzevIzavov q;
    q.ReadParserData(stored);
    const std::string sample = "begin x := 'a' + 12.5; { c } // d\r(* e *) #13 $ff end.\r";
    TStringCursor cur(sample);
    while (!cur.AtEnd()) {
        int32_t length = 0;
        const int32_t before = cur.Pos();
        q.ScanToken(nullptr, cur, length);
        if (length <= 0 || cur.Pos() != before + length) __builtin_trap();
    }
    return 0;
}
