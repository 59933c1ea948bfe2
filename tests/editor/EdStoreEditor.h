// The folding rules as a plain-string model, loading a string the way a file is
// loaded, and an editor over a text store with its undo log wired the way the
// control wires it. No test framework: the fuzz targets use them too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdUndo.h"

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

// Loads text into the store through a memory stream, as a file load does.
inline void LoadFromString(TTextStore& store, const std::string& text, bool counted) {
    TMemoryStream ms;
    ms.WriteBuffer(text.data(), int64_t(text.size()));
    ms.SetPosition(0);
    store.LoadText(ms, counted);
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
    void ReplaceRanges(const std::vector<TTextRange>& ranges) override { Store.ReplaceRanges(ranges); }
    void BeginReplay() override { ++Replays; }
    void Beep() override { ++Beeps; }

    TTextStore Store;
    TUndoRecorder Log{*this};
    int Beeps = 0;
    int Replays = 0;
};
