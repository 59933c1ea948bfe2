// Editor commands apart from the window: key chords to commands, typing with overwrite,
// auto-indent and tab to column, moves, deletes and their undo groups, block indent and
// un-indent, and bookmarks.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EdStoreEditor.h"
#include "editor/SyntaxEdCommands.h"
#include "editor/SyntaxEdErrors.h"

namespace {

constexpr uint16_t S = kKeyShift, C = kKeyCtrl;

struct TKey {
    uint8_t vk;
    uint16_t shift;
};

// Each case sends its keys to a fresh TKeyChords in order, and only the result of the last KeyDown
// is checked. Command -1 means the key gave no command. Swallow tells whether the key was used up,
// even while a chord such as Ctrl+K waits. Extend follows whether Shift was held, as the
// Shift+letter and Shift+Ctrl+Z rows show.
TEST(KeyChords, KeysToCommands) {
    struct TCase {
        const char* what;
        std::vector<TKey> keys;
        int command;  // of the last key
        bool swallow;
        bool extend;
    } cases[] = {
        {"Left", {{0x25, 0}}, ecLeft, true, false},
        {"Shift+Right extends", {{0x27, S}}, ecRight, true, true},
        {"Ctrl+Shift+Left", {{0x25, C | S}}, ecWordLeft, true, true},
        {"Shift+Backspace", {{0x08, S}}, ecDeleteBack, true, true},
        {"Ctrl+Z", {{'Z', C}}, ecUndo, true, false},
        {"Shift+Ctrl+Z keeps its Shift", {{'Z', C | S}}, ecRedo, true, true},
        {"Ctrl+K alone waits", {{'K', C}}, -1, true, false},
        {"Ctrl+K 3", {{'K', C}, {'3', 0}}, ecSetBookmark0 + 3, true, false},
        {"Ctrl+K Ctrl+3", {{'K', C}, {'3', C}}, ecSetBookmark0 + 3, true, false},
        {"Ctrl+Q 0", {{'Q', C}, {'0', 0}}, ecGotoBookmark0, true, false},
        {"Ctrl+K I", {{'K', C}, {'I', 0}}, ecIndent, true, false},
        {"Ctrl+K X is eaten", {{'K', C}, {'X', 0}}, -1, true, false},
        {"after a dead chord keys work", {{'K', C}, {'X', 0}, {0x2E, 0}}, ecDeleteChar, true, false},
        {"a letter", {{'A', 0}}, -1, false, false},
        {"Shift+letter", {{'A', S}}, -1, false, true},
        {"Ins", {{0x2D, 0}}, ecToggleMode, true, false},
        {"Ctrl+Y", {{'Y', C}}, ecDeleteLine, true, false},
        {"Ctrl pressed again inside a chord", {{'K', C}, {0x11, C}, {'I', C}}, ecIndent, true, false},
        {"Shift pressed inside a chord", {{'K', C}, {0x10, S}, {'3', S}}, ecSetBookmark0 + 3, true, true},
    };
    // A new TKeyChords for each case, so that a pending Ctrl+K or Ctrl+Q from one case cannot
    // finish a chord in the next.
    for (const TCase& c : cases) {
        TKeyChords chords;
        TKeyChords::TResult r;
        for (const TKey& k : c.keys)
            r = chords.KeyDown(DefaultKeyTable(), k.vk, k.shift);
        EXPECT_EQ(r.Command, c.command) << c.what;
        EXPECT_EQ(r.Swallow, c.swallow) << c.what;
        EXPECT_EQ(r.Extend, c.extend) << c.what;
    }
    // ASSERT rather than EXPECT: if the size differs, the test stops before indexing entries 19
    // and 39.
    ASSERT_EQ(DefaultKeyTable().size(), 43u);
    EXPECT_EQ(DefaultKeyTable()[19].Name, "Toggle insert/overwrite mode");
    EXPECT_EQ(DefaultKeyTable()[39].Name, "Goto Bookmark 9");
    // A parser's table replaces the defaults.
    std::vector<TKeyRecord> mine = DefaultKeyTable();
    // The table is indexed by command number, and one Key1 value holds both the key code and the
    // modifier bits.
    mine[ecLeft].Key1 = 'H' | C;
    TKeyChords chords;
    EXPECT_EQ(chords.KeyDown(mine, 'H', C).Command, ecLeft);
    // With ecLeft's key replaced in the table that is passed, plain Left maps to nothing.
    EXPECT_EQ(chords.KeyDown(mine, 0x25, 0).Command, -1);
}

// The text is loaded counted, and then the log is cleared, so the load is not an undo step and the
// first Undo in a test reverts only that test's own edit.
struct TEd : TStoreEditor {
    TEd(const std::string& text, int32_t anchor, int32_t caret) : Cmd(Store, &Log) {
        LoadFromString(Store, text, true);
        Log.ClearLog();
        Store.SetSelection(anchor, caret);
    }
    // Each byte goes through KeyPress as a typed character; the uint8_t cast keeps bytes above
    // 127, such as 0xFF, from turning negative.
    void Type(const std::string& s) {
        for (char c : s)
            Cmd.KeyPress(uint8_t(c));
    }
    TEdCommands Cmd;
};

// Worked cases: in "ab\rcd" with the caret at 2, overwrite puts "XY" before the CR instead of over
// it, which gives caret 4. A tab counts as four display columns, so Enter after "\tx" indents with
// four blanks, putting the caret at 3 + 4 = 7. The bytes 0x7F, 0x01 and '\n' change nothing.
TEST(EdCommands, Typing) {
    struct TCase {
        const char* what;
        std::string text;
        int32_t anchor, caret;
        bool overwrite;
        std::string typed;
        std::string want;
        int32_t wantCaret;
    } cases[] = {
        {"insert", "ac", 1, 1, false, "b", "abc", 2},
        {"replace the selection", "hello", 1, 4, false, "X", "hXo", 2},
        {"overwrite", "abc", 1, 1, true, "X", "aXc", 2},
        {"overwrite at a line end", "ab\rcd", 2, 2, true, "XY", "abXY\rcd", 4},
        {"overwrite Enter eats nothing", "abcd", 2, 2, true, "\r", "ab\rcd", 3},
        {"overwrite at the end", "ab", 2, 2, true, "c", "abc", 3},
        {"character 255", "abc", 0, 0, true, "\xff\xfe",
         "\xff\xfe"
         "c",
         2},
        {"auto-indent", "    word", 8, 8, false, "\r", "    word\r    ", 13},
        {"auto-indent by display column", "\tx", 2, 2, false, "\r", "\tx\r    ", 7},  // stops every 4
        {"no leading blank", "word", 4, 4, false, "\r", "word\r", 5},
        {"blanks only: none", "    ", 4, 4, false, "\r", "    \r", 5},
        {"ignored characters", "a", 1, 1, false, std::string("\x7f\x01\n", 3), "a", 1},
    };
    for (const TCase& c : cases) {
        TEd ed(c.text, c.anchor, c.caret);
        ed.Cmd.Overwrite = c.overwrite;
        ed.Type(c.typed);
        EXPECT_EQ(ed.Store.Text(), c.want) << c.what;
        EXPECT_EQ(ed.Store.Caret(), c.wantCaret) << c.what;
    }
    // A typed line break with its indent is undone as one step.
    TEd ed("  x", 3, 3);
    // Enter with auto-indent inserts "\r  ", and a single Undo removes the break and the blanks
    // together.
    ed.Type("\r");
    ed.Log.Undo();
    EXPECT_EQ(ed.Store.Text(), "  x");
    // Read-only: nothing.
    TEd ro("abc", 1, 1);
    // ReadOnly blocks both typed keys and executed commands.
    ro.Cmd.ReadOnly = true;
    ro.Type("Z\r");
    ro.Cmd.Execute(ecDeleteChar, false);
    EXPECT_EQ(ro.Store.Text(), "abc");
}

TEST(EdCommands, TabToColumn) {
    struct TCase {
        std::string text;
        int32_t caret;
        std::string want;
    } cases[] = {
        {"abc  def\r", 9, "abc  def\r     "},          // under the next word above
        {"abc  def\rxxxxx", 14, "abc  def\rxxxxx\t"},  // past the last word above: a TAB
        {"ab\r", 3, "ab\r\t"},                         // nothing above reaches that far: a TAB
        {"a b c\rxy\r", 9, "a b c\rxy\r  "},           // on the empty last line, from column 0
    };
    for (const TCase& c : cases) {
        // The anchor equals the caret, so no selection is replaced, and each case types a single
        // TAB.
        TEd ed(c.text, c.caret, c.caret);
        ed.Cmd.TabToColumn = true;
        ed.Type("\t");
        EXPECT_EQ(ed.Store.Text(), c.want) << c.text;
    }
}

// RememberColumn comes before each move, so that Up and Down aim for the caret's present column.
// In "abcd\rxy\rabcd", column 3 moved down lands at 7, the end of "xy" before its CR, because the
// column stops at the row's end. Every move without extend leaves the anchor on the caret.
TEST(EdCommands, Moves) {
    struct TCase {
        const char* what;
        std::string text;
        int32_t caret;
        int command;
        int32_t want;
    } cases[] = {
        {"word before", "one two", 7, ecWordLeft, 4},
        {"word before over blanks", "one  two  ", 10, ecWordLeft, 5},
        {"no word before", "  x", 1, ecWordLeft, 1},
        {"word after", "one two", 0, ecWordRight, 4},
        {"word after to the end", "one", 1, ecWordRight, 3},
        {"line start", "ab\rcd", 4, ecLineStart, 3},
        {"line start on the empty last line", "ab\r", 3, ecLineStart, 3},
        {"line end", "ab\rcd", 0, ecLineEnd, 2},
        {"line end without CR", "ab\rcd", 3, ecLineEnd, 5},
        {"left at 0", "ab", 0, ecLeft, 0},
        {"right at the end", "ab", 2, ecRight, 2},
        {"down keeps the column", "abcd\rxy\rabcd", 3, ecDown, 7},
        {"down from the last row to the end", "ab\rcd\r", 4, ecDown, 6},
        {"up", "abcd\rabcd", 7, ecUp, 2},
        {"document end", "ab\rcd", 1, ecDocEnd, 5},
    };
    for (const TCase& c : cases) {
        TEd ed(c.text, c.caret, c.caret);
        ed.Cmd.RememberColumn();
        ed.Cmd.Execute(c.command, false);
        EXPECT_EQ(ed.Store.Caret(), c.want) << c.what;
        EXPECT_EQ(ed.Store.Anchor(), c.want) << c.what;
    }
    TEd ed("abc", 1, 1);
    // With extend true the anchor stays at 1 and only the caret moves.
    ed.Cmd.Execute(ecRight, true);
    EXPECT_EQ(ed.Store.Anchor(), 1);
    EXPECT_EQ(ed.Store.Caret(), 2);
    // Pages: down by the visible rows, up by one fewer.
    std::string rows;
    // Fifty rows of four bytes each. PageDown by 10 visible rows goes from 0 to row 10 (10 × 4 =
    // 40). PageUp goes back 9 rows to row 1 (offset 4), and the next PageUp stops at 0.
    for (int i = 0; i < 50; ++i)
        rows += "row\r";
    TEd pg(rows, 0, 0);
    pg.Cmd.VisibleRows = 10;
    pg.Cmd.Execute(ecPageDown, false);
    EXPECT_EQ(pg.Store.Caret(), 40);
    pg.Cmd.Execute(ecPageUp, false);
    EXPECT_EQ(pg.Store.Caret(), 4);
    pg.Cmd.Execute(ecPageUp, false);
    EXPECT_EQ(pg.Store.Caret(), 0);
}

TEST(EdCommands, DeletesAndTheirUndoGroups) {
    TEd ed("ab\rcd", 5, 5);
    ed.Cmd.Execute(ecDeleteChar, false);  // at the end: nothing, and no group left open
    EXPECT_EQ(ed.Store.Text(), "ab\rcd");
    // A delete that changes nothing leaves no group open and no step to undo.
    EXPECT_EQ(ed.Log.OpenGroup(), 0);
    EXPECT_FALSE(ed.Log.CanUndo());
    ed.Type("e");
    ed.Log.Undo();
    EXPECT_EQ(ed.Store.Text(), "ab\rcd");  // only the typing went
    ed.Store.SetSelection(3, 3);
    // Backspace right after a CR removes that CR, joining the two lines.
    ed.Cmd.Execute(ecDeleteBack, false);
    EXPECT_EQ(ed.Store.Text(), "abcd");
    ed.Store.SetSelection(0, 0);
    ed.Cmd.Execute(ecDeleteBack, false);
    EXPECT_EQ(ed.Store.Text(), "abcd");
    ed.Cmd.Execute(ecDeleteChar, false);
    EXPECT_EQ(ed.Store.Text(), "bcd");
    TEd line("one\rtwo\rthree", 5, 5);
    // The caret at 5 lies inside "two\r", and the whole row goes, CR included; one Undo brings it
    // back.
    line.Cmd.Execute(ecDeleteLine, false);
    EXPECT_EQ(line.Store.Text(), "one\rthree");
    line.Log.Undo();
    EXPECT_EQ(line.Store.Text(), "one\rtwo\rthree");
}

// With count 0, each line touched gets two blanks; count 3 gives four. In the first case,
// selection 1..4 covers "ab" and "cd", and anchor and caret move by the blanks inserted before
// them (1→3, 4→8). When the caret comes first, the direction is kept. After each case no undo
// group is left open, and a changed text comes back with one Undo.
TEST(EdCommands, BlockIndentAndUnindent) {
    struct TCase {
        const char* what;
        std::string text;
        int32_t anchor, caret;
        bool indent;
        int count;
        std::string want;
        int32_t wantAnchor, wantCaret;
    } cases[] = {
        {"indent two lines", "ab\rcd\ref", 1, 4, true, 0, "  ab\r  cd\ref", 3, 8},
        {"ending at a line start leaves that line", "ab\rcd\ref", 0, 3, true, 0, "  ab\rcd\ref", 2, 5},
        {"indent by count + 1", "ab", 0, 2, true, 3, "    ab", 4, 6},
        {"caret first", "ab\rcd", 4, 1, true, 0, "  ab\r  cd", 8, 3},
        {"un-indent", "    ab\r  cd\rx", 5, 10, false, 0, "  ab\rcd\rx", 3, 6},
        {"never the last character", "    \r\t\t", 0, 7, false, 3, " \r\t", 0, 3},
        {"character 160 is a blank", "\xa0\xa0x", 0, 3, false, 0, "x", 0, 1},
        {"nothing to remove", "ab\rcd", 0, 5, false, 0, "ab\rcd", 0, 5},
        {"empty selection: nothing", "  ab", 2, 2, true, 0, "  ab", 2, 2},
        {"un-indent by the largest count", "   ab\r  c", 0, 9, false, INT32_MAX, "ab\rc", 0, 4},
    };
    for (const TCase& c : cases) {
        TEd ed(c.text, c.anchor, c.caret);
        if (c.indent)
            ed.Cmd.BlockIndent(c.count);
        else
            ed.Cmd.BlockUnindent(c.count);
        EXPECT_EQ(ed.Store.Text(), c.want) << c.what;
        EXPECT_EQ(ed.Store.Anchor(), c.wantAnchor) << c.what;
        EXPECT_EQ(ed.Store.Caret(), c.wantCaret) << c.what;
        EXPECT_EQ(ed.Log.OpenGroup(), 0) << c.what;
        if (c.want != c.text) {
            ed.Log.Undo();
            EXPECT_EQ(ed.Store.Text(), c.text) << c.what;
        }
    }
}

TEST(EdCommands, BlockIndentByTheLargestCountStopsAtARowWidth) {
    // The largest count stops at kMaxRow - 1 blanks on each line, and the whole indent still
    // undoes as one step.
    TEd ed("ab\rcd", 0, 5);
    ed.Cmd.BlockIndent(INT32_MAX);
    const std::string blanks(size_t(TTextStore::kMaxRow - 1), ' ');
    EXPECT_EQ(ed.Store.Text(), blanks + "ab\r" + blanks + "cd");
    ed.Log.Undo();
    EXPECT_EQ(ed.Store.Text(), "ab\rcd");
}

TEST(EdCommands, Bookmarks) {
    // Marks keeps one bit per bookmark in its low ten bits, so bookmark 3 is bit 3. Caret 6 is
    // offset 2 in "two\r", which starts at 4, and BookmarkColumn reports it as 3.
    TEd ed("one\rtwo\rthree", 6, 6);
    int fired = 0;
    ed.Cmd.OnBookmarkSet = [&](int) { ++fired; };
    ed.Cmd.Execute(ecSetBookmark0 + 3, false);
    TMemoRow* two = ed.Store.FirstRow()->Next;
    EXPECT_EQ(two->Marks & 0x3FF, 1 << 3);
    EXPECT_EQ(ed.Cmd.BookmarkColumn(3), 3);
    ed.Store.SetSelection(0, 0);
    ed.Cmd.Execute(ecGotoBookmark0 + 3, false);
    EXPECT_EQ(ed.Store.Caret(), 6);
    // The same row again removes it; going there then does nothing.
    ed.Store.SetSelection(5, 5);
    // Setting bookmark 3 again on its own row clears the bit and the column, and OnBookmarkSet
    // fires for both the set and the removal, which makes fired equal 2.
    ed.Cmd.Execute(ecSetBookmark0 + 3, false);
    EXPECT_EQ(two->Marks & 0x3FF, 0);
    EXPECT_EQ(ed.Cmd.BookmarkColumn(3), 0);
    ed.Cmd.Execute(ecGotoBookmark0 + 3, false);
    EXPECT_EQ(ed.Store.Caret(), 5);
    EXPECT_EQ(fired, 2);
    // A given row and column; a column past the row stops at its end; another bookmark
    // on the row takes its place.
    ed.Cmd.SetBookmark(1, 3, 40);
    ed.Cmd.Execute(ecGotoBookmark0 + 1, false);
    EXPECT_EQ(ed.Store.Caret(), 13);
    // Bookmark 2 on the same row takes the place of bookmark 1, leaving only bit 2.
    ed.Cmd.SetBookmark(2, 3, 2);
    EXPECT_EQ(ed.Store.LastRow()->Marks & 0x3FF, 1 << 2);
    // Bookmarks move with the text above them.
    ed.Store.SetSelection(0, 0);
    // Typing "new\r" at 0 moves "three" to start at 12, and bookmark 2's column 2 lands at 13.
    ed.Type("new\r");
    ed.Cmd.Execute(ecGotoBookmark0 + 2, false);
    EXPECT_EQ(ed.Store.Caret(), 13);
    // Only bookmarks 0–9 exist; index 10 throws.
    EXPECT_THROW(ed.Cmd.SetBookmark(10), TCodeMemoException);
    EXPECT_THROW(ed.Cmd.GotoBookmark(10), TCodeMemoException);
}

}  // namespace
