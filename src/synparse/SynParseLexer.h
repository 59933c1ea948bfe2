// Option-driven scanner of the scheme-script compiler: one token class per call,
// two keyword tries (keywords/symbols and radix prefixes) with state masks.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "synparse/SynParseInputStream.h"
#include "synparse/SynParseLexErrors.h"

using TTokenSet = std::bitset<256>;  // the 32-byte set of token classes

// Token classes returned by NextToken (keywords return their own ids).
enum : int {
    tkOther = 0,
    tkIdent = 1,
    tkSpaces = 2,
    tkLineEnd = 3,
    tkTab = 4,
    tkWhite = 5,
    tkInteger = 6,
    tkFloat = 7,
    tkString = 8,
    tkEOF = 9,
    tkControl = 10,
    tkComment = 11,
    tkCharConst = 12,
};

// Options word bits.
enum : uint32_t {
    loStrings = 0x2,
    loDoubledQuote = 0x4,
    loEscapes = 0x8,
    loContinuation = 0x10,
    loWhiteSpace = 0x20,
    loSpaceRuns = 0x40,
    loTabs = 0x80,
    loLineEnds = 0x100,
    loControls = 0x200,
    loIdents = 0x400,
    loCharConsts = 0x800,
    loRadix = 0x1000,
    loIntegers = 0x2000,
    loFloats = 0x4000,
    loComments = 0x8000,
    loBraceComments = 0x10000,
    loParenStarComments = 0x20000,
    loSlashStarComments = 0x40000,
    loSlashSlashComments = 0x80000,
    loSemicolonComments = 0x100000,
};

enum : uint8_t { kwSymbol = 0, kwWord = 1 };

class TLexer : public TObject {
public:
    static constexpr uint32_t kDefaultOptions = loStrings | loDoubledQuote | loWhiteSpace | loLineEnds | loIdents;

    explicit TLexer(TInputStream* input);
    ~TLexer() override = default;
    TLexer(const TLexer&) = delete;
    TLexer& operator=(const TLexer&) = delete;

    void Reset();
    // trie 0: keywords and symbols (id = token class); trie 1: radix prefixes (id = radix).
    void AddEntry(int trie, int id, int16_t mask, uint8_t kind, const std::string& text);
    void AddKeyword(int id, const std::string& text, int16_t mask, uint8_t kind) { AddEntry(0, id, mask, kind, text); }

    int NextToken();
    const std::string& TokenText() const { return text_; }
    // Decoded value of a string or radix character constant; else the raw text.
    const std::string& StringValue() const { return collecting_ ? value_ : text_; }
    int LastClass() const { return lastClass_; }

    TTokenSet GetSkipSet() const { return skip_; }
    void SetSkipSet(const TTokenSet& set) { skip_ = set; }
    uint32_t Options() const { return options_; }
    void SetOptions(uint32_t options) { options_ = options; }
    uint32_t StateMask() const { return stateMask_; }
    void SetStateMask(uint32_t mask) { stateMask_ = mask; }
    char QuoteChar() const { return quote_; }
    void SetQuoteChar(char c) { quote_ = c; }
    char PrefixChar() const { return prefix_; }
    void SetPrefixChar(char c) { prefix_ = c; }
    char EscapeChar() const { return escape_; }
    void SetEscapeChar(char c) { escape_ = c; }

    TInputStream* Input() const { return in_; }
    void SetInput(TInputStream* input) { in_ = input; }
    int NodeCount() const { return static_cast<int>(nodes_.size()); }

    virtual std::string ErrorContext() const;

    static bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
    static bool IsWordChar(uint8_t c) { return IsLetter(c) || IsDigit(c); }

protected:
    // Run at the start of every token pass (the preprocessor's hook).
    virtual void BeforeToken() {}

private:
    struct TTrieNode {
        uint8_t ch = 0;
        bool terminal = false;
        int child = -1;
        int sibling = -1;
        uint8_t id = 0;
        uint8_t kind = kwSymbol;
        int16_t mask = 0;
    };

    int ScanOne();
    void Take();               // appends the current character to the token text and advances
    void Skip();               // advances without keeping the character
    void Backtrack(size_t n);  // steps back over the last n characters of the token text
    void ReadString();
    void ReadEscape();
    int MatchTrie(int trie);  // accepted node or -1; input left after the match
    int ReadRadixDigits(int radix, bool storeValue);
    void ReadComment(const char* closer);
    int ReadSpaces();  // a space or hard space, and with loSpaceRuns the run it starts

    TInputStream* in_;
    std::vector<TTrieNode> nodes_;
    int start_[2][256];
    int first_[2];  // head of each trie's top-level sibling list
    uint32_t stateMask_ = 1;
    uint32_t options_ = kDefaultOptions;
    TTokenSet skip_;
    char quote_ = '\'';
    char prefix_ = 0;
    char escape_ = '\\';
    std::string text_;
    std::string value_;
    bool collecting_ = false;
    int lastClass_ = 0;
    int lastNode_ = -1;
};
