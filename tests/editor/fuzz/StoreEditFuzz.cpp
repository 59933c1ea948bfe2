// Edit sequences decoded from the input, applied to the text store with undo logging
// and to a plain string: after each step the rows must spell the string by the row
// rules; at the end undoing everything empties the text and redoing restores it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../EdStoreEditor.h"
#include "editor/SyntaxEdStreams.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckRows(TTextStore& st, const std::string& text) {
    Check(st.TextLength() == int32_t(text.size()));
    size_t pos = 0;
    int32_t rows = 0;
    for (TMemoRow* r = st.FirstRow(); r; r = r->Next, ++rows) {
        size_t cr = text.find('\r', pos);
        size_t end = std::min<size_t>(cr == std::string::npos ? text.size() : cr + 1, pos + TTextStore::kMaxRow);
        Check(r->Length == end - pos && text.compare(pos, end - pos, r->Text, r->Length) == 0);
        pos = end;
    }
    Check(pos == text.size() && rows == st.RowCount());
    Check(st.LongestLength() == st.LongestRow());  // kept up to date without a full scan
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TStoreEditor ed;
    std::string model, base;  // base: the text when the log last started over
    size_t i = 0;
    auto byte = [&]() -> unsigned { return i < size ? data[i++] : 0; };
    int steps = 0;
    while (i < size && steps++ < 64) {
        unsigned op = byte();
        int32_t len = ed.Store.TextLength();
        int32_t a = int32_t((byte() << 8 | byte()) % unsigned(len + 1));
        int32_t c = int32_t((byte() << 8 | byte()) % unsigned(len + 1));
        size_t n = std::min<size_t>(byte() * ((op & 0x80) ? 97u : 1u), size - i);
        std::string text(reinterpret_cast<const char*>(data + i), n);
        i += n;
        ed.Store.SetSelection(a, c);
        int32_t s = std::min(a, c), e = std::max(a, c);
        switch (op % 4) {
            case 0:
                ed.Store.ReplaceSelection(text.c_str());
                model.replace(size_t(s), size_t(e - s), ModelFold(std::string(text.c_str())));
                break;
            case 1:
                LoadFromString(ed.Store, text, true);
                model.replace(size_t(s), size_t(e - s), ModelFold(text));
                break;
            case 2:
                ed.Log.BeginGroup(12 + int32_t(op % 3));
                ed.Store.ReplaceSelection("");
                ed.Store.ReplaceSelection(text.substr(0, 3).c_str());
                ed.Log.EndGroup(12 + int32_t(op % 3));
                model.replace(size_t(s), size_t(e - s), ModelFold(std::string(text.substr(0, 3).c_str())));
                break;
            default:
                ed.Store.DeleteSelection();  // not logged: the log starts over
                ed.Log.ClearLog();
                model.erase(size_t(s), size_t(e - s));
                base = model;
                break;
        }
        CheckRows(ed.Store, model);
    }
    std::string final = ed.Store.Text();
    TEdStream es(&ed.Store);
    es.Restart(ed.Store.FirstRow(), 0, 0);
    std::string back(final.size() + 1, '\0');
    Check(es.Read(back.data(), int64_t(back.size())) == int64_t(final.size()));
    back.resize(final.size());
    Check(back == final);
    int guard = 0;
    while (ed.Log.CanUndo() && guard++ < 10000)
        ed.Log.Undo();
    Check(ed.Store.Text() == base);
    while (ed.Log.CanRedo() && guard++ < 20000)
        ed.Log.Redo();
    Check(ed.Store.Text() == final);
    return 0;
}
