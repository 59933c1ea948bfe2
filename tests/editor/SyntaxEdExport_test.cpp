// The text writers: line ends, escapes, styled runs clipped to the stretch, the RTF
// colour table, and documents read back by independent readers (tidy and Python's HTML
// parser for HTML, unrtf for RTF; ./test.sh installs them, so a missing one fails).
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "EdStoreEditor.h"
#include "editor/SyntaxEdExport.h"

namespace {

// A store with the text loaded and every row's class bytes set from classes (one per
// character; '0'..'9' for classes 0..9).
void Load(TTextStore& st, const std::string& text, const std::string& classes = "") {
    LoadFromString(st, text, true);
    if (classes.empty()) return;
    size_t pos = 0;
    for (TMemoRow* r = st.FirstRow(); r; r = r->Next) {
        r->Attrs = new uint8_t[r->Length];
        for (int i = 0; i < r->Length; ++i)
            r->Attrs[i] = uint8_t(classes[pos++] - '0');
    }
}

TExportLook Look() {
    TExportLook look;
    look.Styles[0] = {0, 0x000000, 0xFFFFFF, true};
    look.Styles[1] = {1, 0x0000FF, 0xFFFFFF, true};  // bold red
    look.Styles[2] = {2, 0xFF0000, 0xFFFFFF, true};  // italic blue
    look.Styles[3] = {7, 0x0000FF, 0x00FFFF, true};  // bold italic underline red on yellow
    for (int i = 0; i < 256; ++i)
        look.StyleOfClass[size_t(i)] = uint8_t(i < 4 ? i : 0);
    look.Title = "a<b>&c";
    look.Date = "12/12/2026 18:00:00";
    return look;
}

std::string Body(const std::string& html) {
    size_t a = html.find("<PRE>"), b = html.find("</PRE>");
    return html.substr(a, b + 6 - a);
}

TEST(Export, PlainAndUnixLineEnds) {
    TTextStore st;
    Load(st, "ab\rcd\r");
    TExportLook look;
    EXPECT_EQ(WriteSelection(st, 0, 6, wfText, look), "ab\r\ncd\r\n");
    EXPECT_EQ(WriteSelection(st, 0, 6, wfUnix, look), "ab\ncd\n");
    EXPECT_EQ(WriteSelection(st, 0, 6, 0, look), "ab\rcd\r");
    EXPECT_EQ(WriteSelection(st, 1, 4, wfText | wfUnix, look), "b\nc");  // UNIX wins over plain
    EXPECT_EQ(WriteSelection(st, 4, 1, wfUnix, look), "b\nc");           // the ends in either order
    EXPECT_EQ(WriteSelection(st, 3, 3, wfText, look), "");
    EXPECT_EQ(WriteSelection(st, 0, 6, wfRTF | wfHTML, look).substr(0, 6), "{\\rtf1");
    EXPECT_EQ(WriteSelection(st, 0, 6, wfHTML | wfUnix, look).substr(0, 6), "<HTML>");
}

TEST(Export, CharacterEscapes) {
    struct TCase {
        std::string text, html, rtf;
    } cases[] = {
        {"\t", "&nbsp;", "\\tab "},
        {"\xa0", "&nbsp;", "\\'a0"},
        {"\xe9", "&#233;", "\\'e9"},
        {"\x80", "&#8364;", "\\'80"},  // through the ANSI code page
        {"&", "&#38;", "&"},
        {"<>\"", "&lt;&gt;&quot;", "<>\""},
        {"'\\{}", "'\\{}", "\\'27\\\\\\{\\}"},
        {"a\r", "a\r\n", "a\\line \r\n"},
    };
    TExportLook look = Look();
    for (const TCase& c : cases) {
        TTextStore st;
        Load(st, c.text);
        std::string h = Body(WriteHTML(st, 0, st.TextLength(), look));
        EXPECT_EQ(h, "<PRE><FONT FACE=\"Courier New\">\r\n" + c.html + "</FONT></PRE>") << c.text;
        std::string r = WriteRTF(st, 0, st.TextLength(), look);
        std::string tail = r.substr(r.find("\\cb1 ") + 5);
        std::string want = c.rtf;
        if (want.size() < 2 || want.substr(want.size() - 2) != "\r\n") want += "\r\n";
        EXPECT_EQ(tail, want + "}}") << c.text;
    }
    TTextStore st;
    Load(st, "x");
    EXPECT_NE(WriteHTML(st, 0, 1, look).find("<TITLE>a&lt;b&gt;&#38;c</TITLE>"), std::string::npos);
}

TEST(Export, HtmlRunsNestAndCloseAndAreClipped) {
    TTextStore st;
    //       text:    "ab cd ef gh"
    Load(st, "ab cd ef gh", "11022033300");
    TExportLook look = Look();
    std::string h = Body(WriteHTML(st, 0, st.TextLength(), look));
    EXPECT_EQ(h,
              "<PRE><FONT FACE=\"Courier New\">\r\n"
              "</FONT><FONT COLOR=\"#ff0000\"><B>ab</B></FONT><FONT COLOR=\"#000000\"> "
              "</FONT><FONT COLOR=\"#0000ff\"><I>cd</I></FONT><FONT COLOR=\"#000000\"> "
              "</FONT><FONT COLOR=\"#ff0000\"><B><I><U>ef </U></I></B></FONT><FONT COLOR=\"#000000\">gh"
              "</FONT></PRE>");
    // Clipped: only the selected characters, styled as they are.
    h = Body(WriteHTML(st, 1, 4, look));
    EXPECT_EQ(h,
              "<PRE><FONT FACE=\"Courier New\">\r\n"
              "</FONT><FONT COLOR=\"#ff0000\"><B>b</B></FONT><FONT COLOR=\"#000000\"> "
              "</FONT><FONT COLOR=\"#0000ff\"><I>c</I></FONT></PRE>");
    std::string r = WriteRTF(st, 1, 4, look);
    EXPECT_EQ(r.substr(r.find("\\cb1 ") + 5), "\\b1 \\cf2 b\\b0 \\cf0  \\i1 \\cf3 c\r\n}}");
}

TEST(Export, RtfColourTableStopsAt256Slots) {
    TExportLook look;
    for (int i = 0; i < 256; ++i) {
        look.Styles[size_t(i)] = {0, 0x010000 * i + 7, 0x000100 * i + 9, true};
        look.StyleOfClass[size_t(i)] = uint8_t(i);
    }
    TTextStore st;
    Load(st, "ab", "");
    st.FirstRow()->Attrs = new uint8_t[2]{1, 200};
    std::string r = WriteRTF(st, 0, 2, look);
    size_t slots = 0;
    for (size_t p = 0; (p = r.find("\\red", p)) != std::string::npos; ++p)
        ++slots;
    EXPECT_EQ(slots, 256u);
    // Style 1's colours are in the table; style 200's are not: the defaults stand in.
    EXPECT_NE(r.find("\\cf4 \\cb5 a\\cf0 \\cb1 b"), std::string::npos) << r.substr(r.find("\\cb1 "));
}

TEST(Export, RtfColourTableListsEachColourOnce) {
    TTextStore st;
    Load(st, "ab", "13");
    std::string r = WriteRTF(st, 0, 2, Look());
    // Default text and background, then each style's colours in style order: red, blue,
    // and yellow (style 3's background); black, white and red again are not repeated.
    EXPECT_NE(r.find("{\\colortbl\\red0\\green0\\blue0;\\red255\\green255\\blue255;"
                     "\\red255\\green0\\blue0;\\red0\\green0\\blue255;\\red255\\green255\\blue0;}\r\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("\\cf2 a"), std::string::npos) << r;
    EXPECT_NE(r.find("\\cb4 b"), std::string::npos) << r;
}

// ---- independent readers ---------------------------------------------------------
// (Under Wine there is no shell to run them: the native build reads the documents back.)
#ifndef _WIN32

bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string RunTool(const std::string& cmd, int* rc = nullptr) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    int st = pclose(f);
    if (rc) *rc = (st >> 8) & 0xFF;  // the exit status, as WEXITSTATUS gives it
    return out;
}

std::string TempFile(const std::string& name, const std::string& content) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

const char* kDoc = "int main() {\r  if (a < b && c > d) return \"x\";\r  /* caf\xe9 */ x = 'q' {y} \\z\r}";
const char* kCls = "2220111100102000100000202000001111111000002221211110000001000220001000001\r0";

TEST(ExportReadBack, HtmlPassesTidyAndHoldsTheText) {
    ASSERT_TRUE(Have("tidy")) << "tidy is not installed";
    ASSERT_TRUE(Have("python3")) << "python3 is not installed";
    TTextStore st;
    std::string text = kDoc, cls = kCls;
    cls.resize(text.size(), '0');
    Load(st, text, cls);
    std::string path = TempFile("export.html", WriteHTML(st, 0, st.TextLength(), Look()));
    int rc = 0;
    std::string report = RunTool("tidy -q -e " + path + " 2>&1", &rc);
    EXPECT_LE(rc, 1) << report;  // warnings (no doctype, old tags) but no errors
    EXPECT_EQ(report.find("Error"), std::string::npos) << report;
    std::string got = RunTool(
        "python3 -c \"import html.parser,sys\n"
        "class P(html.parser.HTMLParser):\n"
        "  def __init__(s):\n"
        "    super().__init__(convert_charrefs=True); s.t=[]; s.pre=False\n"
        "  def handle_starttag(s,tag,a):\n"
        "    s.pre = s.pre or tag=='pre'\n"
        "  def handle_endtag(s,tag):\n"
        "    s.pre = s.pre and tag!='pre'\n"
        "  def handle_data(s,d):\n"
        "    s.pre and s.t.append(d)\n"
        "p=P(); p.feed(open(sys.argv[1],encoding='latin-1').read())\n"
        "sys.stdout.buffer.write(''.join(p.t).encode('cp1252'))\" " +
        path);
    std::string want = "\n";  // the parser reads each line end as LF
    for (char c : text)
        want += c == '\r' ? '\n' : c;
    EXPECT_EQ(got, want);
}

TEST(ExportReadBack, RtfReadByUnrtfHoldsTheText) {
    ASSERT_TRUE(Have("unrtf")) << "unrtf is not installed";
    TTextStore st;
    std::string text = kDoc, cls = kCls;
    cls.resize(text.size(), '0');
    Load(st, text, cls);
    std::string path = TempFile("export.rtf", WriteRTF(st, 0, st.TextLength(), Look()));
    int rc = 0;
    std::string got = RunTool("unrtf --text " + path + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << got;
    size_t body = got.find("-----------------\n");
    ASSERT_NE(body, std::string::npos) << got;
    got = got.substr(body + 18);
    std::string want;
    for (char c : text)
        want += c == '\r' ? '\n' : c;
    // unrtf's text output folds runs of spaces into one.
    auto fold = [](std::string s) {
        std::string r;
        for (char c : s)
            if (!(c == ' ' && !r.empty() && r.back() == ' ')) r += c;
        return r;
    };
    EXPECT_EQ(fold(got), fold(want));
}

#endif

}  // namespace
