// What the editor control's benchmarks share: the message pump, medians and ranges over
// rounds, and an editor in a form with the script editor's compiled scheme.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "editor/SyntaxEdControl.h"
#include "forms/Forms.h"
#include "rtl/Files.h"
#include "synparse/SynParse.h"

inline void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// One figure measured in each round.
struct TRounds {
    std::vector<double> v;
    double Median() const {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[s.size() / 2];
    }
    double Min() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
    double Max() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

// A form with an editor filling it, highlighting with the scheme the add-in library
// embeds (as its script editor reads it); the form owns both.
inline TCodeMemo* ScriptEditorInForm(TForm*& form, const char* caption, int width, int height) {
    form = new TForm(nullptr);
    form->SetCaption(caption);
    form->SetClientSize(width, height);
    auto* memo = new TCodeMemo(form);
    memo->SetParent(form);
    memo->SetAlign(alClient);
    auto* parser = new DOruvizOzevIzavov(form);
    TFileStream scheme(QUORIN_SCRIPT_SCHEME, fmOpenRead);
    parser->ReadParserData(scheme);
    memo->SetParser(1, parser);
    return memo;
}

// Lines of the script language: declarations, statements, strings, numbers and the
// three kinds of comment.
inline std::string MakeScript(size_t bytes, size_t maxLines) {
    std::mt19937 rng(7);
    static const char* lines[] = {
        "procedure Step%d(var a: Integer; const b: string);",
        "begin",
        "  Counter := Counter + %d * 3 div 2;",
        "  if Name <> 'it''s a string' then Exit; // a line comment",
        "  { a brace comment } while i < %d do inc(i);",
        "  (* star comment *) s := #13#10 + #$0D + 'text';",
        "  for i := 0 to High(Items) do Items[i] := Items[i] * %d;",
        "end;",
    };
    std::string s;
    s.reserve(std::min(bytes, maxLines * 64) + 256);
    char buf[128];
    size_t n = 0;
    while (s.size() < bytes && n < maxLines) {
        std::snprintf(buf, sizeof buf, lines[rng() % 8], int(rng() % 100000));
        s += buf;
        s += "\r\n";
        ++n;
    }
    return s;
}
