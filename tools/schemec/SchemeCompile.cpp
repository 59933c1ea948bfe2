// Build-time scheme compiler: compiles a scheme script and writes the parser's
// stored form (what a form carries as its parser's data).
//   synparse_schemec SCRIPT OUTPUT
#include <cstdio>
#include <exception>

#include "rtl/Streams.h"
#include "synparse/SynParse.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCRIPT OUTPUT\n", argv[0]);
        return 2;
    }
    try {
        DOruvizOzevIzavov parser;
        parser.SetScript(argv[1]);
        TMemoryStream script;
        script.LoadFromFile(argv[1]);
        parser.CompileScript(script);
        TMemoryStream out;
        parser.WriteParserData(out);
        out.SaveToFile(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
