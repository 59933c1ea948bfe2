#include "synparse/SynParse.h"

#include "editor/SyntaxEdStreams.h"
#include "rtl/Files.h"
#include "synparse/SynParseRecognizers.h"

DOruvizOzevIzavov::DOruvizOzevIzavov(TComponent* owner)
    : TCustomCodeMemoParser(owner), defaultTokens_(std::make_unique<TTokenTable>()) {
    ResetTables();
}

DOruvizOzevIzavov::~DOruvizOzevIzavov() = default;

void DOruvizOzevIzavov::ResetTables() {
    Language = TLanguageRecord();
    TLanguageRecord::SetShort(Language.LanguageName, 35, "<Custom language>");
    fontName_ = "Courier New";
    fontSize_ = 10;
    for (int i = 0; i < 256; ++i) Styles[i] = DefaultStyle(i);
    for (auto& m : Map) m = 0;
    Handlers.fill(THandlerEntry{});
    defaultTokens_->fill(TTokenEntry{});
    StateRecords.fill(TStateRecord{});
    for (auto& t : stateTables_) t.reset();
    StatesWithTables = TSet256{};
    StartStates = TSet256{0};
    ContextStates.fill(StartStates);
    BoundStates = TSet256{};
    Anchor = TSet256{0};
    ReplaceKeywords();
    Keys = DefaultKeyTable();
    SelectContext(0);
}

TTokenTable& DOruvizOzevIzavov::MakeStateTable(int state) {
    auto& slot = stateTables_[size_t(state & 255)];
    if (!slot) slot = std::make_unique<TTokenTable>();
    StatesWithTables.Include(state);
    return *slot;
}

void DOruvizOzevIzavov::CompileText(const std::string& text) {
    TMemoryStream ms;
    if (!text.empty()) ms.Write(text.data(), int64_t(text.size()));
    CompileScript(ms);
}

void DOruvizOzevIzavov::LoadScript() {
    if (script_.empty() || !FileExists(script_)) return;
    TMemoryStream ms;
    ms.LoadFromFile(script_);
    CompileScript(ms);
    RefreshClients();
}

void DOruvizOzevIzavov::SetFontName(const std::string& name) {
    TCustomCodeMemoParser::SetFontName(name.substr(0, kFontNameMax));
}

void DOruvizOzevIzavov::SetFontSize(int size) { TCustomCodeMemoParser::SetFontSize(size < 1 ? 1 : size); }

bool DOruvizOzevIzavov::ModifyProperties() {
    // The options dialog belongs to the Windows build; without a handler nothing
    // is changed.
    if (OnModifyProperties) OnModifyProperties(this);
    return false;
}

void DOruvizOzevIzavov::Loaded() {
    TCustomCodeMemoParser::Loaded();
    if (AutoScriptUpdate) LoadScript();
    RefreshClients();
}

void DOruvizOzevIzavov::Notification(TComponent* component, TOperation operation) {
    TCustomCodeMemoParser::Notification(component, operation);
    if (operation == opRemove)
        if (auto* client = dynamic_cast<TCodeMemoParserClient*>(component)) RemoveClient(client);
}

// Tokenizer --------------------------------------------------------------------

void DOruvizOzevIzavov::SelectContext(uint8_t tokenValue) {
    const TSet256& context = ContextStates[tokenValue];
    keywords_->ContextMask = context.Empty() ? StartStates : context;
    bound_ = false;
    busy_ = false;
    SelectTable();
}

void DOruvizOzevIzavov::SelectTable() {
    active_ = defaultTokens_.get();
    if (!UsesStateTables()) return;
    const TSet256& current = keywords_->ContextMask;
    for (int state = 0; state < 256; ++state) {
        if (current.Contains(state) && StatesWithTables.Contains(state) && stateTables_[size_t(state)]) {
            active_ = stateTables_[size_t(state)].get();
            return;
        }
    }
}

bool DOruvizOzevIzavov::RunPart(const TEntryPart& part, TEdCursor& s, int& value, int32_t& length) {
    if (part.Custom) return OnCustomParse && OnCustomParse(this, part.Id, value, length, s);
    TRecognizer r = RecognizerAt(part.Id);
    return r && r(s, length);
}

bool DOruvizOzevIzavov::MatchContinuation(const THandlerEntry& e, TEdCursor& s, int& value) {
    const int32_t before = s.Pos();
    bool matched;
    if (e.Cont.IsRecognizer) {
        int32_t length = 0;
        matched = RunPart(e.Cont, s, value, length);
        if (!matched) s.SeekTo(before);
    } else {
        if (e.ContCount <= 0) return false;
        matched = true;
        for (int i = 0; i < e.ContCount && matched; ++i) {
            // The end of the text reads as character 0, which a set may hold.
            matched = e.ContSets[size_t(i)].Contains(s.CurrentChar());
            if (matched) s.Advance();
        }
        if (!matched) s.SeekTo(before);
    }
    if (matched && !e.IncludeTerminator) s.SeekTo(before);
    return matched;
}

bool DOruvizOzevIzavov::RunEntry(const THandlerEntry& e, TEdCursor& s, int32_t start, int& value) {
    bool firstPass = true;
    while (!s.AtEnd()) {
        const int32_t before = s.Pos();
        if ((!firstPass || e.StartOptional) && MatchContinuation(e, s, value)) return true;
        if (e.Start.IsRecognizer) {
            int32_t length = before - start;
            if (!RunPart(e.Start, s, value, length)) return false;
        } else {
            if (!e.StartSet.Contains(s.CurrentChar())) return false;
            s.Advance();
        }
        firstPass = false;
        if (s.Pos() <= before) return true;  // nothing taken: the token ends here
        if (e.ContCount == 0 && !e.Cont.IsRecognizer) return true;  // no continuation: the start part once
    }
    return true;
}

uint8_t DOruvizOzevIzavov::ScanToken(TCodeMemoParserClient* editor, TEdStream& stream, int32_t& length) {
    return ScanToken(editor, static_cast<TEdCursor&>(stream), length);
}

uint8_t DOruvizOzevIzavov::ScanToken(TCodeMemoParserClient* editor, TEdCursor& s, int32_t& length) {
    if (editor && !HasClient(editor)) AddClient(editor);
    const int32_t start = s.Pos();
    if (s.AtEnd()) {
        length = 0;
        return 0;
    }
    TSet256& current = keywords_->ContextMask;
    const char first = s.CurrentChar();
    int value = 0;
    bool ok = false;
    int32_t matched = 0, matchStart = 0;
    if (TKeywordEntry* kw = keywords_->Match(s, CaseSensitive(), matched, matchStart)) {
        value = int(kw->Value & 255);
        ok = true;
        const THandlerEntry& h = Handlers[size_t(value)];
        if (h.InUse) ok = RunEntry(h, s, start, value);
    } else {
        s.SeekTo(start);
        const TTokenEntry& e = (*active_)[uint8_t(first)];
        if (e.InUse && e.States.Meets(current)) {
            value = e.Result;
            if (e.Start.IsRecognizer && e.ContCount == 0 && !e.Cont.IsRecognizer) {
                int32_t taken = 0;
                ok = RunPart(e.Start, s, value, taken);
            } else {
                ok = RunEntry(e, s, start, value);
            }
        }
    }
    value &= 255;
    const TStateRecord& rec = StateRecords[size_t(value)];
    if (ok && s.Pos() > start && rec.Valid.Meets(current)) {
        if (!rec.NoChange) {
            current = SetMinus(SetUnion(current, rec.Add), rec.Remove);
            SelectTable();
        }
    } else {
        value = 0;
        s.SeekTo(start);
        s.Advance();
    }
    length = s.Pos() - start;
    if (!bound_) {
        if (StateRecords[size_t(value)].Bound) {
            bound_ = true;
            savedStates_ = current;
            boundEnd_ = s.Pos();
            boundValue_ = value;
        }
    } else if (s.Pos() >= boundEnd_ || s.AtEnd()) {
        current = savedStates_;
        bound_ = false;
        SelectTable();
    }
    busy_ = bound_;
    return uint8_t(value);
}
