// The Lines list over a host that answers the edit messages from a text store.
#include <gtest/gtest.h>

#include <vector>

#include "rtl/LineBreaks.h"
#include "editor/SyntaxEdLines.h"
#include "editor/SyntaxEdStore.h"

namespace {

// Answers each host call from a TTextStore. handle sets what HandleAllocated reports, setTexts
// counts the SetText calls, and redraw records each SetRedraw value in order.
class StoreHost : public TCodeMemoLinesHost {
public:
    bool HandleAllocated() override { return handle; }
    int32_t TextLength() override { return store.TextLength(); }
    int32_t LineCount() override { return store.LineCount(); }
    std::string GetLine(int32_t line, int32_t max) override {
        std::vector<char> buf(static_cast<size_t>(max));
        // The buffer holds at most max characters; the count GetLine returns sets the string's
        // length.
        return std::string(buf.data(), size_t(store.GetLine(line, buf.data(), max)));
    }
    int32_t LineIndex(int32_t line) override { return store.LineIndex(line); }
    int32_t LineLength(int32_t position) override { return store.LineLength(position); }
    void SetSel(int32_t a, int32_t c) override { store.SetSelection(a, c); }
    void ReplaceSel(const std::string& t) override { store.ReplaceSelection(t.c_str()); }
    void ClearText() override { store.Clear(); }
    void SetRedraw(bool on) override { redraw.push_back(on); }
    // The store keeps bare CRs; GetText hands them out as CR LF, the form Text() is expected to
    // give.
    std::string GetText() override { return AdjustLineBreaks(store.Text()); }
    void SetText(const std::string& t) override {
        ++setTexts;
        store.Clear();
        store.InsertText(t.c_str(), -1);
    }

    TTextStore store;
    bool handle = true;
    int setTexts = 0;
    std::vector<bool> redraw;
};

TEST(CodeMemoStrings, CountGetAndAdd) {
    StoreHost h;
    TCodeMemoStrings lines(h);
    // A new store already has one empty line, yet Count reports 0 lines.
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(h.store.LineCount(), 1);
    EXPECT_EQ(h.store.LineIndex(0), 0);
    h.store.InsertText("a\r", -1);
    EXPECT_EQ(lines.Count(), 1);
    h.handle = false;
    // Without a window handle, Count reports 0 whatever the store holds.
    EXPECT_EQ(lines.Count(), 0);
    h.handle = true;
    lines.Add("new");  // after a final CR: the empty last line takes it
    EXPECT_EQ(h.store.Text(), "a\rnew\r");
    TCodeMemoStrings lines2(h);
    h.store.Clear();
    h.store.InsertText("a", -1);
    lines2.Add("next");  // no final CR: one is put before the new text
    EXPECT_EQ(h.store.Text(), "a\rnext");
    EXPECT_EQ(lines2.Count(), 2);
    EXPECT_EQ(lines2[0], "a");
    EXPECT_EQ(lines2[1], "next");
    // An index past the last line reads as an empty string. LineIndex of a line that does not
    // exist gives -1.
    EXPECT_EQ(lines2[5], "");
    EXPECT_EQ(h.store.LineLength(0), 1);
    EXPECT_EQ(h.store.LineIndex(2), -1);
}

TEST(CodeMemoStrings, PutInsertDelete) {
    StoreHost h;
    TCodeMemoStrings lines(h);
    h.store.InsertText("one\rtwo\rthree", -1);
    lines.Put(1, "TWO");
    EXPECT_EQ(h.store.Text(), "one\rTWO\rthree");
    // Put on a missing line changes nothing, as the unchanged text checked below shows.
    lines.Put(7, "x");  // no such line
    lines.Insert(0, "zero");
    EXPECT_EQ(h.store.Text(), "zero\rone\rTWO\rthree");
    // A negative index is ignored.
    lines.Insert(-1, "neg");
    lines.Insert(9, "far");  // neither line 9 nor line 8 exists
    EXPECT_EQ(h.store.Text(), "zero\rone\rTWO\rthree");
    lines.Delete(1);
    EXPECT_EQ(h.store.Text(), "zero\rTWO\rthree");
    lines.Delete(2);  // the last line keeps the line end before it
    EXPECT_EQ(h.store.Text(), "zero\rTWO\r");
    // Deleting at a negative index changes nothing.
    lines.Delete(-1);
    // Index 2 is the empty line after the final CR, so inserting there is allowed and adds one
    // more CR.
    lines.Insert(2, "");  // the empty last line
    EXPECT_EQ(h.store.Text(), "zero\rTWO\r\r");
}

TEST(CodeMemoStrings, TextAndUpdates) {
    StoreHost h;
    TCodeMemoStrings lines(h);
    // LF, CR LF and the pair LF CR each become a single CR in the store.
    lines.SetText("a\nb\rc\n\rd");
    EXPECT_EQ(h.store.Text(), "a\rb\rc\rd");
    EXPECT_EQ(lines.Text(), "a\r\nb\r\nc\r\nd");
    // After its line ends are made the same, this text equals the current one, so no second
    // SetText reaches the host.
    lines.SetText("a\r\nb\nc\rd");  // the same text: nothing is sent
    EXPECT_EQ(h.setTexts, 1);
    lines.BeginUpdate();
    lines.EndUpdate();
    // BeginUpdate turns redraw off and EndUpdate turns it back on, in that order.
    EXPECT_EQ(h.redraw, (std::vector<bool>{false, true}));
    lines.Clear();
    EXPECT_EQ(h.store.TextLength(), 0);
    // LF, CR, CR LF and LF CR each count as one break: "\r\r\n" is two breaks and the trailing
    // "\n\r" is one.
    EXPECT_EQ(AdjustLineBreaks("x\n\ny\r\r\nz\n\r"), "x\r\n\r\ny\r\n\r\nz\r\n");
}

}  // namespace
