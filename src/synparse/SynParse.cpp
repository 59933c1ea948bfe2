/*
 * Tokenizes editor text from tables: token tables, a keyword trie, handlers and per-value state
 * records, whose changes only mark derived data stale through TablesChanged. Replan rebuilds a
 * flat keyword index and per-value flags, then finds or builds a cached scan plan for the current
 * state set. A plan works out on first use how a token starting with each character is read, and
 * after enough trie walks it gets a dense keyword table. ScanMore reads a token straight from a
 * contiguous window when that text alone decides it, and otherwise ScanRest goes through a span or
 * a cursor. Finish ends slow-path tokens, switching plans and bound mode.
 */
#include "synparse/SynParse.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <typeinfo>

#include "editor/SyntaxEdStreams.h"
#include "rtl/Files.h"
#include "synparse/SynParseRecognizers.h"
#include "synparse/SynParseWindowCursor.h"

// defaultTokens_ has to exist before ResetTables, which fills it.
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
    // Per-state tables are dropped rather than cleared; MakeStateTable creates them again on
    // demand.
    for (auto& t : stateTables_)
        t.reset();
    StatesWithTables = TSet256{};
    // Only state 0 starts, and every token value's context defaults to that start set.
    StartStates = TSet256{0};
    ContextStates.fill(StartStates);
    BoundStates = TSet256{};
    Anchor = TSet256{0};
    ReplaceKeywords();
    Keys = DefaultKeyTable();
    // TablesChanged drops the current plan so that the next scan replans; SelectContext(0) then
    // sets the mask from ContextStates[0], which here is StartStates.
    TablesChanged();
    SelectContext(0);
}

TTokenTable& DOruvizOzevIzavov::MakeStateTable(int state) {
    // state & 255 keeps the index inside the 256 slots. A second call for the same state returns
    // the existing table, and every call marks plans stale because ActiveTable depends on
    // StatesWithTables.
    auto& slot = stateTables_[size_t(state & 255)];
    if (!slot) slot = std::make_unique<TTokenTable>();
    StatesWithTables.Include(state);
    TablesChanged();
    return *slot;
}

void DOruvizOzevIzavov::CompileText(const std::string& text) {
    TMemoryStream ms;
    // An empty text writes nothing, so CompileScript gets an empty stream.
    if (!text.empty()) ms.Write(text.data(), int64_t(text.size()));
    CompileScript(ms);
}

void DOruvizOzevIzavov::LoadScript() {
    // Without a script name, or with a missing file, the tables stay as they are and clients are
    // not refreshed.
    if (script_.empty() || !FileExists(script_)) return;
    TMemoryStream ms;
    ms.LoadFromFile(script_);
    CompileScript(ms);
    RefreshClients();
}

void DOruvizOzevIzavov::SetFontName(const std::string& name) {
    // Names longer than kFontNameMax are cut to that length.
    TCustomCodeMemoParser::SetFontName(name.substr(0, kFontNameMax));
}

void DOruvizOzevIzavov::SetFontSize(int size) {
    // Sizes below 1 become 1.
    TCustomCodeMemoParser::SetFontSize(size < 1 ? 1 : size);
}

std::function<bool(DOruvizOzevIzavov*)> DOruvizOzevIzavov::OptionsDialog;

bool DOruvizOzevIzavov::ModifyProperties() {
    // An installed OnModifyProperties replaces the dialog entirely, and the result is false
    // whatever it changed. Only a dialog that returns true refreshes clients and saves to the
    // registry when a key is set.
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
    // LoadScript refreshes clients itself when it compiles, and the call below refreshes them in
    // every case.
    if (AutoScriptUpdate) LoadScript();
    RefreshClients();
}

void DOruvizOzevIzavov::Notification(TComponent* component, TOperation operation) {
    TCustomCodeMemoParser::Notification(component, operation);
    // lastClient_ is cleared along with the removal, so ScanMore's shortcut comparison can never
    // match an editor that has gone.
    if (operation == opRemove)
        if (auto* client = dynamic_cast<TCodeMemoParserClient*>(component)) {
            RemoveClient(client);
            if (lastClient_ == client) lastClient_ = nullptr;
        }
}

// Tokenizer --------------------------------------------------------------------

void DOruvizOzevIzavov::SelectContext(uint8_t tokenValue) {
    // The states after a token of this value; a value without a context set of its own starts
    // again from StartStates. Bound and busy mode end here, before SelectTable.
    const TSet256& context = ContextStates[tokenValue];
    keywords_->ContextMask = context.Empty() ? StartStates : context;
    bound_ = false;
    busy_ = false;
    SelectTable();
}

namespace {
// Word i covers bytes 8i to 8i+7 of the set, i from 0 to 3. memcpy keeps the read free of
// alignment and aliasing limits.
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

// (a | add) & ~remove, eight bytes at a time.
inline TSet256 Changed(const TSet256& a, const TSet256& add, const TSet256& remove) {
    // For example a = {0,1}, add = {3}, remove = {0} gives {1,3}.
    TSet256 r;
    for (int i = 0; i < 4; ++i) {
        const uint64_t w = (Word(a, i) | Word(add, i)) & ~Word(remove, i);
        std::memcpy(r.Bytes + 8 * i, &w, 8);
    }
    return r;
}
}  // namespace

const TTokenTable* DOruvizOzevIzavov::ActiveTable(const TSet256& states) const {
    // Quick test first: when no state of the set has a table of its own, the default table
    // applies. Otherwise the lowest-numbered such state wins, so states {2,7}, both with tables,
    // use state 2's.
    if (!Meets(StatesWithTables, states)) return defaultTokens_.get();
    for (int state = 0; state < 256; ++state)
        if (states.Contains(state) && StatesWithTables.Contains(state) && stateTables_[size_t(state)])
            return stateTables_[size_t(state)].get();
    return defaultTokens_.get();
}

// Flattens the keyword trie into arrays. Each node records its entries, its reach and a range
// [ChildBegin, ChildBegin+ChildCount) in ChildChars and ChildNodes. First[c] is the node for first
// character c, or -1 when there is none.
void DOruvizOzevIzavov::RebuildKeywordIndex() {
    TKeywordIndex& x = kwIndex_;
    x.Nodes.clear();
    x.ChildChars.clear();
    x.ChildNodes.clear();
    // Depth first, so that a keyword's nodes lie close together.
    auto add = [&x](auto&& self, const TKeywordNode* n) -> int32_t {
        const auto index = int32_t(x.Nodes.size());
        // ChildBegin is taken before the children's characters are appended, so each node's
        // children occupy one contiguous range.
        x.Nodes.push_back({n->Entries, uint32_t(x.ChildChars.size()), 0, n->Reach});
        std::vector<const TKeywordNode*> kids;
        for (const TKeywordNode* k = n->Child; k; k = k->Sibling)
            kids.push_back(k);
        const uint32_t begin = uint32_t(x.ChildChars.size());
        for (const TKeywordNode* k : kids) {
            x.ChildChars += k->Ch;
            // A placeholder, because a child's index is only known once its subtree has been
            // added.
            x.ChildNodes.push_back(-1);
        }
        x.Nodes[size_t(index)].ChildCount = uint32_t(kids.size());
        for (size_t i = 0; i < kids.size(); ++i) {
            const int32_t child = self(self, kids[i]);
            // Written through an index, since the recursive call grows ChildNodes and may move it.
            x.ChildNodes[begin + i] = child;
        }
        return index;
    };
    for (int c = 0; c < 256; ++c) {
        const TKeywordNode* n = keywords_->FirstNode(char(c));
        x.First[c] = n ? add(add, n) : -1;
    }
    // Replan and ScanMore compare this stamp with the keywords' current one to detect a change.
    x.BuiltStamp = keywords_->Stamp();
}

void DOruvizOzevIzavov::TablesChanged() {
    // Only marks stale; the rebuild waits for the next scan, because ScanMore replans whenever
    // plan_ is null.
    plansStale_ = true;
    SetPlan(nullptr);
}

void DOruvizOzevIzavov::Replan() {
    // A new keyword stamp rebuilds the index and forces every cached plan out, since plans keep
    // node indices and per-character kinds taken from it.
    if (kwIndex_.BuiltStamp != keywords_->Stamp()) {
        RebuildKeywordIndex();
        plansStale_ = true;
    }
    if (plansStale_) {
        ClearPlans();
        BuildValueTables();
        plansStale_ = false;
    }
    SetPlan(PlanFor(keywords_->ContextMask));
}

void DOruvizOzevIzavov::ClearPlans() {
    // Plans stay allocated in plans_ and are reused from index 0; only the hash slots are emptied,
    // all at once, which linear probing needs.
    plansUsed_ = 0;
    for (auto& slot : planSlots_)
        slot = nullptr;
    SetPlan(nullptr);
}

DOruvizOzevIzavov::TScanPlan* DOruvizOzevIzavov::PlanFor(const TSet256& states) {
    // Each 64-bit word is multiplied by its own constant and the products are XORed; bits from 40
    // up choose the home slot. The mask assumes planSlots_ has a power-of-two size.
    const uint64_t hash = (Word(states, 0) * 0x9E3779B97F4A7C15ull) ^ (Word(states, 1) * 0xC2B2AE3D27D4EB4Full) ^
                          (Word(states, 2) * 0x165667B19E3779F9ull) ^ (Word(states, 3) * 0x27D4EB2F165667C5ull);
    const size_t mask = std::size(planSlots_) - 1;
    size_t slot = size_t(hash >> 40) & mask;
    // Linear probing over the full 256-bit set: an empty slot ends the search, and an equal set
    // returns the cached plan.
    for (; planSlots_[slot]; slot = (slot + 1) & mask)
        if (planSlots_[slot]->States == states) return planSlots_[slot];
    // A scheme whose tokens wander through many state sets starts over now and then.
    if (plansUsed_ == kMaxPlans) {
        ClearPlans();
        // After clearing, the probe starts again from the home slot, which is now empty.
        slot = size_t(hash >> 40) & mask;
    }
    // An allocation from before a clear is reused when there is one, so plans_ never grows past
    // kMaxPlans.
    if (plansUsed_ == plans_.size()) plans_.push_back(std::make_unique<TScanPlan>());
    TScanPlan* plan = plans_[plansUsed_++].get();
    plan->States = states;
    BuildPlan(*plan);
    planSlots_[slot] = plan;
    return plan;
}

DOruvizOzevIzavov::TScanPlan* DOruvizOzevIzavov::PlanAfter(TScanPlan* plan, int value) {
    // Transitions are memoized in eight ways indexed by value & 7, each holding one value and the
    // plan it leads to; values such as 3 and 11 share a way and displace each other.
    TScanPlan::TWay& way = plan->Ways[value & 7];
    if (way.Value == value) return way.Next;
    const TStateRecord& rec = StateRecords[size_t(value)];
    const TSet256 states = Changed(plan->States, rec.Add, rec.Remove);
    const bool clearing = plansUsed_ == kMaxPlans;  // then plan is no longer live
    TScanPlan* next = PlanFor(states);
    // When PlanFor clears, plan's object may be handed to another state set, so the memo is not
    // written into it.
    if (!clearing) way = {value, next};
    return next;
}

void DOruvizOzevIzavov::BuildPlan(TScanPlan& plan) const {
    // Everything that depends only on the state set is filled now; per-character Kind starts as
    // fkUnknown and ResolveKind settles it on first use.
    plan.Active = ActiveTable(plan.States);
    std::memset(plan.Kind, fkUnknown, sizeof plan.Kind);
    // The values valid in any of the set's states.
    uint64_t valid[4] = {};
    for (int i = 0; i < 4; ++i)
        for (uint64_t w = Word(plan.States, i); w; w &= w - 1) {
            // i*64 + countr_zero(w) is the lowest member state left in word i, and w &= w - 1
            // removes it.
            const TSet256& values = validByState_[i * 64 + std::countr_zero(w)];
            for (int k = 0; k < 4; ++k)
                valid[k] |= Word(values, k);
        }
    std::memcpy(plan.Valid, valid, sizeof valid);
    // The quiet values: valid, and their state records leave the set as it is (a ";"
    // that leaves a declaration's states, met outside one).
    uint64_t quiet[4] = {};
    for (int v = 0; v < 256; ++v) {
        // Bound values are never quiet: they must reach Finish, which opens bound mode.
        if (!plan.IsValid(v) || (valueFlags_[v] & vfBound)) continue;
        const TStateRecord& rec = StateRecords[size_t(v)];
        // A value that changes states is quiet only when its record leaves this set unchanged, so
        // returning it without Finish misses no plan switch.
        if ((valueFlags_[v] & vfChanges) && !(Changed(plan.States, rec.Add, rec.Remove) == plan.States)) continue;
        quiet[v >> 6] |= uint64_t(1) << (v & 63);
    }
    std::memcpy(plan.Quiet, quiet, sizeof quiet);
    // Ways, walk and walk count start empty for the new set; BuildWalk runs after
    // kTrieWalksBeforeTable trie walks in this plan.
    for (auto& way : plan.Ways)
        way = {};
    plan.Walk.reset();
    plan.TrieWalks = 0;
}

void DOruvizOzevIzavov::BuildValueTables() {
    // Inverts each value's Valid set into validByState_, the values valid per state, which
    // BuildPlan ORs together for a whole set.
    for (auto& values : validByState_)
        values = TSet256{};
    for (int v = 0; v < 256; ++v) {
        const TStateRecord& rec = StateRecords[size_t(v)];
        // NoChange and Bound packed into one byte per value for Finish and the quick paths.
        valueFlags_[v] = uint8_t((rec.NoChange ? 0 : vfChanges) | (rec.Bound ? vfBound : 0));
        for (int i = 0; i < 4; ++i)
            for (uint64_t w = Word(rec.Valid, i); w; w &= w - 1)
                validByState_[i * 64 + std::countr_zero(w)].Include(v);
    }
}

// Settles and caches, for this plan, how a token beginning with c is read: Kind, TokenKind, Value
// and FirstNode are all written here.
uint8_t DOruvizOzevIzavov::ResolveKind(TScanPlan& plan, uint8_t c) const {
    const TSet256& states = plan.States;
    // Without a keyword: the token entry of the active table.
    const TTokenEntry& e = (*plan.Active)[c];
    uint8_t kind = fkNothing;
    uint8_t value = 0;
    // The entry counts only when it is in use in one of the set's states; otherwise c starts
    // nothing and the value is 0.
    if (e.InUse && Meets(e.States, states)) {
        value = uint8_t(e.Result);
        // The identifier recognizer gives fkIdentifier, which the quick paths read as a run of
        // identifier characters; any other recognizer gives fkRecognizer, a start set followed by
        // a continuation gives fkEntry, and a lone start character gives fkOne.
        if (e.Start.IsRecognizer)
            kind = !e.Start.Custom && e.Start.Id == recognize::kIdentifier ? fkIdentifier : fkRecognizer;
        else if (e.ContCount != 0 || e.Cont.IsRecognizer)
            kind = fkEntry;
        else if (e.StartSet.Contains(char(c)))
            kind = fkOne;
    }
    plan.TokenKind[c] = kind;
    plan.Value[c] = value;
    // One character whose value is quiet in the set. So is a character that nothing
    // live starts with (one character of value 0) when value 0 is quiet or not valid
    // here and opens no bound mode.
    auto quiet = [&](uint8_t k) {
        if (k == fkNothing)
            return !(valueFlags_[0] & vfBound) && (plan.IsQuiet(0) || !plan.IsValid(0)) ? uint8_t(fkQuiet) : k;
        return k == fkOne && plan.IsQuiet(plan.Value[c]) ? uint8_t(fkQuiet) : k;
    };
    // A keyword: the matcher walks from the first character's node unless no keyword
    // through it is live. A node whose first live keyword may be followed by anything,
    // with no live keyword further on and no handler, always gives that keyword alone.
    const TKeywordIndex& x = kwIndex_;
    // Case-insensitive schemes index the trie by the folded character.
    const int32_t first = x.First[uint8_t(CaseSensitive() ? char(c) : TKeywords::Fold(char(c)))];
    plan.FirstNode[c] = first;
    // No keyword through this first character is live here, so the token-table kind stands.
    if (first < 0 || !Meets(x.Nodes[size_t(first)].Reach, states)) return plan.Kind[c] = quiet(kind);
    // fkWord when the plan's table already finds this character's keywords as whole words;
    // ScanText then looks the identifier run up in one step.
    const uint8_t keyword = plan.Walk && plan.Walk->Whole[c] ? fkWord : fkKeyword;
    const TKeywordIndex::TNode& n = x.Nodes[size_t(first)];
    // A live longer keyword through this node still needs the matcher.
    for (uint32_t i = 0; i < n.ChildCount; ++i)
        if (Meets(x.Nodes[size_t(x.ChildNodes[n.ChildBegin + i])].Reach, states)) return plan.Kind[c] = keyword;
    const TKeywordEntry* live = nullptr;
    // The first live entry at the node is the one taken, as MatchKeyword takes it.
    for (const TKeywordEntry* k = n.Entries; k && !live; k = k->Next)
        if (Meets(k->States, states)) live = k;
    if (!live) return plan.Kind[c] = quiet(kind);  // nothing ends here and nothing live goes on
    const auto kwValue = uint8_t(live->Value & 255);
    // A follow set or a handler means that what comes next decides, so the matcher is still
    // needed.
    if (!IsEmpty(live->Follow) || Handlers[kwValue].InUse) return plan.Kind[c] = keyword;
    // Otherwise the one-character keyword behaves as fkOne with the keyword's value, and may turn
    // quiet.
    plan.Value[c] = kwValue;
    return plan.Kind[c] = quiet(fkOne);
}

namespace {
// The first live keyword at the node whose row starts at row that the character after
// it admits.
template <class TWalk>
inline const typename TWalk::TEnd* Accept(const TWalk& walk, size_t row, char after) {
    // Column 0 of a node's row holds the offset of its first entry and the next row's column 0
    // closes the range, so the table carries one row more than there are nodes.
    for (auto i = uint32_t(walk.Next[row]), last = uint32_t(walk.Next[row + walk.Classes]); i < last; ++i)
        if (walk.Entries[i].After.Contains(after)) return &walk.Entries[i];
    return nullptr;
}
}  // namespace

void DOruvizOzevIzavov::BuildWalk(TScanPlan& plan) const {
    // Turns the trie into a dense table for this plan. Rows are nodes and columns are character
    // classes, with column 0 holding the entry offset. A cell holds the child's row offset times
    // two with bit 0 set when a live keyword ends there, or -1 when no live child follows.
    const TKeywordIndex& x = kwIndex_;
    const TSet256& states = plan.States;
    const size_t nodes = x.Nodes.size();
    if (nodes == 0) return;
    uint8_t classOf[256] = {};
    // Class 0 stands for characters that continue no keyword, so looking one up ends a walk.
    size_t classes = 1;
    for (char ch : x.ChildChars)
        if (!classOf[uint8_t(ch)]) {
            // More than 255 distinct child characters do not fit a byte of classes, so there is no
            // table and the plan keeps the trie matcher.
            if (classes == 256) return;
            classOf[uint8_t(ch)] = uint8_t(classes++);
        }
    // Too large for the cell limit. Because TrieWalks equals kTrieWalksBeforeTable only once, a
    // plan turned away here never tries again.
    if ((nodes + 1) * classes > kMaxWalkCells) return;
    auto walk = std::make_unique<TScanPlan::TWalk>();
    const bool cs = CaseSensitive();
    for (int c = 0; c < 256; ++c)
        walk->Class[c] = classOf[uint8_t(cs ? char(c) : TKeywords::Fold(char(c)))];
    walk->Classes = classes;
    walk->Next.assign((nodes + 1) * classes, -1);
    int16_t runOf[256];
    // One class table per handler value, shared by every keyword that carries it.
    std::fill(std::begin(runOf), std::end(runOf), int16_t(-1));
    for (size_t i = 0; i < nodes; ++i) {
        const TKeywordIndex::TNode& n = x.Nodes[i];
        walk->Next[i * classes] = int32_t(walk->Entries.size());
        for (const TKeywordEntry* e = n.Entries; e; e = e->Next)
            if (Meets(e->States, states)) {
                const auto value = uint8_t(e->Value & 255);
                const THandlerEntry& h = Handlers[value];
                int16_t run = -1;
                // A handler made of sets only gets a class byte per character, kRunStart for its
                // start set and kRunStop for its first continuation set, which RunSetsOnly reads
                // instead of the sets.
                if (h.InUse && IsSetsOnly(h)) {
                    // The handler's sets as one table of classes (shared by its keywords).
                    if (runOf[value] < 0) {
                        runOf[value] = int16_t(walk->Runs.size());
                        auto& classes = walk->Runs.emplace_back();
                        for (int c = 0; c < 256; ++c)
                            classes[size_t(c)] = uint8_t((h.StartSet.Contains(c) ? kRunStart : 0) |
                                                         (h.ContSets[0].Contains(c) ? kRunStop : 0));
                    }
                    run = runOf[value];
                }
                // An empty follow set admits every next character, as in MatchKeyword. Quiet marks
                // keywords without a handler whose value is quiet here, which ScanText returns
                // without Finish.
                walk->Entries.push_back({IsEmpty(e->Follow) ? SetComplement(TSet256{}) : e->Follow, value, h.InUse,
                                         !h.InUse && plan.IsQuiet(value), run});
            }
        for (uint32_t k = n.ChildBegin; k < n.ChildBegin + n.ChildCount; ++k) {
            const int32_t child = x.ChildNodes[k];
            if (!Meets(x.Nodes[size_t(child)].Reach, states)) continue;
            // ends records whether some live keyword ends at the child; it goes into bit 0 of the
            // cell.
            bool ends = false;
            for (const TKeywordEntry* e = x.Nodes[size_t(child)].Entries; e && !ends; e = e->Next)
                ends = Meets(e->States, states);
            // For example, with 5 classes and child 3 ending a keyword the cell is 3*5*2|1 = 31,
            // and 31 >> 1 = 15 is node 3's row.
            walk->Next[i * classes + classOf[uint8_t(x.ChildChars[k])]] =
                int32_t(size_t(child) * classes * 2) | int32_t(ends);
        }
    }
    // The extra row's column 0 closes the last node's entry range.
    walk->Next[nodes * classes] = int32_t(walk->Entries.size());
    BuildWords(*walk, states);
    // Already resolved fkKeyword characters switch to fkWord here; those still unknown get fkWord
    // from ResolveKind through Walk->Whole.
    for (int c = 0; c < 256; ++c)
        if (plan.Kind[c] == fkKeyword && walk->Whole[c]) plan.Kind[c] = fkWord;
    plan.Walk = std::move(walk);
}

// Prepares FindWord: for each first character whose live keywords all form plain identifier runs,
// each keyword becomes a fixed-width masked word, filed in a bucket by length and first character.
void DOruvizOzevIzavov::BuildWords(TScanPlan::TWalk& walk, const TSet256& states) const {
    using TWalk = TScanPlan::TWalk;
    const TKeywordIndex& x = kwIndex_;
    const auto& ident = recognize::kIdentChars.Is;
    TSet256 identSet;
    for (int c = 0; c < 256; ++c)
        if (ident[c]) identSet.Include(c);
    const bool cs = CaseSensitive();
    // 0xDF clears bit 5 of each byte, so 'a' (0x61) and 'A' (0x41) compare equal; case-sensitive
    // schemes compare all bits.
    walk.CaseMask = cs ? 0xFF : 0xDF;
    // The same mask in each of the eight byte lanes.
    walk.WideMask = uint64_t(0x0101010101010101) * walk.CaseMask;
    // Per first character (as the trie holds it): whether its words are found whole.
    bool whole[256] = {};
    std::vector<std::pair<size_t, TWalk::TWord>> words;  // with their buckets
    for (int f = 0; f < 256; ++f) {
        const int32_t first = x.First[f];
        // Only first characters that are identifier characters and lead to a live keyword qualify.
        if (first < 0 || !ident[f] || !Meets(x.Nodes[size_t(first)].Reach, states)) continue;
        bool ok = true;
        const size_t mark = words.size();
        std::string path;
        auto visit = [&](auto&& self, int32_t node, char ch) -> void {
            path += ch;
            // A longer keyword ruins the whole first character, since the words are fixed width.
            if (path.size() > TWalk::kLongestWord) ok = false;
            const size_t row = size_t(node) * walk.Classes;
            const auto from = uint32_t(walk.Next[row]), to = uint32_t(walk.Next[row + walk.Classes]);
            for (uint32_t i = from; i < to; ++i)
                if (Meets(walk.Entries[i].After, identSet)) ok = false;
            // Only nodes where some live keyword ends make words; End points at the same entries
            // Accept would search.
            if (ok && from != to) {
                TWalk::TWord w{};
                char text[TWalk::kLongestWord] = {}, last[8] = {};
                for (size_t i = 0; i < path.size(); ++i)
                    text[i] = char(path[i] & walk.CaseMask);
                std::memcpy(w.Text, text, sizeof text);
                // Last keeps (len-1)%8+1 bytes of the final 8-byte chunk: length 11 keeps 3, so
                // text bytes past the word are ignored.
                std::memset(last, 0xFF, (path.size() - 1) % 8 + 1);
                std::memcpy(&w.Last, last, 8);
                w.Length = uint32_t(path.size());
                w.Ends = to - from;
                w.End = walk.Entries.data() + from;
                words.push_back({TWalk::BucketOf(path.size(), uint8_t(path[0])), w});
            }
            const TKeywordIndex::TNode& n = x.Nodes[size_t(node)];
            for (uint32_t k = n.ChildBegin; ok && k < n.ChildBegin + n.ChildCount; ++k) {
                const int32_t child = x.ChildNodes[k];
                if (!Meets(x.Nodes[size_t(child)].Reach, states)) continue;
                // A child character outside the identifier characters would make a keyword that is
                // not one run.
                if (!ident[uint8_t(x.ChildChars[k])])
                    ok = false;
                else
                    self(self, child, x.ChildChars[k]);
            }
            path.pop_back();
        };
        visit(visit, first, char(f));
        // All or nothing per first character: on failure its words are dropped and it stays with
        // the table walk.
        if (ok)
            whole[f] = true;
        else
            words.resize(mark);
    }
    // Bucket offsets are 16-bit, so with more words than that the buckets and Whole are not
    // filled.
    if (words.size() > UINT16_MAX) return;
    std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t w = 0;
    for (size_t b = 0; b < std::size(walk.Buckets); ++b) {
        // Buckets[b] is the index of bucket b's first word; empty buckets get an offset too, so
        // each bucket ends where the next begins.
        walk.Buckets[b] = uint16_t(w);
        while (w < words.size() && words[w].first == b)
            walk.Words.push_back(words[w++].second);
    }
    for (int c = 0; c < 256; ++c)
        walk.Whole[c] = ident[c] && whole[uint8_t(cs ? char(c) : TKeywords::Fold(char(c)))];
}

const DOruvizOzevIzavov::TScanPlan::TWalk::TEnd* DOruvizOzevIzavov::FindWord(const TScanPlan::TWalk& walk,
                                                                             const char* p, const char* q,
                                                                             const char* limit, size_t first) {
    using TWalk = TScanPlan::TWalk;
    // Looks up the identifier run [p,q) as one word: a bucket by length and first character, then
    // eight masked bytes at a time, with *q handed to WordEnd.
    const size_t n = size_t(q - p);
    // No word is longer than kLongestWord, since BuildWords dropped first characters that had one.
    if (n > TWalk::kLongestWord) return nullptr;
#if defined(__GNUC__)
    // At full width: the compiler may keep the first character spilled as one byte and
    // read it back as eight here, which stalls the load.
    asm("" : "+r"(first));
#endif
    const size_t b = TWalk::BucketOf(n, first);
    size_t i = walk.Buckets[b];
    const size_t last = walk.Buckets[b + 1];
    if (i == last) return nullptr;  // most identifiers
    // Eight characters at a time; the first eight are read once for every word of the
    // bucket, all of them n characters long. From a copy when the last eight would
    // reach past the end of the text.
    uint64_t copy[TWalk::kLongestWord / 8];
    // Reading from p takes whole chunks, (n+7)/8*8 bytes: n = 5 needs 8, so with only 6 left
    // before limit the run is copied into the zeroed buffer.
    if (size_t(limit - p) < (n + 7) / 8 * 8) [[unlikely]] {
        std::fill(std::begin(copy), std::end(copy), 0);
        for (size_t j = 0; j < n; ++j)
            reinterpret_cast<char*>(copy)[j] = p[j];
        p = reinterpret_cast<const char*>(copy);
    }
    const uint64_t wide = walk.WideMask;
    uint64_t head;
    std::memcpy(&head, p, 8);
    head &= wide;
    for (; i < last; ++i) {
        const TWalk::TWord& word = walk.Words[i];
        bool same;
        // Short words: Last drops the bytes after the word, such as a following '=' or space.
        if (n <= 8) {
            same = (head & word.Last) == word.Text[0];
        } else {
            // Full chunks compare whole; the last chunk, the final multiple of 8 below n, is
            // masked by Last.
            same = head == word.Text[0];
            size_t k = 8;
            for (; same && k + 8 < n; k += 8) {
                uint64_t v;
                std::memcpy(&v, p + k, 8);
                same = ((v & wide) == word.Text[k / 8]);
            }
            if (same) {
                uint64_t v;
                std::memcpy(&v, p + k, 8);
                same = ((v & wide & word.Last) == word.Text[k / 8]);
            }
        }
        // q still points into the text, not into the copy, and both callers keep it below limit.
        if (same) return WordEnd(word, *q);
    }
    return nullptr;
}

const DOruvizOzevIzavov::TScanPlan::TWalk::TEnd* DOruvizOzevIzavov::WalkText(const TScanPlan::TWalk& walk, int32_t node,
                                                                             const char* p, const char* limit,
                                                                             const char*& end, bool& touched) {
    // Runs the table over raw text from the first character's node, keeping the last accepted
    // entry and where it ended, so the longest match wins.
    const int32_t* const next = walk.Next.data();
    const TScanPlan::TWalk::TEnd* result = nullptr;
    size_t row = size_t(node) * walk.Classes;
    // The node has live entries exactly when its entry range is non-empty.
    bool endsHere = next[row] != next[row + walk.Classes];
    for (;;) {
        ++p;
        if (p == limit) {  // the text after the span decides: the caller reads again
            // touched tells the caller the result may be incomplete, and the caller reads the
            // token again through a cursor.
            touched = true;
            break;
        }
        if (endsHere)
            if (const auto* e = Accept(walk, row, *p)) {
                result = e;
                end = p;
            }
        const uint8_t cls = walk.Class[uint8_t(*p)];
        if (!cls) break;
        const int32_t to = next[row + cls];
        if (to < 0) break;
        // The cell is the child's row offset times two, plus the ends bit.
        row = size_t(to >> 1);
        endsHere = to & 1;
    }
    return result;
}

// As MatchKeyword below, through the plan's table: every node reached is live, and so
// is every keyword listed at it.
template <class C>
const DOruvizOzevIzavov::TScanPlan::TWalk::TEnd* DOruvizOzevIzavov::WalkKeyword(C& s, const TScanPlan::TWalk& walk,
                                                                                int32_t node) const {
    const TScanPlan::TWalk::TEnd* result = nullptr;
    if constexpr (std::is_same_v<C, TSpanCursor>) {
        // Straight over the span's characters.
        const char* end;
        bool touched = false;
        result = WalkText(walk, node, s.Here(), s.Limit(), end, touched);
        // The walk reached the span's end, so the span is flagged and the token is read again past
        // it.
        if (touched) s.NeedsCursor();
        // The span moves only on a match; without one it stays on the first character, as
        // MatchKeyword leaves it.
        if (result) s.MoveTo(end);
    } else {
        const int32_t* const next = walk.Next.data();
        size_t row = size_t(node) * walk.Classes;
        bool endsHere = next[row] != next[row + walk.Classes];
        const int32_t start = s.Pos();
        int32_t end = start;
        for (;;) {
            s.Advance();
            // At the end of text CurrentChar reads as 0, which Accept still tests before the walk
            // stops.
            if (endsHere)
                if (const auto* e = Accept(walk, row, s.CurrentChar())) {
                    result = e;
                    end = s.Pos();
                }
            if (s.AtEnd()) break;
            const uint8_t cls = walk.Class[uint8_t(s.CurrentChar())];
            if (!cls) break;
            const int32_t to = next[row + cls];
            if (to < 0) break;
            row = size_t(to >> 1);
            endsHere = to & 1;
        }
        // The cursor ends after the longest accepted keyword, or goes back to where it started.
        s.SeekTo(result ? end : start);
    }
    return result;
}

// The longest keyword live in the current states whose follow set admits the next
// character; the cursor stands after it, or where it was when none matches.
template <class C>
const TKeywordEntry* DOruvizOzevIzavov::MatchKeyword(C& s) const {
    const TKeywordIndex& x = kwIndex_;
    const bool cs = CaseSensitive();
    const TSet256& mask = keywords_->ContextMask;
    const int32_t start = s.Pos();
    // Case-insensitive schemes walk the trie with folded characters.
    char c = cs ? s.CurrentChar() : TKeywords::Fold(s.CurrentChar());
    int32_t node = x.First[uint8_t(c)];
    const TKeywordEntry* result = nullptr;
    int32_t end = start;
    while (node >= 0) {
        const TKeywordIndex::TNode& n = x.Nodes[size_t(node)];
        // A node that no live keyword passes through ends the walk.
        if (!Meets(n.Reach, mask)) break;
        s.Advance();
        if (n.Entries) {
            const char after = s.CurrentChar();
            for (const TKeywordEntry* e = n.Entries; e; e = e->Next) {
                // Among a node's entries the first live one that admits the next character wins,
                // and an empty follow admits any.
                if (Meets(e->States, mask) && (e->Follow.Contains(after) || IsEmpty(e->Follow))) {
                    result = e;
                    // end moves on with each deeper match, so the longest keyword is kept.
                    end = s.Pos();
                    break;
                }
            }
        }
        if (s.AtEnd()) break;
        c = cs ? s.CurrentChar() : TKeywords::Fold(s.CurrentChar());
        const char* kids = x.ChildChars.data() + n.ChildBegin;
        node = -1;
        // Children are found by a linear search of the node's child characters.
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
    // Custom parts go to OnCustomParse, which needs a real cursor. From a span there is no match,
    // and the span is flagged for a cursor read.
    if (part.Custom) {
        if (!OnCustomParse) return false;
        if constexpr (std::is_base_of_v<TEdCursor, C>) {
            return OnCustomParse(this, part.Id, value, length, s);
        } else {
            s.NeedsCursor();  // the event reads the caller's cursor
            return false;
        }
    }
    return recognize::Run(part.Id, s, length);
}

template <class C>
bool DOruvizOzevIzavov::MatchContinuation(const THandlerEntry& e, C& s, int& value) {
    // Tries the terminator at the current position. The position stays past it only with
    // IncludeTerminator, so a comment's closing character belongs to the token only then.
    const int32_t before = s.Pos();
    bool matched;
    if (e.Cont.IsRecognizer) {
        int32_t length = 0;
        matched = RunPart(e.Cont, s, value, length);
        if (!matched) s.SeekTo(before);
    } else {
        // No continuation is defined, so there is nothing to match.
        if (e.ContCount <= 0) return false;
        matched = true;
        // One character per continuation set, in order; a failure anywhere goes back to before.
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

// Scans a sets-only handler over raw text using BuildWalk's class bytes. It returns true with p at
// the token's end, or with p at limit when the text after the run decides; ScanText then takes the
// slow way.
bool DOruvizOzevIzavov::RunSetsOnly(const THandlerEntry& e, const uint8_t* classes, const char*& p, const char* limit) {
    const auto count = size_t(e.ContCount);
    // The continuation is not looked for before the first character unless the start
    // part may be left out.
    if (!e.StartOptional) {
        // At limit: true with p at limit, so the caller falls back.
        if (p == limit) return true;
        if (!(classes[uint8_t(*p)] & kRunStart)) return false;
        ++p;
    }
    for (;;) {
        // Characters of the start set that no continuation begins with, then one pass.
        while (p != limit && classes[uint8_t(*p)] == kRunStart)
            ++p;
        if (p == limit) return true;
        const uint8_t cls = classes[uint8_t(*p)];
        // A kRunStop character may open the continuation; the remaining continuation sets are
        // checked against the characters after it.
        if (cls & kRunStop) {
            size_t i = 1;
            for (; i < count; ++i) {
                if (p + i == limit) {  // the text after the run decides
                    p = limit;
                    return true;
                }
                if (!e.ContSets[i].Contains(p[i])) break;
            }
            if (i == count) {
                if (e.IncludeTerminator) p += count;
                return true;
            }
        }
        // A stop character that does not complete the continuation is taken as an ordinary start
        // character if it is one; otherwise the token fails. With "*)" as continuation, "a*b*)"
        // steps over the first '*'.
        if (!(cls & kRunStart)) return false;
        ++p;
    }
}

template <class C>
bool DOruvizOzevIzavov::RunEntry(const THandlerEntry& e, C& s, int32_t start, int& value) {
    bool firstPass = true;
    if (IsSetsOnly(e) && e.ContCount == 1) {
        // Sets only, one continuation position (a comment to its closing character):
        // start characters up to the first continuation character.
        const TSet256& startSet = e.StartSet;
        const TSet256& stop = e.ContSets[0];
        while (!s.AtEnd()) {
            const char c = s.CurrentChar();
            // On the first pass the continuation counts only when the start part is optional, so
            // the opening character cannot also close.
            if ((!firstPass || e.StartOptional) && stop.Contains(c)) {
                if (e.IncludeTerminator) s.Advance();
                return true;
            }
            if (!startSet.Contains(c)) return false;
            s.Advance();
            firstPass = false;
        }
        // The text ended inside the token, so the token runs to the end.
        return true;
    }
    while (!s.AtEnd()) {
        const int32_t before = s.Pos();
        if ((!firstPass || e.StartOptional) && MatchContinuation(e, s, value)) return true;
        if (e.Start.IsRecognizer) {
            // length passes what the token has taken so far, before - start.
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

template <class C>
bool DOruvizOzevIzavov::Recognize(C& s, TScanPlan& plan, int32_t start, int& value, bool noKeyword) {
    const auto first = uint8_t(s.CurrentChar());
    uint8_t kind = plan.Kind[first];
    if (kind == fkUnknown) [[unlikely]]
        kind = ResolveKind(plan, first);
    if (kind == fkWord) kind = fkKeyword;  // here through the trie table
    // The quick path already found no keyword here, so the token entry is used directly.
    if (kind == fkKeyword && noKeyword) {
        kind = plan.TokenKind[first];
    } else if (kind == fkKeyword) {
        if (plan.Walk) {
            if (const TScanPlan::TWalk::TEnd* kw = WalkKeyword(s, *plan.Walk, plan.FirstNode[first])) {
                value = kw->Value;
                // A keyword with a handler goes on as that handler's token from the keyword's end.
                return !kw->Handler || RunEntry(Handlers[kw->Value], s, start, value);
            }
        } else {
            const TKeywordEntry* kw = MatchKeyword(s);
            // Counts trie walks; at the threshold the plan gets its table for later tokens.
            if (++plan.TrieWalks == kTrieWalksBeforeTable) BuildWalk(plan);
            if (kw) {
                value = int(kw->Value & 255);
                const THandlerEntry& h = Handlers[size_t(value)];
                return !h.InUse || RunEntry(h, s, start, value);
            }
        }
        // No keyword matched: the token table decides.
        kind = plan.TokenKind[first];
    }
    switch (kind) {
        case fkOne:
        case fkQuiet:
            value = plan.Value[first];
            s.Advance();
            return true;
        case fkRecognizer:
        case fkIdentifier: {
            // A recognizer start makes the whole token: its continuation is not run.
            const TTokenEntry& e = (*plan.Active)[first];
            value = e.Result;
            int32_t taken = 0;
            return RunPart(e.Start, s, value, taken);
        }
        case fkEntry: {
            const TTokenEntry& e = (*plan.Active)[first];
            value = e.Result;
            return RunEntry(e, s, start, value);
        }
        default: return false;
    }
}

template <class C>
inline uint8_t DOruvizOzevIzavov::Finish(C& s, int32_t start, int32_t end, bool ok, int value, int32_t& length) {
    value &= 255;
    uint8_t flags = valueFlags_[value];
    if (ok && end > start && plan_->IsValid(value)) {
        if (flags & vfChanges) {
            SetPlan(PlanAfter(plan_, value));
            keywords_->ContextMask = plan_->States;
        }
    } else {
        // Not a token here: one character of value 0.
        value = 0;
        end = start + 1;
        flags = valueFlags_[0];
    }
    s.SeekTo(end);
    length = end - start;
    if (!bound_) {
        // A vfBound value opens bound mode, saving the mask and the token's end. The mode ends at
        // the first later token that ends at or past boundEnd_, or at the end of text, which
        // restores the saved mask.
        if (flags & vfBound) {
            bound_ = true;
            quick_ = nullptr;
            savedStates_ = keywords_->ContextMask;
            boundEnd_ = end;
            boundValue_ = value;
        }
    } else if (end >= boundEnd_ || s.AtEnd()) {
        keywords_->ContextMask = savedStates_;
        bound_ = false;
        SelectTable();
    }
    busy_ = bound_;
    return uint8_t(value);
}

template <class C>
uint8_t DOruvizOzevIzavov::Scan(TCodeMemoParserClient* editor, C& s, int32_t& length) {
    return ScanQuick(editor, s, length);
}

template <class C>
uint8_t DOruvizOzevIzavov::ScanMore(TCodeMemoParserClient* editor, C& s, int32_t& length) {
    // Replans when the tables changed (plan_ was dropped) or the keywords changed since the index
    // was built.
    if (!plan_ || kwIndex_.BuiltStamp != keywords_->Stamp()) [[unlikely]]
        Replan();
    // lastClient_ spares the HasClient lookup while the same editor scans token after token.
    if (editor && editor != lastClient_) {
        if (!HasClient(editor)) AddClient(editor);
        lastClient_ = editor;
    }
    const int32_t start = s.Pos();
    const char* text;
    int32_t from, to;
    // The raw-text path needs a contiguous window around start and no bound mode. text + (start -
    // from) is start's character and text + (to - from) is the window's end.
    if (!bound_ && s.Window(text, from, to) && start >= from && start < to)
        return ScanText(s, start, text + (start - from), text + (to - from), length);
    return ScanRest(s, start, false, length);
}

template <class C>
uint8_t DOruvizOzevIzavov::ScanText(C& s, int32_t start, const char* at, const char* limit, int32_t& length) {
    bool noKeyword = false;
    {
        // The quick ways: a token read straight from the run of text, when the run holds
        // all that decides it.
        TScanPlan& plan = *plan_;
        // A token whose value is quiet here needs no more than the cursor moved. An empty
        // one (a recognizer that accepted without taking a character) is none: Finish
        // makes one character of value 0 there.
        auto take = [&](const char* end, bool ok, int value) __attribute__((always_inline)) {
            if (ok && end > at && plan.IsQuiet(value)) {
                length = int32_t(end - at);
                SeekInRun(s, start + length);
                return uint8_t(value);
            }
            return FinishOut(s, start, start + int32_t(end - at), ok ? value : -1, length);
        };
        const size_t first = uint8_t(*at);
        uint8_t kind = plan.Kind[first];
        const TScanPlan::TWalk::TEnd* kw = nullptr;
        const char* end;
        // fkWord: read the identifier run, then look it up once.
        if (kind == fkWord) {
            // The run of identifier characters, then the word it makes.
            end = at + 1;
            while (end < limit && recognize::kIdentChars.Is[uint8_t(*end)])
                ++end;
            // A run that reaches limit might go on past it.
            if (end == limit) return ScanRest(s, start, false, length);
            kw = FindWord(*plan.Walk, at, end, limit, first);
            // Without a word, a run that does not start with a digit is directly the identifier
            // token; digit-led runs go on to the token-table kind.
            if (!kw && plan.TokenKind[first] == fkIdentifier && !recognize::IsDigit(char(first)))
                return take(end, true, plan.Value[first]);
        } else if (kind == fkKeyword && plan.Walk) {
            bool touched = false;
            kw = WalkText(*plan.Walk, plan.FirstNode[first], at, limit, end, touched);
            if (touched) return ScanRest(s, start, false, length);
        } else if (kind == fkQuiet) {
            SeekInRun(s, start + 1);
            length = 1;
            return plan.Value[first];
        } else if (kind == fkUnknown) [[unlikely]] {
            return ScanRest(s, start, false, length);
        }
        if (kind == fkWord || (kind == fkKeyword && plan.Walk)) {
            if (kw) {
                // A quiet keyword needs no Finish.
                if (kw->Quiet) {
                    length = int32_t(end - at);
                    SeekInRun(s, start + length);
                    return kw->Value;
                }
                if (!kw->Handler) return take(end, true, kw->Value);
                // A sets-only handler runs on the raw text; reaching limit falls back.
                if (kw->Run >= 0) {
                    const char* q = end;
                    const bool ok = RunSetsOnly(Handlers[kw->Value], plan.Walk->Runs[size_t(kw->Run)].data(), q, limit);
                    if (q != limit) return take(q, ok, kw->Value);
                }
                // Other handlers need the cursor path.
                return ScanRest(s, start, false, length);
            }
            // No keyword matched; the token-table kind decides, and ScanRest will not look for a
            // keyword again.
            noKeyword = true;
            kind = plan.TokenKind[first];
        }
        switch (kind) {
            case fkNothing:
                // One character of value 0, as Finish makes it.
                if (valueFlags_[0] & vfBound) break;
                SeekInRun(s, start + 1);
                length = 1;
                return 0;
            case fkOne: return take(at + 1, true, plan.Value[first]);
            case fkIdentifier: {
                if (!recognize::IsLetter(char(first)) && first != '_') break;
                const char* q = at + 1;
                while (q < limit && recognize::kIdentChars.Is[uint8_t(*q)])
                    ++q;
                if (q == limit) break;  // the text after the run decides
                return take(q, true, plan.Value[first]);
            }
            case fkRecognizer: {
                const TTokenEntry& e = (*plan.Active)[first];
                // Custom recognizers need OnCustomParse and so a cursor.
                if (e.Start.Custom) break;
                // The span starts at the token: a recognizer that looks before it reads
                // on through the caller's cursor.
                // A span of its own for the number and string recognizers, common in
                // program text, run inline: that span then stays in registers.
                auto run = [&](auto&& recognizer) __attribute__((always_inline)) {
                    // A span over [at, limit) whose positions begin at start, so span.Pos() -
                    // start is the count taken.
                    TSpanCursor span(at, start, start + int32_t(limit - at), start);
                    int32_t taken = 0;
                    const bool ok = recognizer(span, taken);
                    // -1 when the recognizer read to the span's end and more text could change the
                    // result.
                    return std::make_pair(span.Touched() ? -1 : span.Pos() - start, ok);
                };
                std::pair<int32_t, bool> result;
                if (e.Start.Id == recognize::kNumberOrFloat)
                    result = run([](TSpanCursor& span, int32_t& n) { return recognize::NumberOrFloat(span, n); });
                else if (e.Start.Id == recognize::kPascalString)
                    result = run([](TSpanCursor& span, int32_t& n) { return recognize::PascalString(span, n); });
                else
                    result = run([&](TSpanCursor& span, int32_t& n) { return recognize::Run(e.Start.Id, span, n); });
                const auto [taken, ok] = result;
                if (taken < 0) break;  // the text after the span decides
                return take(at + taken, ok, e.Result);
            }
            default: break;
        }
    }
    return ScanRest(s, start, noKeyword, length);
}

template <class C>
uint8_t DOruvizOzevIzavov::ScanWord(C& s, int32_t start, const char* at, const char* limit, int32_t& length) {
    const TScanPlan& plan = *plan_;
    const size_t first = uint8_t(*at);
    const char* end = at + 1;
    while (end < limit && recognize::kIdentChars.Is[uint8_t(*end)])
        ++end;
    if (end != limit) {
        int value = -1;
        if (const TScanPlan::TWalk::TEnd* kw = FindWord(*plan.Walk, at, end, limit, first)) {
            // A keyword with a handler leaves value at -1, so ScanText takes it.
            if (!kw->Handler) value = kw->Value;
        } else if (plan.TokenKind[first] == fkIdentifier && !recognize::IsDigit(char(first))) {
            value = plan.Value[first];
        } else if (plan.TokenKind[first] == fkNothing && !(valueFlags_[0] & vfBound)) {
            // Not live here: one character of value 0, as Finish makes it.
            SeekInRun(s, start + 1);
            length = 1;
            return 0;
        }
        if (value >= 0) {
            // A value that is not quiet goes through Finish for plan and bound changes.
            if (!plan.IsQuiet(value)) return FinishOut(s, start, start + int32_t(end - at), value, length);
            length = int32_t(end - at);
            SeekInRun(s, start + length);
            return uint8_t(value);
        }
    }
    return ScanText(s, start, at, limit, length);
}

template <class C>
uint8_t DOruvizOzevIzavov::ScanRest(C& s, int32_t start, bool noKeyword, int32_t& length) {
    int value = 0;
    const char* text;
    int32_t from, to;
    // Slow path: first through a span over the window with direct reads, then, if the span was
    // touched, through a cursor.
    if (s.Window(text, from, to) && start >= from && start < to) {
        TSpanCursor span(text, from, to, start);
        const bool ok = Recognize(span, *plan_, start, value, noKeyword);
        if (!span.Touched()) return Finish(s, start, span.Pos(), ok, value, length);
        // value starts over for the cursor pass.
        value = 0;
    }
    // At the end of text the token is empty with value 0, and Finish is not called.
    if (s.AtEnd()) {
        length = 0;
        return 0;
    }
    if constexpr (std::is_same_v<C, TEdCursor>) {
        // Past the run, through the window cursor: direct reads inside each run.
        TWindowCursor window(s);
        const bool ok = Recognize(window, *plan_, start, value);
        return Finish(s, start, window.Pos(), ok, value, length);
    } else {
        // The cursor's own calls are direct: read on through it.
        const bool ok = Recognize(s, *plan_, start, value);
        return Finish(s, start, s.Pos(), ok, value, length);
    }
}

uint8_t DOruvizOzevIzavov::ScanToken(TCodeMemoParserClient* editor, TEdStream& stream, int32_t& length) {
    return Scan(editor, stream, length);
}

uint8_t DOruvizOzevIzavov::ScanToken(TCodeMemoParserClient* editor, TEdCursor& s, int32_t& length) {
    // The store's rows and a string are read without virtual calls. The type is told
    // by the address of its type record: one record per type in a program (a second
    // copy, say from a library of its own, only takes the general way).
    const std::type_info* type = &typeid(s);
    // Exact type match only: a subclass of TEdStream takes the general way.
    if (type == &typeid(TEdStream)) return Scan(editor, static_cast<TEdStream&>(s), length);
    if (type == &typeid(TStringCursor)) return Scan(editor, static_cast<TStringCursor&>(s), length);
    return Scan(editor, s, length);
}

// The string's own entry (SynParse.h) calls these directly.
template uint8_t DOruvizOzevIzavov::ScanMore(TCodeMemoParserClient* editor, TStringCursor& s, int32_t& length);
template uint8_t DOruvizOzevIzavov::ScanWord(TStringCursor& s, int32_t start, const char* at, const char* limit,
                                             int32_t& length);
template uint8_t DOruvizOzevIzavov::ScanText(TStringCursor& s, int32_t start, const char* at, const char* limit,
                                             int32_t& length);
