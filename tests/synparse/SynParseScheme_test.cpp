// The script editor's scheme: the checked-in script compiles to the tables its
// language needs (written out here from the language's description), its stored
// form matches the generated file, and its tokens over sample text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/SyntaxEdCursor.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdStreams.h"
#include "synparse/SynParse.h"
#include "synparse/ScriptWords.h"
#include "synparse/ForwardingCursor.h"

namespace {

// Compiles the checked-in scheme script into a fresh parser for each test and checks the results
// against tables written out here: the language record, styles, style map, keyword list, state
// records, handlers and default token table. Tokens scans sample text from context 0 with a string
// cursor. It then rescans the same text from a text store's rows through three kinds of cursor and
// expects the same values and lengths each time. Styled turns those tokens into a compact
// "text:style" string through the parser's Map. The last test compares the written stored form
// byte for byte with the generated file and reads that file back. ReadFile returns a file's bytes,
// or an empty string when the file cannot be read.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Climbs from the test data directory into the source tree, so the tests read the checked-in
// scheme and generated parser file themselves.
const std::string kSchemeDir = std::string(QUORIN_TEST_DATA) + "/../../src/synparse/schemes";

// Every byte except ASCII letters, digits and underscore. As a reserved word's follow set, it lets
// a word match only when the next character cannot continue an identifier, so "begins" is one
// identifier and not "begin" plus "s".
TSet256 WordEnd() {
    TSet256 s = TSet256::Range(0, 255);
    for (int c = 'a'; c <= 'z'; ++c)
        s.Exclude(c);
    for (int c = 'A'; c <= 'Z'; ++c)
        s.Exclude(c);
    for (int c = '0'; c <= '9'; ++c)
        s.Exclude(c);
    s.Exclude('_');
    return s;
}

// The cast to uint8_t keeps bytes above 127 from turning into negative values.
TSet256 Chars(const std::string& chars) {
    TSet256 s;
    for (char c : chars)
        s.Include(uint8_t(c));
    return s;
}

// All of these get token value 10. "<" and "<=", and "." and "..", are both present, so the
// scanner must take the longer match ("x.y..z" gives ".." as one token).
const char* const kSymbols[] = {
    ":=", "+", "-", "*", "/", "=", "<>", "<", ">", "<=", ">=", "(", ")", "[", "]", ".", "..", "^", ",", ":", "@"};

// One expected keyword entry: its text, the characters allowed right after it, its token value,
// and the states in which it is recognized.
struct TWord {
    std::string text;
    TSet256 follow;
    intptr_t value;
    TSet256 states;
};

// The 36 entries besides kReserved are the 21 symbols, 5 openers, ";", "property", the 4 property
// words, "exports" and its 3 words. The size check of 121 in the keyword test therefore needs
// kReserved to hold 85 words.
std::vector<TWord> ExpectedWords() {
    const TSet256 any;  // anything may follow
    const TSet256 word = WordEnd();
    std::vector<TWord> w;
    for (const char* r : kReserved)
        w.push_back({r, word, 7, TSet256{0}});
    for (const char* s : kSymbols)
        w.push_back({s, any, 10, TSet256{0}});
    w.push_back({"//", any, 1, TSet256{0}});
    w.push_back({"{", any, 8, TSet256{0}});
    w.push_back({"(*", any, 9, TSet256{0}});
    // "#" needs a digit after it and "#$" needs a hex digit; both values (11, 12) map to the
    // string style 3.
    w.push_back({"#", TSet256::Range('0', '9'), 11, TSet256{0}});
    w.push_back({"#$", Chars("0123456789ABCDEFabcdef"), 12, TSet256{0}});
    // ";" is valid in states 0 and 1, so it both ends a property declaration and acts as a symbol
    // elsewhere. Its state record, value 20, brings state 0 back and drops states 1 and 2.
    w.push_back({";", any, 20, TSet256{0, 1}});
    w.push_back({"property", word, 21, TSet256{0}});
    // These four are pushed with value 0 and renumbered just below in push order: default 22, read
    // 23, write 24, stored 25. They are recognized only in state 1, after "property".
    for (const char* c : {"default", "read", "write", "stored"})
        w.push_back({c, word, 0, TSet256{1}});
    w[w.size() - 4].value = 22;
    w[w.size() - 3].value = 23;
    w[w.size() - 2].value = 24;
    w[w.size() - 1].value = 25;
    // "exports" (26) enters state 2, the only state in which name, index and resident (27 to 29)
    // are words.
    w.push_back({"exports", word, 26, TSet256{0}});
    w.push_back({"name", word, 27, TSet256{2}});
    w.push_back({"index", word, 28, TSet256{2}});
    w.push_back({"resident", word, 29, TSet256{2}});
    return w;
}

class ScriptEditorScheme : public ::testing::Test {
protected:
    // Each test gets a parser freshly compiled from the scheme file.
    void SetUp() override { p_.CompileText(ReadFile(kSchemeDir + "/ScriptEditor.scheme")); }

    // Token values and lengths over text, from the start context.
    std::vector<std::pair<int, std::string>> Tokens(const std::string& text) {
        std::vector<std::pair<int, std::string>> out;
        TStringCursor cur(text);
        // Starts from context 0, so state left by an earlier scan (after "property", for example)
        // does not carry into this one.
        p_.SelectContext(0);
        int32_t total = 0;
        while (!cur.AtEnd()) {
            int32_t start = cur.Pos(), length = 0;
            // ScanToken returns the token value, sets length, and must advance the cursor by
            // exactly that length.
            int v = p_.ScanToken(nullptr, cur, length);
            EXPECT_GT(length, 0);
            EXPECT_EQ(cur.Pos(), start + length);
            // A zero-length token would never reach the end of the text, so the loop stops after
            // the failure is reported.
            if (length <= 0) break;
            total += length;
            out.emplace_back(v, text.substr(size_t(start), size_t(length)));
        }
        // The lengths add up to the whole text, so no character is skipped between tokens.
        EXPECT_EQ(total, int32_t(text.size()));
        // The same tokens through the text store's rows.
        TTextStore store;
        store.InsertText(text.c_str(), int32_t(text.size()));
        EXPECT_EQ(store.Text(), text);
        // The same tokens through any cursor over the rows.
        auto scanAll = [&](auto& cursor) {
            p_.SelectContext(0);
            for (const auto& [v, t] : out) {
                int32_t length = 0;
                EXPECT_EQ(p_.ScanToken(nullptr, cursor, length), v) << t;
                EXPECT_EQ(length, int32_t(t.size())) << t;
            }
            EXPECT_TRUE(cursor.AtEnd());
        };
        TEdStream rows(&store);
        // scanAll consumes the stream, so it is rewound to the first row before each pass.
        rows.Restart(store.FirstRow(), 0, 0);
        scanAll(rows);
        // And through a cursor of another type over the rows.
        rows.Restart(store.FirstRow(), 0, 0);
        TForwardingCursor other(rows);
        scanAll(other);
        // And one character at a time, none of the quick ways over text in memory applying.
        rows.Restart(store.FirstRow(), 0, 0);
        TNoWindowCursor slow(rows);
        scanAll(slow);
        return out;
    }
    // The style of each token as "text:style", joined by blanks; blanks separate,
    // and a run of one-character tokens of value 0 shows as one.
    std::string Styled(const std::string& text) {
        std::string out;
        bool plainRun = false;
        for (auto& [v, t] : Tokens(text)) {
            // Blank, CR and tab tokens of value 0 are dropped and close any open run. In "property
            // Size: Integer", the one-character tokens of "Size:" run together and give "Size::0".
            if (v == 0 && (t == " " || t == "\r" || t == "\t")) {
                if (plainRun) out += ":0";
                plainRun = false;
                continue;
            }
            // Consecutive value-0 tokens extend the current run instead of starting a new entry.
            if (v == 0 && plainRun) {
                out += t;
                continue;
            }
            // A token that starts a new entry first closes the previous run with ":0".
            if (plainRun) out += ":0";
            if (!out.empty()) out += ' ';
            out += t;
            plainRun = v == 0;
            // The style goes through Map, so ";" (value 20) shows as 10 and "property" (21) as 7.
            if (!plainRun) out.append(1, ':').append(std::to_string(p_.Map[v]));
        }
        // Closes a run that reaches the end of the text.
        if (plainRun) out += ":0";
        return out;
    }

    DOruvizOzevIzavov p_;
};

TEST_F(ScriptEditorScheme, LanguageRecordAndStyles) {
    const TLanguageRecord& l = p_.Language;
    EXPECT_EQ(l.GetShort(l.LanguageName, 35), "Quorin Pro Script");
    EXPECT_FALSE(p_.CaseSensitive());
    EXPECT_EQ(l.Options, 0x37DBF0);
    EXPECT_EQ(l.RightMargin, 80);
    EXPECT_EQ(l.WrapColumn, 0);
    EXPECT_EQ(l.GutterWidth, 34);
    EXPECT_EQ(l.IndentStep, 1);
    EXPECT_EQ(l.GetShort(l.WrapOverride, 20), "");
    EXPECT_EQ(uint32_t(l.GutterColor), 0x8000000Fu);
    EXPECT_EQ(l.SelTextColor, 0xFFFFFF);
    EXPECT_EQ(l.SelTextBack, 0x800000);
    for (int t : l.TabColumns)
        EXPECT_EQ(t, -1);
    EXPECT_EQ(l.TabDefault, 4);
    EXPECT_EQ(p_.FontName(), "Courier New");
    EXPECT_EQ(p_.FontSize(), 10);
    // Rows of the example text are separated by CR alone.
    EXPECT_EQ(l.GetShort(l.ExampleText, 255),
              "var a: string;\r    b: integer;\rbegin\r  b := 0;\r  a := '';\r  while b < 10 do begin\r"
              "    a := a + IntoToStr(b);\r    inc(b);\r   end;\rend.\r");

    const std::pair<const char*, int> editable[] = {{"Reserved word", 7}, {"Comment", 5}, {"Identifier", 2},
                                                    {"String", 3},        {"Number", 4},  {"Symbols", 10},
                                                    {"Default", 0}};
    // Editable style names sit in 25 slots of 27 bytes each. Up to 25 characters of a name are
    // read from the start of a slot, and its style number sits at offset 26. A free slot has 0 as
    // its first byte.
    for (int i = 0; i < 25; ++i) {
        const uint8_t* slot = l.EditableStyles + 27 * i;
        if (i < 7) {
            EXPECT_EQ(l.GetShort(slot, 25), editable[i].first);
            EXPECT_EQ(slot[26], editable[i].second);
        } else {
            EXPECT_EQ(slot[0], 0) << "slot " << i << " should be free";
        }
    }

    struct {
        int index, bits, fg, bg;
    } const styles[] = {{0, 0, 0, 0xFFFFFF},        {2, 0, 0, 0xFFFFFF},        {3, 0, 0x000080, 0xFFFFFF},
                        {4, 0, 0x008000, 0xFFFFFF}, {5, 2, 0x800080, 0xFFFFFF}, {7, 1, 0x800000, 0xFFFFFF},
                        {10, 0, 0, 0xFFFFFF}};
    int inUse = 0;
    for (const TCodeMemoStyle& s : p_.Styles)
        inUse += s.InUse;
    // Only the seven styles listed below are in use.
    EXPECT_EQ(inUse, 7);
    for (auto& s : styles) {
        const TCodeMemoStyle& st = p_.Styles[s.index];
        EXPECT_TRUE(st.InUse) << s.index;
        EXPECT_EQ(st.FontBits, s.bits) << s.index;
        EXPECT_EQ(st.Foreground, s.fg) << s.index;
        EXPECT_EQ(st.Background, s.bg) << s.index;
        EXPECT_FALSE(st.Hotspot) << s.index;
    }

    // Token values not listed map to style 0. Value 6 (a lone "$") maps to the number style 4, and
    // 21 to 29 (property, its words, exports and its words) map to the reserved-word style 7.
    uint8_t map[256] = {};
    const int pairs[][2] = {{1, 5}, {2, 2}, {3, 3},   {4, 4},  {5, 5},  {6, 4},  {7, 7},
                            {8, 5}, {9, 5}, {10, 10}, {11, 3}, {12, 3}, {20, 10}};
    for (auto& m : pairs)
        map[m[0]] = uint8_t(m[1]);
    for (int v = 21; v <= 29; ++v)
        map[v] = 7;
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(p_.Map[i], map[i]) << "map " << i;

    // Only state 0 anchors and starts scanning; no state is bound, and every context starts in
    // state 0.
    EXPECT_EQ(p_.Anchor, TSet256{0});
    EXPECT_EQ(p_.StartStates, TSet256{0});
    EXPECT_TRUE(p_.BoundStates.Empty());
    for (const TSet256& c : p_.ContextStates)
        EXPECT_EQ(c, TSet256{0});
    EXPECT_FALSE(p_.UsesStateTables());
    // The scheme sets no keys, so every command keeps its default name and both key codes.
    const std::vector<TKeyRecord>& defaults = DefaultKeyTable();
    for (int i = 0; i < kKeyCommands; ++i) {
        EXPECT_EQ(p_.Keys[size_t(i)].Name, defaults[size_t(i)].Name);
        EXPECT_EQ(p_.Keys[size_t(i)].Key1, defaults[size_t(i)].Key1);
        EXPECT_EQ(p_.Keys[size_t(i)].Key2, defaults[size_t(i)].Key2);
    }
}

TEST_F(ScriptEditorScheme, KeywordsStatesHandlersAndTokenTable) {
    const std::vector<TWord> expected = ExpectedWords();
    ASSERT_EQ(expected.size(), 121u);
    TStringList& list = p_.Keywords().KeywordList();
    ASSERT_EQ(list.Count(), 121);
    for (const TWord& w : expected) {
        int i = list.IndexOf(w.text);
        ASSERT_GE(i, 0) << w.text;
        // Each keyword in the list carries a TEndStyleObject with its value, states and follow
        // set.
        const auto* o = static_cast<const TEndStyleObject*>(list.GetObject(i));
        EXPECT_EQ(o->Value, w.value) << w.text;
        EXPECT_EQ(o->States, w.states) << w.text;
        EXPECT_TRUE(o->Follow == w.follow) << w.text;
    }

    // State records: valid, add, remove, changes the state set.
    for (int v = 0; v < 256; ++v) {
        const TStateRecord& r = p_.StateRecords[size_t(v)];
        TSet256 valid{0}, add, remove;
        if (v == 20) valid = {0, 1}, add = {0}, remove = {1, 2};
        if (v == 21) add = {1}, remove = {0};
        if (v >= 22 && v <= 25) valid = {1};
        if (v == 26) add = {2};
        if (v >= 27 && v <= 29) valid = {2};
        EXPECT_EQ(r.Valid, valid) << v;
        EXPECT_EQ(r.Add, add) << v;
        EXPECT_EQ(r.Remove, remove) << v;
        // NoChange is false for exactly the three values that alter the state set.
        EXPECT_EQ(r.NoChange, !(v == 20 || v == 21 || v == 26)) << v;
        EXPECT_FALSE(r.Bound) << v;
    }

    // Handlers: start set, optional, continuation positions, terminator.
    TSet256 notCr = TSet256::Range(0, 255);
    notCr.Exclude('\r');
    TSet256 notBrace = TSet256::Range(0, 255);
    notBrace.Exclude('}');
    const TSet256 digits = TSet256::Range('0', '9');
    const TSet256 hex = Chars("0123456789ABCDEFabcdef");
    struct {
        int value;
        TSet256 start;
        bool optional;
        std::vector<TSet256> cont;
        bool include;
    } const handlers[] = {
        {1, notCr, true, {TSet256{'\r'}}, false},
        {8, notBrace, true, {TSet256{'}'}}, true},
        {9, TSet256::Range(0, 255), true, {TSet256{'*'}, TSet256{')'}}, true},
        {11, digits, false, {SetComplement(digits)}, false},
        {12, hex, false, {SetComplement(hex)}, false},
    };
    // Value 1 continues up to a CR, which it does not include, so "// d" stops before the row end.
    // 8 runs to "}" inclusive, and 9 needs "*" then ")". 11 and 12 continue until a character
    // outside their digit set.
    int used = 0;
    for (const THandlerEntry& h : p_.Handlers)
        used += h.InUse;
    EXPECT_EQ(used, 5);
    for (auto& h : handlers) {
        const THandlerEntry& e = p_.Handlers[size_t(h.value)];
        EXPECT_TRUE(e.InUse) << h.value;
        EXPECT_EQ(e.StartSet, h.start) << h.value;
        EXPECT_FALSE(e.Start.IsRecognizer) << h.value;
        EXPECT_EQ(e.StartOptional, h.optional) << h.value;
        ASSERT_EQ(e.ContCount, int(h.cont.size())) << h.value;
        for (size_t i = 0; i < h.cont.size(); ++i)
            EXPECT_EQ(e.ContSets[i], h.cont[i]) << h.value;
        EXPECT_EQ(e.IncludeTerminator, h.include) << h.value;
    }

    // Default token table by first character: result, recognizer index (-1: the
    // character itself).
    for (int c = 0; c < 256; ++c) {
        const TTokenEntry& e = p_.DefaultTokens()[size_t(c)];
        int result = -1, recognizer = -1;
        // Whitespace tokens are one character long with value 0; Styled drops them.
        if (c == '\t' || c == '\r' || c == ' ') result = 0;
        // A lone "$" has no recognizer and no continuation, so "$FF" scans as "$" (value 6) and
        // then the identifier "FF".
        if (c == '$') result = 6;
        if (c == '\'') result = 3, recognizer = 5;
        if (c == '.' || (c >= '0' && c <= '9')) result = 4, recognizer = 4;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') result = 2, recognizer = 3;
        EXPECT_EQ(e.InUse, result >= 0) << c;
        if (result < 0) continue;
        EXPECT_EQ(e.Result, result) << c;
        // Every default entry applies in state 0 only.
        EXPECT_EQ(e.States, TSet256{0}) << c;
        EXPECT_EQ(e.Start.IsRecognizer, recognizer >= 0) << c;
        if (recognizer >= 0) {
            EXPECT_EQ(e.Start.Id, recognizer) << c;
        }
        if (recognizer < 0) {
            // An entry without a recognizer matches through its start set, which must hold the
            // character itself.
            EXPECT_TRUE(e.StartSet.Contains(c)) << c;
        }
        EXPECT_EQ(e.ContCount, 0) << c;
    }
}

TEST_F(ScriptEditorScheme, TokensOfSampleText) {
    // Style numbers: 7 reserved, 5 comment, 2 identifier, 3 string, 4 number, 10 symbol.
    const struct {
        const char* text;
        const char* styled;
    } cases[] = {
        // A context word is reserved only between its opener and the next ";".
        {"property Size: Integer read FSize;\rread := 1;",
         "property:7 Size::0 Integer:0 read:7 FSize:0 ;:10 read:2 :=:10 1:4 ;:10"},
        {"exports Foo name 'x' index 3 resident;\rname",
         "exports:7 Foo:2 name:7 'x':3 index:7 3:4 resident:7 ;:10 name:2"},
        // Comments: one token each; a line comment stops before the CR.
        {"(* a\r b *)x{ c\r}// d\ry", "(* a\r b *):5 x:2 { c\r}:5 // d:5 y:2"},
        // Character codes in the string style; a dollar and hexadecimal letters.
        {"#13#10#$0D$FF", "#13:3 #10:3 #$0D:3 $:4 FF:2"},
        // Case does not matter for reserved words.
        {"BEGIN End wHiLe", "BEGIN:7 End:7 wHiLe:7"},
        {"a := 'it''s' + 3.14e2;", "a:2 :=:10 'it''s':3 +:10 3.14e2:4 ;:10"},
        {"x.y..z 12.", "x:2 .:10 y:2 ..:10 z:2 12:4 .:10"},
        // Unterminated comment and string run to the end of the text / row.
        {"'open\r{ never", "'open:3 { never:5"},
    };
    // Each case compares the whole styled string. Tokens also checks the same tokens through every
    // cursor kind.
    for (auto& c : cases)
        EXPECT_EQ(Styled(c.text), c.styled) << c.text;
}

// After a few rows the scanner finds keywords through tables of its own (whole words
// looked up, comments and strings read straight from the text): the tokens stay those
// of the first rows, over the string and every kind of cursor (Tokens checks them all).
TEST_F(ScriptEditorScheme, TokensStayTheSameOnceTheScannerHasLearnedTheScheme) {
    // The unit mixes near-misses around reserved words, an identifier of 36 letters, a property
    // line, and every kind of comment, string and number.
    const std::string unit =
        "Begin begins end_ End1 _end ENDS Integer InterFace inheritedX Inherited "
        "abcdefghijklmnopqrstuvwxyzabcdefghij\r"
        "property P: Integer read FP Write SetP stored True;\r"
        "x := #13 + (* c *) 'a''b' + 12.5e3; { b } // c\r";
    const std::string once =
        "Begin:7 begins:2 end_:2 End1:2 _end:2 ENDS:2 Integer:2 InterFace:7 inheritedX:2 Inherited:7 "
        "abcdefghijklmnopqrstuvwxyzabcdefghij:2 "
        "property:7 P::0 Integer:0 read:7 FP:0 Write:7 SetP:0 stored:7 True:0 ;:10 "
        "x:2 :=:10 #13:3 +:10 (* c *):5 'a''b':3 +:10 12.5e3:4 ;:10 { b }:5 // c:5";
    // One unit must style correctly on its own before the long text is built from it.
    ASSERT_EQ(Styled(unit), once);
    std::string text, expected;
    // Sixty copies follow one another directly. Each copy ends with a CR, so the next "Begin"
    // starts a row, and the styled results join with a blank.
    for (int round = 0; round < 60; ++round) {
        text += unit;
        expected += (round ? " " : "") + once;
    }
    EXPECT_EQ(Styled(text), expected);
    // A keyword cut off by the end of the text, and one the end of the text follows.
    EXPECT_EQ(Styled(text + "en"), expected + " en:2");
    EXPECT_EQ(Styled(text + "end"), expected + " end:7");
}

TEST_F(ScriptEditorScheme, StoredFormMatchesTheGeneratedFile) {
    TMemoryStream out;
    p_.WriteParserData(out);
    const std::string generated = ReadFile(kSchemeDir + "/ScriptEditor.parser");
    ASSERT_FALSE(generated.empty()) << "the generated stored form is missing";
    // Copies the written bytes out of the memory stream so they can be compared with the file as a
    // whole.
    std::string written(size_t(out.Size()), '\0');
    out.Seek(0, soBeginning);
    out.ReadBuffer(written.data(), out.Size());
    EXPECT_TRUE(written == generated) << "recompile the scheme (target synparse_schemes) and check the result in";

    // Reads the checked-in bytes into a second parser. The keyword count and the style of value 29
    // show that the tables survived.
    DOruvizOzevIzavov back;
    TMemoryStream in;
    in.Write(generated.data(), int64_t(generated.size()));
    in.Seek(0, soBeginning);
    back.ReadParserData(in);
    EXPECT_EQ(back.Keywords().KeywordList().Count(), 121);
    EXPECT_EQ(back.Map[29], 7);
}

}  // namespace
