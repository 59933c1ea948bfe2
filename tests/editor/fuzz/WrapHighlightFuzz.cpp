// Word wrap and the highlighting run over arbitrary text and edits: the text never
// changes by wrapping, rows stay within their limits, and a run scans every row.
// Input: width byte, options byte, then text; the options byte's high bits pick edits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../EdTestParser.h"
#include "editor/SyntaxEdHighlight.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdWrap.h"

namespace {
#define Check(ok)                                                                  \
    do {                                                                           \
        if (!(ok)) {                                                               \
            std::fprintf(stderr, "check failed at line %d: %s\\n", __LINE__, #ok); \
            std::abort();                                                          \
        }                                                                          \
    } while (0)

void CheckRows(TTextStore& st) {
    int32_t total = 0, rows = 0;
    for (TMemoRow* r = st.FirstRow(); r; r = r->Next) {
        Check(r->Length > 0 && r->Length <= TTextStore::kMaxRow);
        for (int i = 0; i + 1 < r->Length; ++i)
            Check(r->Text[i] != '\r');
        total += r->Length;
        ++rows;
    }
    Check(total == st.TextLength());
    Check(rows == st.RowCount());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    TWrapSettings s;
    s.Width = 1 + data[0];
    s.WordWrap = true;
    s.UseOverride = (data[1] & 1) != 0;
    s.Override.Include('#');
    s.Tabs.Default = 1 + (data[1] >> 1 & 7);
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    TTextStore st;
    st.OnRewrap = [&](TMemoRow* from, TMemoRow* to) { Rewrap(st, from, to, s); };
    st.InsertText(text.data(), int32_t(text.size()));
    std::string stored = st.Text();
    Rewrap(st, nullptr, nullptr, s);
    Check(st.Text() == stored);
    CheckRows(st);

    // A few edits at positions taken from the text itself, rewrapped as they go.
    for (size_t i = 0; i < text.size() && i < 8 * size_t(data[1] >> 4); i += 7) {
        int32_t at = st.TextLength() ? int32_t(uint8_t(text[i]) * 131u % uint32_t(st.TextLength() + 1)) : 0;
        st.SetSelection(at, std::min(at + int32_t(uint8_t(text[i]) % 5), st.TextLength()));
        if (text[i] & 1)
            st.ReplaceSelection("ab c\rd\t");
        else
            st.DeleteSelection();
        CheckRows(st);
    }
    stored = st.Text();

    TEdStream stream(&st);
    THighlighter hl(st, stream);
    TTestParser parser;
    if (st.FirstRow()) hl.RunFrom(st.FirstRow(), &parser, nullptr, true);
    for (TMemoRow* r = st.FirstRow(); r; r = r->Next)
        Check(r->Attrs != nullptr);

    s.WordWrap = false;
    Rewrap(st, nullptr, nullptr, s);
    Check(st.Text() == stored);
    CheckRows(st);
    // Unwrapped rows are the store's own cut of the text.
    TTextStore fresh;
    fresh.InsertText(stored.data(), int32_t(stored.size()));
    TMemoRow* f = fresh.FirstRow();
    for (TMemoRow* r = st.FirstRow(); r; r = r->Next, f = f->Next) {
        Check(!(r->Marks & kMarkWrapped));
        Check(f && f->Length == r->Length);
    }
    Check(!f);
    return 0;
}
