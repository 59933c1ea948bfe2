// Tokenizer over arbitrary text with the script editor's scheme (first byte even)
// or a scheme that uses every kind of part, state tables and containers (odd):
// each token moves on, lengths add up, the scan ends, and the text store's rows,
// read directly, through a cursor of another type or one character at a time, give
// the same tokens as the string.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <vector>

#include "editor/SyntaxEdCursor.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdStreams.h"
#include "synparse/SynParse.h"
#include "../ForwardingCursor.h"

namespace {
const char* const kMixed =
    "%%language boundstates = (1 3) contextstates = (7 (2))\n"
    "%%words 'begin' '[^a-z]' 7 '<' '' 9 '/*' '' 10 '\"' '' 11 '@' '' 12 '-' '' 13 (0 1 2 3)\n"
    "%%handlers 10 '[^]' ? '*/' 1  11 '[^\"\\n]' ? '[\"\\n]' 1  12 match(1) ? match(2) 0\n"
    "  13 __STD_C_NUMBER_OR_FP_SIGNED 4 0  9 '[^>]' ? '>' 1\n"
    "%%tokens 1 __STD_IDENTIFIER 2 __STD_NUMBER_OR_FP 3 __STD_C_STRING_SQ 5 '[ \\t\\n]'\n"
    "  InState(1) (4 __STD_MAIL_URL) InState(2) (6 __STD_JS_LINE_COMMENT)\n"
    "  InState(3) (8 '[0-9]' '[^0-9]' 0 14 __STD_HTML_STRING 15 __STD_C_CHAR)\n"
    "%%states 7 (+ 2 - 0) 9 (+ 1) 10 (- 1)\n"
    "%%containers 11 (+ 3 - 0) 9 (+ 1)\n";

DOruvizOzevIzavov* Make(bool scheme) {
    auto* p = new DOruvizOzevIzavov;
    if (scheme) {
        std::ifstream f(QUORIN_SCHEME_FILE, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        p->CompileText(s.str());
    } else {
        p->CompileText(kMixed);
        p->OnCustomParse = [](DOruvizOzevIzavov*, int id, int& value, int32_t& length, TEdCursor& s) {
            if (id == 1 && !s.AtEnd() && s.CurrentChar() != '\r') {
                s.Advance();
                ++length;
                value = 12;
                return true;
            }
            return id == 2 && s.CurrentChar() == ' ';
        };
    }
    return p;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DOruvizOzevIzavov* scheme = Make(true);
    static DOruvizOzevIzavov* mixed = Make(false);
    if (size == 0) return 0;
    DOruvizOzevIzavov* p = (data[0] & 1) ? mixed : scheme;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    TStringCursor cur(text);
    p->SelectContext(uint8_t(data[0] >> 1));
    int32_t total = 0;
    std::vector<std::pair<int, int32_t>> tokens;
    while (!cur.AtEnd()) {
        int32_t length = 0;
        const int32_t before = cur.Pos();
        const int v = p->ScanToken(nullptr, cur, length);
        if (length <= 0 || cur.Pos() != before + length) __builtin_trap();
        tokens.emplace_back(v, length);
        total += length;
    }
    if (total != int32_t(text.size())) __builtin_trap();

    // Rows end in CR in the store; text without LF and NUL is stored as it is.
    if (text.find('\n') != std::string::npos || text.find('\0') != std::string::npos) return 0;
    TTextStore store;
    store.InsertText(text.c_str(), int32_t(text.size()));
    if (store.Text() != text) return 0;
    TEdStream rows(&store);
    // The same tokens from the start of the rows through the cursor given.
    auto sameTokens = [&](auto& cursor) {
        p->SelectContext(uint8_t(data[0] >> 1));
        for (const auto& [v, len] : tokens) {
            int32_t length = 0;
            if (p->ScanToken(nullptr, cursor, length) != v || length != len) __builtin_trap();
        }
    };
    rows.Restart(store.FirstRow(), 0, 0);
    sameTokens(rows);
    // And through a cursor of another type over the rows.
    rows.Restart(store.FirstRow(), 0, 0);
    TForwardingCursor other(rows);
    sameTokens(other);
    // And one character at a time, without the quick ways over the text in memory.
    rows.Restart(store.FirstRow(), 0, 0);
    TNoWindowCursor slow(rows);
    sameTokens(slow);
    return 0;
}
