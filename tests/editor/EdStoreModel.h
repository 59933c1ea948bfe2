// Test helpers for the editor core: a plain-string model of the folding rules, the
// row invariants of the text store, and an editor model over a store with an undo log.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "Streams.h"
#include "SyntaxEdStore.h"
#include "SyntaxEdUndo.h"

// The folding rules applied to a whole text at once.
inline std::string ModelFold(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\r' || c == '\n') {
            r += '\r';
            if (i + 1 < s.size() && (s[i + 1] == '\r' || s[i + 1] == '\n') && s[i + 1] != c) ++i;
        } else if (c == '\t' || static_cast<unsigned char>(c) >= 32) {
            r += c;
        } else {
            r += '.';
        }
    }
    return r;
}

// Checks the row rules and the store's counters against the expected text.
inline void ExpectStoreHolds(TTextStore& st, const std::string& text) {
    ASSERT_EQ(st.TextLength(), int32_t(text.size()));
    int32_t rows = 0, sum = 0;
    int longest = 0;
    size_t pos = 0;
    const TMemoRow* prev = nullptr;
    for (TMemoRow* r = st.FirstRow(); r; r = r->Next) {
        ASSERT_EQ(r->Prev, prev);
        ASSERT_GT(r->Length, 0);
        ASSERT_LE(r->Length, TTextStore::kMaxRow);
        ASSERT_EQ(r->Text[r->Length], '\0');
        // The row is the next piece of the text cut by the rules.
        size_t cr = text.find('\r', pos);
        size_t end = std::min<size_t>(cr == std::string::npos ? text.size() : cr + 1, pos + TTextStore::kMaxRow);
        ASSERT_EQ(std::string(r->Text, r->Length), text.substr(pos, end - pos)) << "row " << rows;
        for (int i = 0; i < r->Length; ++i) {
            unsigned char c = static_cast<unsigned char>(r->Text[i]);
            ASSERT_TRUE(c == 9 || c == 13 || c >= 32) << int(c);
            if (c == 13) {
                ASSERT_EQ(i, r->Length - 1);
            }
        }
        ASSERT_EQ((r->Flags & rfHasTab) != 0, std::string(r->Text, r->Length).find('\t') != std::string::npos);
        pos = end;
        sum += r->Length;
        longest = std::max(longest, int(r->Length));
        ++rows;
        prev = r;
    }
    ASSERT_EQ(st.LastRow(), prev);
    ASSERT_EQ(pos, text.size());
    ASSERT_EQ(sum, st.TextLength());
    ASSERT_EQ(rows, st.RowCount());
    ASSERT_EQ(longest, st.LongestLength());
}

// An editor over a store, with the undo log wired the way the control wires it.
class TStoreEditor : public TUndoTarget {
public:
    TStoreEditor() { Store.Undo = &Log; }
    ~TStoreEditor() override { Store.Undo = nullptr; }

    void GetSelection(int32_t& anchor, int32_t& caret) override {
        anchor = Store.Anchor();
        caret = Store.Caret();
    }
    void SetSelection(int32_t anchor, int32_t caret) override { Store.SetSelection(anchor, caret); }
    std::string SelectedText() override { return Store.GetText(Store.Anchor(), Store.Caret()); }
    void ReplaceSelection(const char* text) override { Store.ReplaceSelection(text); }
    void InsertStream(TStream& stream) override { Store.LoadText(stream, true); }
    void BeginReplay() override { ++Replays; }
    void Beep() override { ++Beeps; }

    TTextStore Store;
    TUndoRecorder Log{*this};
    int Beeps = 0;
    int Replays = 0;
};

// Random text with every kind of character the folding cares about.
inline std::string RandomText(std::mt19937& rng, size_t n) {
    static const char pool[] = "abcdefgh \t\r\n\r\n\x01\x1f\xe9\xff";
    std::string s(n, ' ');
    std::uniform_int_distribution<int> pick(0, int(sizeof pool) - 1);  // includes the NUL
    for (char& c : s) c = pool[pick(rng)];
    return s;
}
