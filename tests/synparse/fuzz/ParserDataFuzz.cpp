// A parser's stored data from arbitrary bytes: refused with the library's
// exceptions or read; what was read writes and reads back the same and scans text.
#include <cstdint>
#include <cstring>
#include <string>

#include "editor/SyntaxEdCursor.h"
#include "synparse/SynParse.h"

namespace {
std::string Store(DOruvizOzevIzavov& p) {
    TMemoryStream s;
    p.WriteParserData(s);
    return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DOruvizOzevIzavov p;
    TMemoryStream in;
    if (size) in.Write(data, int64_t(size));
    in.Seek(0, soBeginning);
    try {
        p.ReadParserData(in);
    } catch (const Exception&) {
        return 0;
    }
    const std::string once = Store(p);
    DOruvizOzevIzavov q;
    TMemoryStream again;
    again.Write(once.data(), int64_t(once.size()));
    again.Seek(0, soBeginning);
    q.ReadParserData(again);
    if (Store(q) != once) __builtin_trap();
    const std::string sample = "begin x := 'a' + 12.5; { c } // d\r(* e *) #13 $ff end.\r\"s\" a@b.c";
    TStringCursor cur(sample);
    while (!cur.AtEnd()) {
        int32_t length = 0;
        const int32_t before = cur.Pos();
        q.ScanToken(nullptr, cur, length);
        if (length <= 0 || cur.Pos() != before + length) __builtin_trap();
    }
    return 0;
}
