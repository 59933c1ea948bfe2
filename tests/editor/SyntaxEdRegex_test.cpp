// The expression compiler's errors and the matcher's results, against tables and
// against std::regex over random patterns where the two agree on meaning.
#include <random>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "editor/SyntaxEdRegex.h"
#include "util/TimeLimit.h"

namespace {

struct TBad {
    const char* expr;
    int code;
    int pos;
};

TEST(REParser, MalformedExpressionsGiveTheirErrorAndPosition) {
    const TBad cases[] = {
        {"", TREParser::reBadParameter, 1},
        {"a**", TREParser::reNestedRepeat, 3},
        {"a+?", TREParser::reNestedRepeat, 3},
        {"(ab", TREParser::reUnmatchedParen, 4},
        {"ab)", TREParser::reUnmatchedParen, 3},
        {"a|b)", TREParser::reUnmatchedParen, 4},
        {"[z-a]", TREParser::reInvalidRange, 4},
        {"[a-]", TREParser::reInvalidRange, 3},
        {"[a-", TREParser::reInvalidRange, 3},
        {"[]", TREParser::reUnmatchedBracket, 2},
        {"[abc", TREParser::reUnmatchedBracket, 5},
        {"[^", TREParser::reUnmatchedBracket, 3},
        {"*a", TREParser::reInvalidRepeat, 1},
        {"a|+", TREParser::reInvalidRepeat, 3},
        {"(a*)*b", TREParser::reInvalidRepeat, 5},
        {"(a|)+", TREParser::reInvalidRepeat, 5},
        {"^*", TREParser::reInvalidRepeat, 2},
        {"ab\\", TREParser::reTrailingBackslash, 3},
        {"a\\x", TREParser::reHexExpected, 4},
        {"\\xg", TREParser::reHexExpected, 3},
        {"\"abc", TREParser::reQuoteExpected, 5},
        {"(((((((((())))))))))", TREParser::reTooManyGroups, 10},
        {"a\\0b", TREParser::reNulInExpression, 2},
        {"[\\x00]", TREParser::reNulInExpression, 2},
        {"\"a\\0\"", TREParser::reNulInExpression, 3},
    };
    for (const TBad& c : cases) {
        TREParser re;
        EXPECT_FALSE(re.Compile(c.expr)) << c.expr;
        EXPECT_EQ(re.ErrorCode(), c.code) << c.expr;
        EXPECT_EQ(re.ErrorPosition(), c.pos) << c.expr;
        EXPECT_FALSE(re.Compiled());
    }
    TREParser re;
    std::string withNul("a\0b", 3);
    EXPECT_FALSE(re.Compile(withNul));
    EXPECT_EQ(re.ErrorCode(), TREParser::reNulInExpression);
    std::string big;
    for (int i = 0; i < 12000; ++i)
        big += "ab";
    EXPECT_FALSE(re.Compile(big));
    EXPECT_EQ(re.ErrorCode(), TREParser::reTooBig);
}

TEST(REParser, ErrorReportPutsACaretUnderTheFailingCharacter) {
    TREParser re;
    ASSERT_FALSE(re.Compile("ab**c"));
    EXPECT_EQ(re.ErrorReport(), "Nested repeat\r\nab**c\r\n   ^");
    EXPECT_STREQ(TREParser::Message(TREParser::reQuoteExpected), "\" expected");
    EXPECT_STREQ(TREParser::Message(TREParser::reInternal), "Internal error");
}

TEST(REParser, ExecuteWithoutACompiledExpressionRaises) {
    TREParser re;
    EXPECT_THROW(re.Execute("abc", 0, true), ERegExprError);
    ASSERT_TRUE(re.Compile("a"));
    ASSERT_FALSE(re.Compile("("));
    EXPECT_THROW(re.Execute("abc", 0, true), ERegExprError);  // a failed compile forgets the last one
}

struct TFind {
    const char* expr;
    const char* text;
    int32_t start;
    bool forward;
    int32_t mstart;  // -1: no match
    int32_t mend;
};

TEST(REParser, MatchesTable) {
    const TFind cases[] = {
        {"a\\nb", "xa\rb", 0, true, 1, 4},    // \n is the CR line end
        {"a\\rb", "xa\rb", 0, true, -1, -1},  // \r is LF, never in the text
        {"^ab", "ab\rab", 0, true, 2, 5},     // ^ is a CR: not on the first row, taken in
        {"ab$", "ab\rab", 0, true, 0, 3},
        {"ab$", "xab", 0, true, -1, -1},
        {"a{2}", "a{2}", 0, true, 0, 4},        // braces are literals
        {"\"a.b\"", "axb a.b", 0, true, 4, 7},  // quoted: a literal string
        {"a.c", "a\rc abc", 0, true, 4, 7},     // . never takes a CR
        {"[^x]", "x\r", 0, true, 1, 2},         // a negated list takes a CR
        {"a*", "", 0, true, 0, 0},
        {".*", "abc\rdef", 0, true, 0, 3},
        {"a.*", "xxa", 0, true, 2, 3},  // . * stops at the text end
        {"x+", "axxxb", 0, true, 1, 4},
        {"(ab)+c", "ababc", 0, true, 0, 5},
        {"a|ab|abc", "abc", 0, true, 0, 1},  // alternatives in order
        {"(a|ab)c", "abc", 0, true, 0, 3},
        {"b?c", "abc", 0, true, 1, 3},
        {"[a-c]+", "xxbcax", 0, true, 2, 5},
        {"\\x41\\101\\s", "AA ", 0, true, 0, 3},
        {"\\N", "a\rb", 0, true, 1, 2},  // escape letters either case
        {"ab", "abab", 4, false, 2, 4},  // backward from the end steps back first
        {"ab", "abab", 1, false, 0, 2},
        {"a", "abc", 0, false, 0, 1},  // position 0 is tried backward
        {"a", "", 0, false, -1, -1},
        {"ab", "abab", 1, true, 2, 4},
        {"b", "abc", 3, true, -1, -1},
    };
    for (const TFind& c : cases) {
        TREParser re;
        ASSERT_TRUE(re.Compile(c.expr)) << c.expr << ": " << re.ErrorReport();
        bool found = re.Execute(c.text, c.start, c.forward);
        EXPECT_EQ(found, c.mstart >= 0) << c.expr << " in " << c.text;
        if (found && c.mstart >= 0) {
            EXPECT_EQ(re.MatchStart(), c.mstart) << c.expr;
            EXPECT_EQ(re.MatchEnd(), c.mend) << c.expr;
            EXPECT_EQ(re.RecordedPosition(255), c.mend) << c.expr;
        }
    }
}

TEST(REParser, RecordedPiecesAndGroups) {
    TREParser re;
    ASSERT_TRUE(re.Compile("a.(bc|d)e"));
    ASSERT_TRUE(re.Execute("xaXbce", 0, true));
    // One entry per character atom; group 1 is one piece.
    EXPECT_EQ(re.RecordedPosition(0), 1);
    EXPECT_EQ(re.RecordedPosition(1), 2);
    EXPECT_EQ(re.RecordedPosition(2), 3);
    EXPECT_EQ(re.RecordedPosition(3), 5);
    EXPECT_EQ(re.RecordedPosition(4), 6);
    EXPECT_EQ(re.GroupStart(1), 3);
    EXPECT_EQ(re.GroupEnd(1), 5);
    EXPECT_THROW(re.RecordedPosition(256), ERegExprError);
    // A failed alternative leaves nothing behind: the group is where the match was found.
    ASSERT_TRUE(re.Compile("(ab|a)(c)"));
    ASSERT_TRUE(re.Execute("ac", 0, true));
    EXPECT_EQ(re.GroupStart(1), 0);
    EXPECT_EQ(re.GroupEnd(1), 1);
    EXPECT_EQ(re.GroupStart(2), 1);
    // Long matches record the first 255 pieces and still match.
    ASSERT_TRUE(re.Compile("(x)(.)*"));
    std::string longText(1000, 'y');
    ASSERT_TRUE(re.Execute("x" + longText, 0, true));
    EXPECT_EQ(re.MatchEnd(), 1001);
    EXPECT_EQ(re.RecordedPosition(255), 1001);
}

TEST(REParser, RunawayBacktrackingStopsWithinItsBudget) {
    std::string text(100000, 'a');
    for (const char* expr : {"(a+)+b", "(a|aa)+b", "((a+)+)+c"}) {
        TREParser re;
        ASSERT_TRUE(re.Compile(expr)) << expr;
        re.MinStepBudget = 3'000'000;
        re.StepsPerChar = 16;  // 1.6 million for this text: the floor above rules
        // Only a hang is timed; the budget is a count of steps.
        RunWithin(120, [&] {
            try {
                re.Execute(text, 0, true);
                ADD_FAILURE() << expr << " ended without the budget";
            } catch (const ERegExprError& e) {
                EXPECT_STREQ(e.what(), "Expression too complex to search");
            }
        });
        EXPECT_EQ(re.ErrorCode(), TREParser::reTooComplex) << expr;
        // Stopped by the count: past the budget, by no more than one step's skip over
        // a run of repeats (an eighth of the text).
        EXPECT_GT(re.StepsTaken(), re.MinStepBudget) << expr;
        EXPECT_LE(re.StepsTaken(), re.MinStepBudget + int64_t(text.size()) / 8 + 1) << expr;
    }
    // A long run the matcher does not have to backtrack through is no trouble.
    TREParser re;
    ASSERT_TRUE(re.Compile("a+b"));
    EXPECT_FALSE(re.Execute(std::string(2000, 'a'), 0, true));
}

// Random patterns over a small alphabet, in the syntax both engines read alike.
std::string RandomPattern(std::mt19937& rng, int depth, int& groups) {
    std::string r;
    int pieces = 1 + int(rng() % 3);
    for (int i = 0; i < pieces; ++i) {
        std::string atom;
        bool simple = true;
        switch (rng() % 7) {
            case 0: atom = "."; break;
            case 1: atom = "[ab]"; break;
            case 2: atom = "[^a]"; break;
            case 3:
                if (depth < 3 && groups < 9) {
                    ++groups;
                    atom = "(" + RandomPattern(rng, depth + 1, groups);
                    if (rng() % 2) atom += "|" + RandomPattern(rng, depth + 1, groups);
                    atom += ")";
                    simple = false;
                    break;
                }
                [[fallthrough]];
            default: atom = std::string(1, "abc"[rng() % 3]);
        }
        (void)simple;
        switch (rng() % 6) {
            case 0: atom += "*"; break;
            case 1: atom += "+"; break;
            case 2: atom += "?"; break;
            default: break;
        }
        r += atom;
    }
    return r;
}

TEST(REParser, AgreesWithStdRegexOnRandomPatterns) {
    std::mt19937 rng(1234);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        int groups = 0;
        std::string expr = RandomPattern(rng, 0, groups);
        TREParser re;
        if (!re.Compile(expr)) {
            EXPECT_TRUE(re.ErrorCode() == TREParser::reInvalidRepeat) << expr << ": " << re.ErrorReport();
            continue;
        }
        std::regex sre(expr, std::regex::ECMAScript);
        std::string text;
        int n = int(rng() % 24);
        for (int i = 0; i < n; ++i)
            text += "abc\r"[rng() % 4];
        int32_t start = int32_t(rng() % (text.size() + 1));
        bool found = re.Execute(text, start, true);
        std::smatch m;
        std::string tail = text.substr(size_t(start));
        bool sfound = std::regex_search(tail, m, sre);
        ASSERT_EQ(found, sfound) << expr << " in " << text << " from " << start;
        if (found) {
            ASSERT_EQ(re.MatchStart(), start + int32_t(m.position(0))) << expr << " in " << text;
            ASSERT_EQ(re.MatchEnd() - re.MatchStart(), int32_t(m.length(0))) << expr << " in " << text;
        }
        ++compared;
    }
    EXPECT_GT(compared, 1000);
}

}  // namespace
