/*
 * Copies text into the editor's row form, turning each line-end pair into one CR and every other
 * character into its FoldChar form.
 */
#include "editor/SyntaxEdFold.h"

namespace edfold {

TFoldResult FoldLineEnds(const char* src, size_t avail, size_t maxIn, bool atEnd, char* out) {
    size_t i = 0, o = 0;
    while (i < avail && i < maxIn) {
        char c = src[i];
        if (c == CR || c == LF) {
            if (i + 1 < avail) {
                char d = src[i + 1];
                out[o++] = CR;
                // Two different line-end characters form one pair (CR LF or LF CR). CR CR counts
                // as two ends and gives two CRs.
                i += (d == CR || d == LF) && d != c ? 2 : 1;
                continue;
            }
            if (!atEnd) break;
            out[o++] = CR;
            ++i;
            continue;
        }
        out[o++] = FoldChar(c);
        ++i;
    }
    return {i, o};
}

}  // namespace edfold
