// Search and replace over the editor's text: the plain search (Boyer-Moore-Horspool,
// forward and backward, case folding by the ANSI code page, whole words), replacement
// templates of expression searches, and replace-all built as one replacement.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "editor/SyntaxEdCharTests.h"
#include "editor/SyntaxEdRegex.h"

class TTextStore;
class TREParser;

// A copy of the store's text as one buffer, taken again only after the text changed.
class TSearchText {
public:
    std::string_view Get(TTextStore& store);
    void Invalidate() { valid_ = false; }

private:
    std::string text_;
    uint32_t edits_ = 0;
    const TTextStore* store_ = nullptr;
    bool valid_ = false;
};

// Skip tables of the plain search, rebuilt when the pattern changes.
class TSkipTables {
public:
    void Prepare(const std::string& pattern);
    const std::string& Pattern() const { return pattern_; }
    const std::string& Upper() const { return upper_; }
    int32_t Forward(uint8_t c, bool folded) const { return (folded ? fwdUp_ : fwd_)[c]; }
    int32_t Backward(uint8_t c, bool folded) const { return (folded ? backUp_ : back_)[c]; }

private:
    std::string pattern_, upper_;
    bool built_ = false;
    int32_t fwd_[256], back_[256], fwdUp_[256], backUp_[256];
};

struct TPlainSearch {
    bool WholeWord = false;
    bool MatchCase = false;
    bool Backward = false;
};

// Start of a match of pattern in text[0, end): forward the first one starting at or after
// start, backward the last one starting at or before start. -1 when there is none or the
// pattern is empty.
int32_t PlainSearch(std::string_view text, int32_t end, TSkipTables& tables, const TCharTests& words,
                    const TPlainSearch& how, int32_t start, const std::string& pattern);

// The replacement for the last match of re in text: "%%" a percent sign, "%n" (1..255)
// the n-th recorded piece, "%" + another character that character; backslash escapes
// as in expressions. A NUL from an escape is left out.
std::string ExpandTemplate(std::string_view tmpl, std::string_view text, const TREParser& re);

// The next match at or after from: its start, end and replacement text.
using TNextMatch = std::function<bool(int32_t from, int32_t& start, int32_t& end, std::string& replacement)>;

struct TReplaceAll {
    std::string Text;       // the text from the start position on, every match replaced
    int32_t Count = 0;      // replacements made
    int32_t AfterLast = 0;  // offset in Text after the last replacement
};
// Builds the rest of the text from position from, replacing each match. After an empty
// match the search steps on by one character, so it always ends.
TReplaceAll BuildReplaceAll(std::string_view text, int32_t from, const TNextMatch& next);

// Replace-all applied to a store whose text is text (a TSearchText copy): every match
// from position from on is replaced, match by match inside one undo group (so rows
// without a match keep their bookmarks and colours), and the caret is put after the last
// replacement. Returns the number of replacements; the text is untouched when there is
// none.
int32_t ReplaceAllInStore(TTextStore& store, std::string_view text, int32_t from, const TNextMatch& next);

// Matchers for replace-all.
TNextMatch PlainMatcher(std::string_view text, TSkipTables& tables, const TCharTests& words, const TPlainSearch& how,
                        const std::string& pattern, const std::string& replacement);
TNextMatch RegexMatcher(std::string_view text, TREParser& re, const std::string& replacementTemplate);

// What the find and replace dialogs ask for.
struct TFindRequest {
    std::string Text;
    std::string Replacement;  // plain text, or a template for expressions
    bool Down = true;
    bool WholeWord = false;
    bool MatchCase = false;
    bool Regex = false;
};

// The find and replace steps of the dialogs over a store: a match is selected and
// remembered, so the next step moves past it. Hooks default to acting on the store.
class TSearchSession {
public:
    TSearchSession(TTextStore& store, const TCharTests& words) : store_(store), words_(words) {}

    std::function<void(int32_t anchor, int32_t caret)> Select;
    std::function<void(const char* text)> Replace;             // replaces the selection, logged for undo
    std::function<void()> Beep;                                // nothing (more) found
    std::function<void(const std::string& report)> ShowError;  // an expression error
    // The replace question: 0 yes, 1 no, 2 cancel, 3 all.
    std::function<int(const std::string& question)> Ask;
    enum { askYes, askNo, askCancel, askAll };

    int32_t LastMatch = -1;

    // Finds the next match in the request's direction and selects it; false (after a
    // beep or an error report) when there is none.
    bool FindStep(const TFindRequest& request);
    // Replaces matches from the selection on: one by one with the question when prompt
    // is set (until Cancel or the last match; All stops asking), else all of the rest of
    // the text in one change. Returns the number of replacements.
    int32_t ReplaceSteps(const TFindRequest& request, bool prompt);

    TREParser& Regex() { return re_; }
    TSearchText& Text() { return text_; }

private:
    bool Compile(const std::string& expr);
    bool Next(const TFindRequest& request, int32_t from, int32_t& s, int32_t& e, int32_t limit = -1);
    void DoSelect(int32_t a, int32_t c);
    void DoReplace(const std::string& text);

    TTextStore& store_;
    const TCharTests& words_;
    TSearchText text_;
    TSkipTables tables_;
    TREParser re_;
};
