#include "synparse/SynParse.h"

#include <cstring>

#include "editor/SyntaxEdStreams.h"
#include "rtl/Files.h"
#include "synparse/SynParseRecognizers.h"
#include "synparse/SynParseWindowCursor.h"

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
    for (int i = 0; i < 256; ++i)
        Styles[i] = DefaultStyle(i);
    for (auto& m : Map)
        m = 0;
    Handlers.fill(THandlerEntry{});
    defaultTokens_->fill(TTokenEntry{});
    StateRecords.fill(TStateRecord{});
    for (auto& t : stateTables_)
        t.reset();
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

void DOruvizOzevIzavov::SetFontSize(int size) {
    TCustomCodeMemoParser::SetFontSize(size < 1 ? 1 : size);
}

std::function<bool(DOruvizOzevIzavov*)> DOruvizOzevIzavov::OptionsDialog;

bool DOruvizOzevIzavov::ModifyProperties() {
    if (OnModifyProperties) {
        OnModifyProperties(this);
        return false;
    }
    // Without a dialog (a program that has none) nothing changes.
    if (!OptionsDialog || !OptionsDialog(this)) return false;
    RefreshClients();
    if (UseRegistry && !RegistryKey.empty()) SaveToRegistry();
    return true;
}

void DOruvizOzevIzavov::Loaded() {
    TCustomCodeMemoParser::Loaded();
    if (AutoScriptUpdate) LoadScript();
    RefreshClients();
}

void DOruvizOzevIzavov::Notification(TComponent* component, TOperation operation) {
    TCustomCodeMemoParser::Notification(component, operation);
    if (operation == opRemove)
        if (auto* client = dynamic_cast<TCodeMemoParserClient*>(component)) {
            RemoveClient(client);
            if (lastClient_ == client) lastClient_ = nullptr;
        }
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

namespace {
inline uint64_t Word(const TSet256& a, int i) {
    uint64_t w;
    std::memcpy(&w, a.Bytes + 8 * i, 8);
    return w;
}

// True when two sets share a member (eight bytes at a time).
inline bool Meets(const TSet256& a, const TSet256& b) {
    return ((Word(a, 0) & Word(b, 0)) | (Word(a, 1) & Word(b, 1)) | (Word(a, 2) & Word(b, 2)) |
            (Word(a, 3) & Word(b, 3))) != 0;
}

inline bool IsEmpty(const TSet256& a) {
    return (Word(a, 0) | Word(a, 1) | Word(a, 2) | Word(a, 3)) == 0;
}
}  // namespace

void DOruvizOzevIzavov::RebuildKeywordIndex() {
    TKeywordIndex& x = kwIndex_;
    x.Nodes.clear();
    x.ChildChars.clear();
    x.ChildNodes.clear();
    // Depth first, so that a keyword's nodes lie close together.
    auto add = [&x](auto&& self, const TKeywordNode* n) -> int32_t {
        const auto index = int32_t(x.Nodes.size());
        x.Nodes.push_back({n->Entries, uint32_t(x.ChildChars.size()), 0, n->Reach});
        std::vector<const TKeywordNode*> kids;
        for (const TKeywordNode* k = n->Child; k; k = k->Sibling)
            kids.push_back(k);
        const uint32_t begin = uint32_t(x.ChildChars.size());
        for (const TKeywordNode* k : kids) {
            x.ChildChars += k->Ch;
            x.ChildNodes.push_back(-1);
        }
        x.Nodes[size_t(index)].ChildCount = uint32_t(kids.size());
        for (size_t i = 0; i < kids.size(); ++i) {
            const int32_t child = self(self, kids[i]);
            x.ChildNodes[begin + i] = child;
        }
        return index;
    };
    for (int c = 0; c < 256; ++c) {
        const TKeywordNode* n = keywords_->FirstNode(char(c));
        x.First[c] = n ? add(add, n) : -1;
    }
    x.BuiltStamp = keywords_->Stamp();
}

// The longest keyword live in the current states whose follow set admits the next
// character; the cursor stands after it, or where it was when none matches.
template <class C>
const TKeywordEntry* DOruvizOzevIzavov::MatchKeyword(C& s) const {
    const TKeywordIndex& x = kwIndex_;
    const bool cs = CaseSensitive();
    const TSet256& mask = keywords_->ContextMask;
    const int32_t start = s.Pos();
    char c = cs ? s.CurrentChar() : TKeywords::Fold(s.CurrentChar());
    int32_t node = x.First[uint8_t(c)];
    const TKeywordEntry* result = nullptr;
    int32_t end = start;
    while (node >= 0) {
        const TKeywordIndex::TNode& n = x.Nodes[size_t(node)];
        if (!Meets(n.Reach, mask)) break;
        s.Advance();
        if (n.Entries) {
            const char after = s.CurrentChar();
            for (const TKeywordEntry* e = n.Entries; e; e = e->Next) {
                if (Meets(e->States, mask) && (e->Follow.Contains(after) || IsEmpty(e->Follow))) {
                    result = e;
                    end = s.Pos();
                    break;
                }
            }
        }
        if (s.AtEnd()) break;
        c = cs ? s.CurrentChar() : TKeywords::Fold(s.CurrentChar());
        const char* kids = x.ChildChars.data() + n.ChildBegin;
        node = -1;
        for (uint32_t i = 0; i < n.ChildCount; ++i) {
            if (kids[i] == c) {
                node = x.ChildNodes[n.ChildBegin + i];
                break;
            }
        }
    }
    s.SeekTo(result ? end : start);
    return result;
}

template <class C>
bool DOruvizOzevIzavov::RunPart(const TEntryPart& part, C& s, int& value, int32_t& length) {
    if (part.Custom) return OnCustomParse && OnCustomParse(this, part.Id, value, length, s);
    return recognize::Run(part.Id, s, length);
}

template <class C>
bool DOruvizOzevIzavov::MatchContinuation(const THandlerEntry& e, C& s, int& value) {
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

template <class C>
bool DOruvizOzevIzavov::RunEntry(const THandlerEntry& e, C& s, int32_t start, int& value) {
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
        if (s.Pos() <= before) return true;                         // nothing taken: the token ends here
        if (e.ContCount == 0 && !e.Cont.IsRecognizer) return true;  // no continuation: the start part once
    }
    return true;
}

uint8_t DOruvizOzevIzavov::ScanToken(TCodeMemoParserClient* editor, TEdStream& stream, int32_t& length) {
    return ScanToken(editor, static_cast<TEdCursor&>(stream), length);
}

uint8_t DOruvizOzevIzavov::ScanToken(TCodeMemoParserClient* editor, TEdCursor& s, int32_t& length) {
    if (kwIndex_.BuiltStamp != keywords_->Stamp()) RebuildKeywordIndex();
    if (editor && editor != lastClient_) {
        if (!HasClient(editor)) AddClient(editor);
        lastClient_ = editor;
    }
    TWindowCursor text(s);
    const uint8_t value = Scan(text, length);
    text.Finish();
    return value;
}

template <class C>
uint8_t DOruvizOzevIzavov::Scan(C& s, int32_t& length) {
    const int32_t start = s.Pos();
    if (s.AtEnd()) {
        length = 0;
        return 0;
    }
    TSet256& current = keywords_->ContextMask;
    const char first = s.CurrentChar();
    int value = 0;
    bool ok = false;
    const TKeywordEntry* kw = nullptr;
    if (kwIndex_.First[uint8_t(CaseSensitive() ? first : TKeywords::Fold(first))] >= 0) kw = MatchKeyword(s);
    if (kw) {
        value = int(kw->Value & 255);
        ok = true;
        const THandlerEntry& h = Handlers[size_t(value)];
        if (h.InUse) ok = RunEntry(h, s, start, value);
    } else {
        const TTokenEntry& e = (*active_)[uint8_t(first)];
        if (e.InUse && Meets(e.States, current)) {
            value = e.Result;
            if (e.Start.IsRecognizer) {
                // A recognizer start makes the whole token: its continuation is not run.
                int32_t taken = 0;
                ok = RunPart(e.Start, s, value, taken);
            } else if (e.ContCount == 0 && !e.Cont.IsRecognizer) {
                // No continuation: the start set once.
                if (e.StartSet.Contains(first)) {
                    s.Advance();
                    ok = true;
                }
            } else {
                ok = RunEntry(e, s, start, value);
            }
        }
    }
    value &= 255;
    const TStateRecord& rec = StateRecords[size_t(value)];
    if (ok && s.Pos() > start && Meets(rec.Valid, current)) {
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
