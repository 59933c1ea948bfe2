// The editor's regular expressions: a compiler of an expression into a small node
// program and a backtracking matcher over a text held as one buffer.
//
// Syntax: escapes \0-7 (octal, up to 3 digits), \b \f \n (CR) \r (LF) \s \t, \x with 1 or
// 2 hex digits, backslash + any other character for itself (the letter is
// case-insensitive); "..." a literal string; ( ) groups 1..9; | alternatives; . any
// character but CR; [list] and [^list] with ranges a-b; ^ and $ each one CR; * + ? after
// an atom. Matching is case-sensitive.
//
// Every consuming atom records the text position where it starts; a group records its
// start and, once group 1 closes, what was recorded inside it is dropped, so a group is
// one piece. At the end the remaining entries are filled with the match end. Entry n-1
// to entry n is the n-th piece, which replacement templates copy by number.
//
// Matching keeps its choice points on an explicit stack and counts its steps, so no
// expression can exhaust the call stack or run for ever: past the step budget the search
// stops with an error.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Exceptions.h"

QUORIN_EXCEPTION(ERegExprError, Exception);

class TREParser {
public:
    enum TError {
        reOk = 0,
        reNotFound = 1,
        reBadParameter = 2,
        reTooBig = 3,
        reNoMemory = 4,
        reTooManyGroups = 5,
        reUnmatchedParen = 6,
        reInvalidRepeat = 7,
        reNestedRepeat = 8,
        reInvalidRange = 9,
        reUnmatchedBracket = 10,
        reTrailingBackslash = 11,
        reHexExpected = 12,
        reUnexpectedEnd = 13,
        reQuoteExpected = 14,
        reIndexRange = 15,
        reInternal = 16,
        reTooComplex = 17,  // the step or memory budget of one search ran out
        reNulInExpression = 18,
    };
    static constexpr int kMaxProgram = 32768;  // nominal program size limit in bytes
    static constexpr int kMaxGroups = 9;
    static constexpr int kRecorded = 256;  // recorded positions 0..255

    static const char* Message(int code);

    // Compiles the expression; the same text as the last successful compile does nothing.
    // On an error: false, ErrorCode()/ErrorPosition() say what and where (1-based), and
    // the stored text is cleared.
    bool Compile(std::string_view expression);
    bool Compiled() const { return compiled_; }
    const std::string& Expression() const { return expr_; }

    // Searches text from position start: forward tries start, start + 1, ... up to the
    // text end; backward tries start - 1 when start is the text end, else start, and
    // then each position down to 0. Raises ERegExprError with the message when nothing
    // is compiled or the budget runs out.
    bool Execute(std::string_view text, int32_t start, bool forward);

    int32_t MatchStart() const { return matchStart_; }
    int32_t MatchEnd() const { return matchEnd_; }
    int32_t GroupStart(int n) const { return n >= 1 && n <= kMaxGroups ? slots_[kGroupStart + n - 1] : -1; }
    int32_t GroupEnd(int n) const { return n >= 1 && n <= kMaxGroups ? slots_[kGroupEnd + n - 1] : -1; }
    // Recorded position 0..255 of the last match; other indexes raise "Index range error".
    int32_t RecordedPosition(int index) const;

    int ErrorCode() const { return error_; }
    // Steps the last search took (it stops once they pass its budget).
    int64_t StepsTaken() const { return steps_; }
    int ErrorPosition() const { return errorPos_; }
    // The error text, the expression and a caret under the failing character, as the
    // error dialog shows them.
    std::string ErrorReport() const;

    // Steps one search may take: at least this many, more for long texts.
    int64_t MinStepBudget = 20'000'000;
    int64_t StepsPerChar = 64;
    size_t MaxStackEntries = 2'000'000;

private:
    enum TOp : uint8_t {
        opEnd,
        opBol,
        opEol,
        opAny,
        opAnyOf,
        opAnyBut,
        opSplit,
        opExactly,
        opNothing,
        opStar,
        opPlus,
        opOpen,
        opClose
    };
    struct TNode {
        TOp op;
        uint8_t arg = 0;  // group number; STAR/PLUS: the repeated simple op
        int32_t next = -1;
        int32_t alt = -1;   // SPLIT: the second choice
        int32_t data = -1;  // literal or set index
    };
    struct TFrag {
        int32_t start;
        std::vector<int32_t> outs;  // nodes whose next is still open
        bool width;
        bool simple;
    };
    // Slots of the match state, restored on backtracking through the trail.
    static constexpr int kRecLen = kRecorded;
    static constexpr int kOpen1Len = kRecorded + 1;
    static constexpr int kGroupStart = kRecorded + 2;
    static constexpr int kGroupEnd = kGroupStart + kMaxGroups;
    static constexpr int kSlots = kGroupEnd + kMaxGroups;

    // Compiler.
    [[noreturn]] void Fail(TError code, size_t at);
    int32_t Node(TOp op, uint8_t arg = 0);
    void Patch(const std::vector<int32_t>& outs, int32_t to);
    TFrag Alternation(bool paren);
    TFrag Branch();
    TFrag Piece();
    TFrag Atom();
    uint8_t EscapedChar();  // after the backslash
    uint8_t ListChar();

    // Matcher.
    bool MatchAt(std::string_view text, int32_t pos);
    void Set(int slot, int32_t value);
    bool SimpleMatches(const TNode& n, uint8_t c) const;

    std::string expr_;  // the compiled expression ("" when none)
    std::string text_;  // being compiled
    size_t pos_ = 0;
    int size_ = 0;
    int groups_ = 0;
    bool compiled_ = false;
    int error_ = reOk;
    int errorPos_ = 0;
    std::vector<TNode> nodes_;
    std::vector<std::string> literals_;
    std::vector<std::vector<bool>> sets_;
    int32_t startNode_ = -1;
    int firstChar_ = -1;  // a character every match starts with, when known
    // The characters a match can start with; a match may also be empty when nullable_.
    bool first_[256] = {};
    bool nullable_ = true;
    void FirstSet();

    int32_t slots_[kSlots] = {};
    int32_t matchStart_ = -1, matchEnd_ = -1;
    struct TChoice {
        int32_t node;
        int32_t pos;
        int32_t count;  // STAR/PLUS: the count being tried
        uint32_t trail;
    };
    struct TUndo {
        int32_t slot;
        int32_t value;
    };
    std::vector<TChoice> stack_;
    std::vector<TUndo> trail_;
    int64_t steps_ = 0, budget_ = 0;
};
