/*
 * Sets up the scanner for scheme scripts and fills it with the script language's words and
 * predefined names. The constructor makes strings single-quoted with backslash escapes, drops
 * spaces, line ends, tabs, whitespace and comments, and starts in the outside-any-section state.
 * It then registers each kWords entry as a keyword or symbol, and defines preprocessor macros for
 * the named constants, the editor command ids and the function keys, so scripts can write names
 * where numbers are expected. The tables in the anonymous namespace are read only by this
 * constructor.
 */
#include "synparse/SynParseScriptLexer.h"

#include <string>

namespace {
// One script word: its text, the token id the lexer returns for it, the mask handed to AddKeyword,
// and whether it is a word or a symbol.
struct TWordDef {
    const char* text;
    int id;
    int16_t mask;
    uint8_t kind;
};

// "%%handler" and "%%handlers" both yield stHandlers, so either spelling opens the same section.
const TWordDef kWords[] = {
    {"%%language", stLanguage, 1021, kwWord},
    {"%%words", stWords, 1019, kwWord},
    {"%%handler", stHandlers, 1015, kwWord},
    {"%%handlers", stHandlers, 1015, kwWord},
    {"%%tokens", stTokens, 1007, kwWord},
    {"%%map", stMap, 991, kwWord},
    {"%%effects", stEffects, 959, kwWord},
    {"%%states", stStates, 1023, kwWord},
    {"%%containers", stContainers, 1023, kwWord},
    {"%%keys", stKeys, 1023, kwWord},
    {"name", stName, 2, kwWord},
    {"case", stCase, 2, kwWord},
    {"options", stOptions, 2, kwWord},
    {"exampletext", stExampleText, 2, kwWord},
    {"editablestyles", stEditableStyles, 2, kwWord},
    {"wordwrapcolumn", stWordWrapColumn, 2, kwWord},
    {"fontname", stFontName, 2, kwWord},
    {"fontsize", stFontSize, 2, kwWord},
    {"gutter", stGutter, 2, kwWord},
    {"guttercolor", stGutterColor, 2, kwWord},
    {"anchor", stAnchor, 2, kwWord},
    {"startstate", stStartState, 2, kwWord},
    {"contextstates", stContextStates, 2, kwWord},
    {"indentstep", stIndentStep, 2, kwWord},
    {"wrapoverride", stWrapOverride, 2, kwWord},
    {"seltextcolor", stSelTextColor, 2, kwWord},
    {"seltextback", stSelTextBack, 2, kwWord},
    {"rightmargin", stRightMargin, 2, kwWord},
    {"tabcolumns", stTabColumns, 2, kwWord},
    {"tabdefault", stTabDefault, 2, kwWord},
    {"boundstates", stBoundStates, 2, kwWord},
    {"InState", stInState, 16, kwWord},
    {"shift", stShift, 512, kwWord},
    {"ctrl", stCtrl, 512, kwWord},
    {"alt", stAlt, 512, kwWord},
    {"=", stEquals, 126, kwSymbol},
    {"(", stOpen, 1022, kwSymbol},
    {")", stClose, 1022, kwSymbol},
    {"[", stBracketOpen, 982, kwSymbol},
    {"]", stBracketClose, 982, kwSymbol},
    {",", stComma, 578, kwSymbol},
    {"+", stPlus, 510, kwSymbol},
    {"-", stMinus, 510, kwSymbol},
    {"?", stOptional, 24, kwSymbol},
};

// A predefined name and the text the preprocessor puts in its place.
struct TSymbolDef {
    const char* name;
    const char* body;
};

// Several names share a body, such as clGray and clDkGray or __OPT_SHOW_RIGHT_MARGIN and
// __OPT_SHOW_RMARGIN, so either spelling gives the same value.
const TSymbolDef kSymbols[] = {
    {"pt_DEFAULT", "0"},
    {"_use_", "1"},
    {"_discard_", "0"},
    {"__insensitive", "0"},
    {"__sensitive", "1"},
    {"_edge", "0"},
    {"_default_gutter", "34"},
    {"_DEFAULT_START_ANCHOR", "0"},
    {"__DEFAULT_OPTIONS", "3660784"},
    {"__OPT_SHOW_RIGHT_MARGIN", "32768"},
    {"__OPT_PRINT_WRAP", "32"},
    {"__OPT_PRINT_LINENOS", "64"},
    {"__OPT_PRINT_FILENAME", "128"},
    {"__OPT_PRINT_DATE", "256"},
    {"__OPT_PRINT_PAGENOS", "512"},
    {"__OPT_WORDWRAP", "1024"},
    {"__OPT_AUTOINDENT", "2048"},
    {"__OPT_TABCOLUMN", "4096"},
    {"__OPT_WRAP_OVERRIDE", "8192"},
    {"__WORD_SELECT", "16384"},
    {"__OPT_SHOW_RMARGIN", "32768"},
    {"__OPT_SHOW_GUTTER", "65536"},
    {"__OPT_SHOW_WRAPCOLUMN", "131072"},
    {"__OPT_TITLE_AS_FILENAME", "262144"},
    {"__OPT_PROCESS_DROP_FILES", "524288"},
    {"__OPT_BLOCK_CURSOR", "1048576"},
    {"__OPT_WRAP_GLYPH", "2097152"},
    {"_PASCAL_CHAR", "0"},
    {"_WEB_CHAR", "1"},
    {"_ORIGINAL_CHAR", "2"},
    {"__STD_IDENTIFIER", "10"},
    {"__STD_NUMBER_OR_FP", "11"},
    {"__STD_PASCALSTRING", "12"},
    {"__STD_C_STRING", "13"},
    {"__STD_C_CHAR", "14"},
    {"__STD_C_NUMBER_OR_FP_SIGNED", "15"},
    {"__STD_NUMBER", "16"},
    {"__STD_MAIL_URL", "17"},
    {"__STD_HTML_STRING", "18"},
    {"__STD_JS_LINE_COMMENT", "19"},
    {"__STD_C_STRING_SQ", "20"},
    {"fsBold", "0"},
    {"fsItalic", "1"},
    {"fsUnderline", "2"},
    {"clBlack", "0"},
    {"clMaroon", "128"},
    {"clGreen", "32768"},
    {"clOlive", "32896"},
    {"clNavy", "8388608"},
    {"clPurple", "8388736"},
    {"clTeal", "8421376"},
    {"clGray", "8421504"},
    {"clDkGray", "8421504"},
    {"clSilver", "12632256"},
    {"clLtGray", "12632256"},
    {"clRed", "255"},
    {"clLime", "65280"},
    {"clYellow", "65535"},
    {"clBlue", "16711680"},
    {"clFuchsia", "16711935"},
    {"clAqua", "16776960"},
    {"clWhite", "16777215"},
    // The body is the string the effects section looks for.
    {"HOTSPOT", "'hotspot'"},
    {"None", "0"},
    {"LEFT", "37"},
    {"UP", "38"},
    {"RIGHT", "39"},
    {"DOWN", "40"},
    {"PGUP", "33"},
    {"PGDN", "34"},
    {"END", "35"},
    {"HOME", "36"},
    {"INSERT", "45"},
    {"DELETE", "46"},
    {"BACKSPACE", "8"},
};

// Command names are numbered by position: caLEFT is 0 and caINSTOGGLE is 19. The bookmark and
// later commands defined in the constructor continue from 20.
const char* const kCommands[] = {
    "caLEFT",     "caRIGHT",    "caLINEHOME",  "caLINEEND",  "caUP",       "caDOWN",      "caPAGEUP",
    "caPAGEDOWN", "caWORDLEFT", "caWORDRIGHT", "caDOCSTART", "caDOCEND",   "caCUT",       "caCOPY",
    "caPASTE",    "caDELETE",   "caBACKSPACE", "caBLOCKIND", "caBLOCKUND", "caINSTOGGLE",
};
}  // namespace

TSYMScript_Lexer::TSYMScript_Lexer(TInputStream* input) : TLexerPreProc(input) {
    SetQuoteChar('\'');
    SetEscapeChar('\\');
    SetOptions(kOptions);
    TTokenSet skip;
    // Tokens of these classes are skipped by the lexer and never reach the script parser.
    for (int c : {tkSpaces, tkLineEnd, tkTab, tkWhite, tkComment})
        skip.set(size_t(c));
    SetSkipSet(skip);
    // Scanning starts with the outside-any-section bit set, before any %% section word is seen.
    SetStateMask(smOutside);
    for (const TWordDef& w : kWords)
        AddKeyword(w.id, w.text, w.mask, w.kind);
    // "$" introduces a hexadecimal number (colours such as $8000000F).
    AddEntry(1, 16, 0x7FFF, kwSymbol, "$");

    TPreProc& pre = PreProc();
    for (const TSymbolDef& s : kSymbols)
        pre.DefineMacro(s.name, -1, s.body);
    int command = 0;
    // The post-increment gives each name its index in kCommands, so the 20 names take the values 0
    // to 19.
    for (const char* name : kCommands)
        pre.DefineMacro(name, -1, std::to_string(command++));
    // Ten bookmark slots follow the listed commands. For example, i = 3 makes caSETBOOKMARK3
    // expand to 23 and caGOTOBOOKMARK3 to 33, so the ids 20 to 39 are filled.
    for (int i = 0; i < 10; ++i) {
        // The two-byte array with its terminating zero turns the digit into a C string for append.
        const char digit[2] = {char('0' + i), 0};
        pre.DefineMacro(std::string("caSETBOOKMARK").append(digit), -1, std::to_string(20 + i));
        pre.DefineMacro(std::string("caGOTOBOOKMARK").append(digit), -1, std::to_string(30 + i));
    }
    // These three continue the numbering right after the bookmark commands that end at 39.
    pre.DefineMacro("caDELETELINE", -1, "40");
    pre.DefineMacro("caUNDO", -1, "41");
    pre.DefineMacro("caREDO", -1, "42");
    // Function keys are numbered from 111 + i, so F1 expands to 112 and F12 to 123.
    for (int i = 1; i <= 12; ++i)
        pre.DefineMacro(std::string("F").append(std::to_string(i)), -1, std::to_string(111 + i));
}
