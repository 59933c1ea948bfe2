// Text store: folding, row cutting, chunk boundaries, deletion and lookups, checked
// against a plain string after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "EdStoreModel.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdStreams.h"
#include <map>

namespace {

std::string RowTexts(TTextStore& st) {
    std::string s;
    for (TMemoRow* r = st.FirstRow(); r; r = r->Next) {
        s.append(r->Text, r->Length);
        s += '|';
    }
    return s;
}

void Insert(TTextStore& st, const std::string& s, bool counted = true) {
    st.InsertText(s.c_str(), counted ? int32_t(s.size()) : -1);
}

TEST(TextStore, LineEndFormsFoldToOneCR) {
    for (const char* eol : {"\r\n", "\n\r", "\n", "\r"}) {
        TTextStore st;
        std::string text;
        for (const char* letter : {"a", "b", "c"})
            text.append(letter).append(eol);
        EXPECT_EQ(st.InsertText(text.c_str(), -1), 6);
        EXPECT_EQ(RowTexts(st), "a\r|b\r|c\r|") << int(eol[0]);
        EXPECT_EQ(st.TextLength(), 6);
        EXPECT_EQ(st.Caret(), 6);
        EXPECT_EQ(st.Anchor(), 6);
        ExpectStoreHolds(st, "a\rb\rc\r");
    }
}

TEST(TextStore, ControlCharactersFoldInEveryPath) {
    TTextStore st;
    Insert(st, std::string("x\x01\ty\x80\xff", 6));
    EXPECT_EQ(st.Text(), std::string("x.\ty\x80\xff"));
    // A NUL inside counted text folds like any control character; counted text that
    // starts with NUL inserts nothing.
    TTextStore st2;
    EXPECT_EQ(st2.InsertText(std::string("a\0b", 3).c_str(), 3), 3);
    EXPECT_EQ(st2.InsertText(std::string("\0ab", 3).c_str(), 3), 0);
    EXPECT_EQ(st2.Text(), "a.b");
    EXPECT_EQ(st2.Caret(), 3);
    // The one-character path folds too; LF becomes CR.
    TTextStore st3;
    for (char c : {'\x02', '\n', '\0', '\t', 'z'})
        st3.InsertText(&c, 1);
    EXPECT_EQ(st3.Text(), ".\r\tz");
    ExpectStoreHolds(st3, ".\r\tz");
}

TEST(TextStore, LongLineCutsAt2049) {
    TTextStore st;
    Insert(st, std::string(5000, 'x'));
    std::vector<int> lens;
    for (TMemoRow* r = st.FirstRow(); r; r = r->Next)
        lens.push_back(r->Length);
    EXPECT_EQ(lens, (std::vector<int>{2049, 2049, 902}));
    EXPECT_EQ(st.LongestLength(), 2049);
}

TEST(TextStore, JoiningLongLinesNeverPassesTheRowLimit) {
    // 40 lines of 2000 characters; deleting every line end joins them into one line
    // of 80000 characters, far past what a 16-bit length could hold.
    TTextStore st;
    std::string line(2000, 'q');
    line += '\r';
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += line;
    Insert(st, text);
    std::string model = text;
    for (int i = 39; i >= 0; --i) {
        int32_t p = (i + 1) * 2001 - 1;
        st.SetSelection(p, p + 1);
        st.DeleteSelection();
        model.erase(size_t(p), 1);
        ExpectStoreHolds(st, model);
    }
    // Splicing text into the middle of a full row re-cuts the rest of the line.
    st.SetSelection(1000, 1000);
    Insert(st, std::string(3000, 'w'));
    model.insert(1000, std::string(3000, 'w'));
    ExpectStoreHolds(st, model);
}

// A line-end pair, a lone LF and a NUL placed on and around each piece boundary.
TEST(TextStore, FoldingAcrossPieceBoundaries) {
    const std::vector<std::string> seams = {"\r\n", "\n\r", "\n", "\r", std::string(1, '\0'), "\r\n\r\n", "\n\r\n"};
    for (const std::string& seam : seams) {
        for (int at : {8189, 8190, 8191, 8192, 8193, 16382, 16383, 16384}) {
            std::string text(20000, 'k');
            for (size_t i = 0; i < text.size(); i += 97)
                text[i] = '\r';  // ordinary CRs elsewhere
            text.replace(size_t(at), seam.size(), seam);
            std::string want = ModelFold(text);
            {
                TTextStore st;
                EXPECT_EQ(st.InsertText(text.data(), int32_t(text.size())), int32_t(want.size()));
                ExpectStoreHolds(st, want);
            }
            {
                TTextStore st;
                LoadFromString(st, text, true);
                ExpectStoreHolds(st, want);
            }
            if (seam[0] != '\0') {
                TTextStore st;
                LoadFromString(st, text, false);
                ExpectStoreHolds(st, want);
            }
        }
    }
}

TEST(TextStore, UncountedTextEndsAtTheFirstNulOfTheWholeText) {
    std::string text = std::string(9000, 'a') + '\0' + std::string(9000, 'b');
    TTextStore st;
    EXPECT_EQ(st.InsertText(text.c_str(), -1), 9000);
    // A stream with bytes after its terminator (as clipboard blocks have).
    for (size_t nul : {size_t(100), size_t(8192), size_t(12000)}) {
        std::string data = std::string(20000, 'c');
        data[nul] = '\0';
        TTextStore s2;
        LoadFromString(s2, data, false);
        ExpectStoreHolds(s2, std::string(nul, 'c'));
    }
}

TEST(TextStore, LoadTextReplacesTheSelectionWhateverItsOrder) {
    TTextStore st;
    Insert(st, "0123456789");
    st.SetSelection(7, 3);
    TFastMemoryStream in("ab\r\ncd");
    st.LoadText(in, false);
    EXPECT_EQ(st.Text(), "012ab\rcd789");
    EXPECT_EQ(st.Caret(), 8);
    st.SetSelection(2, 5);
    TFastMemoryStream in2("XY");
    st.LoadText(in2, false);
    EXPECT_EQ(st.Text(), "01XY\rcd789");
}

TEST(TextStore, DeletingEverythingEmptiesTheStore) {
    TTextStore st;
    int emptied = 0;
    st.OnEmptied = [&] { ++emptied; };
    Insert(st, "one\r\ntwo\r\nthree");
    st.Bookmarks().Add("m", 5);
    st.SetSelection(st.TextLength(), 0);
    st.DeleteSelection();
    EXPECT_EQ(st.FirstRow(), nullptr);
    EXPECT_EQ(st.RowCount(), 0);
    EXPECT_EQ(st.TextLength(), 0);
    EXPECT_EQ(st.Anchor(), 0);
    EXPECT_EQ(st.Caret(), 0);
    EXPECT_EQ(st.LongestLength(), 0);
    EXPECT_EQ(st.Bookmarks().Count(), 0);
    EXPECT_EQ(emptied, 1);
    Insert(st, "again");
    ExpectStoreHolds(st, "again");
}

TEST(TextStore, PositionsAndRows) {
    TTextStore st;
    Insert(st, "ab\r\ncde\r\n");
    int32_t index, start;
    EXPECT_EQ(st.FindRow(2, &index, &start), st.FirstRow());
    EXPECT_EQ(index, 0);
    EXPECT_EQ(st.FindRow(3, &index, &start), st.FirstRow()->Next);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(start, 3);
    // After the final CR: the empty last line has no row of its own.
    EXPECT_EQ(st.FindRow(7, &index, &start), st.LastRow());
    EXPECT_EQ(index, 2);
    EXPECT_EQ(st.ColumnOf(7), 0);
    EXPECT_EQ(st.ColumnOf(5), 2);
    EXPECT_EQ(st.RowStart(st.LastRow()), 3);
    int32_t reached;
    EXPECT_EQ(st.RowByIndex(9, &start, &reached), st.LastRow());
    EXPECT_EQ(reached, 1);
    // Typing after the final CR starts the last line.
    st.SetSelection(7, 7);
    st.InsertText("z", 1);
    ExpectStoreHolds(st, "ab\rcde\rz");
    st.SetTopIndex(5);
    st.RefindTop();
    EXPECT_EQ(st.TopIndex(), 2);
    EXPECT_EQ(st.TopStart(), 7);
}

TEST(TextStore, EditsKeepRowMarksAndFlags) {
    TTextStore st;
    Insert(st, "aaa\rbbb\rccc\r");
    TMemoRow* b = st.FirstRow()->Next;
    b->Marks = 0x4;  // bookmark 2
    b->RowBack = 0x123;
    st.SetFirstChanged(nullptr);
    st.SetSelection(5, 5);
    st.InsertText("x", 1);  // the typing path keeps the row itself
    EXPECT_EQ(st.FirstRow()->Next, b);
    EXPECT_EQ(b->Flags & (rfRepaint | rfChanged), uint32_t(rfRepaint | rfChanged));
    EXPECT_EQ(st.FirstChanged(), b);
    st.SetSelection(6, 6);
    st.InsertText("\r\n", 2);  // the row is cut in two: the first part keeps its marks
    TMemoRow* first = st.FirstRow()->Next;
    EXPECT_EQ(std::string(first->Text), "bx\r");
    EXPECT_EQ(first->Marks, 0x4);
    EXPECT_EQ(first->RowBack, 0x123);
    EXPECT_EQ(first->Next->Marks, 0);
    EXPECT_EQ(first->Next->RowBack, -1);
    // Deleting from inside the row keeps them on the joined row.
    st.SetSelection(6, 7);
    st.DeleteSelection();
    EXPECT_EQ(std::string(st.FirstRow()->Next->Text), "bxbb\r");
    EXPECT_EQ(st.FirstRow()->Next->Marks, 0x4);
}

// An edit in a line of several rows re-cuts the rest of the line: every row's marks
// and colours stay with the row that holds the character that began it.
TEST(TextStore, ReCutLinesKeepEachRowsMarks) {
    struct TWant {
        uint16_t marks, marks2;
        int32_t back, fore;
    };
    struct Case {
        const char* what;
        int32_t from, to;  // the selection replaced
        const char* text;
        std::vector<TWant> rows;
    };
    const std::vector<Case> cases = {
        {"insert at column 10",
         10,
         10,
         "abc",
         {{0x10, 0, -1, -1}, {0x4, 0x8, 0x123, 0x456}, {0x1, 0, 0x77, -1}, {0x2, 0, -1, -1}}},
        {"one character into a full row",
         10,
         10,
         "y",
         {{0x10, 0, -1, -1}, {0x4, 0x8, 0x123, 0x456}, {0x1, 0, 0x77, -1}, {0x2, 0, -1, -1}}},
        // The second row's first character moves into the first row, the third's into
        // the second; the last row of the line begins with nobody's character.
        {"delete at column 10",
         10,
         12,
         "",
         {{0x14, 0x8, 0x123, 0x456}, {0x1, 0, 0x77, -1}, {0, 0, -1, -1}, {0x2, 0, -1, -1}}},
    };
    for (const auto& c : cases) {
        TTextStore st;
        Insert(st, std::string(5000, 'x') + "\rnext\r");
        std::vector<TMemoRow*> rows;
        for (TMemoRow* r = st.FirstRow(); r; r = r->Next)
            rows.push_back(r);
        ASSERT_EQ(rows.size(), 4u);
        rows[0]->Marks = 0x10;
        rows[1]->Marks = 0x4;  // bookmark 2
        rows[1]->Marks2 = 0x8;
        rows[1]->RowBack = 0x123;
        rows[1]->RowText = 0x456;
        rows[2]->Marks = 0x1;
        rows[2]->RowBack = 0x77;
        rows[3]->Marks = 0x2;
        st.SetSelection(c.from, c.to);
        st.ReplaceSelection(c.text);
        int i = 0;
        for (TMemoRow* r = st.FirstRow(); r; r = r->Next, ++i) {
            ASSERT_LT(size_t(i), c.rows.size()) << c.what;
            const TWant& w = c.rows[size_t(i)];
            EXPECT_EQ(r->Marks, w.marks) << c.what << ", row " << i;
            EXPECT_EQ(r->Marks2, w.marks2) << c.what << ", row " << i;
            EXPECT_EQ(r->RowBack, w.back) << c.what << ", row " << i;
            EXPECT_EQ(r->RowText, w.fore) << c.what << ", row " << i;
        }
        EXPECT_EQ(size_t(i), c.rows.size()) << c.what;
    }
}

TEST(TextStore, RandomEditsMatchAPlainString) {
    std::mt19937 rng(20261212);
    for (int round = 0; round < 40; ++round) {
        TTextStore st;
        std::string model;
        for (int step = 0; step < 60; ++step) {
            std::uniform_int_distribution<int> posd(0, int(model.size()));
            int a = posd(rng), c = posd(rng);
            int op = int(rng() % 6);
            if (op <= 2) {
                size_t len = rng() % 10 == 0 ? 2000 + rng() % 20000 : rng() % 12;
                std::string text = RandomText(rng, len);
                bool counted = op != 2;
                st.SetSelection(c, c);
                int32_t got = st.InsertText(text.data(), counted ? int32_t(text.size()) : -1);
                std::string add = ModelFold(counted ? (text[0] ? text : "") : std::string(text.c_str()));
                ASSERT_EQ(got, int32_t(add.size()));
                model.insert(size_t(c), add);
                ASSERT_EQ(st.Caret(), c + got);
            } else if (op <= 4) {
                st.SetSelection(a, c);
                st.DeleteSelection();
                model.erase(size_t(std::min(a, c)), size_t(std::abs(a - c)));
            } else {
                std::string text = RandomText(rng, rng() % 30);
                st.SetSelection(a, c);
                st.ReplaceSelection(text.c_str());
                model.erase(size_t(std::min(a, c)), size_t(std::abs(a - c)));
                model.insert(size_t(std::min(a, c)), ModelFold(text.c_str()));
            }
            ExpectStoreHolds(st, model);
            if (HasFatalFailure()) return;
            // Lookups from wherever the store's caches stand.
            int32_t p = posd(rng) % (int(model.size()) + 1), index, start;
            TMemoRow* r = st.FindRow(p, &index, &start);
            if (r) {
                ASSERT_EQ(st.RowStart(r), start);
                ASSERT_EQ(st.GetText(start, start + r->Length), std::string(r->Text, r->Length));
                ASSERT_LE(start, p);
                ASSERT_EQ(model.substr(size_t(p), 5), st.GetText(p, p + 5));
            }
        }
    }
}

// Many rows: lookups run through the store's row index, which every edit shifts.
TEST(TextStore, LookupsStayRightInALargeText) {
    std::mt19937 rng(31);
    TTextStore st;
    std::string model;
    for (int i = 0; i < 4000; ++i) {
        model.append(size_t(rng() % 30), char('a' + i % 26));
        model += '\r';
    }
    st.InsertText(model.data(), int32_t(model.size()));
    ExpectStoreHolds(st, model);
    for (int step = 0; step < 3000; ++step) {
        int32_t p = int32_t(rng() % (model.size() + 1));
        int32_t q = std::min<int32_t>(int32_t(model.size()), p + int32_t(rng() % 70));
        switch (rng() % 4) {
            case 0: {
                std::string t = RandomText(rng, rng() % 40);
                st.SetSelection(p, p);
                st.InsertText(t.data(), int32_t(t.size()));
                if (!t.empty() && t[0]) model.insert(size_t(p), ModelFold(t));
                break;
            }
            case 1:
                st.SetSelection(p, p);
                st.InsertText("x", 1);
                model.insert(size_t(p), "x");
                break;
            default:
                st.SetSelection(q, p);
                st.DeleteSelection();
                model.erase(size_t(p), size_t(q - p));
                break;
        }
        for (int k = 0; k < 4; ++k) {
            int32_t at = int32_t(rng() % (model.size() + 1)), index, start;
            TMemoRow* r = st.FindRow(at, &index, &start);
            if (!r) continue;
            ASSERT_EQ(start, st.RowStart(r)) << step;
            ASSERT_LE(start, at);
            ASSERT_EQ(st.GetText(at, at + 12), model.substr(size_t(at), 12)) << step;
            int32_t s2, reached;
            if (index < st.RowCount()) {
                ASSERT_EQ(st.RowByIndex(index, &s2, &reached), r);
                ASSERT_EQ(s2, start);
            }
        }
        if (step % 500 == 0) ExpectStoreHolds(st, model);
    }
    ExpectStoreHolds(st, model);
}

// Typing into (and deleting from) the longest row keeps the longest length without
// walking every row: a key there costs about what a key in a short row costs.
TEST(TextStore, KeysInTheLongestRowCostNoMoreThanElsewhere) {
    TTextStore st;
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "short row of text\r";
    text += std::string(1500, 'w') + "\r";
    for (int i = 0; i < 1000; ++i)
        text += "short row of text\r";
    st.InsertText(text.data(), int32_t(text.size()));
    const int32_t shortRow = 100000 * 18 + 5, longRow = 200000 * 18 + 750;
    // The quickest of a few rounds of 100 characters typed and deleted at a position.
    auto keys = [&](int32_t at) {
        double best = 1e9;
        for (int round = 0; round < 5; ++round) {
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 100; ++i) {
                st.SetSelection(at + i, at + i);
                st.InsertText("k", 1);
            }
            for (int i = 100; i > 0; --i) {
                st.SetSelection(at + i - 1, at + i);
                st.DeleteSelection();
            }
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            EXPECT_EQ(st.LongestLength(), 1501);
        }
        return best;
    };
    double elsewhere = keys(shortRow), longest = keys(longRow);
    EXPECT_LT(longest, 10 * elsewhere + 0.002) << "short row " << elsewhere << " s, longest row " << longest << " s";
    ExpectStoreHolds(st, text);
    // The longest row shrinking or going hands the length to the next longest.
    st.SetSelection(longRow - 750, longRow + 700);
    st.DeleteSelection();
    EXPECT_EQ(st.LongestLength(), 51);
    st.SetSelection(longRow - 750, longRow - 750 + 51);
    st.DeleteSelection();
    EXPECT_EQ(st.LongestLength(), 18);
}

TEST(TextStore, BookmarksFollowEdits) {
    std::mt19937 rng(77);
    TTextStore st;
    std::string model;
    std::map<std::string, int32_t> marks;
    Insert(st, std::string(500, 'm'));
    model.assign(500, 'm');
    for (int i = 0; i < 20; ++i) {
        std::string name = "b";
        name += std::to_string(i);
        int32_t p = int32_t(rng() % 501);
        st.Bookmarks().Add(name, p);
        marks[name] = p;
    }
    for (int step = 0; step < 300; ++step) {
        int32_t a = int32_t(rng() % (model.size() + 1)), c = int32_t(rng() % (model.size() + 1));
        if (rng() % 2) {
            std::string t(rng() % 9 + 1, 'i');
            st.SetSelection(c, c);
            Insert(st, t);
            model.insert(size_t(c), t);
            for (auto& [n, p] : marks)
                if (p >= c) p += int32_t(t.size());
        } else {
            st.SetSelection(a, c);
            st.DeleteSelection();
            int32_t s = std::min(a, c), e = std::max(a, c);
            model.erase(size_t(s), size_t(e - s));
            for (auto it = marks.begin(); it != marks.end();) {
                if (it->second > s && it->second < e) {
                    it = marks.erase(it);
                    continue;
                }
                if (it->second >= e) it->second -= e - s;
                ++it;
            }
        }
        if (model.empty()) break;
        ASSERT_EQ(st.Bookmarks().Count(), int(marks.size()));
        int32_t last = -1;
        for (TCustBookmark* b = st.Bookmarks().First(); b; b = b->Next) {
            ASSERT_EQ(b->Position, marks.at(b->Name));
            ASSERT_EQ(st.Bookmarks().Find(b->Name), b->Position);
            ASSERT_GE(b->Position, last);
            last = b->Position;
        }
    }
}

}  // namespace

namespace {
// Each row's text, marks, back colour and text colour, one line each, with a "*" before
// the rows of lines that are left out of the comparison; the named bookmarks after them.
std::string RowsAndMarks(TTextStore& st, const std::vector<bool>& skipLine = {}) {
    std::string s;
    size_t line = 0;
    for (TMemoRow* r = st.FirstRow(); r; r = r->Next) {
        const bool skip = line < skipLine.size() && skipLine[line];
        s += std::string(skip ? "*" : "") + std::string(r->Text, r->Length) + "|";
        if (!skip)
            s += std::to_string(r->Marks) + "," + std::to_string(r->Marks2) + "," + std::to_string(r->RowBack) + "," +
                 std::to_string(r->RowText);
        s += "\n";
        if (r->EndsWithCR()) ++line;
    }
    for (TCustBookmark* b = st.Bookmarks().First(); b; b = b->Next)
        s += b->Name + "@" + std::to_string(b->Position) + "\n";
    return s;
}
// The first line that differs, the ends of both ("" when none differs).
std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0, line = 0;
    for (; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
        if (a[i] == '\n') line = i + 1;
    if (a == b) return "";
    auto cut = [&](const std::string& s) {
        std::string l = s.substr(line, s.find('\n', line) - line);
        return l.size() > 60 ? "..." + l.substr(l.size() - 60) : l;
    };
    return "row " + std::to_string(std::count(a.begin(), a.begin() + std::ptrdiff_t(line), '\n')) + ": " + cut(a) +
           " / " + cut(b);
}
}  // namespace

namespace {
// Replaces the stretches of text one by one from the last in one store and in one pass
// in another, both with the same marks and bookmarks; what differs ("" when nothing).
std::string ReplaceBothWays(const std::string& text, uint32_t seed, const std::vector<TTextRange>& ranges) {
    TTextStore one, all;
    for (TTextStore* st : {&one, &all}) {
        Insert(*st, text);
        std::mt19937 marks{seed};  // the same marks in both
        for (TMemoRow* r = st->FirstRow(); r; r = r->Next) {
            r->Marks = uint16_t(marks() % 4 == 0 ? 1u << (marks() % 10) : 0u);
            r->Marks2 = uint16_t(marks() % 5 == 0 ? 1u << (marks() % 16) : 0u);
            r->RowBack = marks() % 3 == 0 ? int32_t(marks() % 0xFFFFFF) : -1;
            r->RowText = 0x123456;
        }
        for (int b = 0; b < 6; ++b)
            st->Bookmarks().Add("m" + std::to_string(b), int32_t(marks() % uint32_t(st->TextLength() + 1)));
    }
    const std::string before = one.Text();
    for (size_t i = ranges.size(); i-- > 0;) {
        one.SetSelection(ranges[i].Start, ranges[i].End);
        one.ReplaceSelection(ranges[i].Text.c_str());
    }
    all.ReplaceRanges(ranges);
    const std::string after = one.Text();
    // Lines that a stretch joins or splits, lines of several rows, and a last line that a
    // stretch replaces to its end (one by one, its row goes before the new text comes)
    // have marks that depend on the order of the edits: those are compared by their
    // text alone.
    std::vector<bool> skip(size_t(std::count(after.begin(), after.end(), '\r') + 2), false);
    int64_t shift = 0;
    for (const TTextRange& r : ranges) {
        const std::string rep = TTextStore::Folded(r.Text.c_str());
        const int64_t s = r.Start + shift, e = std::min<int64_t>(s + int64_t(rep.size()), int64_t(after.size()));
        if (before.substr(size_t(r.Start), size_t(r.End - r.Start)).find('\r') != std::string::npos ||
            rep.find('\r') != std::string::npos || (r.End == int32_t(before.size()) && r.End > r.Start)) {
            size_t first = size_t(std::count(after.begin(), after.begin() + s, '\r'));
            size_t last = size_t(std::count(after.begin(), after.begin() + e, '\r'));
            for (size_t l = first; l <= last + 1 && l < skip.size(); ++l)
                skip[l] = true;
        }
        shift += int64_t(rep.size()) - (r.End - r.Start);
    }
    size_t line = 0;
    for (TMemoRow* r = one.FirstRow(); r; r = r->Next)
        if (r->EndsWithCR())
            ++line;
        else if (r->Length >= TTextStore::kMaxRow)
            skip[line] = true;
    return FirstDifference(RowsAndMarks(all, skip), RowsAndMarks(one, skip));
}
}  // namespace

// Stretches replaced at once end as they do replaced one by one from the last: the
// text and its cut into rows, the named bookmarks, and the marks and colours of every
// line a stretch leaves in one piece; in short lines and lines of several rows, with
// line ends and control characters in the replacements, empty stretches and
// stretches side by side. The store stays sound for lookups and edits after it.
TEST(TextStore, StretchesReplacedAtOnceEndAsReplacedOneByOne) {
    std::mt19937 rng(20261213);
    for (int round = 0; round < 60; ++round) {
        std::string text = RandomText(rng, rng() % 4 == 0 ? 3000 + rng() % 9000 : rng() % 300);
        if (round % 5 == 0) text = std::string(5000 + rng() % 3000, 'x') + "\r" + text;  // a line of three rows
        TTextStore st;
        Insert(st, text);
        const int32_t length = st.TextLength();
        std::vector<TTextRange> ranges;
        for (int32_t p = int32_t(rng() % 40); p <= length;) {
            int32_t e = std::min(length, p + int32_t(rng() % 6));
            std::string rep = rng() % 3 ? std::string("bb") : RandomText(rng, rng() % 5);
            ranges.push_back({p, e, rep});
            p = e + (rng() % 4 == 0 ? 0 : 1 + int32_t(rng() % (round % 3 == 0 ? 400 : 40)));  // some side by side
        }
        if (round % 4 == 0 && (ranges.empty() || ranges.back().End < length)) ranges.push_back({length, length, "end"});
        std::string diff = ReplaceBothWays(text, uint32_t(round), ranges);
        if (!diff.empty()) {  // the fewest stretches that still differ, for the message
            for (size_t i = ranges.size(); i-- > 0;) {
                std::vector<TTextRange> fewer = ranges;
                fewer.erase(fewer.begin() + std::ptrdiff_t(i));
                if (!ReplaceBothWays(text, uint32_t(round), fewer).empty()) ranges = fewer;
            }
            std::string list;
            for (const TTextRange& r : ranges)
                list += " [" + std::to_string(r.Start) + "," + std::to_string(r.End) + ")=\"" + r.Text + "\" at \"" +
                        text.substr(size_t(std::max(0, r.Start - 5)), 12) + "\"";
            ADD_FAILURE() << "round " << round << ": " << diff << "; stretches" << list;
            continue;
        }
        // Lookups after the pass, and edits from there on.
        TTextStore one;
        Insert(one, text);
        for (size_t i = ranges.size(); i-- > 0;) {
            one.SetSelection(ranges[i].Start, ranges[i].End);
            one.ReplaceSelection(ranges[i].Text.c_str());
        }
        st.ReplaceRanges(ranges);
        ExpectStoreHolds(st, one.Text());
        if (HasFatalFailure()) return;
        for (int i = 0; i < 20; ++i) {
            int32_t p = int32_t(rng() % uint32_t(st.TextLength() + 1)), index = 0, start = 0;
            TMemoRow* r = st.FindRow(p, &index, &start);
            ASSERT_EQ(r == nullptr, st.TextLength() == 0);
            if (r) ASSERT_EQ(st.RowStart(r), start);
            ASSERT_EQ(st.GetText(p, p + 7), one.GetText(p, p + 7));
        }
        for (TTextStore* s : {&st, &one}) {
            s->SetSelection(s->TextLength() / 2, s->TextLength() / 2);
            Insert(*s, "go on\r");
        }
        ExpectStoreHolds(st, one.Text());
    }
}
