// Scheme compiler: values and sections, the error report, and malformed scripts of
// every kind (each gives its report, leaves the defaults, never hangs).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "synparse/SynParse.h"
#include "synparse/SynParseCompiler.h"
#include "synparse/SynParseLexErrors.h"
#include "util/TimeLimit.h"

namespace {

// Compiles text; returns the error's class name and message ("" when it compiled).
struct TOutcome {
    // Class name of the caught exception, or empty when CompileText returned normally; the tables
    // below compare it with "EScriptError" or with a scanner or preprocessor class name.
    std::string cls;
    std::string message;
    // Stays -1 when nothing was thrown or the exception was not an EScriptError; an EScriptError
    // carries 0 for an unnumbered text such as a range error.
    int messageNo = -1;
    // The report's section heading, e.g. "%%Language - Indent step" for the value that failed, or
    // just "%%Map" before an entry number is read.
    std::string section;
};

// Runs CompileText on p inside RunWithin(20, ...) and turns the outcome into a TOutcome.
// EScriptError is caught first so its number and section are kept; any other Exception gives only
// its class and message. A throw of another type is not caught here.
TOutcome Compile(DOruvizOzevIzavov& p, const std::string& text) {
    TOutcome out;
    RunWithin(20, [&] {
        try {
            p.CompileText(text);
        } catch (const EScriptError& e) {
            out = {e.ClassName(), e.Message, e.MessageNo, e.Section};
        } catch (const Exception& e) {
            out = {e.ClassName(), e.Message, -1, ""};
        }
    });
    return out;
}

// Serializes p and a freshly constructed parser with WriteParserData and compares the bytes. Equal
// bytes mean a failed compile left no partial tables behind.
bool AtDefaults(DOruvizOzevIzavov& p) {
    DOruvizOzevIzavov fresh;
    TMemoryStream a, b;
    p.WriteParserData(a);
    fresh.WriteParserData(b);
    // The sizes are compared first, so memcmp only runs when both streams hold a.Size() bytes.
    return a.Size() == b.Size() && std::memcmp(a.Memory(), b.Memory(), size_t(a.Size())) == 0;
}

// A script with no sections, whether empty or only a comment, compiles without error and changes
// nothing: the default language name and style 0 in use.
TEST(SchemeCompiler, EmptyScriptGivesTheDefaults) {
    DOruvizOzevIzavov p;
    EXPECT_EQ(Compile(p, "").cls, "");
    EXPECT_TRUE(AtDefaults(p));
    EXPECT_EQ(Compile(p, "// nothing but a comment\r\n").cls, "");
    EXPECT_TRUE(AtDefaults(p));
    EXPECT_EQ(p.Language.GetShort(p.Language.LanguageName, 35), "<Custom language>");
    EXPECT_EQ(p.Styles[0].InUse, 1);
}

TEST(SchemeCompiler, LanguageValues) {
    DOruvizOzevIzavov p;
    // Each value exercises one rule of the expression reader, worked through in the expectations
    // below.
    const std::string script =
        "%%language\n"
        "name = 'First' name = 'Second'\n"  // the second wins
        "case = __sensitive\n"
        "options = __OPT_WORDWRAP + __OPT_AUTOINDENT - 1024\n"
        "guttercolor = $8000000F\n"
        "seltextcolor = 4294967295 + 2\n"  // wraps
        "seltextback = (1 + (2 - 3)) + 7\n"
        "gutter = 0 rightmargin = 100 wordwrapcolumn = 72 indentstep = 20 tabdefault = 255\n"
        "wrapoverride = 'abcdefghijklmnopqrstuvwxyz'\n"
        "fontname = '0123456789012345678901234567890123456789'\n"
        "fontsize = 1\n"
        "tabcolumns = '5 9, 17'\n"
        "startstate = (1, 2) anchor = () boundstates = 3\n"
        "contextstates = (20, 21 (4 5)), (22)\n";
    // ASSERT stops the test here, so no field is read from a parser whose compile failed.
    ASSERT_EQ(Compile(p, script).message, "");
    const TLanguageRecord& l = p.Language;
    EXPECT_EQ(l.GetShort(l.LanguageName, 35), "Second");
    EXPECT_TRUE(p.CaseSensitive());
    EXPECT_EQ(l.Options, 2048);
    EXPECT_EQ(uint32_t(l.GutterColor), 0x8000000Fu);
    // 4294967295 + 2 = 4294967297, which wraps modulo 2^32 to 1.
    EXPECT_EQ(l.SelTextColor, 1);
    // (1 + (2 - 3)) + 7 = 0 + 7 = 7.
    EXPECT_EQ(l.SelTextBack, 7);
    EXPECT_EQ(l.GutterWidth, 0);
    EXPECT_EQ(l.RightMargin, 100);
    EXPECT_EQ(l.WrapColumn, 72);
    // 20 for indentstep and 255 for tabdefault are the tops of their ranges, 0 .. 20 and 1 .. 255,
    // which the malformed cases check one past.
    EXPECT_EQ(l.IndentStep, 20);
    EXPECT_EQ(l.TabDefault, 255);
    EXPECT_EQ(l.GetShort(l.WrapOverride, 20), "abcdefghijklmnopqrst");
    EXPECT_EQ(p.FontName(), "0123456789012345678901234567890");  // cut to 31
    EXPECT_EQ(p.FontSize(), 1);
    // '5 9, 17' is split on both spaces and the comma, and each column is stored one less: 5 → 4,
    // 9 → 8, 17 → 16. The slot after them reads -1.
    EXPECT_EQ(l.TabColumns[0], 4);
    EXPECT_EQ(l.TabColumns[1], 8);
    EXPECT_EQ(l.TabColumns[2], 16);
    EXPECT_EQ(l.TabColumns[3], -1);
    EXPECT_EQ(p.StartStates, (TSet256{1, 2}));
    EXPECT_EQ(p.Anchor, TSet256{0});  // an empty anchor list means {0}
    EXPECT_EQ(p.BoundStates, TSet256{3});
    EXPECT_EQ(p.ContextStates[20], (TSet256{4, 5}));
    EXPECT_EQ(p.ContextStates[21], (TSet256{4, 5}));
    EXPECT_EQ(p.ContextStates[23], (TSet256{1, 2}));  // unnamed values take the start states
    EXPECT_EQ(p.CurrentStates(), (TSet256{1, 2}));
}

TEST(SchemeCompiler, SectionsFillTheirTables) {
    DOruvizOzevIzavov p;
    const std::string script =
        "#define KW(w, v) w '' v\n"
        "%%words KW('if', 5) 'then' '[^a-z]' 6 (0 1) '\\[' '[\\]x-z]' 7\n"
        "%%handlers 5 '[^*]' ? '*/' 1  6 __STD_C_STRING 3 0  7 match(9) match(10) 1\n"
        "%%tokens 30 '[a-c]' '[d-e]' 0 (2)  31 __STD_NUMBER\n"
        "  InState(4) (32 '#' 33 __STD_IDENTIFIER (5))\n"
        "%%map 30 9 255 255\n"
        "%%effects 0 [fsBold] clRed clBlue 0 [fsItalic, 9, fsUnderline] 1 2 HOTSPOT 9 [] 3 4 'HotSpot'\n"
        "%%states 5 (+ 1 - (2 3) + 4)  6 ()\n"
        "%%containers 7 (+ 8)  8 ()\n"
        "%%keys caUNDO ([ctrl, shift] 90) 'Take back'  caREDO ([alt] F1, 65)\n";
    ASSERT_EQ(Compile(p, script).message, "");
    // Three words: 'if' from the KW macro expansion 'if' '' 5, 'then', and the escaped '\\['.
    EXPECT_EQ(p.Keywords().KeywordList().Count(), 3);
    // Records are indexed by token value: word 6 gave the state list (0 1), and word 7, with no
    // list, gets {0}.
    EXPECT_EQ(p.StateRecords[6].Valid, (TSet256{0, 1}));
    EXPECT_EQ(p.StateRecords[7].Valid, TSet256{0});

    const THandlerEntry& h5 = p.Handlers[5];
    EXPECT_TRUE(h5.StartOptional);
    EXPECT_EQ(h5.ContCount, 2);
    EXPECT_TRUE(h5.IncludeTerminator);
    EXPECT_FALSE(h5.StartSet.Contains('*'));
    const THandlerEntry& h6 = p.Handlers[6];
    EXPECT_TRUE(h6.Start.IsRecognizer);
    EXPECT_EQ(h6.Start.Id, 6);  // id 13 names index 6
    EXPECT_TRUE(h6.Cont.IsRecognizer);
    EXPECT_EQ(h6.Cont.Id, 3);  // a continuation number is the index itself
    const THandlerEntry& h7 = p.Handlers[7];
    // match(9) and match(10) give custom start and continuation routines, keeping 9 and 10 as
    // their ids.
    EXPECT_TRUE(h7.Start.Custom);
    EXPECT_EQ(h7.Start.Id, 9);
    EXPECT_TRUE(h7.Cont.Custom);
    EXPECT_EQ(h7.Cont.Id, 10);

    const TTokenTable& t = p.DefaultTokens();
    // '[a-c]' is the start set, so only a, b and c enter the default table for 30; '[d-e]' is its
    // one continuation, so 'd' stays unused (checked below).
    for (char c : std::string("abc")) {
        EXPECT_EQ(t[uint8_t(c)].Result, 30);
        EXPECT_EQ(t[uint8_t(c)].States, TSet256{2});
        EXPECT_EQ(t[uint8_t(c)].ContCount, 1);
    }
    // __STD_NUMBER fills every digit with token 31.
    for (char c = '0'; c <= '9'; ++c)
        EXPECT_EQ(t[uint8_t(c)].Result, 31);
    EXPECT_FALSE(t['d'].InUse);
    // The InState(4) group builds a separate table for state 4, and having one makes
    // UsesStateTables true.
    ASSERT_NE(p.StateTable(4), nullptr);
    EXPECT_TRUE(p.UsesStateTables());
    EXPECT_EQ((*p.StateTable(4))['#'].Result, 32);
    // The identifier entry for 33 inside InState(4) has the list (5), and its table entries carry
    // {4, 5}. The state record for 33 adds 0 as well.
    EXPECT_EQ((*p.StateTable(4))['q'].States, (TSet256{4, 5}));
    EXPECT_EQ(p.StateRecords[33].Valid, (TSet256{0, 4, 5}));

    // %%map 30 9 255 255 maps 30 to 9 and 255 to itself.
    EXPECT_EQ(p.Map[30], 9);
    EXPECT_EQ(p.Map[255], 255);
    EXPECT_EQ(p.Styles[0].FontBits, 2 | 4);  // style 0 may be given again; bit 9 is ignored
    // The second entry for style 0 replaces the first: bits 2 | 4 from fsItalic and fsUnderline
    // instead of fsBold, foreground 1, and the HOTSPOT flag.
    EXPECT_EQ(p.Styles[0].Foreground, 1);
    EXPECT_TRUE(p.Styles[0].Hotspot);
    EXPECT_TRUE(p.Styles[9].InUse);
    EXPECT_TRUE(p.Styles[9].Hotspot);

    // (+ 1 - (2 3) + 4) adds 1 and 4 and removes 2 and 3; the empty list for 6 means no change.
    EXPECT_EQ(p.StateRecords[5].Add, (TSet256{1, 4}));
    EXPECT_EQ(p.StateRecords[5].Remove, (TSet256{2, 3}));
    EXPECT_FALSE(p.StateRecords[5].NoChange);
    EXPECT_TRUE(p.StateRecords[6].NoChange);
    // Both containers are bound; 8, given with (), also changes no state.
    EXPECT_TRUE(p.StateRecords[7].Bound);
    EXPECT_TRUE(p.StateRecords[8].Bound);
    EXPECT_TRUE(p.StateRecords[8].NoChange);

    // caUNDO is slot 41 and caREDO 42. [ctrl, shift] puts 0x6000 over key 90, and [alt] F1 gives
    // 0x8000 | 112 with 65 as the second key. caREDO was given no name and keeps "Redo".
    EXPECT_EQ(p.Keys[41].Name, "Take back");
    EXPECT_EQ(p.Keys[41].Key1, 0x6000 | 90);
    EXPECT_EQ(p.Keys[41].Key2, 0);
    EXPECT_EQ(p.Keys[42].Name, "Redo");
    EXPECT_EQ(p.Keys[42].Key1, 0x8000 | 112);
    EXPECT_EQ(p.Keys[42].Key2, 65);
}

TEST(SchemeCompiler, ReportNamesScriptSectionLineAndContext) {
    DOruvizOzevIzavov p;
    p.SetName("Parser1");
    // indentstep 21 is one past 0 .. 20, a range error with message number 0.
    TOutcome o = Compile(p, "%%language\r\nname = 'x'\r\nindentstep = 21\r\n");
    EXPECT_EQ(o.messageNo, 0);
    EXPECT_EQ(o.section, "%%Language - Indent step");
    // Header lines end in \r\n and the ERROR line in \r. The script lines that follow are joined
    // by \r alone.
    EXPECT_EQ(o.message,
              "ERROR IN SCRIPT OF: Parser1\r\n"
              "SECTION: %%Language - Indent step\r\n"
              "NEAR LINE: 3\r\n"
              "ERROR: Range error, value outwith 0 .. 20\r"
              "\r\r%%language\rname = 'x'\rindentstep = 21\r");  // the last five lines
    // The failed compile leaves the parser at its defaults.
    EXPECT_TRUE(AtDefaults(p));

    // With a script path set, the heading names only the file, not its directory.
    p.SetScript("/some/where/my.scheme");
    o = Compile(p, "\n\n%%map 1");
    EXPECT_EQ(o.message.substr(0, o.message.find('\r')), "ERROR IN SCRIPT: my.scheme");
    EXPECT_NE(o.message.find("SECTION: %%Map - 1\r\nNEAR LINE: 3\r\nERROR: Expression expected\r"), std::string::npos)
        << o.message;

    // Two commands on one key pair: the heading and both names.
    p.SetScript("");
    // caRIGHT, given no name, reports as "Cursor right". The conflict text stands in place of the
    // ERROR line.
    o = Compile(p, "%%keys\n caLEFT (LEFT) 'A' caRIGHT (LEFT)");
    EXPECT_EQ(o.message,
              "ERROR IN SCRIPT OF: Parser1\r\nSECTION: %%Keys - 1\r\nNEAR LINE: 2\r\n"
              "Key assignment conflict between\r\n\"A\" and,\r\n\"Cursor right\"");
}

TEST(SchemeCompiler, MalformedScripts) {
    // One MiB of letters, used for lines far longer than any limit the compiler checks.
    const std::string big(1 << 20, 'a');
    struct {
        std::string script;
        int messageNo;  // 0: an unnumbered text
        // nullptr skips the section check.
        const char* section;
        const char* text;  // the ERROR: line
    } const cases[] = {
        {"%%language name 'X'", 4096, "%%Language - Name", "'=' expected"},
        {"%%language name = 5", 4102, "%%Language - Name", "String value expected"},
        {"%%language bogus = 1", 4103, "%%Language", "Script syntax error"},
        {"%%language name = 'x' 5", 4103, "%%Language - Name", "Script syntax error"},
        {"%%language case = (1", 4098, "%%Language - Case", "')' expected"},
        {"%%language case = )", 4104, "%%Language - Case", "Expression expected"},
        {"%%language case = 1.5", 4103, "%%Language - Case", "Script syntax error"},
        {"%%language case = " + std::string(100, '(') + "1" + std::string(100, ')'), 4104, "%%Language - Case",
         "Expression expected"},
        {"%%language options = 4294967296", 4111, "%%Language - Options", "Numeric value out of range"},
        {"%%language options = $100000000", 4111, "%%Language - Options", "Numeric value out of range"},
        {"%%language indentstep = 21", 0, "%%Language - Indent step", "Range error, value outwith 0 .. 20"},
        {"%%language tabdefault = 0", 0, "%%Language - TabDefault", "Range error, value outwith 1 .. 255"},
        {"%%language tabdefault = 256", 0, "%%Language - TabDefault", "Range error, value outwith 1 .. 255"},
        {"%%language gutter = 0 - 1", 0, "%%Language - Gutter width", "Range error, value outwith 0 .. 2147483647"},
        {"%%language rightmargin = 0 - 5", 0, "%%Language - RightMargin", "Range error, value outwith 0 .. 2147483647"},
        {"%%language fontsize = 0", 0, "%%Language - FontSize", "Range error, value outwith 1 .. 2147483647"},
        {"%%language startstate = 256", 0, "%%Language - Startstate", "Range error, value outwith 0 .. 255"},
        {"%%language anchor = (1 2", 4116, "%%Language - Anchor", "Unexpected EOF"},
        {"%%language tabcolumns = '9 5'", 0, "%%Language - TabColumns", "Range error, value outwith 10 .. 65535"},
        {"%%language tabcolumns = 'x'", 4103, "%%Language - TabColumns", "Script syntax error"},
        {"%%language editablestyles = ('a', 256)", 4106, "%%Language - Editable styles", "Value must be 0..255"},
        {"%%language editablestyles = 'a', 1", 4097, "%%Language - Editable styles", "'(' expected"},
        {"%%language editablestyles = ('a' 1)", 4099, "%%Language - Editable styles", "',' expected"},
        {"%%language editablestyles = " +
             [] {
                 // Twenty-six ('s', 1) entries joined by ", ", enough to draw "Too many editable
                 // styles".
                 std::string s;
                 for (int i = 0; i < 26; ++i)
                     s += (i ? ", " : "") + std::string("('s', 1)");
                 return s;
             }(),
         4105, "%%Language - Editable styles", "Too many editable styles"},
        {"%%language contextstates = (5 (1)), (5 (2))", 0, "%%Language - ContextState",
         "Token value 5 re-specified in ContextState"},
        {"%%words 'a' '[z-a]' 1", 4107, "%%Words - a", "Character range error"},
        {"%%words 'a' '[ab' 1", 4101, "%%Words - a", "']' expected"},
        {"%%words 'a' '' 1 'A' '' 2", 4108, "%%Words - A", "Duplicate entry in %%word table"},
        {"%%words 'a' 'xy' 1", 4109, "%%Words - a", "Single character specifier expected"},
        {"%%words 'a' '' 256", 0, "%%Words - a", "Range error, value outwith 0 .. 255"},
        {"%%words 'a' '' 1 (300)", 0, "%%Words - a", "Range error, value outwith 0 .. 255"},
        {"%%words '' '' 1", 0, "%%Words - ", "Range error, value outwith 1 .. 255"},
        {"%%words '" + std::string(256, 'w') + "' '' 1", 0, nullptr, "Range error, value outwith 1 .. 255"},
        {"%%words 5", 4103, "%%Words", "Script syntax error"},
        {"%%handlers 1 'a' 'abcde' 0", 4110, "%%Handlers - 1", "Maximum of 4 character specifier allowed"},
        {"%%handlers 1 'a' 'b' 0 1 'a' 'b' 0", 4112, "%%Handlers - 1", "Duplicate entry in %%handler table"},
        {"%%handlers 1 foo(1) 'b' 0", 4117, "%%Handlers - 1", "Unknown script identifier"},
        {"%%handlers 1 match 1) 'b' 0", 4097, "%%Handlers - 1", "'(' expected"},
        {"%%handlers 1 99 'b' 0", 0, "%%Handlers - 1", "Range error, value outwith 0 .. 20"},
        {"%%handlers 1 'a' 14 0", 0, "%%Handlers - 1", "Range error, value outwith 0 .. 13"},
        {"%%handlers 256 'a' 'b' 0", 0, "%%Handlers", "Range error, value outwith 0 .. 255"},
        {"%%tokens 1 'a' 2 '[a-c]'", 4113, "%%Tokens - 2", "Ambigious start set in %%token table"},
        {"%%tokens 1 5", 4103, "%%Tokens - 1", "Script syntax error"},
        {"%%tokens 1 match(1)", 4103, "%%Tokens - 1", "Script syntax error"},
        {"%%tokens InState(300) (1 'a')", 0, "%%Tokens", "Range error, value outwith 0 .. 255"},
        {"%%tokens InState(1) (1 'a'", 4116, "%%Tokens - 1", "Unexpected EOF"},
        {"%%tokens InState 1", 4097, "%%Tokens", "'(' expected"},
        {"%%effects 3 [] 0 0 3 [] 0 0", 4114, "%%Effects - 3", "Duplicate %%effect entry"},
        {"%%effects 3 fsBold 0 0", 4100, "%%Effects - 3", "'[' expected"},
        {"%%effects 3 [fsBold 0 0", 4101, "%%Effects - 3", "']' expected"},
        {"%%effects 3 [x] 0 0", 4115, "%%Effects - 3", "Bad font style specifier"},
        {"%%effects 3 [] 0", 4104, "%%Effects - 3", "Expression expected"},
        {"%%map 256 1", 0, "%%Map", "Range error, value outwith 0 .. 255"},
        {"%%map 1 256", 0, "%%Map - 1", "Range error, value outwith 0 .. 255"},
        {"%%states 5 (+ 1", 4116, "%%States - 5", "Unexpected EOF"},
        {"%%states 5 [", 4097, "%%States - 5", "'(' expected"},
        {"%%states 5 (1)", 4103, "%%States - 5", "Script syntax error"},
        {"%%containers 5 (+ 256)", 0, "%%Containers - 5", "Range error, value outwith 0 .. 255"},
        {"%%keys 43", 0, "%%Keys", "Range error, value outwith 0 .. 42"},
        {"%%keys 0 ()", 4119, "%%Keys - 0", "Key specification required"},
        {"%%keys 0 ([ctrl] 65,)", 4119, "%%Keys - 0", "Key specification required"},
        {"%%keys 0 ([ctrl LEFT)", 4101, "%%Keys - 0", "']' expected"},
        {"%%keys 0 ([ctrl] 300)", 0, "%%Keys - 0", "Range error, value outwith 0 .. 255"},
        {"%%keys 0 (LEFT", 4098, "%%Keys - 0", "')' expected"},
        {"%%keys 0 ''", 4118, "%%Keys - 0", "Key function name cannot be blank"},
        // Long lines end in an error, not a hang.
        {"%%words '" + big + "' '' 1", 0, nullptr, "Range error, value outwith 1 .. 255"},
        {"%%language " + big + " = 1", 4103, "%%Language", "Script syntax error"},
    };
    // Each case gets a fresh parser, so one case's tables cannot affect the next.
    for (const auto& c : cases) {
        DOruvizOzevIzavov p;
        TOutcome o = Compile(p, c.script);
        // Only the first 60 characters are shown on failure, so the one-MiB scripts do not flood
        // the log.
        const std::string shown = c.script.substr(0, 60);
        EXPECT_EQ(o.cls, "EScriptError") << shown << ": " << o.message;
        EXPECT_EQ(o.messageNo, c.messageNo) << shown;
        if (c.section) {
            EXPECT_EQ(o.section, c.section) << shown;
        }
        // Searching for "\r\nERROR: " plus the text plus "\r" matches the whole ERROR line,
        // because the report closes that line with \r.
        EXPECT_NE(o.message.find(std::string("\r\nERROR: ") + c.text + "\r"), std::string::npos)
            << shown << ":\n"
            << o.message.substr(0, 300);
        // Every rejected script must leave the defaults, as checked by AtDefaults.
        EXPECT_TRUE(AtDefaults(p)) << shown;
    }
}

// Scanner and preprocessor errors arrive under their own class names, not as EScriptError, and
// still leave the defaults.
TEST(SchemeCompiler, ScannerAndPreprocessorErrorsPassThrough) {
    const std::string dir = ::testing::TempDir();
    // A scheme file in the test temp directory that includes itself, which drives the
    // EInclRecursion case.
    const std::string self = dir + "/self.scheme";
    {
        std::ofstream f(self);
        // The include names the file's own path, so reading it opens it again.
        f << "#include \"" << self << "\"\n%%map 1 1\n";
    }
    struct {
        std::string script;
        const char* cls;
    } const cases[] = {
        {"%%language name = 'abc", "EEOFString"},
        {"%%language name = 'a\nb'", "EEOLString"},
        {"/* never closed", "EEOFComment"},
        {"#include \"" + self + "\"", "EInclRecursion"},
        {"#include \"/no/such/file.scheme\"", "EInclFileOpen"},
        {"#else", "EBadElse"},
        {"#define LOOP LOOP LOOP\n%%map LOOP", "EInclRecursion"},
    };
    // Only the class name and the defaults are checked; these exceptions come through the
    // Exception branch of Compile with number -1.
    for (const auto& c : cases) {
        DOruvizOzevIzavov p;
        TOutcome o = Compile(p, c.script);
        EXPECT_EQ(o.cls, c.cls) << c.script << ": " << o.message;
        EXPECT_TRUE(AtDefaults(p)) << c.script;
    }
    // The temporary self-including file is deleted once all cases ran.
    std::remove(self.c_str());
}

}  // namespace
