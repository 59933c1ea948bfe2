// Line-end folding of text on its way into the editor's rows: CR LF, LF CR and a
// lone LF become one CR, a lone CR stays, TAB and 32..255 are kept, and every other
// character below 32 (NUL included) becomes a full stop.
#pragma once
#include <cstddef>

namespace edfold {
constexpr char CR = 13;
constexpr char LF = 10;
constexpr char TAB = 9;

// The folding of a single character (LF becomes CR).
inline char FoldChar(char c) {
    if (c == LF) return CR;
    if (c == CR || c == TAB || static_cast<unsigned char>(c) >= 32) return c;
    return '.';
}

struct TFoldResult {
    size_t consumed;  // source characters used
    size_t produced;  // characters written to out
};

// Folds src[0..avail) into out, taking about maxIn source characters: a line-end
// pair that starts at the last allowed character is taken whole, so a piece never
// ends between its two characters (consumed may then be maxIn + 1). When atEnd is
// false, more text follows src[avail - 1]; a CR or LF in that last place is left
// unconsumed because its partner is not known yet. out needs room for maxIn + 1
// characters; no NUL is appended.
TFoldResult FoldLineEnds(const char* src, size_t avail, size_t maxIn, bool atEnd, char* out);
}  // namespace edfold
