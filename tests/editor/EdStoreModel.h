// Test helpers for the editor core: the row invariants of the text store and random
// text, beside the folding model and the store editor of EdStoreEditor.h.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "EdStoreEditor.h"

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

// Random text with every kind of character the folding cares about.
inline std::string RandomText(std::mt19937& rng, size_t n) {
    static const char pool[] = "abcdefgh \t\r\n\r\n\x01\x1f\xe9\xff";
    std::string s(n, ' ');
    std::uniform_int_distribution<int> pick(0, int(sizeof pool) - 1);  // includes the NUL
    for (char& c : s)
        c = pool[pick(rng)];
    return s;
}
