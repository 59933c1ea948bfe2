// The highlighting parser compiled from a scheme script: its tables, the run-time
// tokenizer over them, and their stored form. Portable; the registry settings are
// written by SynParseRegistryWin32.cpp in the Windows build.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "editor/SyntaxEdCursor.h"
#include "editor/SyntaxEdErrors.h"
#include "editor/SyntaxEdKeywords.h"
#include "editor/SyntaxEdParser.h"
#include "rtl/Streams.h"
#include "synparse/SynParseTables.h"

// A script error: the whole report is the message; the parts stay for callers.
class EScriptError : public TCodeMemoException {
public:
    EScriptError(std::string report, int messageNo, std::string section)
        : TCodeMemoException(std::move(report)), MessageNo(messageNo), Section(std::move(section)) {}
    const char* ClassName() const noexcept override { return "EScriptError"; }
    int MessageNo;  // 0: a text without a number (range errors, conflicts)
    std::string Section;
};

// Stored parser data that is cut short or holds impossible values.
QUORIN_EXCEPTION(EParserData, TCodeMemoException);

class DOruvizOzevIzavov;
using TCustomParseEvent =
    std::function<bool(DOruvizOzevIzavov* parser, int id, int& tokenValue, int32_t& length, TEdCursor& stream)>;

class DOruvizOzevIzavov : public TCustomCodeMemoParser {
public:
    static constexpr uint16_t kDataVersion = 26;
    static constexpr size_t kFontNameMax = 31;

    explicit DOruvizOzevIzavov(TComponent* owner = nullptr);
    ~DOruvizOzevIzavov() override;
    const char* ClassName() const override { return "DOruvizOzevIzavov"; }

    // Scheme script ------------------------------------------------------------
    // Path of the script file; at run time it is compiled on loading when
    // AutoScriptUpdate is on.
    const std::string& Script() const { return script_; }
    void SetScript(const std::string& path) { script_ = path; }
    // Compiles the script held in the stream (from its start). On any error every
    // table is back at its defaults and the exception passes on.
    void CompileScript(TStream& stream);
    void CompileText(const std::string& text);
    // Compiles the Script file when it exists, then refreshes the clients.
    void LoadScript();
    // Every table back to its defaults.
    void ResetTables();

    // Tokenizer ------------------------------------------------------------------
    // The editor's scan over its text store; the same scan over any cursor.
    uint8_t ScanToken(TCodeMemoParserClient* editor, TEdStream& stream, int32_t& length) override;
    uint8_t ScanToken(TCodeMemoParserClient* editor, TEdCursor& stream, int32_t& length);
    // A string, without asking the cursor's type first; its quickest way inline.
    uint8_t ScanToken(TCodeMemoParserClient* editor, TStringCursor& stream, int32_t& length) {
        return ScanQuick(editor, stream, length);
    }
    void SelectContext(uint8_t tokenValue) override;
    bool ModifyProperties() override;
    void SetFontName(const std::string& name) override;
    void SetFontSize(int size) override;
    TSet256 RestartSet() const override { return Anchor; }
    bool InBoundState() const override { return BoundStates.Meets(keywords_->ContextMask); }
    bool Busy() const override { return busy_; }
    // The current state set. It lives in the keyword list, where the keyword matcher
    // reads it, but only the parser sets it (SelectContext and the tokens' state records).
    const TSet256& CurrentStates() const { return keywords_->ContextMask; }
    TCustomParseEvent OnCustomParse;

    // Stored form ----------------------------------------------------------------
    void WriteParserData(TStream& stream);
    // Resets, then reads data written by WriteParserData. Another version shows the
    // version message and keeps the defaults; damaged data raises EParserData (or
    // the compressor's exception) and keeps the defaults.
    void ReadParserData(TStream& stream);
    // Shows a message to the user (the version message); unassigned: MessageHook.
    std::function<void(const std::string& text)> OnMessage;
    // The message of a parser without OnMessage: in the Windows build an information
    // box with an OK button (SynParseMessageWin32.cpp); the portable build shows none.
    static std::function<void(const std::string& text)> MessageHook;

    // Registry settings (SaveToRegistry is in the Windows build only).
    bool UseRegistry = false;
    std::string RegistryKey;
    bool AutoScriptUpdate = false;
    std::function<void(DOruvizOzevIzavov*)> OnModifyProperties;
    // The options dialog that ModifyProperties runs when OnModifyProperties is not
    // assigned: set by a program that has one (the dialog is Win32); true on OK,
    // after which the dialog's parser editors hold the new tables.
    static std::function<bool(DOruvizOzevIzavov*)> OptionsDialog;
    // The two values SaveToRegistry writes: names and contents.
    std::string HighlightingValueName() const;
    std::string HighlightingValue() const;
    std::string KeyAssignmentsValueName() const;
    std::string KeyAssignmentsValue() const;
    void SaveToRegistry();

    // Compiled tables --------------------------------------------------------------
    TSet256 StartStates{0};
    TSet256 BoundStates;
    TSet256 Anchor{0};
    std::array<TSet256, 256> ContextStates{};
    std::array<THandlerEntry, 256> Handlers{};
    std::array<TStateRecord, 256> StateRecords{};
    TTokenTable& DefaultTokens() { return *defaultTokens_; }
    const TTokenTable& DefaultTokens() const { return *defaultTokens_; }
    // The table of one state (nil when the state has none), creating it on request.
    TTokenTable* StateTable(int state) const { return stateTables_[size_t(state & 255)].get(); }
    TTokenTable& MakeStateTable(int state);
    TSet256 StatesWithTables;
    bool UsesStateTables() const { return !StatesWithTables.Empty(); }
    TSyntaxKeywords& Keywords() { return *keywords_; }
    const TSyntaxKeywords& Keywords() const { return *keywords_; }
    // A new, empty keyword list (in the storage of the old one).
    void ReplaceKeywords() {
        keywords_.reset();
        keywords_.emplace();
    }
    bool CaseSensitive() const { return Language.CaseSensitive != 0; }

protected:
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TSchemeCompiler;

    // The active token table follows the current state set (through its plan).
    void SelectTable() { SetPlan(nullptr); }
    const TTokenTable* ActiveTable(const TSet256& states) const;
    template <class C>
    const TKeywordEntry* MatchKeyword(C& s) const;
    // An entry of character sets only, with a continuation (a comment to its closing
    // characters), run over characters in memory from p to limit: p stops after the
    // token, or at limit when the text after it would decide.
    static bool IsSetsOnly(const THandlerEntry& e) {
        return !e.Start.IsRecognizer && !e.Cont.IsRecognizer && e.ContCount >= 1;
    }
    // classes: per character, kRunStart when the start set holds it, kRunStop when the
    // continuation's first set does (a plan's TWalk::Runs).
    static bool RunSetsOnly(const THandlerEntry& e, const uint8_t* classes, const char*& p, const char* limit);
    enum : uint8_t { kRunStart = 2, kRunStop = 1 };
    template <class C>
    bool RunEntry(const THandlerEntry& entry, C& s, int32_t start, int& value);
    template <class C>
    bool RunPart(const TEntryPart& part, C& s, int& value, int32_t& length);
    template <class C>
    bool MatchContinuation(const THandlerEntry& entry, C& s, int& value);
    void ReadPayload(const std::string& payload);
    std::string BuildPayload() const;

    // The keyword trie laid out flat for the scanner: children of a node are a run of
    // characters and node numbers. Rebuilt when the keyword list's stamp moves (a new
    // list may sit where the old one was, with as many keywords).
    struct TKeywordIndex {
        struct TNode {
            const TKeywordEntry* Entries;
            uint32_t ChildBegin;
            uint32_t ChildCount;
            TSet256 Reach;
        };
        std::vector<TNode> Nodes;
        std::string ChildChars;
        std::vector<int32_t> ChildNodes;
        int32_t First[256];
        uint64_t BuiltStamp = 0;  // stamps start at 1
    };
    void RebuildKeywordIndex();
    TKeywordIndex kwIndex_;

    // What the scanner does in one state set, worked out as the scan meets the set and
    // its characters and values after the tables change (a new set costs little, so a
    // scheme that wanders through many sets does not rebuild much): per first
    // character, what can start there; per token value, whether its state record is
    // valid; the plan that follows a token whose state record changes the set; and,
    // once a few keyword matches were made in the set, the live keyword table.
    enum TFirstKind : uint8_t {
        fkNothing,     // nothing live starts here: one character of value 0
        fkOne,         // always one character of a known value (Value)
        fkKeyword,     // a keyword may start here; without one, TokenKind decides
        fkRecognizer,  // the token entry's start recognizer makes the token
        fkEntry,       // the token entry runs like a handler
        fkUnknown,     // not worked out yet
        fkQuiet,       // as fkOne, and the value is quiet here (TScanPlan::Quiet): the
                       // scanner takes the character without further checks
        fkIdentifier,  // as fkRecognizer, the recognizer being the built-in identifier
                       // one, which the scanner runs straight over the text
        fkWord,        // as fkKeyword, once the plan's table finds the keywords here whole
    };
    struct TScanPlan {
        TSet256 States;
        const TTokenTable* Active = nullptr;
        uint8_t Kind[256];
        uint8_t TokenKind[256];  // without a keyword: fkNothing, fkOne, fkRecognizer or fkEntry
        uint8_t Value[256];      // of fkOne (under fkKeyword: of the token entry's fkOne)
        int32_t FirstNode[256];  // of fkKeyword: the keyword index's node of the character
        uint64_t Valid[4];       // bit v: the state record of token value v is valid here
        bool IsValid(int value) const { return (Valid[value >> 6] >> (value & 63)) & 1; }
        uint64_t Quiet[4];  // bit v: token value v is valid here, leaves the set as it is, opens no bound mode
        bool IsQuiet(int value) const { return (Quiet[value >> 6] >> (value & 63)) & 1; }
        struct TWay {
            int Value = -1;
            TScanPlan* Next = nullptr;
        };
        TWay Ways[8];  // the plans after set-changing values met here (by value & 7)
        // The keyword trie as it is live in this set, laid out as a table: a row of
        // cells per node, one per character class, and a last row after them. Cell 0
        // of a node's row is where its live keywords begin in Entries (cell 0 of the
        // next row ends them); cell k is the live child through class k (-1: none) as
        // the child's row start * 2, + 1 when live keywords end at the child. Nil for
        // a trie too large for that; the matcher then walks the trie.
        struct TWalk {
            uint8_t Class[256];  // of an input character; 0: no keyword holds it
            size_t Classes = 0;
            std::vector<int32_t> Next;
            // A live keyword ending at a node: the characters that may follow it (its
            // follow set, or every character when that is empty), its token value and
            // whether a handler entry goes on after it.
            struct TEnd {
                TSet256 After;
                uint8_t Value;
                bool Handler;
                bool Quiet;   // no handler, and the value is quiet here
                int16_t Run;  // a handler of character sets only: its classes in Runs; else -1
            };
            std::vector<TEnd> Entries;
            std::vector<std::array<uint8_t, 256>> Runs;  // see RunSetsOnly
            // Keywords found whole. When every live keyword that starts with a character
            // is made of identifier characters and may be followed by none, a keyword
            // there can only be a whole run of such characters: the scanner reads the
            // run, then looks it up by its length and first character. A word is compared eight characters at a time,
            // each masked with CaseMask (0xDF when the language ignores case: it folds a letter's case and keeps digits
            // and "_" apart from letters; else 0xFF).
            static constexpr size_t kLongestWord = 32;
            struct TWord {
                uint64_t Text[kLongestWord / 8];  // masked, zero after the word
                uint64_t Last;                    // selects the word's characters in its last eight
                uint32_t Length;                  // 1..kLongestWord
                uint32_t Ends;                    // live keywords ending here, from End
                const TEnd* End;
            };
            bool Whole[256] = {};  // by the input character
            uint8_t CaseMask = 0xFF;
            uint64_t WideMask = ~uint64_t(0);                    // CaseMask in each of eight characters
            uint16_t Buckets[(kLongestWord + 1) * 32 + 1] = {};  // by BucketOf: words from..to
            std::vector<TWord> Words;
            // Characters of another case fold together in the bucket too.
            static size_t BucketOf(size_t length, size_t first) { return length * 32 + (first & 31); }
        };
        std::unique_ptr<TWalk> Walk;
        uint32_t TrieWalks = 0;  // keyword matches made without the table
    };
    static constexpr uint32_t kTrieWalksBeforeTable = 32;
    void BuildWords(TScanPlan::TWalk& walk, const TSet256& states) const;
    // The live keyword that the run of identifier characters [p, q) makes, the text
    // at q (q < limit, the end of the text in memory) deciding; nil when none. first:
    // the character at p.
    [[gnu::always_inline]] static inline const TScanPlan::TWalk::TEnd* FindWord(const TScanPlan::TWalk& walk,
                                                                                const char* p, const char* q,
                                                                                const char* limit, size_t first);
    // The first live keyword that ends as the word does and admits the character after it.
    static const TScanPlan::TWalk::TEnd* WordEnd(const TScanPlan::TWalk::TWord& word, char after) {
        for (uint32_t e = 0; e < word.Ends; ++e)
            if (word.End[e].After.Contains(after)) return word.End + e;
        return nullptr;
    }
    static constexpr size_t kMaxWalkCells = size_t(1) << 16;  // 256 KiB a plan at most
    // Called whenever the tables change: every plan is worked out again.
    void TablesChanged();
    TScanPlan* PlanFor(const TSet256& states);
    void BuildPlan(TScanPlan& plan) const;
    uint8_t ResolveKind(TScanPlan& plan, uint8_t c) const;
    // Per token value: its state record changes the set, opens bound mode; per state,
    // the token values whose state records are valid in it. Worked out with the plans.
    enum : uint8_t { vfChanges = 1, vfBound = 2 };
    uint8_t valueFlags_[256] = {};
    TSet256 validByState_[256];
    void BuildValueTables();
    void BuildWalk(TScanPlan& plan) const;
    // The keyword match through a plan's table, from the first character's node.
    template <class C>
    [[gnu::always_inline]] inline const TScanPlan::TWalk::TEnd* WalkKeyword(C& s, const TScanPlan::TWalk& walk,
                                                                            int32_t node) const;
    // The same over characters in memory from p (before limit): the keyword and its
    // end, or nil; touched when the text at limit would decide.
    [[gnu::always_inline]] static inline const TScanPlan::TWalk::TEnd* WalkText(const TScanPlan::TWalk& walk,
                                                                                int32_t node, const char* p,
                                                                                const char* limit, const char*& end,
                                                                                bool& touched);
    TScanPlan* PlanAfter(TScanPlan* plan, int value);
    static constexpr size_t kMaxPlans = 64;  // past this many state sets the plans start over
    void ClearPlans();
    std::vector<std::unique_ptr<TScanPlan>> plans_;  // kept for reuse; the first plansUsed_ are live
    size_t plansUsed_ = 0;
    TScanPlan* planSlots_[2 * kMaxPlans] = {};  // the live plans by their state set's hash
    TScanPlan* plan_ = nullptr;                 // the plan of the current state set (nil: look it up)
    TScanPlan* quick_ = nullptr;                // plan_ outside bound mode, else nil: Scan's one test
    void SetPlan(TScanPlan* plan) {
        plan_ = plan;
        quick_ = bound_ ? nullptr : plan;
    }
    bool plansStale_ = true;
    // The plan of the current state set, after whatever changed the tables or the
    // keywords.
    void Replan();

    // The token at the cursor, before its effects on the state set: whether it was
    // recognized, and its value; the cursor stands after it (noKeyword: the keyword
    // table is known to hold none there). Over a cursor type whose
    // calls are direct: the run of text around the token start (a span cursor), or,
    // when the token reaches past that run or a custom part needs the real cursor,
    // a window cursor over the caller's.
    template <class C>
    [[gnu::always_inline]] inline bool Recognize(C& s, TScanPlan& plan, int32_t start, int& value,
                                                 bool noKeyword = false);
    // The token's effects: validity, the state set, bound mode; the caller's cursor
    // goes to the token's end.
    template <class C>
    [[gnu::always_inline]] inline uint8_t Finish(C& s, int32_t start, int32_t end, bool ok, int value, int32_t& length);
    // Moves the cursor to pos, which lies in the run of text it shows (or at the run's
    // end): a string cursor then needs no range check of its own.
    template <class C>
    [[gnu::always_inline]] static inline void SeekInRun(C& s, int32_t pos) {
        if constexpr (std::is_same_v<C, TStringCursor>) {
            const char* text;
            int32_t from, to;
            if (s.Window(text, from, to) && (pos < from || pos > to)) __builtin_unreachable();
        }
        s.SeekTo(pos);
    }
    // The quickest way, kept small: one character that is taken as it stands (about
    // half the tokens of a program text are blanks); a word to ScanWord, other tokens
    // of the text in memory to ScanText, the rest to ScanMore.
    template <class C>
    [[gnu::always_inline]] inline uint8_t ScanQuick(TCodeMemoParserClient* editor, C& s, int32_t& length) {
        if (const TScanPlan* plan = quick_;
            plan && kwIndex_.BuiltStamp == keywords_->Stamp() && (!editor || editor == lastClient_)) {
            const int32_t start = s.Pos();
            const char* text;
            int32_t from, to;
            // (A string cursor's position is never before its text.)
            if (s.Window(text, from, to) && (std::is_same_v<C, TStringCursor> || start >= from) && start < to) {
                const auto first = uint8_t(text[start - from]);
                const uint8_t kind = plan->Kind[first];
                if (kind == fkQuiet) {
                    // A string cursor's own step then tests nothing the test above did not.
                    if constexpr (std::is_same_v<C, TStringCursor>)
                        s.Advance();
                    else
                        s.SeekTo(start + 1);
                    length = 1;
                    return plan->Value[first];
                }
                if (kind == fkWord) return ScanWord(s, start, text + (start - from), text + (to - from), length);
                return ScanText(s, start, text + (start - from), text + (to - from), length);
            }
        }
        return ScanMore(editor, s, length);
    }
    // One token over the caller's cursor, C being its type when that is one of the
    // final cursor classes (whose calls are then direct), else TEdCursor. A function of
    // its own for each, so that the quickest way costs no saving of registers.
    template <class C>
    [[gnu::noinline]] uint8_t Scan(TCodeMemoParserClient* editor, C& s, int32_t& length);
    // Every other token: the plan made when it is missing or out of date, then ScanText
    // or ScanRest.
    template <class C>
    [[gnu::noinline]] uint8_t ScanMore(TCodeMemoParserClient* editor, C& s, int32_t& length);
    // A token that starts at start (at, the text in memory going on to limit), outside
    // bound mode, with the plan up to date: the quick ways over the text, else ScanRest.
    template <class C>
    [[gnu::noinline]] uint8_t ScanText(C& s, int32_t start, const char* at, const char* limit, int32_t& length);
    // A token at start whose first character is of fkWord (same arguments): a whole word
    // that is a keyword without a handler or a plain identifier is taken here, with few
    // values held (no registers to save); anything else goes to ScanText.
    template <class C>
    [[gnu::noinline]] uint8_t ScanWord(C& s, int32_t start, const char* at, const char* limit, int32_t& length);
    // Finish out of line, for the quick ways (ok false: value is -1).
    template <class C>
    [[gnu::noinline]] uint8_t FinishOut(C& s, int32_t start, int32_t end, int value, int32_t& length) {
        return Finish(s, start, end, value >= 0, value, length);
    }
    // The rest of Scan: any token the quick ways above do not make. noKeyword: no
    // keyword starts at the cursor (already walked over the span).
    template <class C>
    [[gnu::noinline]] uint8_t ScanRest(C& s, int32_t start, bool noKeyword, int32_t& length);

    std::string script_;
    TCodeMemoParserClient* lastClient_ = nullptr;  // the editor last seen by ScanToken
    std::optional<TSyntaxKeywords> keywords_;
    std::unique_ptr<TTokenTable> defaultTokens_;
    std::array<std::unique_ptr<TTokenTable>, 256> stateTables_;
    // Bound mode: the token value that opened it, where it ends, and the state set
    // to go back to.
    bool bound_ = false;
    bool busy_ = false;
    int32_t boundEnd_ = 0;
    int boundValue_ = 0;
    TSet256 savedStates_;
};
