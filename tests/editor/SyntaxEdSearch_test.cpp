// Plain search against std::string_view over random texts, whole words and case,
// replacement templates, and replace-all on a store with its undo log.
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "EdStoreEditor.h"
#include "EdTimeLimit.h"
#include "editor/SyntaxEdRegex.h"
#include "editor/SyntaxEdSearch.h"
#include "rtl/Strings.h"

namespace {

// Each round draws a text of up to 39 characters and a pattern of 1 to 4 from one alphabet, then
// checks a forward, a backward and a case-blind search from the same start against
// std::string_view.
TEST(PlainSearch, AgreesWithFindAndRfindOnRandomTexts) {
    TTimeLimit limit("PlainSearch.AgreesWithFindAndRfindOnRandomTexts");
    std::mt19937 rng(77);
    // The skip tables and character tests are reused for every round and both directions. A result
    // that leaned on state left over from an earlier pattern or setting would show up here as a
    // disagreement.
    TSkipTables tables;
    TCharTests words;
    for (int round = 0; round < 20000; ++round) {
        std::string text, pat;
        int n = int(rng() % 40), m = 1 + int(rng() % 4);
        // Odd rounds use only "ab", which gives many overlapping near-matches. Even rounds add
        // upper-case letters and two bytes above 0x7F, which exercises the case folding.
        const char* alpha = round % 2 ? "ab" : "abAB\xe9\xc9";
        size_t k = std::char_traits<char>::length(alpha);
        for (int i = 0; i < n; ++i)
            text += alpha[rng() % k];
        for (int i = 0; i < m; ++i)
            pat += alpha[rng() % k];
        // The start runs from 0 to the text length inclusive, so a start at the very end is tried
        // too.
        int32_t start = int32_t(rng() % (text.size() + 1));
        std::string_view tv(text);
        TPlainSearch how;
        how.MatchCase = true;
        size_t f = tv.find(pat, size_t(start));
        ASSERT_EQ(PlainSearch(text, int32_t(text.size()), tables, words, how, start, pat),
                  f == std::string::npos ? -1 : int32_t(f))
            << text << " / " << pat << " from " << start;
        how.Backward = true;
        // rfind takes the last match that begins at or before the start. For example, "abab" /
        // "ab" from 2 gives 2, so a backward search must accept a match that begins exactly at its
        // start.
        size_t b = tv.rfind(pat, size_t(start));
        ASSERT_EQ(PlainSearch(text, int32_t(text.size()), tables, words, how, start, pat),
                  b == std::string::npos ? -1 : int32_t(b))
            << text << " / " << pat << " back from " << start;
        // Without case: the same as a search of the upper-cased text.
        how.MatchCase = false;
        how.Backward = false;
        // The expected value comes from the upper-cased copies. This leans on upper-casing keeping
        // every character one byte, so positions in the copy are positions in the original.
        std::string up = AnsiUpperCase(text), upat = AnsiUpperCase(pat);
        f = std::string_view(up).find(upat, size_t(start));
        ASSERT_EQ(PlainSearch(text, int32_t(text.size()), tables, words, how, start, pat),
                  f == std::string::npos ? -1 : int32_t(f))
            << text << " / " << pat;
    }
}

TEST(PlainSearch, EdgeCases) {
    TTimeLimit limit("PlainSearch.EdgeCases");
    TSkipTables tables;
    TCharTests words;
    TPlainSearch how;
    how.MatchCase = true;
    // Only two windows exist, "ba" at 0 and "aa" at 1, and only the second matches.
    EXPECT_EQ(PlainSearch("baa", 3, tables, words, how, 0, "aa"), 1);  // a shift rule that skips it is wrong
    // An empty pattern finds nothing rather than matching at the start.
    EXPECT_EQ(PlainSearch("abc", 3, tables, words, how, 0, ""), -1);
    EXPECT_EQ(PlainSearch("ab", 2, tables, words, how, 0, "abc"), -1);
    // The end position 5 cuts the text to "abcab", so the second "abc", which would end at 6, is
    // out of reach.
    EXPECT_EQ(PlainSearch("abcabc", 5, tables, words, how, 1, "abc"), -1);  // must end by the end position
    how.Backward = true;
    // Backward from 0, the match that begins at 0 is still taken, as with rfind.
    EXPECT_EQ(PlainSearch("abc", 3, tables, words, how, 0, "ab"), 0);
    // Match case after a search without it: only the upper-case word.
    how.Backward = false;
    how.MatchCase = false;
    // The same tables serve the case-blind search and the case-sensitive one after it. The second
    // result therefore holds only if the case setting is honoured when the tables are reused.
    EXPECT_EQ(PlainSearch("word WORD", 9, tables, words, how, 0, "word"), 0);
    how.MatchCase = true;
    EXPECT_EQ(PlainSearch("word WORD", 9, tables, words, how, 0, "WORD"), 5);
}

// "concat" holds "cat" at 7 but is skipped. Underscore and hyphen count as word characters, while
// space and parentheses end a word. Backward, "cats" is passed over in favour of the "cat" at 0.
TEST(PlainSearch, WholeWords) {
    TTimeLimit limit("PlainSearch.WholeWords");
    TSkipTables tables;
    TCharTests words;
    struct TCase {
        const char* text;
        const char* pat;
        bool backward;
        int32_t start;
        int32_t want;
    } cases[] = {
        {"cat concat cat", "cat", false, 1, 11}, {"catcat cat", "cat", false, 0, 7},
        {"cat_x cat", "cat", false, 0, 6},       {"x-cat cat", "cat", false, 0, 6},  // the hyphen is in-word
        {"(cat)", "cat", false, 0, 1},           {"cat", "cat", false, 0, 0},
        {"cat cats", "cat", true, 8, 0},         {"scat", "cat", true, 4, -1},
    };
    // A fresh TPlainSearch per case, so no setting carries over from the case before.
    for (const TCase& c : cases) {
        TPlainSearch how;
        how.WholeWord = true;
        how.MatchCase = true;
        how.Backward = c.backward;
        std::string t = c.text;
        EXPECT_EQ(PlainSearch(t, int32_t(t.size()), tables, words, how, c.start, c.pat), c.want) << c.text;
    }
}

// "a(b+)c" matches "abbc" at 1..5 and records piece starts 1, 2, 4, then the end 5.
TEST(ReplacementTemplate, Table) {
    TTimeLimit limit("ReplacementTemplate.Table");
    TREParser re;
    ASSERT_TRUE(re.Compile("a(b+)c"));
    std::string text = "xabbc";
    ASSERT_TRUE(re.Execute(text, 0, true));
    struct TCase {
        std::string tmpl;
        std::string want;
    } cases[] = {
        {"[%1|%2|%3]", "[a|bb|c]"},
        {"%%", "%"},
        {"x%", "x%"},
        {"%q", "q"},
        {"%0%256%9", ""},
        {"\\t\\n\\x41\\101\\\\", std::string("\t\rAA\\")},
        {"a\\", "a\\"},
        {"a\\0b", "ab"},   // a NUL is left out, the rest stays
        {"a\\400b", "a"},  // above a character: the template ends
        {"a\\xzb", "a"},   // \x without a digit: the template ends
        {std::string("a\0b", 3), "ab"},
    };
    // %n expands to the text from recorded position n-1 to n. So %1 is [1,2) = "a", %2 is [2,4) =
    // "bb" and %3 is [4,5) = "c". %0 and numbers past the last piece expand to nothing.
    for (const TCase& c : cases)
        EXPECT_EQ(ExpandTemplate(c.tmpl, text, re), c.want) << c.tmpl;
    // The last recorded piece: 255 one-character atoms record positions 0..254, the end
    // of the match is position 255.
    ASSERT_TRUE(re.Compile(std::string(255, '.')));
    // 255 dots match the 254 'a's and the 'Z', but not the trailing 'q'. %254 is [253,254) = "a"
    // and %255 is [254,255) = "Z".
    std::string wide = std::string(254, 'a') + "Zq";
    ASSERT_TRUE(re.Execute(wide, 0, true));
    EXPECT_EQ(ExpandTemplate("%254%255", wide, re), "aZ");
}

TEST(ReplaceAll, EmptyMatchesStepOnAndUndoIsOneStep) {
    TTimeLimit limit("ReplaceAll.EmptyMatchesStepOnAndUndoIsOneStep");
    TREParser re;
    ASSERT_TRUE(re.Compile("x*"));
    // "x*" matches empty at 0, 1, 2 and 3. Each empty match is replaced and the scan steps one
    // character past it, giving four replacements.
    TReplaceAll r = BuildReplaceAll("abc", 0, RegexMatcher("abc", re, "-"));
    EXPECT_EQ(r.Text, "-a-b-c-");
    EXPECT_EQ(r.Count, 4);

    TStoreEditor ed;
    // The log is cleared after loading, so the only undo step is the one the replace-all makes.
    LoadFromString(ed.Store, "one two one\rone", true);
    ed.Log.ClearLog();
    TSearchText cache;
    TSkipTables tables;
    TCharTests words;
    TPlainSearch how;
    // MatchCase is left at its default here, so the case-blind "ONE" finds "one".
    how.WholeWord = true;
    std::string_view text = cache.Get(ed.Store);
    // The search starts at 4, so the "one" at 0 is left alone. The matches at 8 and 12 are
    // replaced.
    int32_t n = ReplaceAllInStore(ed.Store, text, 4, PlainMatcher(text, tables, words, how, "ONE", "three"));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(ed.Store.Text(), "one two three\rthree");
    // The caret ends after the last replacement, at the text end, 19.
    EXPECT_EQ(ed.Store.Caret(), 19);
    EXPECT_NE(cache.Get(ed.Store), text.substr(0, 0));
    // The cache hands out the edited text, not the view it gave before the replace.
    EXPECT_EQ(cache.Get(ed.Store), "one two three\rthree");
    ed.Log.Undo();
    EXPECT_EQ(ed.Store.Text(), "one two one\rone");
    ed.Log.Redo();
    EXPECT_EQ(ed.Store.Text(), "one two three\rthree");
    // Nothing found: nothing changes and nothing is logged.
    ed.Log.ClearLog();
    text = cache.Get(ed.Store);
    // A replace-all that finds nothing must leave the undo log empty.
    EXPECT_EQ(ReplaceAllInStore(ed.Store, text, 0, PlainMatcher(text, tables, words, how, "four", "x")), 0);
    EXPECT_FALSE(ed.Log.CanUndo());
}

// Random texts over "ab" with 1 to 3 character patterns give many overlaps. The replacement may be
// empty or use letters not in the pattern.
TEST(ReplaceAll, AgreesWithAStringModel) {
    TTimeLimit limit("ReplaceAll.AgreesWithAStringModel");
    std::mt19937 rng(5);
    TSkipTables tables;
    TCharTests words;
    TPlainSearch how;
    how.MatchCase = true;
    for (int round = 0; round < 2000; ++round) {
        std::string text, pat, rep;
        for (int i = 0, n = int(rng() % 30); i < n; ++i)
            text += "ab"[rng() % 2];
        for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i)
            pat += "ab"[rng() % 2];
        for (int i = 0, n = int(rng() % 3); i < n; ++i)
            rep += "xy"[rng() % 2];
        int32_t from = int32_t(rng() % (text.size() + 1));
        // The model holds only the text from `from` on, so BuildReplaceAll's Text is compared
        // without the part before `from`.
        std::string want = text.substr(size_t(from));
        // Scanning resumes after each replacement, so matches never overlap and the replacement is
        // never rescanned. For example, "aaa" with "aa" → "x" becomes "xa".
        for (size_t p = 0; (p = want.find(pat, p)) != std::string::npos; p += rep.size())
            want.replace(p, pat.size(), rep);
        EXPECT_EQ(BuildReplaceAll(text, from, PlainMatcher(text, tables, words, how, pat, rep)).Text, want);
    }
}

}  // namespace

namespace {

// A store editor with a search session over its store. Beeps are counted and error reports are
// collected instead of being shown.
struct TSession : TStoreEditor {
    TSession(const std::string& text) : S(Store, Words) {
        LoadFromString(Store, text, true);
        Log.ClearLog();
        // The caret starts at the text start, so the first search begins there.
        Store.SetSelection(0, 0);
        S.Beep = [this] { ++Beeps; };
        S.ShowError = [this](const std::string& r) { Errors.push_back(r); };
    }
    // Declared before S, so Words is constructed before S is handed it in the constructor's
    // initialiser list.
    TCharTests Words;
    TSearchSession S;
    std::vector<std::string> Errors;
    std::string Selected() { return Store.GetText(Store.Anchor(), Store.Caret()); }
};

// With case matched, "ab ab\rAB ab" holds "ab" at 0, 3 and 9. The "AB" at 6 is skipped.
TEST(SearchSession, FindStepsMovePastTheLastMatch) {
    TTimeLimit limit("SearchSession.FindStepsMovePastTheLastMatch");
    TSession t("ab ab\rAB ab");
    TFindRequest rq;
    rq.Text = "ab";
    rq.MatchCase = true;
    std::vector<int32_t> found;
    while (t.S.FindStep(rq))
        found.push_back(t.Store.Anchor());
    EXPECT_EQ(found, (std::vector<int32_t>{0, 3, 9}));
    // Running past the last match beeps once, and FindStep then returns false.
    EXPECT_EQ(t.Beeps, 1);
    rq.Down = false;  // and back up
    found.clear();
    // Going up from the selection at 9 finds 3 and then 0; the selected match itself is not found
    // again.
    while (t.S.FindStep(rq))
        found.push_back(t.Store.Anchor());
    EXPECT_EQ(found, (std::vector<int32_t>{3, 0}));
    // Expressions: a match is selected; a bad one is reported, not raised.
    rq = TFindRequest{};
    rq.Regex = true;
    rq.Text = "A[A-Z]";
    t.Store.SetSelection(0, 0);
    ASSERT_TRUE(t.S.FindStep(rq));
    EXPECT_EQ(t.Selected(), "AB");
    rq.Text = "(ab";
    EXPECT_FALSE(t.S.FindStep(rq));
    ASSERT_EQ(t.Errors.size(), 1u);
    // The caret sits under column 4, the error position reported for an unclosed "(ab".
    EXPECT_EQ(t.Errors[0], "Unmatched parenthesis\r\n(ab\r\n   ^");
}

TEST(SearchSession, ReplaceWithQuestionsAndReplaceAll) {
    TTimeLimit limit("SearchSession.ReplaceWithQuestionsAndReplaceAll");
    TSession t("cat cat cat cat");
    TFindRequest rq;
    rq.Text = "cat";
    rq.Replacement = "dog";
    // The answers are yes, no, then all. The first cat is replaced and the second kept. "All"
    // replaces the third and the fourth without another question, so only three questions are
    // asked.
    std::vector<int> answers{TSearchSession::askYes, TSearchSession::askNo, TSearchSession::askAll};
    std::vector<std::string> asked;
    t.S.Ask = [&](const std::string& q) {
        asked.push_back(q);
        int a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    EXPECT_EQ(t.S.ReplaceSteps(rq, true), 3);
    EXPECT_EQ(t.Store.Text(), "dog cat dog dog");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], "Replace this occurence of 'cat' with 'dog' ?");
    // Replace-all without questions: a replacement holding the pattern does not loop.
    TSession u("a-a-a");
    rq = TFindRequest{};
    rq.Text = "a";
    rq.Replacement = "aa";
    EXPECT_EQ(u.S.ReplaceSteps(rq, false), 3);
    EXPECT_EQ(u.Store.Text(), "aa-aa-aa");
    u.Log.Undo();
    EXPECT_EQ(u.Store.Text(), "a-a-a");
    // Expression templates; upward with questions never walks into its own replacements.
    TSession v("x1 x2 x3");
    rq = TFindRequest{};
    rq.Regex = true;
    rq.Text = "x[0-9]";
    rq.Replacement = "<%2%1>";
    EXPECT_EQ(v.S.ReplaceSteps(rq, false), 3);
    EXPECT_EQ(v.Store.Text(), "<1x> <2x> <3x>");
    // Going up from the end, each "abab" put in is passed over, so only the three original "ab"s
    // are replaced.
    TSession w("ab ab ab");
    w.Store.SetSelection(8, 8);
    rq = TFindRequest{};
    rq.Text = "ab";
    rq.Replacement = "abab";
    rq.Down = false;
    rq.MatchCase = true;
    w.S.Ask = [](const std::string&) { return int(TSearchSession::askYes); };
    EXPECT_EQ(w.S.ReplaceSteps(rq, true), 3);
    EXPECT_EQ(w.Store.Text(), "abab abab abab");
}

}  // namespace

namespace {

// Replacing upward from the end can make a new match out of old text and the start of a
// replacement. In "xaab ab", "ab" at 5 and then at 2 become "b", leaving "xab b"; the "ab" now at
// 1 must not be taken.
TEST(SearchSession, UpwardReplaceNeverTakesItsOwnReplacements) {
    TTimeLimit limit("SearchSession.UpwardReplaceNeverTakesItsOwnReplacements");
    struct TCase {
        const char* text;
        const char* find;
        const char* replacement;
        bool regex;
        const char* want;
    } cases[] = {
        {"aab", "ab", "bb", false, "abb"},
        {"aab", "ab", "bb", true, "abb"},
        {"xaab ab", "ab", "b", false, "xab b"},
    };
    for (const TCase& c : cases) {
        TSession t(c.text);
        t.Store.SetSelection(t.Store.TextLength(), t.Store.TextLength());
        TFindRequest rq;
        rq.Text = c.find;
        rq.Replacement = c.replacement;
        rq.Regex = c.regex;
        rq.Down = false;
        t.S.Ask = [](const std::string&) { return int(TSearchSession::askAll); };
        t.S.ReplaceSteps(rq, true);
        EXPECT_EQ(t.Store.Text(), c.want) << c.text << (c.regex ? " (expression)" : "");
    }
}

TEST(SearchSession, EmptyMatchesMoveOn) {
    TTimeLimit limit("SearchSession.EmptyMatchesMoveOn");
    TFindRequest rq;
    rq.Regex = true;
    rq.Text = "x*";
    rq.Replacement = "-";
    // Find Next walks over every place once, then says there is no more.
    TSession f("abc");
    std::vector<int32_t> found;
    // At most ten steps, so an empty match that failed to move on would end the loop instead of
    // hanging. The four steps cover every position from 0 to 3.
    for (int i = 0; i < 10 && f.S.FindStep(rq); ++i)
        found.push_back(f.Store.Anchor());
    EXPECT_EQ(found, (std::vector<int32_t>{0, 1, 2, 3}));
    // Replacing with a question each time ends like replace-all does.
    TSession r("abc");
    int asked = 0;
    // Cancel after ten questions so a runaway loop still stops. A correct run asks only four.
    r.S.Ask = [&](const std::string&) {
        return ++asked > 10 ? int(TSearchSession::askCancel) : int(TSearchSession::askYes);
    };
    EXPECT_EQ(r.S.ReplaceSteps(rq, true), 4);
    EXPECT_EQ(r.Store.Text(), "-a-b-c-");
    TSession a("abc");
    EXPECT_EQ(a.S.ReplaceSteps(rq, false), 4);
    EXPECT_EQ(a.Store.Text(), "-a-b-c-");
    // Upward too.
    TSession u("abc");
    u.Store.SetSelection(3, 3);
    rq.Down = false;
    asked = 0;
    // The copied handler still counts into `asked`, which is reset just above.
    u.S.Ask = r.S.Ask;
    EXPECT_LE(u.S.ReplaceSteps(rq, true), 4);
    EXPECT_LE(asked, 4);
}

// Row 1 carries a bookmark and row 3 colours, and neither holds a match. Row 4 holds a match and
// its own mark.
TEST(ReplaceAll, RowsWithoutAMatchKeepTheirMarks) {
    TTimeLimit limit("ReplaceAll.RowsWithoutAMatchKeepTheirMarks");
    TSession t("one\rtwo\rone\rthree\rone two");
    auto row = [&](int i) { return t.Store.RowByIndex(i); };
    row(1)->Marks = 1 << 4;  // bookmark 4
    row(3)->RowBack = 0x00FFFF;
    row(3)->RowText = 0x0000FF;
    row(4)->Marks = 1 << 2;  // a row with a match keeps its own too
    TFindRequest rq;
    rq.Text = "one";
    rq.Replacement = "1";
    EXPECT_EQ(t.S.ReplaceSteps(rq, false), 3);
    EXPECT_EQ(t.Store.Text(), "1\rtwo\r1\rthree\r1 two");
    // 15 is the end of the last "1" put in, which is where the caret is left.
    EXPECT_EQ(t.Store.Caret(), 15);
    auto marksKept = [&](const char* when) {
        EXPECT_EQ(row(1)->Marks, 1 << 4) << when;
        EXPECT_EQ(row(3)->RowBack, 0x00FFFF) << when;
        EXPECT_EQ(row(3)->RowText, 0x0000FF) << when;
        EXPECT_EQ(row(4)->Marks, 1 << 2) << when;
    };
    marksKept("after replace all");
    t.Log.Undo();  // one step for all of them
    EXPECT_EQ(t.Store.Text(), "one\rtwo\rone\rthree\rone two");
    marksKept("after undo");
    t.Log.Redo();
    EXPECT_EQ(t.Store.Text(), "1\rtwo\r1\rthree\r1 two");
    marksKept("after redo");
}

}  // namespace
