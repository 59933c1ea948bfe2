// The scheme-script compiler: reads a script through the script lexer and fills a
// parser's tables section by section. Errors raise EScriptError with the report.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "synparse/SynParse.h"
#include "synparse/SynParseScriptLexer.h"

// Message numbers of the script errors (the texts are in MessageText).
enum : int {
    msgEqualsExpected = 4096,
    msgOpenExpected,
    msgCloseExpected,
    msgCommaExpected,
    msgBracketOpenExpected,
    msgBracketCloseExpected,
    msgStringExpected,
    msgSyntax,
    msgExpression,
    msgTooManyStyles,
    msgValue255,
    msgCharRange,
    msgDuplicateWord,
    msgSingleChar,
    msgMaxFour,
    msgNumericRange,
    msgDuplicateHandler,
    msgAmbiguousStart,
    msgDuplicateEffect,
    msgBadFontStyle,
    msgUnexpectedEOF,
    msgUnknownIdent,
    msgBlankKeyName,
    msgKeyRequired,
};

class TSchemeCompiler {
public:
    // Nesting of parentheses in one expression.
    static constexpr int kMaxDepth = 64;

    explicit TSchemeCompiler(DOruvizOzevIzavov& parser) : p_(parser) {}
    // Compiles the script text into the parser's tables (which must be at their
    // defaults).
    void Compile(const std::string& text);

    static const char* MessageText(int messageNo);

private:
    struct TChar {
        uint8_t ch;
        bool escaped;
    };

    [[noreturn]] void Fail(int messageNo);
    [[noreturn]] void FailText(const std::string& text, int messageNo = 0);
    std::string Heading() const;
    int LineAt(int64_t pos);

    void Next();
    void Expect(int token, int messageNo);
    bool IsSection(int token) const;
    bool AtEntryEnd() const { return tok_ == tkEOF || IsSection(tok_); }

    uint32_t Expression(int depth = 0);
    uint32_t Term(int depth);
    uint32_t Ranged(uint32_t low, uint32_t high, bool termOnly = false);
    void CheckRange(uint32_t value, uint32_t low, uint32_t high);
    std::string String();  // the decoded value
    std::vector<TSet256> Sets(size_t maxPositions, int tooManyMessage);
    std::vector<TChar> RawChars() const;
    TSet256 StateList(bool termOnly);
    bool StartsExpression() const { return tok_ == tkInteger || tok_ == stOpen; }

    void Section(int token);
    void LanguageEntry();
    void EditableStyles();
    void ContextStates();
    void TabColumns(const std::string& text);
    void WordEntry();
    void HandlerEntry();
    void ReadPart(THandlerEntry& e, bool start, bool tokenTable);
    void TokenEntry(int state, TTokenTable& table);
    void TokenSection();
    void MapEntry();
    void EffectEntry();
    void StateEntry(bool container);
    void KeyEntry();
    void CheckKeyConflicts();

    DOruvizOzevIzavov& p_;
    std::string text_;
    std::unique_ptr<TInputStream> in_;
    std::unique_ptr<TSYMScript_Lexer> lex_;
    int tok_ = tkEOF;
    std::string section_;
    int64_t counted_ = 0;  // LineAt's count so far
    int lines_ = 1;
    int tokLine_ = 0, prevLine_ = 0;  // lines of the current and the previous token
    int line_ = 0;                    // the line a report names
    TSet256 contextGiven_;
};
