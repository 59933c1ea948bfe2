// Keyword tries: longest qualifying match, case folding, state and follow sets,
// duplicates, prefix lookup; code templates: typed word and hot key.
#include <gtest/gtest.h>

#include "editor/SyntaxEdErrors.h"
#include "editor/SyntaxEdKeywords.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdStreams.h"
#include "editor/SyntaxEdTemplates.h"

namespace {

// kAnyState holds all 256 states, so an entry added with it is visible under any ContextMask; an
// empty follow set, as kNoFollow is, puts no limit on the next character ("BEGINx" still matches
// BEGIN).
const TSet256 kAnyState = TSet256::Range(0, 255);
const TSet256 kNoFollow;

// value is the matched entry's Value, 0 for no match; length is both the reported length and the
// stream position afterwards, and a failed match still reports 1.
struct MatchCase {
    const char* text;
    bool caseSensitive;
    intptr_t value;  // 0: no match
    int32_t length;
};

class KeywordMatch : public ::testing::Test {
protected:
    // Matches at position 0 of text; the stream position afterwards goes to pos.
    TKeywordEntry* MatchAt(TKeywords& kw, const std::string& text, bool cs, int32_t& length, int32_t& pos) {
        // The fixture's one store is emptied and refilled for each call, so every case starts at
        // the first row.
        store_.SetSelection(0, store_.TextLength());
        store_.DeleteSelection();
        store_.InsertText(text.c_str(), -1);
        TEdStream es(&store_);
        es.Restart(store_.FirstRow(), 0, 0);
        int32_t start;
        TKeywordEntry* e = kw.Match(es, cs, length, start);
        EXPECT_EQ(start, 0);
        pos = es.Pos();
        // A string cursor over the same text gives the same answer.
        const std::string stored = store_.Text();
        TStringCursor sc(stored);
        int32_t slength, sstart;
        TKeywordEntry* se = kw.Match(sc, cs, slength, sstart);
        EXPECT_EQ(se, e) << text;
        EXPECT_EQ(slength, length) << text;
        // Equal positions show that both cursors consumed the same characters.
        EXPECT_EQ(sc.Pos(), pos) << text;
        return e;
    }
    TTextStore store_;
};

TEST_F(KeywordMatch, LongestQualifyingKeywordWins) {
    TSet256 nonLetters = TSet256::Range(0, 255);
    for (int c = 'a'; c <= 'z'; ++c)
        nonLetters.Exclude(c);
    for (int c = 'A'; c <= 'Z'; ++c)
        nonLetters.Exclude(c);
    // Every case runs against a case-sensitive trie and a case-insensitive one.
    for (bool cs : {true, false}) {
        TKeywords kw;
        kw.ContextMask = kAnyState;
        // With nonLetters as the follow set, "end" only counts when no letter comes next; the end
        // of the text reads as 0, which is in the set, so a bare "end" matches.
        kw.AddKeyword("end", cs, nonLetters, kAnyState, 1);
        kw.AddKeyword("endif", cs, nonLetters, kAnyState, 2);
        kw.AddKeyword("BEGIN", cs, kNoFollow, kAnyState, 3);
        const MatchCase cases[] = {
            {"endif;", cs, 2, 5},  {"end;", cs, 1, 3},
            {"end", cs, 1, 3},      // the end of the text is a 0 after the keyword
            {"endings", cs, 0, 1},  // a letter may not follow end
            {"endi;", cs, 0, 1},    // "end" followed by a letter, "endif" incomplete
            {"BEGINx", cs, 3, 5},  {"beginx", cs, cs ? 0 : 3, cs ? 1 : 5},
            {"xyz", cs, 0, 1},
        };
        for (const MatchCase& mc : cases) {
            int32_t length, pos;
            TKeywordEntry* e = MatchAt(kw, mc.text, mc.caseSensitive, length, pos);
            EXPECT_EQ(e ? e->Value : 0, mc.value) << mc.text << " cs=" << cs;
            EXPECT_EQ(length, mc.length) << mc.text;
            EXPECT_EQ(pos, mc.length) << mc.text;
        }
    }
}

TEST_F(KeywordMatch, FollowTestSeesTheUnfoldedCharacter) {
    TKeywords kw;
    kw.ContextMask = kAnyState;
    // For a case-insensitive keyword the letters fold but the follow test does not: "IFX" matches,
    // while "IFx" fails because 'x' is not in {'X'}.
    kw.AddKeyword("if", false, TSet256{'X'}, kAnyState, 7);
    int32_t length, pos;
    EXPECT_NE(MatchAt(kw, "IFX", false, length, pos), nullptr);
    EXPECT_EQ(MatchAt(kw, "IFx", false, length, pos), nullptr);
}

TEST_F(KeywordMatch, StatesHideKeywords) {
    TKeywords kw;
    // "rem" is visible only in state 2, and "r" only in state 1.
    kw.AddKeyword("rem", true, kNoFollow, TSet256{2}, 5);
    kw.AddKeyword("r", true, kNoFollow, TSet256{1}, 6);
    int32_t length, pos;
    // Under mask {1} the longest keyword that qualifies is "r", so the match has length 1 even
    // though the text spells "rem".
    kw.ContextMask = TSet256{1};
    TKeywordEntry* e = MatchAt(kw, "rem", true, length, pos);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Value, 6);
    EXPECT_EQ(length, 1);
    kw.ContextMask = TSet256{2, 7};
    e = MatchAt(kw, "rem", true, length, pos);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Value, 5);
    // No keyword is visible in state 3; the stream still moves one character.
    kw.ContextMask = TSet256{3};
    EXPECT_EQ(MatchAt(kw, "rem", true, length, pos), nullptr);
    EXPECT_EQ(pos, 1);
}

TEST_F(KeywordMatch, MatchesAcrossRows) {
    TKeywords kw;
    kw.ContextMask = kAnyState;
    kw.AddKeyword("a\rb", true, kNoFollow, kAnyState, 9);
    int32_t length, pos;
    // The match has length 3, so the row break in the stored text counts as one character and the
    // keyword's '\r' matches across the row.
    TKeywordEntry* e = MatchAt(kw, "a\r\nb", true, length, pos);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(length, 3);
}

TEST(Keywords, DuplicatesDependOnStateSets) {
    TSyntaxKeywords kw;
    kw.AddKeyword("while", true, kNoFollow, TSet256{1}, 1);
    kw.AddKeyword("while", true, kNoFollow, TSet256{2}, 2);  // disjoint states: fine
    try {
        // State sets {2, 3} and {2} overlap, so this third "while" is a duplicate and raises
        // EKeywords.
        kw.AddKeyword("while", true, kNoFollow, TSet256{2, 3}, 3);
        FAIL();
    } catch (const EKeywords& e) {
        EXPECT_STREQ(e.what(), "Duplicate keyword - 'while'");
    }
    kw.AddKeyword("", true, kNoFollow, kAnyState, 4);  // adds nothing
    // A case-insensitive keyword is stored folded to lower case; the count of 3 is the two "while"
    // entries plus "loop".
    kw.AddKeyword("Loop", false, TSet256{';'}, TSet256{1}, 5);
    ASSERT_EQ(kw.KeywordList().Count(), 3);
    EXPECT_EQ(kw.KeywordList()[2], "loop");
    auto* obj = static_cast<TEndStyleObject*>(kw.KeywordList().GetObject(2));
    EXPECT_TRUE(obj->Follow.Contains(';'));
    EXPECT_TRUE(obj->States.Contains(1));
    EXPECT_EQ(obj->Value, 5);
    int index;
    // index is one more than the number of characters matched: all three of "whi" give 4, and
    // "whale" stops after "wh", giving 3.
    TKeywordNode* n = kw.PrefixLookup("whi", index, true);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(n->Ch, 'i');
    EXPECT_TRUE(n->Reach.Contains(3));  // the failed add widened the reach on its way
    n = kw.PrefixLookup("whale", index, true);
    EXPECT_EQ(index, 3);  // stopped at "wh"
    // An empty prefix, or a first character with no node, gives nullptr.
    EXPECT_EQ(kw.PrefixLookup("", index, true), nullptr);
    EXPECT_EQ(kw.PrefixLookup("q", index, true), nullptr);
    kw.Clear();
    EXPECT_EQ(kw.Root(), nullptr);
    EXPECT_EQ(kw.FirstNode('w'), nullptr);
}

TEST(CodeTemplates, HotKeyWithoutTemplatesDoesNothing) {
    TCodeTemplates ct;
    EXPECT_TRUE(ct.NoTemplates());
    int inserts = 0, picks = 0;
    ct.InsertHandler = [&](TMacroKeywords*, const std::string&, std::string&) { ++inserts; };
    ct.OnPickList = [&] { ++picks; };
    uint16_t key = 'J';
    // With no templates the hot key is not consumed: KeyHook returns false, the key stays 'J' and
    // neither handler runs.
    EXPECT_FALSE(ct.KeyHook(key, kssCtrl));
    EXPECT_EQ(key, 'J');
    EXPECT_EQ(inserts + picks, 0);
}

TEST(CodeTemplates, TypedWordExpandsOnce) {
    TCodeTemplates ct;
    ct.AddTemplate("forx", "for loop", "for (|) {\r\n}");
    ct.AddTemplate("fn", "function", "function |");
    EXPECT_FALSE(ct.NoTemplates());
    std::vector<std::pair<std::string, std::string>> calls;
    int picks = 0;
    ct.InsertHandler = [&](TMacroKeywords*, const std::string& prefix, std::string& body) {
        calls.emplace_back(prefix, body);
    };
    ct.OnPickList = [&] { ++picks; };
    // The typed word is only the characters after the last space, so "x = FORX" leaves "FORX", and
    // its trie node matches "forx" without regard to case.
    for (char c : std::string("x = FORX"))
        ct.FeedChar(c);
    EXPECT_EQ(ct.TypedWord(), "FORX");
    ASSERT_NE(ct.CurrentNode(), nullptr);
    uint16_t key = 'J';
    EXPECT_FALSE(ct.KeyHook(key, kssCtrl | kssShift));  // not the hot key
    // Ctrl+J is the hot key: KeyHook returns true, sets key to 0, and passes the typed word and
    // the template body to InsertHandler.
    EXPECT_TRUE(ct.KeyHook(key, kssCtrl));
    EXPECT_EQ(key, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "FORX");
    EXPECT_EQ(calls[0].second, "for (|) {\r\n}");
    // The word is used up: the hot key again offers the list and keeps the key.
    key = 'J';
    EXPECT_FALSE(ct.KeyHook(key, kssCtrl));
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(calls.size(), 1u);
    // A partial word is no template.
    for (char c : std::string("fo"))
        ct.FeedChar(c);
    EXPECT_EQ(ct.TypedWord(), "fo");
    // "fo" reaches a node, but no template ends there, so Entries is null and the hot key is not
    // consumed.
    EXPECT_EQ(ct.CurrentNode()->Entries, nullptr);
    key = 'J';
    EXPECT_FALSE(ct.KeyHook(key, kssCtrl));
    // The pick list's choice.
    ct.ChooseItem("Function\tFN");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, "");
    EXPECT_EQ(calls[1].second, "function |");
}

TEST(CodeTemplates, TypedWordBufferIsBounded) {
    TCodeTemplates ct;
    // The template is 300 characters long, but the typed-word buffer stops at 255, and later
    // characters do not grow it.
    ct.AddTemplate(std::string(300, 'a'), "long", "L");
    for (int i = 0; i < 300; ++i)
        ct.FeedChar('a');
    EXPECT_EQ(ct.TypedWord().size(), 255u);
    ct.FeedChar('b');
    EXPECT_EQ(ct.TypedWord().size(), 255u);
}

}  // namespace
