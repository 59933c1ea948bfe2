// The scanner of scheme scripts: the preprocessing lexer with the script language's
// words and symbols, section state bits and the predefined symbols.
#pragma once
#include "synparse/SynParsePreproc.h"

// Token ids of the script language (besides the lexer's own classes).
enum : int {
    stLanguage = 20,
    stName = 21,
    stCase = 22,
    stOptions = 23,
    stWords = 24,
    stEquals = 25,
    stHandlers = 26,
    stTokens = 27,
    stMap = 28,
    stEffects = 29,
    stExampleText = 33,
    stEditableStyles = 34,
    stOpen = 35,
    stClose = 36,
    stComma = 37,
    stPlus = 38,
    stMinus = 39,
    stBracketOpen = 40,
    stBracketClose = 41,
    stOptional = 42,
    stWordWrapColumn = 43,
    stGutter = 44,
    stAnchor = 45,
    stStates = 46,
    stIndentStep = 47,
    stWrapOverride = 48,
    stContainers = 49,
    stKeys = 50,
    stShift = 51,
    stCtrl = 52,
    stAlt = 53,
    stStartState = 54,
    stSelTextColor = 55,
    stSelTextBack = 56,
    stRightMargin = 57,
    stFontName = 58,
    stFontSize = 59,
    stTabColumns = 60,
    stTabDefault = 61,
    stContextStates = 62,
    stInState = 63,
    stBoundStates = 64,
    stGutterColor = 65,
};

// State-mask bits: outside any section, then one per section.
enum : uint32_t {
    smOutside = 1,
    smLanguage = 2,
    smWords = 4,
    smHandlers = 8,
    smTokens = 0x10,
    smMap = 0x20,
    smEffects = 0x40,
    smStates = 0x80,
    smContainers = 0x100,
    smKeys = 0x200,
};

class TSYMScript_Lexer : public TLexerPreProc {
public:
    static constexpr uint32_t kOptions = 0xCB5FA;
    explicit TSYMScript_Lexer(TInputStream* input);
};
