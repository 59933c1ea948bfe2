// Tokenizer: keywords, handlers and token tables under the state set, the built-in
// recognizers, custom parts, state tables, bound mode, and the guarantee that every
// scan moves on and ends at the end of the text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "editor/SyntaxEdCursor.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdStreams.h"
#include "rtl/Format.h"
#include "synparse/SynParse.h"
#include "synparse/SynParseRecognizers.h"
#include "util/TimeLimit.h"

namespace {

struct TTok {
    int value;
    std::string text;
    bool operator==(const TTok& o) const { return value == o.value && text == o.text; }
};
std::ostream& operator<<(std::ostream& os, const TTok& t) {
    return os << t.value << ":'" << t.text << "'";
}

// Scans the whole text from the start context; token lengths must add up.
std::vector<TTok> Scan(DOruvizOzevIzavov& p, TEdCursor& cur, const std::string& text) {
    std::vector<TTok> out;
    p.SelectContext(0);
    RunWithin(20, [&] {
        while (!cur.AtEnd()) {
            const int32_t start = cur.Pos();
            int32_t length = -1;
            const int v = p.ScanToken(nullptr, cur, length);
            ASSERT_GT(length, 0) << "at " << start;
            ASSERT_EQ(cur.Pos(), start + length);
            out.push_back({v, text.substr(size_t(start), size_t(length))});
        }
    });
    int32_t length = -1;
    EXPECT_EQ(p.ScanToken(nullptr, cur, length), 0);  // at the end: nothing taken
    EXPECT_EQ(length, 0);
    return out;
}

std::vector<TTok> Scan(DOruvizOzevIzavov& p, const std::string& text) {
    TStringCursor cur(text);
    return Scan(p, cur, text);
}

TEST(Tokenizer, WithoutTablesEveryCharacterIsItsOwnToken) {
    DOruvizOzevIzavov p;
    const std::string text = "ab 1\r\r'x";
    std::vector<TTok> expected;
    for (char c : text)
        expected.push_back({0, std::string(1, c)});
    EXPECT_EQ(Scan(p, text), expected);
    // The same through the text store's stream, whose rows end in CR.
    TTextStore store;
    store.InsertText(text.c_str(), int32_t(text.size()));
    TEdStream es(&store);
    es.Restart(store.FirstRow(), 0, 0);
    EXPECT_EQ(Scan(p, es, store.Text()), expected);
}

TEST(Tokenizer, StatesDecideWhatIsLive) {
    DOruvizOzevIzavov p;
    p.CompileText(
        "%%words 'open' '' 1  'close' '' 2 (1)  'x' '' 3 (1)\n"
        "%%tokens 4 '[0-9]' (1)\n"
        "%%states 1 (+ 1 - 0) 2 (+ 0 - 1)\n");
    // "x" and digits are live only in state 1; outside it they fall to value 0.
    EXPECT_EQ(Scan(p, "x1open x1close x"),
              (std::vector<TTok>{
                  {0, "x"}, {0, "1"}, {1, "open"}, {0, " "}, {3, "x"}, {4, "1"}, {2, "close"}, {0, " "}, {0, "x"}}));
    // A token that is not valid in the current states is one character of value 0.
    EXPECT_EQ(Scan(p, "close"), (std::vector<TTok>{{0, "c"}, {0, "l"}, {0, "o"}, {0, "s"}, {0, "e"}}));
}

TEST(Tokenizer, ContextSelectionAndStateTables) {
    DOruvizOzevIzavov p;
    p.CompileText(
        "%%language startstate = 0 contextstates = (9 (3))\n"
        "%%tokens 5 '[a-z]'  InState(3) (6 '[a-z]' 7 '[0-9]')  InState(2) (8 '[a-z]')\n"
        "%%words '!' '' 9\n"
        "%%states 9 (+ 2)\n");
    EXPECT_EQ(Scan(p, "a1"), (std::vector<TTok>{{5, "a"}, {0, "1"}}));
    const std::string text = "a1";
    TStringCursor c2(text);
    p.SelectContext(9);
    EXPECT_EQ(p.CurrentStates(), TSet256{3});
    int32_t len;
    EXPECT_EQ(p.ScanToken(nullptr, c2, len), 6);
    EXPECT_EQ(p.ScanToken(nullptr, c2, len), 7);
    // "!" adds state 2, which has a table of its own.
    const std::string t2 = "!a";
    TStringCursor c3(t2);
    p.SelectContext(0);
    EXPECT_EQ(p.ScanToken(nullptr, c3, len), 9);
    EXPECT_EQ(p.CurrentStates(), (TSet256{0, 2}));
    EXPECT_EQ(p.ScanToken(nullptr, c3, len), 8);
}

TEST(Tokenizer, BoundModeEndsAtItsEndAndKeepsNoBusyLoop) {
    DOruvizOzevIzavov p;
    p.CompileText(
        "%%language boundstates = 1\n"
        "%%words '<' '' 1 '>' '' 2 (1)\n"
        "%%states 1 (+ 1 - 0)\n"
        "%%containers 1 (+ 1 - 0)\n");
    const std::string text = "<>>";
    TStringCursor cur(text);
    p.SelectContext(0);
    int32_t len;
    EXPECT_EQ(p.ScanToken(nullptr, cur, len), 1);
    EXPECT_TRUE(p.Busy());
    EXPECT_TRUE(p.InBoundState());
    EXPECT_EQ(p.ScanToken(nullptr, cur, len), 2);  // past the bound end: the saved states return
    EXPECT_FALSE(p.Busy());
    EXPECT_EQ(p.CurrentStates(), TSet256{1});
    p.SelectContext(0);
    EXPECT_FALSE(p.Busy());
    EXPECT_FALSE(p.InBoundState());
    EXPECT_EQ(p.RestartSet(), TSet256{0});
}

TEST(Tokenizer, HandlersAndCustomParts) {
    DOruvizOzevIzavov p;
    std::vector<int> ids;
    p.OnCustomParse = [&ids](DOruvizOzevIzavov*, int id, int& value, int32_t& length, TEdCursor& s) {
        ids.push_back(id);
        if (id == 7 && s.CurrentChar() == 'k') {
            s.Advance();
            ++length;
            value = 42;  // the event may change the token value
            return true;
        }
        if (id == 8) return s.CurrentChar() == ';';
        return id == 9;  // accepts without taking anything
    };
    p.CompileText(
        "%%words '/*' '' 1 '@' '' 3 '%' '' 4 '~' '' 5\n"
        "%%handlers 1 '[^]' ? '*/' 1  3 match(7) match(8) 0  4 match(9) ? match(9) 1  5 '[a-z]' '' 0\n");
    EXPECT_EQ(Scan(p, "/* a */b/* open"), (std::vector<TTok>{{1, "/* a */"}, {0, "b"}, {1, "/* open"}}));
    EXPECT_EQ(Scan(p, "@kkk;"), (std::vector<TTok>{{42, "@kkk"}, {0, ";"}}));
    EXPECT_EQ(ids.front(), 7);
    // A part that accepts without taking anything ends the token: no endless loop.
    EXPECT_EQ(Scan(p, "%%"), (std::vector<TTok>{{4, "%"}, {4, "%"}}));
    // Without continuation positions the start part is taken once.
    EXPECT_EQ(Scan(p, "~abc"), (std::vector<TTok>{{5, "~a"}, {0, "b"}, {0, "c"}}));
    // Without an event a custom part accepts nothing.
    p.OnCustomParse = nullptr;
    EXPECT_EQ(Scan(p, "@k"), (std::vector<TTok>{{0, "@"}, {0, "k"}}));
}

// A token entry with a recognizer start runs the recognizer once from the token start
// and ignores any continuation; an entry of character sets runs like a handler.
TEST(Tokenizer, TokenEntriesWithARecognizerStartTakeWhatItAccepts) {
    struct {
        const char* scheme;
        const char* text;
        std::vector<TTok> tokens;
    } const cases[] = {
        {"%%tokens 5 __STD_NUMBER '[;]' 1", "12;x", {{5, "12"}, {0, ";"}, {0, "x"}}},
        {"%%tokens 5 __STD_NUMBER '[;]' 0", "12;x", {{5, "12"}, {0, ";"}, {0, "x"}}},
        {"%%tokens 5 __STD_NUMBER ? '[0-9]' 1", "12", {{5, "12"}}},
        {"%%tokens 5 __STD_IDENTIFIER '[ ]' 1", "ab cd", {{5, "ab"}, {0, " "}, {5, "cd"}}},
        {"%%tokens 5 '[0-9]' '[;]' 1", "12;x", {{5, "12;"}, {0, "x"}}},
        {"%%tokens 5 '[0-9]' '[;]' 0", "12;x", {{5, "12"}, {0, ";"}, {0, "x"}}},
        // A string: its opening quote is in the start set and is its closing one too.
        {"%%tokens 6 '[\"a-z ]' '[\"]' 1", "\"ab cd\";", {{6, "\"ab cd\""}, {0, ";"}}},
        // A recognizer that accepts without taking a character ("-->" ends a script
        // comment before it starts) makes no token: one character of value 0.
        {"%%tokens 5 __STD_JS_LINE_COMMENT",
         "a-->b\r-->",
         {{5, "a"}, {0, "-"}, {5, "->b"}, {0, "\r"}, {0, "-"}, {5, "->"}}},
    };
    for (const auto& c : cases) {
        DOruvizOzevIzavov p;
        p.CompileText(c.scheme);
        EXPECT_EQ(Scan(p, c.text), c.tokens) << c.scheme;
    }
}

// Tokens that lead through every one of 256 state sets, more than the scanner keeps
// worked out at a time, in two orders: after each, the digit k is a keyword only when
// state k is in the set.
TEST(Tokenizer, ManyStateSetsInTurn) {
    std::string scheme = "%%words 'z' '' 9\n";
    for (int k = 1; k <= 8; ++k)
        scheme += Format("'%c' '' %d (0 1 2 3 4 5 6 7 8) '%d' '' %d (%d)\n", 'a' + k - 1, k, k, 10 + k, k);
    scheme += "%%states 1 (+ 1) 2 (+ 2) 3 (+ 3) 4 (+ 4) 5 (+ 5) 6 (+ 6) 7 (+ 7) 8 (+ 8) 9 (- (1 2 3 4 5 6 7 8))\n";
    DOruvizOzevIzavov p;
    p.CompileText(scheme);
    std::string text;
    std::vector<TTok> expected;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 256; ++i) {
            const int mask = round == 0 ? i : (i * 97 + 13) & 255;
            text += 'z';
            expected.push_back({9, "z"});
            for (int k = 0; k < 8; ++k)
                if (mask & (1 << k)) {
                    text += char('a' + k);
                    expected.push_back({k + 1, std::string(1, char('a' + k))});
                }
            for (int k = 1; k <= 8; ++k) {
                text += char('0' + k);
                expected.push_back({(mask & (1 << (k - 1))) ? 10 + k : 0, std::string(1, char('0' + k))});
            }
        }
    EXPECT_EQ(Scan(p, text), expected);
}

// Once a state set has seen enough keyword matches its keywords are found through a
// table: the tokens stay those of the first rounds, over a string and over the store's
// rows, up to a keyword at the end of the text, whose follow set then meets the end.
TEST(Tokenizer, KeywordTableGivesTheSameTokensAsTheFirstRounds) {
    DOruvizOzevIzavov p;
    p.CompileText(
        "%%words 'ab' '[^a-z]' 1 'abc' '' 2 'go' '' 3 'x' '' 4 (1) 'end' '' 5 (0 1)\n"
        "%%states 3 (+ 1) 5 (- 1)\n");
    const std::string unit = "ab abc abd\rab\rgo x end x\r";
    const std::vector<TTok> once = {{1, "ab"}, {0, " "},  {2, "abc"}, {0, " "},  {0, "a"},  {0, "b"},
                                    {0, "d"},  {0, "\r"}, {1, "ab"},  {0, "\r"}, {3, "go"}, {0, " "},
                                    {4, "x"},  {0, " "},  {5, "end"}, {0, " "},  {0, "x"},  {0, "\r"}};
    std::string text;
    std::vector<TTok> expected;
    for (int round = 0; round < 40; ++round) {
        text += unit;
        expected.insert(expected.end(), once.begin(), once.end());
    }
    text += "ab";
    expected.push_back({1, "ab"});
    EXPECT_EQ(Scan(p, text), expected);
    TTextStore store;
    store.InsertText(text.c_str(), int32_t(text.size()));
    ASSERT_EQ(store.Text(), text);
    TEdStream rows(&store);
    rows.Restart(store.FirstRow(), 0, 0);
    EXPECT_EQ(Scan(p, rows, text), expected);
}

// Tables replaced while nobody scans (a load followed by a compile, a failed compile):
// the next scan must see the new keywords, whatever storage the new list occupies.
TEST(Tokenizer, KeywordsReplacedBetweenScansAreSeen) {
    DOruvizOzevIzavov p;
    TMemoryStream stored;
    p.CompileText("%%words 'cd' '' 2\n");
    p.WriteParserData(stored);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        p.CompileText("%%words 'ab' '' 1\n");
        EXPECT_EQ(Scan(p, "ab"), (std::vector<TTok>{{1, "ab"}}));
        switch (round % 3) {
            case 0: p.CompileText("%%words 'xy' '' 3\n"); break;
            case 1: EXPECT_THROW(p.CompileText("%%words 'ef' '' 1 'ef' '' 1\n"), EScriptError); break;
            default:
                stored.SetPosition(0);
                p.ReadParserData(stored);
                break;
        }
        p.CompileText("%%words 'cd' '' 2\n");
        EXPECT_EQ(Scan(p, "cdab"), (std::vector<TTok>{{2, "cd"}, {0, "a"}, {0, "b"}}));
    }
}

TEST(Tokenizer, BuiltInRecognizers) {
    struct {
        int index;
        const char* text;
        int taken;           // -1: refused
        int32_t before = 0;  // characters of the token before the recognizer
    } const cases[] = {
        {0, "ab''c'd", 5},
        {0, "ab\rc", 2},
        {1, "http://a.b/c?d=1&e.", 18},
        {1, " x", -1},
        {1, ".", -1},
        {2, "rest of row\rnext", 11},
        {3, "_a1 b", 3},
        {3, "1a", -1},
        {4, "12. ", 2},
        {4, "3.25e+10x", 8},
        {4, "7e", 1},
        {4, ".5", 2},
        {4, ".", -1},
        {5, "'it''s'x", 7},
        {5, "'open\rx", 5},
        {6, "\"a\\\"b\"c", 6},
        {6, "\"open\rx", 5},
        {6, "\"open", 5},
        {7, "'\\''x", 4},
        {8, "-12.5 ", 5},
        {8, "+x", -1},
        {9, "123a", 3},
        {9, "a", -1},
        {10, "john.doe@host.example.", 21},
        {10, "no.at.sign", -1},
        {11, "\"abc\"def", 5},
        {11, "abc\rd", 3},
        {12, "abc -->", 4},
        {12, "a - -> b--c\r", 11},
        {12, "x--->", 1},
        {13, "'a\\'b'c", 6},
        {13, "'open", 5},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        TStringCursor cur(text);
        int32_t length = c.before;
        const bool ok = RecognizerAt(c.index)(cur, length);
        EXPECT_EQ(ok ? length - c.before : -1, c.taken) << c.index << " on \"" << text << "\"";
        if (ok) {
            EXPECT_EQ(cur.Pos(), length - c.before) << c.index << " on \"" << text << "\"";
        }
    }
    // The rest of a row only when the token began at the start of a row.
    const std::string rows = "ab\rcd";
    TStringCursor cur(rows);
    cur.SeekTo(4);
    int32_t length = 1;  // the token began at "c", after the CR
    EXPECT_TRUE(RecognizerAt(2)(cur, length));
    cur.SeekTo(1);
    length = 0;
    EXPECT_FALSE(RecognizerAt(2)(cur, length));
    EXPECT_EQ(RecognizerAt(14), nullptr);
}

}  // namespace

namespace {

struct TRecordingClient : TCodeMemoParserClient {
    void ParserChanged(TCustomCodeMemoParser*) override { ++changed; }
    void ParserFreed(TCustomCodeMemoParser*) override { ++freed; }
    int changed = 0, freed = 0;
};

TEST(ParserClients, ScanRegistersTheEditorAndLoadingTheScriptRefreshesIt) {
    TRecordingClient editor;  // outlives the parser, which tells it when it goes
    DOruvizOzevIzavov p;
    const std::string text = "a";
    TStringCursor cur(text);
    int32_t length;
    p.ScanToken(&editor, cur, length);
    EXPECT_TRUE(p.HasClient(&editor));

    // A missing script file changes nothing.
    p.SetScript(::testing::TempDir() + "/no-such.scheme");
    p.LoadScript();
    EXPECT_EQ(editor.changed, 0);

    const std::string path = ::testing::TempDir() + "/clients.scheme";
    {
        std::ofstream f(path, std::ios::binary);
        f << "%%words 'a' '' 5\n%%map 5 3\n";
    }
    p.SetScript(path);
    p.LoadScript();
    EXPECT_EQ(editor.changed, 1);
    EXPECT_EQ(p.Map[5], 3);

    // After loading from a form, the script is compiled again when asked to.
    p.Map[5] = 0;
    p.AutoScriptUpdate = true;
    { TLoadingScope loading(&p); }
    EXPECT_EQ(p.Map[5], 3);
    EXPECT_GE(editor.changed, 2);
    std::remove(path.c_str());
}

}  // namespace
