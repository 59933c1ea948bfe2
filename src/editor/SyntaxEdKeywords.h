// Keyword tables: a character trie that recognises keywords at a text-stream cursor.
// Each keyword carries the scanner states in which it is valid, the characters that
// may follow it and one caller-defined value.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "rtl/StringList.h"
#include "editor/SyntaxEdSet.h"

class TEdCursor;

struct TKeywordEntry {
    TSet256 States;
    TSet256 Follow;  // empty: anything may follow
    intptr_t Value = 0;
    TKeywordEntry* Next = nullptr;
};

struct TKeywordNode {
    char Ch = ' ';
    TKeywordNode* Sibling = nullptr;
    TKeywordNode* Child = nullptr;
    TKeywordEntry* Entries = nullptr;  // keywords that end here
    TSet256 Reach;                     // states of every keyword through or ending here
};

class TKeywords : public TObject {
public:
    TKeywords();
    ~TKeywords() override;
    TKeywords(const TKeywords&) = delete;
    TKeywords& operator=(const TKeywords&) = delete;

    // Adds one keyword (folded to lower case unless caseSensitive); an empty keyword
    // adds nothing. EKeywords "Duplicate keyword - '%s'" when an entry with an
    // overlapping state set already ends at the same node.
    virtual void AddKeyword(const std::string& keyword, bool caseSensitive, const TSet256& follow,
                            const TSet256& states, intptr_t value);
    // Recognises the longest qualifying keyword at the cursor. startPos receives the
    // position on entry. On a match the cursor stands after the keyword and length is
    // its length; otherwise nil is returned, length is 1 and the cursor stands one
    // character on.
    virtual TKeywordEntry* Match(TEdCursor& text, bool caseSensitive, int32_t& length, int32_t& startPos);
    // Walks the trie along text (state sets are not consulted). index receives the
    // 1-based index reached: text is a prefix of a keyword exactly when it is
    // text length + 1 on return. Nil for an empty text or an unknown first character.
    TKeywordNode* PrefixLookup(const std::string& text, int& index, bool caseSensitive) const;
    void Clear();

    // Changes with every change to the trie, and never repeats within the process: a
    // list built anew (even in the storage of an old one) never shows an old stamp.
    // Whoever keeps data derived from the trie rebuilds it when the stamp moves.
    uint64_t Stamp() const { return stamp_; }

    TKeywordNode* Root() const { return root_; }
    TKeywordNode* FirstNode(char c) const { return first_[uint8_t(c)]; }
    // The states of the current scanning context; a keyword whose states do not meet
    // it is invisible to Match.
    TSet256 ContextMask;

    static char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
    static std::string Fold(const std::string& s);

private:
    static TKeywordNode* ChildOf(const TKeywordNode* chainHead, char c);
    static uint64_t NextStamp();

    TKeywordNode* root_ = nullptr;
    TKeywordNode* first_[256] = {};
    std::deque<TKeywordNode> nodes_;
    std::deque<TKeywordEntry> entries_;
    uint64_t stamp_ = NextStamp();
};

// Follow set, state set and value of one keyword of a parser's table.
class TEndStyleObject : public TObject {
public:
    TSet256 Follow;
    TSet256 States;
    intptr_t Value = 0;
};

// The keyword table of a highlighting parser; it also lists each keyword so that the
// table can be written out and read back.
class TSyntaxKeywords : public TKeywords {
public:
    TSyntaxKeywords();
    void AddKeyword(const std::string& keyword, bool caseSensitive, const TSet256& follow, const TSet256& states,
                    intptr_t value) override;
    // Keyword texts (after folding) with a TEndStyleObject each, in the order added.
    TStringList& KeywordList() { return list_; }

private:
    TStringList list_;
};
