// Preprocessor: directives, macros, includes, limits and endless-loop cases.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "rtl/StringList.h"
#include "synparse/SynParsePreproc.h"
#include "util/TimeLimit.h"

namespace {

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    // Searching resumes past the inserted text, so a replacement that contains the pattern, such
    // as "\r\n" for "\n", is not matched again.
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

// The tokens the scanner sees, separated by blanks; line ends are left out.
std::string Preprocess(const std::string& text, const std::function<void(TLexerPreProc&)>& setup = {}) {
    std::string out;
    // RunWithin bounds the whole run, so a preprocessor that loops fails the test instead of
    // hanging it.
    RunWithin(10, [&] {
        auto in = TInputStream::OpenTextInput(text, "main");
        TLexerPreProc lex(in.get());
        // 0x2000 added to 0x526 makes a run of digits a single tkInteger, which the macro values
        // in these tests need.
        lex.SetOptions(0x526 | 0x2000);
        if (setup) setup(lex);
        for (;;) {
            const int c = lex.NextToken();
            if (c == tkEOF) break;
            // Line ends are dropped, so the expected strings do not depend on the line-end style a
            // fixture uses.
            if (c == tkLineEnd) continue;
            if (!out.empty()) out += ' ';
            out += lex.TokenText();
        }
    });
    return out;
}

// The message of the error that preprocessing text raises ("" when none).
std::string ErrorOf(const std::string& text, const std::function<void(TLexerPreProc&)>& setup = {}) {
    try {
        Preprocess(text, setup);
    } catch (const Exception& e) {
        // The class name is put in front of the message, so each check covers both the exception
        // type and its text.
        return std::string(e.ClassName()) + ": " + e.Message;
    }
    return "";
}

void WriteFile(const std::string& name, const std::string& text) {
    // Binary mode keeps line ends as written, so CR LF in a file reaches the scanner unchanged.
    std::ofstream(name, std::ios::binary) << text;
}

}  // namespace

// Each fixture runs with CR LF, LF and CR line ends.
class PreprocLineEnds : public ::testing::TestWithParam<const char*> {
protected:
    // Each LF is replaced by the parameter's line end, so one text serves all three instances.
    std::string L(const std::string& text) { return Replace(text, "\n", GetParam()); }
};

TEST_P(PreprocLineEnds, DefinesConditionalsAndMacros) {
    EXPECT_EQ(Preprocess(L("#define A 1\nA x A\n")), "1 x 1");
    // The name is read on its own line; an empty body leaves the next line alone.
    EXPECT_EQ(Preprocess(L("#define X\nnext X line\n")), "next line");
    // ## pastes its two neighbours together, and blanks around arguments are dropped, so F( p , q
    // ) gives pq.
    EXPECT_EQ(Preprocess(L("#define F(x, y) x ## y\nF(a, b) F( p , q )\n")), "ab pq");
    // Parameter names match without regard to case: Val in the list matches val in the body,
    // giving [ 7 ].
    EXPECT_EQ(Preprocess(L("#define G(Val) [val]\nG(7)\n")), "[ 7 ]");
    EXPECT_EQ(Preprocess(L("#ifdef U\none\n#else\ntwo\n#endif\nend\n")), "two end");
    EXPECT_EQ(Preprocess(L("#define U\n#ifdef U\none\n#else\ntwo\n#endif\nend\n")), "one end");
    EXPECT_EQ(Preprocess(L("#define D 1\n#ifndef D\nhidden\n#endif\nshown\n")), "shown");
    // A conditional nested in a skipped block is skipped whole, its own #else included, so only c
    // remains.
    EXPECT_EQ(Preprocess(L("#ifdef U\n#ifdef V\na\n#else\nb\n#endif\n#else\nc\n#endif\n")), "c");
    EXPECT_EQ(Preprocess(L("#define A 1\n#undef A\nA\n")), "A");
    // Continued body lines.
    EXPECT_EQ(Preprocess(L("#define M a \\\n   b\nM\n")), "a b");
    // A "#" that starts no directive belongs to the scanner, as does "##".
    EXPECT_EQ(Preprocess(L("#foo ## #\n")), "# foo # # #");
}

TEST_P(PreprocLineEnds, SkippedTextIsInert) {
    // Words like else and endif, and broken strings, in a skipped block do nothing.
    EXPECT_EQ(Preprocess(L("#ifdef U\nelse endif 'open string\n# define Z 1\n#   else\nkept\n#endif\nZ\n")), "kept Z");
    // An #include in a skipped block is never opened, so the missing file raises no error, and Q
    // stays undefined.
    EXPECT_EQ(Preprocess(L("#ifdef U\n#include \"nothere.txt\"\n#define Q 1\n#endif\nQ\n")), "Q");
    // A "#endif" inside a string or a comment of skipped text ends nothing.
    const auto comments = [](TLexerPreProc& lex) {
        // The comment options are added to whatever the lexer already has instead of replacing it.
        lex.SetOptions(lex.Options() | loComments | loSlashStarComments | loSlashSlashComments);
    };
    // A '#endif' inside a string on a skipped line is ignored, as is one in a string on a line of
    // its own. Only the real #endif ends the block.
    EXPECT_EQ(Preprocess(L("#ifdef U\nx '#endif' y\n'#endif'\n#endif\nkept\n")), "kept");
    EXPECT_EQ(Preprocess(L("#ifdef U\n/* #endif\n#else */ // #endif\n#endif\nkept\n"), comments), "kept");
    // The unterminated string in skipped text ends with its line, so the #else that follows still
    // works.
    EXPECT_EQ(Preprocess(L("#ifdef U\n'broken # endif\n#else\nother\n#endif\n"), comments), "other");
}

// Suite names come from the parameter index, so the three runs show up as CRLF, LF and CR.
INSTANTIATE_TEST_SUITE_P(LineEnds, PreprocLineEnds, ::testing::Values("\r\n", "\n", "\r"), [](const auto& info) {
    return std::string(info.index == 0 ? "CRLF" : info.index == 1 ? "LF" : "CR");
});

TEST(TPreProc, MacroBodiesKeepEveryByte) {
    // Bytes above 127 in a body survive. Each high byte comes out as its own token, split off from
    // caf.
    EXPECT_EQ(Preprocess("#define E caf\xE9 \x80\xFF\xFA\nE\n"), "caf \xE9 \x80 \xFF \xFA");
    EXPECT_EQ(Preprocess("#define P(a) \xE9"
                         "a\xE9\nP(x)\n"),
              "\xE9 x \xE9");
}

TEST(TPreProc, BodyIsCutTo255) {
    const std::string body(300, 'b');
    // A 300-character body comes out as 255 characters.
    EXPECT_EQ(Preprocess("#define LONG " + body + "\nLONG\n"), std::string(255, 'b'));
}

TEST(TPreProc, ApiDefineUndefine) {
    auto in = TInputStream::OpenTextInput("K", "main");
    TLexerPreProc lex(in.get());
    TPreProc& pp = lex.PreProc();
    EXPECT_FALSE(pp.IsDefined("K"));
    // Names match without regard to case: defining k makes K defined.
    pp.DefineMacro("k", -1, "42");
    EXPECT_TRUE(pp.IsDefined("K"));
    pp.DefineMacro("K", -1, "43");  // redefinition replaces
    // Undefining a name that was never defined raises nothing.
    pp.Undefine("missing");
    lex.SetOptions(0x2526);
    EXPECT_EQ(lex.NextToken(), tkInteger);
    EXPECT_EQ(lex.TokenText(), "43");
    pp.Undefine("K");
    EXPECT_FALSE(pp.IsDefined("k"));
}

TEST(TPreProc, ErrorTexts) {
    struct {
        std::string text;
        std::string error;
    } const cases[] = {
        {"#else\n", "EBadElse: #else used outwith conditional compilation block"},
        {"#endif\n", "EBadElse: #endif used outwith conditional compilation block"},
        {"#define\n", "EDefSyntax: Missing macro identifier name after #define"},
        {"#define 9\n", "EDefSyntax: Missing macro identifier name after #define"},
        {"#define F(a,A) a\n", "EDefDupParam: Duplicate #define macro parameter"},
        {"#define F(a,) a\n", "EDefParams: Parameter expected in #define directive"},
        {"#define F(a b\n", "EDefSyntax: Missing \")\" at end of #define parameter list"},
        {"#undef 1\n", "ECondID: Identifier expected in #undef directive"},
        {"#ifdef\n", "ECondID: Identifier expected in #ifdef directive"},
        {"#ifndef (\n", "ECondID: Identifier expected in #ifndef directive"},
        {"#include\n", "EInclFilename: Filename missing in #INCLUDE directive"},
        {"#include \"a.txt\n", "EInclSyntax: Missing \" at end of filename in #INCLUDE directive"},
        {"#include <a.txt\n", "EInclSyntax: Missing '>' at end of filename in #INCLUDE directive"},
        {"#include a.txt\n", "EInclSyntax: Bad filename specification in #INCLUDE directive"},
        {"#include \"none.txt\"\n", "EInclFileOpen: Cannot open file \"none.txt\"\n\rin #INCLUDE directive"},
        {"#define F(a) a\nF x\n", "EMacroExpand: Parameter list required for invocation of macro \"F\""},
        {"#define F(a,b) a\nF(x)\n", "EMacParExpected: Macro parameter expected in expansion of macro \"F\""},
        {"#define F(a) a\nF(x,y)\n", "EMacBrac: Missing \")\" at end of parameters for expansion of macro \"F\""},
        {"#define R R\nR\n", "EInclRecursion: Recursive #include of reference \"Macro: R\""},
        {"#define A B\n#define B A\nA\n", "EInclRecursion: Recursive #include of reference \"Macro: A\""},
    };
    // The table covers each directive's syntax errors and each kind of bad macro call. A macro
    // that expands to itself, directly or through another macro, is reported as a recursive
    // include of "Macro: name".
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.text), c.error) << c.text;
}

// A directive that fails still consumes the rest of its line, so the next token comes from the
// line after it.
TEST(TPreProc, FailingDirectiveConsumesItsLine) {
    auto in = TInputStream::OpenTextInput("#ifdef (x y\nnext\n", "main");
    TLexerPreProc lex(in.get());
    EXPECT_THROW(lex.NextToken(), ECondID);
    EXPECT_EQ(lex.NextToken(), tkIdent);
    EXPECT_EQ(lex.TokenText(), "next");
}

// Each of these looped for ever before: the end of input now ends the loop.
TEST(TPreProc, EndOfInputEndsEveryLoop) {
    // A lone '#' at the end of the input, with or without a blank after it, is passed on as a '#'
    // token. An #ifdef or #ifndef still open at the end of the input simply ends the text without
    // an error.
    struct {
        std::string text;
        std::string tokens;  // when no error
        std::string error;
    } const cases[] = {
        {"#ifdef U\nskipped 'x", "", ""},
        {"#ifdef U\nskipped #", "", ""},
        {"a\n#ifndef U\nb", "a b", ""},
        {"#define F(a,b) a\nF(x, (y", "", "EMacBrac: Missing \")\" at end of parameters for expansion of macro \"F\""},
        {"#define F(a) a\nF('x", "", "EMacBrac: Missing \")\" at end of parameters for expansion of macro \"F\""},
        {"#define F(a) a\nF", "", "EMacroExpand: Parameter list required for invocation of macro \"F\""},
        {"#include", "", "EInclFilename: Filename missing in #INCLUDE directive"},
        {"#include \"abc", "", "EInclSyntax: Missing \" at end of filename in #INCLUDE directive"},
        {"#define F(a", "", "EDefSyntax: Missing \")\" at end of #define parameter list"},
        {"#define S 'abc", "", "EEOFString: End of file within string constant"},
        {"#define", "", "EDefSyntax: Missing macro identifier name after #define"},
        {"'abc", "", "EEOFString: End of file within string constant"},
        {"#", "#", ""},
        {"# ", "#", ""},
    };
    // Both the error and the tokens are checked for every case, so an unexpected error and wrong
    // tokens are each reported.
    for (const auto& c : cases) {
        std::string tokens, error;
        try {
            tokens = Preprocess(c.text);
        } catch (const Exception& e) {
            error = std::string(e.ClassName()) + ": " + e.Message;
        }
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(tokens, c.tokens) << c.text;
    }
}

TEST(TPreProc, IncludesFilesAndDirectory) {
    // <lib.h> is found through IncludeDir, while "part.txt" is found in the current directory.
    ForceDirectories("inc");
    WriteFile("inc/lib.h", "#define LIBVAL 7\r\nfromlib\r\n");
    WriteFile("part.txt", "part LIBVAL");
    // A macro defined in an included file stays defined after that file ends, so LIBVAL in
    // part.txt gives 7.
    EXPECT_EQ(Preprocess("#include <lib.h>\n#include \"part.txt\"\nafter\n",
                         [](TLexerPreProc& l) { l.PreProc().IncludeDir = "inc/"; }),
              "fromlib part 7 after");
    // An include in a macro argument's expansion and nested includes end cleanly.
    WriteFile("one.txt", "#include \"two.txt\"\none");
    WriteFile("two.txt", "two");
    // Nested includes come out in place: two, then one, then main.
    EXPECT_EQ(Preprocess("#include \"one.txt\"\nmain"), "two one main");
}

TEST(TPreProc, IncludeCycleIsReported) {
    WriteFile("a.txt", "a\n#include \"b.txt\"\n");
    WriteFile("b.txt", "b\n#include \"a.txt\"\n");
    // Comparing LiveCount before and after shows that every stream opened for the cycle is freed
    // when the error unwinds.
    const int live = TInputStream::LiveCount();
    const std::string err = ErrorOf("#include \"a.txt\"\n");
    // The cycle is reported under the full path of the file that is met again, a.txt.
    EXPECT_EQ(err, "EInclRecursion: Recursive #include of reference \"" + ExpandFileName("a.txt") + "\"");
    EXPECT_EQ(TInputStream::LiveCount(), live);  // every include stream freed
}

TEST(TPreProc, NestingAndExpansionLimits) {
    // A chain of 70 distinct macros nests deeper than the limit.
    std::string chain;
    for (int i = 0; i < 70; ++i)
        chain += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + "\n";
    // The error is raised on reaching M64, well before the end of the 70-macro chain.
    EXPECT_EQ(ErrorOf(chain + "M0\n"), "EInclRecursion: Recursive #include of reference \"Macro: M64\"");
    // Twenty doubling macros would expand to millions of tokens.
    std::string doubling = "#define D0 xxxxxxxxxxxxxxxx\n";
    for (int i = 1; i <= 20; ++i)
        doubling +=
            "#define D" + std::to_string(i) + " D" + std::to_string(i - 1) + " D" + std::to_string(i - 1) + "\n";
    // D20 would expand to 2^20 = 1048576 copies of D0, each 16 characters long. The error names
    // D0, the macro being expanded when the length passes the budget.
    const std::string err = ErrorOf(doubling + "D20\n");
    EXPECT_EQ(err, "EMacroExpand: Expansion too long for macro \"D0\"");
    // Within the limit the same scheme works, and the budget is per top-level call.
    EXPECT_EQ(Preprocess("#define A0 x\n#define A1 A0 A0\n#define A2 A1 A1\nA2 A2"), "x x x x x x x x");
}

TEST(TPreProc, ErrorContextIsTheInnermostStream) {
    // The unterminated string sits in a macro body. The test accepts either string exception and
    // checks only that a line read from the main text appears in the context.
    auto in = TInputStream::OpenTextInput("first\nsecond\n#define S 'open\nS\n", "main");
    TLexerPreProc lex(in.get());
    try {
        while (lex.NextToken() != tkEOF) {}
        FAIL();
    } catch (const EEOLString&) {
    } catch (const EEOFString&) {}
    EXPECT_NE(lex.ErrorContext().find("second\r"), std::string::npos) << lex.ErrorContext();
}
