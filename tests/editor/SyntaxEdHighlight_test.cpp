// The highlighting run over the text store with a small test parser.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EdTestParser.h"
#include "editor/SyntaxEdHighlight.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdStreams.h"

namespace {

std::string Classes(TTextStore& st) {
    std::string s;
    for (TMemoRow* r = st.FirstRow(); r; r = r->Next) {
        for (int i = 0; i < r->Length; ++i)
            s += r->Attrs ? char('0' + r->Attrs[i]) : '-';
        s += '|';
    }
    return s;
}

struct Fixture {
    TTextStore st;
    TEdStream stream{&st};
    THighlighter hl{st, stream};
    TTestParser parser;
    int Run() {
        parser.Tokens = 0;
        return hl.Run(&parser, nullptr);
    }
};

TEST(EdHighlight, WholeTextThenNothingPending) {
    Fixture f;
    f.st.InsertText("ab 12\r{x\ry} c", -1);
    EXPECT_EQ(f.Run(), 3);
    EXPECT_EQ(Classes(f.st), "110220|333|3301|");
    EXPECT_EQ(f.st.FirstChanged(), nullptr);
    EXPECT_EQ(f.Run(), 0);
    EXPECT_EQ(f.parser.Tokens, 0);
}

TEST(EdHighlight, WithoutParserNoRowGetsAttributes) {
    Fixture f;
    f.st.InsertText("ab\rcd", -1);
    EXPECT_EQ(f.hl.Run(nullptr, nullptr), 0);
    EXPECT_EQ(Classes(f.st), "---|--|");
}

TEST(EdHighlight, TypingInsideALongCommentStopsWhenClassesAgree) {
    Fixture f;
    std::string text = "a {";
    for (int i = 0; i < 200; ++i)
        text += "comment line\r";
    text += "} b\r";
    for (int i = 0; i < 200; ++i)
        text += "word 1\r";
    f.st.InsertText(text.c_str(), -1);
    f.Run();
    TMemoRow* r100 = f.st.RowByIndex(100);
    ASSERT_EQ(r100->Attrs[0], 3);

    // One character inside the comment: the run backs up to the comment's start and
    // stops in the row after the changed one.
    auto lastWritten = [&] {
        int32_t last = -1, i = 0;
        for (TMemoRow* r = f.st.FirstRow(); r; r = r->Next, ++i)
            if (r->Flags & rfChanged) last = i;
        return last;
    };
    for (TMemoRow* r = f.st.FirstRow(); r; r = r->Next)
        r->Flags &= ~uint32_t(rfChanged);
    int32_t start = f.st.RowStart(r100);
    f.st.SetSelection(start + 3, start + 3);
    f.st.InsertText("x", 1);
    EXPECT_EQ(f.st.FirstChanged(), r100);
    f.Run();
    EXPECT_EQ(r100->Attrs[3], 3);
    EXPECT_LE(lastWritten(), 101);
    EXPECT_LT(f.parser.Tokens, 10);

    // Closing the comment early changes every row after it down to the old close.
    f.st.SetSelection(start, start);
    f.st.InsertText("}", 1);
    int rows = f.Run();
    EXPECT_GE(rows, 100);
    EXPECT_EQ(f.st.RowByIndex(150)->Attrs[0], 1);  // "comment" is now a word
    EXPECT_EQ(f.st.RowByIndex(350)->Attrs[0], 1);
    EXPECT_LT(f.parser.Tokens, 200 * 4);  // stopped before the end of the text
    EXPECT_EQ(f.st.LastRow()->Attrs[0], 1);
}

TEST(EdHighlight, ReentryFromTheParserDoesNothing) {
    struct TReentrant : TTestParser {
        THighlighter* hl = nullptr;
        int inner = -1;
        uint8_t ScanToken(TCodeMemoParserClient* e, TEdStream& s, int32_t& len) override {
            if (inner < 0) inner = hl->Run(this, e);
            return TTestParser::ScanToken(e, s, len);
        }
    };
    TTextStore st;
    TEdStream stream(&st);
    THighlighter hl(st, stream);
    TReentrant p;
    p.hl = &hl;
    st.InsertText("ab cd", -1);
    EXPECT_EQ(hl.Run(&p, nullptr), 1);
    EXPECT_EQ(p.inner, 0);
    EXPECT_EQ(Classes(st), "11011|");
}

TEST(EdHighlight, ZeroLengthTokensStillAdvance) {
    struct TStuck : TCustomCodeMemoParser {
        uint8_t ScanToken(TCodeMemoParserClient*, TEdStream&, int32_t& len) override {
            len = 0;
            return 4;
        }
        void SelectContext(uint8_t) override {}
        bool ModifyProperties() override { return false; }
    } p;
    TTextStore st;
    TEdStream stream(&st);
    THighlighter hl(st, stream);
    st.InsertText("abc\rde", -1);
    EXPECT_EQ(hl.Run(&p, nullptr), 2);
    EXPECT_EQ(Classes(st), "4444|44|");
}

}  // namespace

namespace {

// "<...>" is one spanning token of class 5 that the run then scans inside: words
// keep class 1, everything else takes the spanning class.
class TSpanParser : public TCustomCodeMemoParser {
public:
    uint8_t ScanToken(TCodeMemoParserClient*, TEdStream& s, int32_t& len) override {
        len = 0;
        int32_t start = s.Pos();
        char c = s.CurrentChar();
        if (!bound_ && c == '<') {
            while (!s.AtEnd() && s.CurrentChar() != '>') {
                s.Advance();
                ++len;
            }
            if (!s.AtEnd()) {
                s.Advance();
                ++len;
            }
            bound_ = true;
            end_ = s.Pos();
            return 5;
        }
        uint8_t cls = 0;
        if (std::isalpha(uint8_t(c))) {
            while (!s.AtEnd() && std::isalpha(uint8_t(s.CurrentChar()))) {
                s.Advance();
                ++len;
            }
            cls = 1;
        } else {
            s.Advance();
            len = 1;
        }
        if (bound_ && start + len >= end_) bound_ = false;
        return cls;
    }
    void SelectContext(uint8_t) override { bound_ = false; }
    bool ModifyProperties() override { return false; }
    bool Busy() const override { return bound_; }

private:
    bool bound_ = false;
    int32_t end_ = 0;
};

TEST(EdHighlight, SpanningTokenIsScannedInside) {
    TTextStore st;
    TEdStream stream(&st);
    THighlighter hl(st, stream);
    TSpanParser p;
    st.InsertText("x <ab c> y\r<q\rr> z", -1);
    hl.Run(&p, nullptr);
    EXPECT_EQ(Classes(st), "10511515010|515|1501|");  // the CR inside the span takes its class
}

}  // namespace

namespace {
// The classes a fresh store gets for text, highlighted from the start.
std::string FreshClasses(const std::string& text) {
    Fixture f;
    f.st.InsertText(text.c_str(), int32_t(text.size()));
    f.Run();
    return Classes(f.st);
}
}  // namespace

// Keys in the middle of a line of many rows: the rows the edit cuts again keep their
// characters' classes, so the run stops soon after the edit instead of scanning to the
// end of the line; and the classes are still those of a fresh highlight, also when a
// key opens a comment that runs on through the rest of the line.
TEST(EdHighlight, KeysInALongLineStopSoonWithTheRightClasses) {
    Fixture f;
    std::string line;
    while (line.size() < 20000)
        line += "word 12 {c} ";
    f.st.InsertText(("a\r" + line + "\rend\r").c_str(), -1);
    f.Run();
    const int32_t middle = 2 + 10000;
    struct Step {
        const char* what;
        std::function<void()> edit;
        bool soon;  // the run stops within a few rows
    } steps[] = {
        {"a letter", [&] { f.st.SetSelection(middle, middle), f.st.InsertText("x", 1); }, true},
        {"a line break", [&] { f.st.SetSelection(middle, middle), f.st.InsertText("\r", 1); }, true},
        {"Backspace joining the line", [&] { f.st.SetSelection(middle, middle + 1), f.st.DeleteSelection(); }, true},
        {"Backspace of the letter", [&] { f.st.SetSelection(middle, middle + 1), f.st.DeleteSelection(); }, true},
        {"an opening brace", [&] { f.st.SetSelection(middle + 1, middle + 1), f.st.InsertText("{", 1); }, false},
        {"the brace taken back", [&] { f.st.SetSelection(middle + 1, middle + 2), f.st.DeleteSelection(); }, false},
    };
    for (const Step& s : steps) {
        s.edit();
        f.Run();
        EXPECT_EQ(Classes(f.st), FreshClasses(f.st.Text())) << s.what;
        if (s.soon)
            EXPECT_LT(f.parser.Tokens, 3200)
                << s.what << ": three rows hold about 3 000 tokens, the rest of the line 5 000";
    }
}
