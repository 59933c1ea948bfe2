// Scanner library: hash table, windowed input and the option-driven lexer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "synparse/SynParseHashTable.h"
#include "synparse/SynParseLexer.h"
#include "util/TimeLimit.h"

namespace {

// A token as the scan tests compare it: its class and its raw text. Equality needs both, so a
// token with the right class but the wrong extent still fails.
struct TTok {
    int cls;
    std::string text;
    bool operator==(const TTok& o) const { return cls == o.cls && text == o.text; }
};
// Prints a token as {class,"text"} so that gtest failure messages show which token differs.
std::ostream& operator<<(std::ostream& os, const TTok& t) {
    return os << "{" << t.cls << ",\"" << t.text << "\"}";
}

// Scans the whole text; setup may change the lexer before the first token.
std::vector<TTok> Scan(const std::string& text, const std::function<void(TLexer&)>& setup = {}) {
    // The lexer is given only the raw pointer, so the stream must outlive it. Locals are destroyed
    // in reverse order, so lex goes before in.
    auto in = TInputStream::OpenTextInput(text, "test");
    TLexer lex(in.get());
    if (setup) setup(lex);
    std::vector<TTok> out;
    // The guard caps the scan at 100000 tokens, so a lexer that stops advancing ends with a wrong
    // result instead of hanging. tkEOF is the normal way out.
    for (int guard = 0; guard < 100000; ++guard) {
        const int c = lex.NextToken();
        if (c == tkEOF) break;
        out.push_back({c, lex.TokenText()});
    }
    return out;
}

// Returns a setup lambda that captures by value, so the mask stays valid after the call. With
// skipNothing the skip set is emptied, so white space and line ends, which the default set passes
// over, reach the result.
auto Options(uint32_t options, bool skipNothing = false) {
    return [=](TLexer& l) {
        l.SetOptions(options);
        if (skipNothing) l.SetSkipSet(TTokenSet());
    };
}

// Reads only the first token and returns its decoded value. EXPECT_EQ is used here because gtest's
// ASSERT macros cannot be used in a function that returns a value.
std::string Value(const std::string& text, uint32_t options) {
    auto in = TInputStream::OpenTextInput(text, "test");
    TLexer lex(in.get());
    lex.SetOptions(options);
    EXPECT_EQ(lex.NextToken(), tkString);
    return lex.StringValue();
}

}  // namespace

// Names are found without regard to case and are cut to 64 characters. Define on a name that
// already exists returns the same entry with its definition dropped.
TEST(THashTable, CaseInsensitiveNamesCutTo64AndDefineClearsDefinition) {
    THashTable t;
    THashEntry* e = t.Define("Alpha");
    e->def = std::make_unique<TMacroDef>();
    EXPECT_EQ(t.Find("ALPHA"), e);
    EXPECT_EQ(t.Find("beta"), nullptr);
    EXPECT_EQ(t.Define("alpha"), e);
    EXPECT_EQ(e->def, nullptr);
    // The bucket is the sum of the lower-case characters modulo 128: 'a' + 'b' = 97 + 98 = 195,
    // and 195 % 128 = 67.
    EXPECT_EQ(THashTable::BucketOf("AB"), ('a' + 'b') % 128);
    const std::string longName(80, 'x');
    THashEntry* l = t.Define(longName);
    // The 80 x's are stored as 64, so a 64-character search in upper case finds the same entry.
    EXPECT_EQ(l->name.size(), 64u);
    EXPECT_EQ(t.Find(std::string(64, 'X')), l);
    // Same bucket, several entries.
    THashEntry* a = t.Define("ba");
    THashEntry* b = t.Define("ab");
    EXPECT_EQ(t.Find("BA"), a);
    EXPECT_EQ(t.Find("AB"), b);
}

TEST(TInputStream, WindowReloadsForwardAndBackAcrossLargeInput) {
    // The byte at each position is known from the loop: text[i] is 'a' + i % 26, so any position
    // can be checked against text.
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += static_cast<char>('a' + i % 26);
    auto in = TInputStream::OpenTextInput(text, "big");
    EXPECT_EQ(in->yysize(), 5000);
    // Reading forward byte by byte must give every byte in order, through any reloads of the
    // window.
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(in->yychar(), static_cast<uint8_t>(text[i])) << i;
        in->yyadvance();
    }
    // Stepping back 2100 times from 3000 lands on 900, so the backward reload is tested as well as
    // the forward one.
    for (int i = 3000; i > 900; --i)
        in->yyretard();
    EXPECT_EQ(in->GetPos(), 900);
    EXPECT_EQ(in->yychar(), static_cast<uint8_t>(text[900]));
    in->SetPos(4999);
    EXPECT_EQ(in->yychar(), static_cast<uint8_t>(text[4999]));
    in->yyadvance();
    EXPECT_TRUE(in->yyeof());
    // Once past the last byte, yyeof is true and yychar gives 0.
    EXPECT_EQ(in->yychar(), 0);
    in->yyadvance();  // never past the end
    EXPECT_EQ(in->GetPos(), 5000);
    in->SetPos(0);
    in->SetPos(5000);  // the end, far from the loaded window
    // Stepping back from the end position must reload and read the last byte, 4999.
    in->yyretard();
    EXPECT_EQ(in->yychar(), static_cast<uint8_t>(text[4999]));
    in->SetPos(0);
    in->yyretard();  // never before 0
    EXPECT_EQ(in->GetPos(), 0);
}

// Attached in the middle of a stream, the reader starts there but counts positions
// and the size from the stream's start.
TEST(TInputStream, PositionsAreAbsoluteWhenAttachedMidStream) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += static_cast<char>('a' + i % 26);
    TMemoryStream mem;
    mem.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    // The stream is positioned at 2000 before the reader is attached, so the reader starts reading
    // there.
    mem.SetPosition(2000);
    TInputStream in(&mem);
    EXPECT_EQ(in.GetPos(), 2000);
    // The size is the stream's full 3000 bytes, not the 1000 that remain after the attach point.
    EXPECT_EQ(in.yysize(), 3000);
    EXPECT_EQ(in.yychar(), static_cast<uint8_t>(text[2000]));
    in.yyadvance();
    EXPECT_EQ(in.GetPos(), 2001);
    in.SetPos(2999);
    EXPECT_EQ(in.yychar(), static_cast<uint8_t>(text[2999]));
    in.yyadvance();
    EXPECT_TRUE(in.yyeof());
    in.SetPos(10);  // before the attach point: the stream's own bytes
    EXPECT_EQ(in.GetPos(), 10);
    EXPECT_EQ(in.yychar(), static_cast<uint8_t>(text[10]));
    in.SetPos(0);
    in.yyretard();
    EXPECT_EQ(in.GetPos(), 0);
}

TEST(TInputStream, ContextLinesAcceptCrLfAndLoneLf) {
    // Lines ended by CR LF, by LF or by a lone CR must give the same context.
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        std::string text;
        for (int i = 1; i <= 8; ++i)
            text += "line" + std::to_string(i) + eol;
        auto in = TInputStream::OpenTextInput(text, "ctx");
        in->SetRecording(true);
        while (!in->yyeof())
            in->yyadvance();
        // Only the last five of the eight lines are returned, each ended by a single CR whatever
        // the input used.
        EXPECT_EQ(in->ContextLines(), "line4\rline5\rline6\rline7\rline8\r") << "eol " << int(eol[0]);
    }
}

TEST(TInputStream, OpenFileInputNamesTheFullPath) {
    {
        // The block ends the writer's lifetime before the file is opened again for reading.
        TFileStream f("input.txt", fmCreate);
        f.WriteBuffer("xy", 2);
    }
    // LiveCount is the number of input streams in existence. Taking it here lets the test check
    // that the stream opened below is freed when its owner goes out of scope.
    const int live = TInputStream::LiveCount();
    {
        auto in = TInputStream::OpenFileInput("input.txt");
        // Name gives the expanded full path, not the relative name that was passed in.
        EXPECT_EQ(in->Name(), ExpandFileName("input.txt"));
        EXPECT_EQ(in->yychar(), 'x');
        EXPECT_EQ(TInputStream::LiveCount(), live + 1);
    }
    EXPECT_EQ(TInputStream::LiveCount(), live);
    EXPECT_THROW(TInputStream::OpenFileInput("missing.txt"), EFOpenError);
}

TEST(TLexer, DefaultOptionsTokens) {
    // Two spaces: each is its own class-5 token, passed over.
    EXPECT_EQ(Scan("abc  d_1"), (std::vector<TTok>{{tkIdent, "abc"}, {tkIdent, "d_1"}}));
    // 0x426 differs from 0x526 only in 0x100. That bit alone makes CR LF and LF CR each a single
    // two-character tkLineEnd, where otherwise CR and LF are separate white-space tokens.
    EXPECT_EQ(Scan("a\r\nb", Options(0x526, true)),
              (std::vector<TTok>{{tkIdent, "a"}, {tkLineEnd, "\r\n"}, {tkIdent, "b"}}));
    EXPECT_EQ(Scan("a\n\rb", Options(0x526, true)),
              (std::vector<TTok>{{tkIdent, "a"}, {tkLineEnd, "\n\r"}, {tkIdent, "b"}}));
    // Without line ends as a class, CR and LF are two white-space tokens.
    EXPECT_EQ(Scan("\r\n", Options(0x426, true)), (std::vector<TTok>{{tkWhite, "\r"}, {tkWhite, "\n"}}));
    // Numbers are off by default: each digit is class 0.
    EXPECT_EQ(Scan("12"), (std::vector<TTok>{{tkOther, "1"}, {tkOther, "2"}}));
}

// Each row gives an option mask, an input, and the tokens it must produce with nothing skipped.
// Several inputs appear twice, once with a bit and once without it, so a row shows what that one
// bit adds. With 0x4000, "1.x" ends the number at a dot that has no digit after it, and "3e" ends
// before an e that has no exponent digits.
TEST(TLexer, OptionTable) {
    struct {
        uint32_t options;
        std::string text;
        std::vector<TTok> want;
    } const cases[] = {
        {0x20 | 0x40, "  \xA0 ", {{tkSpaces, "  \xA0 "}}},
        {0x20, "  ", {{tkWhite, " "}, {tkWhite, " "}}},
        {0x20 | 0x80, "\t", {{tkTab, "\t"}}},
        {0x20, "\t", {{tkWhite, "\t"}}},
        {0x20 | 0x200, "\x01", {{tkControl, "\x01"}}},
        {0x20, "\x01", {{tkWhite, "\x01"}}},
        {0x0, " \t", {{tkOther, " "}, {tkOther, "\t"}}},
        {0x400, "ab", {{tkIdent, "ab"}}},
        {0x0, "ab", {{tkOther, "a"}, {tkOther, "b"}}},
        {0x2000, "123", {{tkInteger, "123"}}},
        {0x4000, "1.5", {{tkFloat, "1.5"}}},
        {0x4000, "2e+10", {{tkFloat, "2e+10"}}},
        {0x4000 | 0x400, "1.x", {{tkInteger, "1"}, {tkOther, "."}, {tkIdent, "x"}}},
        {0x4000 | 0x400, "3e", {{tkInteger, "3"}, {tkIdent, "e"}}},
        {0x2000, "1.5", {{tkInteger, "1"}, {tkOther, "."}, {tkInteger, "5"}}},
        {0x8000 | 0x100000 | 0x20 | 0x100, "; c\nx", {{tkComment, "; c"}, {tkLineEnd, "\n"}, {tkOther, "x"}}},
        {0x8000 | 0x100000, "; to the end", {{tkComment, "; to the end"}}},
        {0x8000 | 0x10000, "{a}b", {{tkComment, "{a}"}, {tkOther, "b"}}},
        {0x8000 | 0x20000, "(*a*)(b", {{tkComment, "(*a*)"}, {tkOther, "("}, {tkOther, "b"}}},
        {0x8000 | 0x40000, "/*/ */", {{tkComment, "/*/ */"}}},
        {0x8000 | 0x80000, "//x\n", {{tkComment, "//x"}, {tkOther, "\n"}}},
        {0x8000, "{a}", {{tkOther, "{"}, {tkOther, "a"}, {tkOther, "}"}}},
        {0x10000, "{a}", {{tkOther, "{"}, {tkOther, "a"}, {tkOther, "}"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan(c.text, Options(c.options, true)), c.want) << std::hex << c.options << " " << c.text;
}

// With 0x6 a doubled quote inside a string becomes one quote. With 0x2 the string ends at the
// second quote, so the value is only "it".
TEST(TLexer, StringValues) {
    EXPECT_EQ(Value("'it''s'", 0x6), "it's");
    EXPECT_EQ(Value("'it''s'", 0x2), "it");
    // With 0xA, \x41 in hex and \101 in octal both give A, and an unknown escape such as \q keeps
    // its letter. \s gives a blank and \e gives ESC.
    EXPECT_EQ(Value("'\\x41\\101\\q\\n\\r\\t\\s\\e\\b'", 0xA), "AAq\r\n\t \x1B\x08");
    // 0x141 is 321, and 321 - 256 = 65, which is 'A'.
    EXPECT_EQ(Value("'\\x141'", 0xA), "A");  // modulo 256
    // Without 0x8 the backslash and what follows it are kept exactly as written.
    EXPECT_EQ(Value("'a\\x41'", 0x2), "a\\x41");
    // Continuation: escape, blanks, line end, then the next line's blanks and one escape.
    EXPECT_EQ(Value("'ab\\  \r\n   \\cd'", 0x12), "abcd");
    // A backslash directly before the line end also joins the lines and drops the blanks that
    // start the next line.
    EXPECT_EQ(Value("'ab\\\n  cd'", 0x12), "abcd");
    // Token text is raw; the value is decoded.
    auto in = TInputStream::OpenTextInput("'a''b' x", "t");
    TLexer lex(in.get());
    // 0x526 is what Options returns for a lexer that was never given options, as BuildErrors shows
    // after Reset.
    lex.SetOptions(0x526);
    EXPECT_EQ(lex.NextToken(), tkString);
    EXPECT_EQ(lex.TokenText(), "'a''b'");
    EXPECT_EQ(lex.StringValue(), "a'b");
    // For an identifier, StringValue is the token's own text.
    EXPECT_EQ(lex.NextToken(), tkIdent);
    EXPECT_EQ(lex.StringValue(), "x");
}

TEST(TLexer, CharacterConstantsAndRadixPrefixes) {
    // '#' is made the character-constant prefix. '$' numbers take hex digits and '%' numbers take
    // binary ones, matching the 16 and 2 passed to AddEntry.
    auto setup = [](TLexer& l) {
        l.SetOptions(0x400 | 0x800 | 0x1000 | 0x2000);
        l.SetPrefixChar('#');
        l.AddEntry(1, 16, 1, kwSymbol, "$");
        l.AddEntry(1, 2, 1, kwSymbol, "%");
    };
    EXPECT_EQ(Scan("#65", setup), (std::vector<TTok>{{tkCharConst, "#65"}}));
    // "$fz" stops at z, the first character that is not a hex digit, and z then scans as an
    // identifier.
    EXPECT_EQ(Scan("$1F %101 $fz", setup), (std::vector<TTok>{{tkInteger, "$1F"},
                                                              {tkOther, " "},
                                                              {tkInteger, "%101"},
                                                              {tkOther, " "},
                                                              {tkInteger, "$f"},
                                                              {tkIdent, "z"}}));
    // #$41 is hex 41 = 65 = 'A', and #%1000010 is binary 64 + 2 = 66 = 'B'. Two constants may
    // follow each other with no gap between them.
    auto in = TInputStream::OpenTextInput("#$41#%1000010", "t");
    TLexer lex(in.get());
    setup(lex);
    EXPECT_EQ(lex.NextToken(), tkCharConst);
    EXPECT_EQ(lex.StringValue(), "A");
    EXPECT_EQ(lex.NextToken(), tkCharConst);
    EXPECT_EQ(lex.StringValue(), "B");
    // TokenText holds only the current constant, not the one read before it.
    EXPECT_EQ(lex.TokenText(), "#%1000010");
}

TEST(TLexer, KeywordsWordsSymbolsMasksAndCase) {
    auto setup = [](TLexer& l) {
        l.SetOptions(0x526 | 0x2000);
        // The third argument is a state mask. "end" with mask 2 is not found under the default
        // state mask, but it is found once the mask is 3. A negative mask never matches.
        l.AddKeyword(100, "Begin", 1, kwWord);
        l.AddKeyword(101, ":=", 1, kwSymbol);
        l.AddKeyword(102, ":", 1, kwSymbol);
        l.AddKeyword(103, "end", 2, kwWord);   // not live under state mask 1
        l.AddKeyword(104, "op", 1, kwSymbol);  // a symbol matches inside words
        l.AddKeyword(105, "neg", -1, kwWord);  // a negative mask never matches
    };
    // Word keywords match without regard to case and only as whole words, so BEGIN is 100 but
    // beginx is an identifier. ":=" wins over ":" as the longer match. The symbol "op" is found at
    // the start of "opx", which leaves "x".
    EXPECT_EQ(Scan("BEGIN beginx x:=1 a:b end opx neg", setup), (std::vector<TTok>{{100, "BEGIN"},
                                                                                   {tkIdent, "beginx"},
                                                                                   {tkIdent, "x"},
                                                                                   {101, ":="},
                                                                                   {tkInteger, "1"},
                                                                                   {tkIdent, "a"},
                                                                                   {102, ":"},
                                                                                   {tkIdent, "b"},
                                                                                   {tkIdent, "end"},
                                                                                   {104, "op"},
                                                                                   {tkIdent, "x"},
                                                                                   {tkIdent, "neg"}}));
    auto in = TInputStream::OpenTextInput("end", "t");
    TLexer lex(in.get());
    setup(lex);
    lex.SetStateMask(3);
    EXPECT_EQ(lex.NextToken(), 103);
}

TEST(TLexer, BuildErrors) {
    auto in = TInputStream::OpenTextInput("", "t");
    TLexer lex(in.get());
    lex.AddKeyword(100, "Same", 1, kwWord);
    try {
        // Duplicates are found without regard to case. The message quotes the text exactly as it
        // was given in the failing call.
        lex.AddKeyword(101, "sAME", 1, kwWord);
        FAIL();
    } catch (const ELexBuild& e) {
        EXPECT_EQ(e.Message, "Duplicate keyword: \"sAME\"");
    }
    try {
        lex.AddEntry(2, 1, 1, kwWord, "x");
        FAIL();
    } catch (const ELexBuild& e) {
        EXPECT_EQ(e.Message, "Bad DFA");
    }
    // NodeCount measures the keyword tree. Comparing it before and after shows that the empty
    // keyword adds no node.
    const int nodes = lex.NodeCount();
    lex.AddKeyword(102, "", 1, kwWord);  // empty text does nothing
    EXPECT_EQ(lex.NodeCount(), nodes);
    // Reset empties the tree but leaves the options at 0x526.
    lex.Reset();
    EXPECT_EQ(lex.NodeCount(), 0);
    EXPECT_EQ(lex.Options(), 0x526u);
}

TEST(TLexer, ErrorTextsAndEndOfInput) {
    struct {
        std::string text;
        uint32_t options;
        std::string message;
    } const cases[] = {
        {"'abc", 0x2, "End of file within string constant"},
        {"'abc\\", 0xA, "End of file within string constant"},
        {"'ab\\  \n", 0x12, "End of file within string constant"},
        {"'abc\ndef'", 0x2, "End of line within string constant"},
        {"'ab\rc'", 0x2, "End of line within string constant"},
        {"'\\xg'", 0xA, "Bad character for radix in string constant"},
        {"#x", 0x800, "Character value expected after #"},
        {"#", 0x800, "Character value expected after #"},
        {"{ open", 0x18000, "End of file in comment"},
        {"/* open *", 0x48000, "End of file in comment"},
        {"(* open", 0x28000, "End of file in comment"},
        {"// last line", 0x88000, "End of file in comment"},
        {"#$", 0x1800, "Bad character for radix"},
    };
    for (const auto& c : cases) {
        // RunWithin bounds each case in time, so an error path that loops fails the test instead
        // of hanging it.
        RunWithin(5, [&] {
            try {
                // Every case gets '#' as a prefix and '$' as a hex prefix, so the
                // character-constant and radix rows can fail as expected. The other rows never use
                // them.
                Scan(c.text, [&](TLexer& l) {
                    l.SetOptions(c.options);
                    l.SetPrefixChar('#');
                    l.AddEntry(1, 16, 1, kwSymbol, "$");
                });
                // Reaching this line means the whole text was scanned without an exception.
                ADD_FAILURE() << "no error for " << c.text;
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message, c.message) << c.text;
            }
        });
    }
}

TEST(TLexer, ErrorContextShowsTheLinesRead) {
    auto in = TInputStream::OpenTextInput("one\ntwo\nthree 'x\nfour", "t");
    // Recording is switched on before the first token is read, so every line the lexer reads is
    // kept.
    in->SetRecording(true);
    TLexer lex(in.get());
    try {
        while (lex.NextToken() != tkEOF) {}
        FAIL();
    } catch (const EEOLString&) {
        // The context holds the lines read up to and including the one with the unterminated
        // string. "four" is never read.
        EXPECT_EQ(lex.ErrorContext(),
                  "\r\r"
                  "one\rtwo\rthree 'x\r");
    }
}
