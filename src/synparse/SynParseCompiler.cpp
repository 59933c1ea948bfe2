/*
 * Compiles the text of a highlighting script into the tables held by the object passed to
 * TSchemeCompiler (language record, keywords, handlers, token tables, map, styles, state records
 * and keys). Compile walks the token stream, and each section keyword hands control to a per-entry
 * reader chosen by that keyword. The entry readers share small helpers for numbers, expressions,
 * strings, character sets and state lists. Every error throws EScriptError with a heading built
 * from the current section and line. CompileScript resets the tables before compiling and again on
 * any failure, so a bad script never leaves them half filled.
 */
#include "synparse/SynParseCompiler.h"

#include <climits>

#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "synparse/SynParseRecognizers.h"

namespace {
// Upper bound for values later cast to int32_t, so a checked value can never turn negative after
// the cast.
constexpr uint32_t kIntMax = uint32_t(INT32_MAX);

// The section bit of a section keyword.
uint32_t SectionBit(int token) {
    // A result of 0 means the token opens no section; IsSection depends on this.
    switch (token) {
        case stLanguage: return smLanguage;
        case stWords: return smWords;
        case stHandlers: return smHandlers;
        case stTokens: return smTokens;
        case stMap: return smMap;
        case stEffects: return smEffects;
        case stStates: return smStates;
        case stContainers: return smContainers;
        case stKeys: return smKeys;
        default: return 0;
    }
}

// The title becomes section_ and so appears in error reports; tokens that are not sections give an
// empty title.
const char* SectionTitle(int token) {
    switch (token) {
        case stLanguage: return "%%Language";
        case stWords: return "%%Words";
        case stHandlers: return "%%Handlers";
        case stTokens: return "%%Tokens";
        case stMap: return "%%Map";
        case stEffects: return "%%Effects";
        case stStates: return "%%States";
        case stContainers: return "%%Containers";
        case stKeys: return "%%Keys";
        default: return "";
    }
}

// The section bit is the lexer's while the section is read, on every way out.
class TSectionScope {
public:
    // The destructor clears the bit on every way out, including when Fail throws in the middle of
    // a section, so the lexer's state mask is restored.
    TSectionScope(TLexer& lex, uint32_t bit) : lex_(lex), bit_(bit) { lex_.SetStateMask(lex_.StateMask() | bit_); }
    ~TSectionScope() { lex_.SetStateMask(lex_.StateMask() & ~bit_); }

private:
    TLexer& lex_;
    uint32_t bit_;
};

// Returns -1 for a character that is not a hex digit; callers test the sign.
int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

const char* TSchemeCompiler::MessageText(int messageNo) {
    static const char* const texts[] = {
        "'=' expected",
        "'(' expected",
        "')' expected",
        "',' expected",
        "'[' expected",
        "']' expected",
        "String value expected",
        "Script syntax error",
        "Expression expected",
        "Too many editable styles",
        "Value must be 0..255",
        "Character range error",
        "Duplicate entry in %%word table",
        "Single character specifier expected",
        "Maximum of 4 character specifier allowed",
        "Numeric value out of range",
        "Duplicate entry in %%handler table",
        "Ambigious start set in %%token table",
        "Duplicate %%effect entry",
        "Bad font style specifier",
        "Unexpected EOF",
        "Unknown script identifier",
        "Key function name cannot be blank",
        "Key specification required",
    };
    // The table is indexed by messageNo - msgEqualsExpected, so its order must follow the
    // numbering of the message constants; numbers outside that range give an empty text.
    if (messageNo < msgEqualsExpected || messageNo > msgKeyRequired) return "";
    return texts[messageNo - msgEqualsExpected];
}

// Errors ----------------------------------------------------------------------------

std::string TSchemeCompiler::Heading() const {
    // Names the script file when there is a script path, and otherwise the name.
    std::string h = p_.Script().empty() ? "ERROR IN SCRIPT OF: " + p_.Name() + "\r\n"
                                        : "ERROR IN SCRIPT: " + ExtractFileName(p_.Script()) + "\r\n";
    if (!section_.empty()) h += "SECTION: " + section_ + "\r\n";
    // A line of 0 or less is left out of the heading.
    if (line_ > 0) h += "NEAR LINE: " + std::to_string(line_) + "\r\n";
    return h;
}

// The line (counted from 1) of a position in the script; positions are asked for in
// rising order, so the count goes on from the last one.
int TSchemeCompiler::LineAt(int64_t pos) {
    // Positions are clamped into the text. A position before the last one counted restarts the
    // count from the beginning.
    pos = std::min<int64_t>(std::max<int64_t>(pos, 0), int64_t(text_.size()));
    if (pos < counted_) {
        counted_ = 0;
        lines_ = 1;
    }
    for (; counted_ < pos; ++counted_) {
        const char c = text_[size_t(counted_)];
        if (c == '\n' || (c == '\r' && (size_t(counted_) + 1 >= text_.size() || text_[size_t(counted_) + 1] != '\n')))
            ++lines_;
    }
    return lines_;
}

// Reports the line of the token being looked at.
void TSchemeCompiler::Fail(int messageNo) {
    line_ = tokLine_;
    FailText(MessageText(messageNo), messageNo);
}

void TSchemeCompiler::FailText(const std::string& text, int messageNo) {
    // The report is the heading, then the message, then the lexer's error context.
    std::string report = Heading() + "ERROR: " + text + "\r" + (lex_ ? lex_->ErrorContext() : std::string());
    throw EScriptError(report, messageNo, section_);
}

void TSchemeCompiler::CheckRange(uint32_t value, uint32_t low, uint32_t high) {
    if (value < low || value > high) {
        // The value was read before this check, so the report points at the line of the token
        // before the current one.
        line_ = prevLine_;
        FailText(Format("Range error, value outwith %d .. %d", int(low), int(high)));
    }
}

// Tokens ------------------------------------------------------------------------------

void TSchemeCompiler::Next() {
    // Saved before advancing so that CheckRange can report the line of the value it just consumed.
    prevLine_ = tokLine_;
    tok_ = lex_->NextToken();
    // Where the token began: in the script itself, or where an include or a macro
    // was named.
    int64_t pos = in_->GetPos();
    // At include depth 0 the stream sits past the token, so its length is subtracted to find where
    // it began.
    if (lex_->PreProc().IncludeDepth() == 0) pos -= int64_t(lex_->TokenText().size());
    tokLine_ = LineAt(pos);
    line_ = tokLine_;
}

void TSchemeCompiler::Expect(int token, int messageNo) {
    if (tok_ != token) Fail(messageNo);
    Next();
}

bool TSchemeCompiler::IsSection(int token) const {
    return SectionBit(token) != 0;
}

uint32_t TSchemeCompiler::Expression(int depth) {
    // Caps parenthesis nesting, since Term and Expression call each other recursively.
    if (depth > kMaxDepth) Fail(msgExpression);
    uint32_t value = Term(depth);
    while (tok_ == stPlus || tok_ == stMinus) {
        const bool plus = tok_ == stPlus;
        Next();
        const uint32_t t = Term(depth);
        // Example: 3 - 5 gives 0xFFFFFFFE, which a later range check then rejects.
        value = plus ? value + t : value - t;  // 32-bit, wrapping
    }
    return value;
}

uint32_t TSchemeCompiler::Term(int depth) {
    if (tok_ == stOpen) {
        Next();
        const uint32_t value = Expression(depth + 1);
        Expect(stClose, msgCloseExpected);
        return value;
    }
    if (tok_ != tkInteger) Fail(msgExpression);
    const std::string& t = lex_->TokenText();
    // A leading '$' marks hexadecimal digits; otherwise the digits are decimal.
    const bool hex = !t.empty() && t[0] == '$';
    uint64_t value = 0;
    for (size_t i = hex ? 1 : 0; i < t.size(); ++i) {
        const int d = hex ? HexValue(uint8_t(t[i])) : (t[i] >= '0' && t[i] <= '9' ? t[i] - '0' : -1);
        if (d < 0) Fail(msgExpression);
        value = value * (hex ? 16 : 10) + uint64_t(d);
        // Checked after every digit, so the 64-bit value cannot wrap first. Example: "$100000000"
        // reaches 4294967296 and fails.
        if (value > UINT32_MAX) Fail(msgNumericRange);
    }
    Next();
    return uint32_t(value);
}

uint32_t TSchemeCompiler::Ranged(uint32_t low, uint32_t high, bool termOnly) {
    // With termOnly only one term is read, so a following '+' or '-' is left for the caller;
    // StateEntry depends on this.
    const uint32_t value = termOnly ? Term(0) : Expression();
    CheckRange(value, low, high);
    return value;
}

std::string TSchemeCompiler::String() {
    if (tok_ != tkString) Fail(msgStringExpected);
    std::string value = lex_->StringValue();
    Next();
    return value;
}

// The characters of the current string token, escapes decoded and marked.
std::vector<TSchemeCompiler::TChar> TSchemeCompiler::RawChars() const {
    const std::string& raw = lex_->TokenText();
    std::vector<TChar> out;
    size_t i = 1;
    // The token text includes both quotes, and end stops before the closing one. A token shorter
    // than two characters gives no characters.
    const size_t end = raw.size() > 1 ? raw.size() - 1 : 1;  // inside the quotes
    while (i < end) {
        const uint8_t c = uint8_t(raw[i]);
        // A backslash that is the last character inside the quotes is kept as a plain character.
        if (c != '\\' || i + 1 >= end) {
            out.push_back({c, false});
            ++i;
            continue;
        }
        const uint8_t e = uint8_t(raw[++i]);
        // A continuation is recognised only if blanks lead to a line end. A blank that does not
        // leads into the escape switch and is kept as an escaped blank.
        if (e == ' ' || e == '\t' || e == '\r' || e == '\n') {
            // A continued string: blanks, the line end, blanks and one backslash.
            size_t j = i;
            while (j < end && (raw[j] == ' ' || raw[j] == '\t'))
                ++j;
            if (j < end && (raw[j] == '\r' || raw[j] == '\n')) {
                // Skips every control character and blank, across further lines, up to the next
                // text.
                while (j < end && uint8_t(raw[j]) <= 32)
                    ++j;
                if (j < end && raw[j] == '\\') ++j;
                i = j;
                continue;
            }
        }
        uint8_t v = e;
        ++i;
        switch (e) {
            case 'b': v = 8; break;
            case 'e': v = 27; break;
            case 'n': v = 13; break;
            case 'r': v = 10; break;
            case 's': v = 32; break;
            case 't': v = 9; break;
            // Takes every following hex digit, reducing modulo 256. Example: "\x141" gives n = 1,
            // then 20, then 321 % 256 = 65.
            case 'x': {
                unsigned n = 0;
                while (i < end && HexValue(uint8_t(raw[i])) >= 0)
                    n = (n * 16 + unsigned(HexValue(uint8_t(raw[i++])))) % 256;
                v = uint8_t(n);
                break;
            }
            default:
                // Octal digits are reduced the same way. Any other escaped character stands for
                // itself.
                if (e >= '0' && e <= '7') {
                    unsigned n = e - '0';
                    while (i < end && raw[i] >= '0' && raw[i] <= '7')
                        n = (n * 8 + unsigned(raw[i++] - '0')) % 256;
                    v = uint8_t(n);
                }
        }
        // Every escape is marked, so Sets never treats an escaped '[', ']', '^' or '-' as syntax.
        out.push_back({v, true});
    }
    return out;
}

// Character sets written in the current string: one per position.
std::vector<TSet256> TSchemeCompiler::Sets(size_t maxPositions, int tooManyMessage) {
    // Each position is one character or a bracketed class. An empty string gives no sets, which
    // callers treat as an empty set.
    if (tok_ != tkString) Fail(msgStringExpected);
    const std::vector<TChar> cs = RawChars();
    auto plain = [&cs](size_t i, uint8_t c) { return i < cs.size() && !cs[i].escaped && cs[i].ch == c; };
    std::vector<TSet256> sets;
    size_t i = 0;
    while (i < cs.size()) {
        // Example: Sets(1, ...) on "ab" fails when it reaches the second position.
        if (sets.size() >= maxPositions) Fail(tooManyMessage);
        TSet256 set;
        if (plain(i, '[')) {
            ++i;
            const bool complement = plain(i, '^');
            if (complement) ++i;
            while (i < cs.size() && !plain(i, ']')) {
                const uint8_t lo = cs[i].ch;
                // A range needs a character after '-' that is not ']', so "[a-]" holds 'a' and
                // '-'.
                if (plain(i + 1, '-') && i + 2 < cs.size() && !plain(i + 2, ']')) {
                    const uint8_t hi = cs[i + 2].ch;
                    // Character codes are compared as unsigned bytes.
                    if (hi < lo) Fail(msgCharRange);
                    for (int c = lo; c <= hi; ++c)
                        set.Include(c);
                    i += 3;
                } else {
                    set.Include(lo);
                    ++i;
                }
            }
            // The string ended inside a bracket class.
            if (i >= cs.size()) Fail(msgBracketCloseExpected);
            ++i;
            // '^' is applied after all members are collected, so "[^a-c]" holds every byte except
            // 97..99.
            if (complement) set = SetComplement(set);
        } else {
            set.Include(cs[i].ch);
            ++i;
        }
        sets.push_back(set);
    }
    Next();
    return sets;
}

// One state, or "(" states ")" (commas between them allowed).
TSet256 TSchemeCompiler::StateList(bool termOnly) {
    TSet256 states;
    // A bare state passes termOnly through; inside parentheses each state is a full expression.
    if (tok_ != stOpen) {
        states.Include(int(Ranged(0, 255, termOnly)));
        return states;
    }
    Next();
    while (tok_ != stClose) {
        if (tok_ == tkEOF) Fail(msgUnexpectedEOF);
        // A comma is accepted either as its own token or as a plain ',' token.
        if (tok_ == stComma || (tok_ == tkOther && lex_->TokenText() == ",")) {
            Next();
            continue;
        }
        states.Include(int(Ranged(0, 255)));
    }
    Next();
    return states;
}

// Script ------------------------------------------------------------------------------

void TSchemeCompiler::Compile(const std::string& text) {
    // The text is kept so that LineAt can count lines in it.
    text_ = text;
    section_ = "Header";
    // The input is named by the script path, or by the name when there is no script path.
    in_ = TInputStream::OpenTextInput(text_, p_.Script().empty() ? p_.Name() : p_.Script());
    lex_ = std::make_unique<TSYMScript_Lexer>(in_.get());
    // Context sets the script leaves out take the start states it ends with.
    p_.ContextStates.fill(TSet256{});
    Next();
    // Tokens outside any section are skipped.
    while (tok_ != tkEOF) {
        if (IsSection(tok_))
            Section(tok_);
        else
            Next();
    }
    // Runs after all sections, so a start state set anywhere in the script applies to every
    // context set that was not given.
    for (TSet256& s : p_.ContextStates)
        if (s.Empty()) s = p_.StartStates;
}

void TSchemeCompiler::Section(int token) {
    section_ = SectionTitle(token);
    // The lexer sees the section bit only while this section's entries are read.
    TSectionScope scope(*lex_, SectionBit(token));
    Next();
    while (!AtEntryEnd()) {
        switch (token) {
            case stLanguage: LanguageEntry(); break;
            case stWords: WordEntry(); break;
            case stHandlers: HandlerEntry(); break;
            // In the token section, TokenSection reads either one entry or a whole per-state group
            // each time round.
            case stTokens: TokenSection(); break;
            case stMap: MapEntry(); break;
            case stEffects: EffectEntry(); break;
            case stStates: StateEntry(false); break;
            case stContainers: StateEntry(true); break;
            case stKeys: KeyEntry(); break;
        }
    }
    // Keys accumulate across sections, so each %%Keys section is checked against every key read so
    // far.
    if (token == stKeys) CheckKeyConflicts();
}

void TSchemeCompiler::LanguageEntry() {
    static const struct {
        int token;
        const char* title;
    } keys[] = {
        {stName, "Name"},
        {stCase, "Case"},
        {stOptions, "Options"},
        {stExampleText, "Example text"},
        {stEditableStyles, "Editable styles"},
        {stWordWrapColumn, "WordWrapColumn"},
        {stGutter, "Gutter width"},
        {stAnchor, "Anchor"},
        {stIndentStep, "Indent step"},
        {stWrapOverride, "WrapOverride"},
        {stStartState, "Startstate"},
        {stSelTextColor, "SelTextColor"},
        {stSelTextBack, "SelTextBack"},
        {stRightMargin, "RightMargin"},
        {stFontName, "FontName"},
        {stFontSize, "FontSize"},
        {stTabColumns, "TabColumns"},
        {stTabDefault, "TabDefault"},
        {stContextStates, "ContextState"},
        {stBoundStates, "BoundStates"},
        {stGutterColor, "GutterColor"},
    };
    const int key = tok_;
    const char* title = nullptr;
    // An unknown key fails below; a known key narrows section_ for reports.
    for (const auto& k : keys)
        if (k.token == key) title = k.title;
    if (!title) Fail(msgSyntax);
    section_ = std::string("%%Language - ") + title;
    Next();
    Expect(stEquals, msgEqualsExpected);
    TLanguageRecord& lang = p_.Language;
    switch (key) {
        case stName: TLanguageRecord::SetShort(lang.LanguageName, 35, String()); break;
        case stCase: lang.CaseSensitive = Expression() != 0; break;
        case stOptions: lang.Options = int32_t(Expression()); break;
        case stExampleText: TLanguageRecord::SetShort(lang.ExampleText, 255, String()); break;
        case stEditableStyles: EditableStyles(); break;
        case stWordWrapColumn: lang.WrapColumn = int32_t(Ranged(0, kIntMax)); break;
        case stGutter: lang.GutterWidth = int32_t(Ranged(0, kIntMax)); break;
        case stGutterColor: lang.GutterColor = int32_t(Expression()); break;
        case stAnchor:
            p_.Anchor = StateList(false);
            // An empty "()" falls back to the default TSet256{0}.
            if (p_.Anchor.Empty()) p_.Anchor = TSet256{0};
            break;
        case stStartState: p_.StartStates = StateList(false); break;
        case stContextStates: ContextStates(); break;
        case stIndentStep: lang.IndentStep = int32_t(Ranged(0, 20)); break;
        case stWrapOverride: TLanguageRecord::SetShort(lang.WrapOverride, 20, String()); break;
        case stSelTextColor: lang.SelTextColor = int32_t(Expression()); break;
        case stSelTextBack: lang.SelTextBack = int32_t(Expression()); break;
        case stRightMargin: lang.RightMargin = int32_t(Ranged(0, kIntMax)); break;
        case stFontName: p_.SetFontName(String()); break;
        // Font size must be at least 1.
        case stFontSize: p_.SetFontSize(int(Ranged(1, kIntMax))); break;
        case stTabColumns: TabColumns(String()); break;
        case stTabDefault: lang.TabDefault = int32_t(Ranged(1, 255)); break;
        case stBoundStates: p_.BoundStates = StateList(false); break;
    }
}

void TSchemeCompiler::EditableStyles() {
    // The slots are 25 records of 27 bytes each: the name goes at the start of a record and the
    // style byte at offset 26. A record whose first byte is zero is free. Example: the third
    // record starts at byte 54 and keeps its style at byte 80.
    uint8_t* slots = p_.Language.EditableStyles;
    int used = 0;
    // New styles are appended after those already present, so several entries accumulate.
    while (used < 25 && slots[used * 27] != 0)
        ++used;
    for (;;) {
        Expect(stOpen, msgOpenExpected);
        const std::string name = String();
        Expect(stComma, msgCommaExpected);
        const uint32_t style = Expression();
        if (style > 255) Fail(msgValue255);
        Expect(stClose, msgCloseExpected);
        // The limit is checked only after the whole group has been parsed.
        if (used >= 25) Fail(msgTooManyStyles);
        TLanguageRecord::SetShort(slots + used * 27, 25, name);
        slots[used * 27 + 26] = uint8_t(style);
        ++used;
        if (tok_ != stComma) break;
        Next();
    }
}

// Groups "(" token values ["(" states ")"] ")" separated by commas.
void TSchemeCompiler::ContextStates() {
    // One state group applies to every value in its parentheses. If several groups are given, the
    // last one wins. A value with no group stores an empty set, which Compile then replaces with
    // the start states.
    for (;;) {
        Expect(stOpen, msgOpenExpected);
        std::vector<int> values;
        TSet256 states;
        while (tok_ != stClose) {
            if (tok_ == tkEOF) Fail(msgUnexpectedEOF);
            if (tok_ == stComma) {
                Next();
            } else if (tok_ == stOpen) {
                states = StateList(false);
            } else {
                values.push_back(int(Ranged(0, 255, true)));
            }
        }
        Next();
        for (int v : values) {
            // contextGiven_ persists across all ContextState entries, so a value given twice
            // anywhere fails.
            if (contextGiven_.Contains(v)) FailText(Format("Token value %d re-specified in ContextState", v));
            contextGiven_.Include(v);
            p_.ContextStates[size_t(v)] = states;
        }
        if (tok_ != stComma) break;
        Next();
    }
}

// Tab columns: numbers (1-based columns, rising, above 1) separated by blanks or commas.
void TSchemeCompiler::TabColumns(const std::string& text) {
    // Holds at most 32 columns. Each column must exceed the one before it, and since last starts
    // at 1 the first must be at least 2. Columns are stored zero-based and unused slots get -1.
    // Example: "9, 17" stores 8, 16 and then -1 thirty times. An empty string clears every slot.
    int32_t columns[32];
    int count = 0;
    size_t i = 0;
    int32_t last = 1;
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t'))
            ++i;
        if (i >= text.size()) break;
        if (text[i] < '0' || text[i] > '9') Fail(msgSyntax);
        uint32_t v = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + uint32_t(text[i++] - '0');
            if (v > 65535) FailText("Range error, value outwith 2 .. 65535");
        }
        if (count >= 32) FailText("Range error, value outwith 0 .. 32");
        if (int32_t(v) <= last) FailText(Format("Range error, value outwith %d .. %d", int(last + 1), 65535));
        last = int32_t(v);
        columns[count++] = int32_t(v) - 1;
    }
    for (int k = 0; k < 32; ++k)
        p_.Language.TabColumns[k] = k < count ? columns[k] : -1;
}

void TSchemeCompiler::WordEntry() {
    if (tok_ != tkString) Fail(msgSyntax);
    const std::string word = lex_->StringValue();
    section_ = "%%Words - " + word;
    Next();
    if (word.empty() || word.size() > 255) FailText(Format("Range error, value outwith %d .. %d", 1, 255));
    std::vector<TSet256> follow = Sets(1, msgSingleChar);
    // The entry is the word, a follow set of at most one position, a value, and an optional state
    // list that defaults to TSet256{0}.
    const int value = int(Ranged(0, 255));
    TSet256 states{0};
    if (StartsExpression()) states = StateList(false);
    try {
        // An empty follow string gives an empty set; a duplicate reported by AddKeyword becomes
        // msgDuplicateWord.
        p_.Keywords().AddKeyword(word, p_.CaseSensitive(), follow.empty() ? TSet256{} : follow[0], states, value);
    } catch (const EKeywords&) {
        Fail(msgDuplicateWord);
    }
    // The valid states are replaced here, whereas TokenEntry ORs into them.
    p_.StateRecords[size_t(value)].Valid = states;
}

void TSchemeCompiler::ReadPart(THandlerEntry& e, bool start, bool tokenTable) {
    // A part takes one of three forms: match(id), which marks a custom recognizer; a string of
    // character sets (one position for a start, up to four for a continuation); or a number.
    TEntryPart& part = start ? e.Start : e.Cont;
    if (tok_ == tkIdent) {
        if (AnsiLowerCase(lex_->TokenText()) != "match") Fail(msgUnknownIdent);
        if (start && tokenTable) Fail(msgSyntax);  // a table slot needs a start set
        Next();
        Expect(stOpen, msgOpenExpected);
        part.IsRecognizer = true;
        part.Custom = true;
        part.Id = int32_t(Expression());
        Expect(stClose, msgCloseExpected);
        return;
    }
    if (tok_ == tkString) {
        std::vector<TSet256> sets = start ? Sets(1, msgSingleChar) : Sets(4, msgMaxFour);
        if (start) {
            e.StartSet = sets.empty() ? TSet256{} : sets[0];
        } else {
            e.ContCount = int32_t(sets.size());
            for (size_t i = 0; i < sets.size(); ++i)
                e.ContSets[i] = sets[i];
        }
        return;
    }
    if (!StartsExpression()) Fail(msgSyntax);
    const uint32_t n = Expression();
    int index;
    if (start && tokenTable) {
        // In token tables a start number must be a recognizer id, and the start set is taken from
        // that recognizer.
        if (n < uint32_t(kFirstRecognizerId) || n > uint32_t(kLastRecognizerId)) Fail(msgSyntax);
        index = RecognizerIndexOfStart(n);
        e.StartSet = RecognizerStartSet(index);
    } else if (start) {
        index = RecognizerIndexOfStart(n);
        // In handlers a start number must map to a recognizer index.
        if (index < 0) FailText(Format("Range error, value outwith %d .. %d", 0, kLastRecognizerId));
    } else {
        // A continuation number is used directly as the recognizer index.
        CheckRange(n, 0, kRecognizerCount - 1);
        index = int(n);
    }
    part.IsRecognizer = true;
    part.Id = index;
}

void TSchemeCompiler::HandlerEntry() {
    if (!StartsExpression()) Fail(msgSyntax);
    const int value = int(Ranged(0, 255));
    section_ = "%%Handlers - " + std::to_string(value);
    THandlerEntry& h = p_.Handlers[size_t(value)];
    if (h.InUse) Fail(msgDuplicateHandler);
    // The entry is built apart and stored only after it has fully parsed. The terminator flag is
    // always required.
    THandlerEntry e;
    e.InUse = true;
    ReadPart(e, true, false);
    if (tok_ == stOptional) {
        e.StartOptional = true;
        Next();
    }
    ReadPart(e, false, false);
    e.IncludeTerminator = Expression() != 0;
    h = e;
}

void TSchemeCompiler::TokenSection() {
    // Without InState, one entry goes into the default table. With it, a parenthesised list of
    // entries goes into that state's own table.
    if (tok_ != stInState) {
        TokenEntry(-1, p_.DefaultTokens());
        return;
    }
    Next();
    Expect(stOpen, msgOpenExpected);
    const int state = int(Ranged(0, 255));
    Expect(stClose, msgCloseExpected);
    Expect(stOpen, msgOpenExpected);
    TTokenTable& table = p_.MakeStateTable(state);
    while (tok_ != stClose) {
        if (AtEntryEnd()) Fail(msgUnexpectedEOF);
        TokenEntry(state, table);
    }
    Next();
}

// value start [?] [continuation include] ["(" states ")"]
void TSchemeCompiler::TokenEntry(int state, TTokenTable& table) {
    if (!StartsExpression()) Fail(msgSyntax);
    const int value = int(Ranged(0, 255));
    section_ = "%%Tokens - " + std::to_string(value);
    TTokenEntry e;
    e.InUse = true;
    e.Result = value;
    ReadPart(e, true, true);
    if (tok_ == stOptional) {
        e.StartOptional = true;
        Next();
    }
    // A continuation is read only when a string or an identifier follows the start part.
    if (tok_ == tkString || tok_ == tkIdent) {
        ReadPart(e, false, true);
        e.IncludeTerminator = Expression() != 0;
    }
    TSet256 states;
    if (tok_ == stOpen) states = StateList(false);
    // Entries in a state table always hold that table's state.
    if (state >= 0) states.Include(state);
    p_.StateRecords[size_t(value)].Valid |= states;
    // An entry with no states gets the default TSet256{0}.
    e.States = states.Empty() ? TSet256{0} : states;
    // The entry is copied into every slot of its start set, and a slot already in use fails.
    // Example: a start of "[a-c]" fills slots 97..99.
    for (int c = 0; c < 256; ++c) {
        if (!e.StartSet.Contains(c)) continue;
        if (table[size_t(c)].InUse) Fail(msgAmbiguousStart);
        table[size_t(c)] = e;
    }
}

void TSchemeCompiler::MapEntry() {
    if (!StartsExpression()) Fail(msgSyntax);
    // A map entry is a class number followed by its mapped value, both within 0..255.
    const uint32_t cls = Ranged(0, 255);
    section_ = "%%Map - " + std::to_string(cls);
    p_.Map[cls] = uint8_t(Ranged(0, 255));
}

void TSchemeCompiler::EffectEntry() {
    if (!StartsExpression()) Fail(msgSyntax);
    const uint32_t style = Ranged(0, 255);
    section_ = "%%Effects - " + std::to_string(style);
    Expect(stBracketOpen, msgBracketOpenExpected);
    uint8_t bits = 0;
    while (tok_ != stBracketClose) {
        if (tok_ == tkEOF) Fail(msgBracketCloseExpected);
        if (tok_ == stComma) {
            Next();
            continue;
        }
        if (!StartsExpression()) Fail(msgBadFontStyle);
        const uint32_t bit = Expression();
        // Bit numbers above 7 are accepted but set no bit. Example: [0,2] gives bits = 5.
        if (bit <= 7) bits = uint8_t(bits | (1u << bit));
    }
    Next();
    const uint32_t fg = Expression();
    const uint32_t bg = Expression();
    bool hotspot = false;
    // Only "hotspot" (in any case) sets the flag; any other string is consumed and ignored.
    if (tok_ == tkString) {
        hotspot = AnsiLowerCase(lex_->StringValue()) == "hotspot";
        Next();
    }
    TCodeMemoStyle& s = p_.Styles[style];
    // Style 0 may be redefined; any other style may be given only once.
    if (style != 0 && s.InUse) Fail(msgDuplicateEffect);
    s = TCodeMemoStyle();
    s.FontBits = bits;
    s.Foreground = int32_t(fg);
    s.Background = int32_t(bg);
    s.Hotspot = hotspot;
    s.InUse = 1;
}

// value "(" { ("+" | "-") states } ")"
void TSchemeCompiler::StateEntry(bool container) {
    if (!StartsExpression()) Fail(msgSyntax);
    const int value = int(Ranged(0, 255));
    section_ = std::string(container ? "%%Containers - " : "%%States - ") + std::to_string(value);
    // The record is not reset, so repeated entries for the same value accumulate their add and
    // remove sets.
    TStateRecord& rec = p_.StateRecords[size_t(value)];
    Expect(stOpen, msgOpenExpected);
    while (tok_ != stClose) {
        if (tok_ == tkEOF) Fail(msgUnexpectedEOF);
        if (tok_ != stPlus && tok_ != stMinus) Fail(msgSyntax);
        const bool add = tok_ == stPlus;
        Next();
        (add ? rec.Add : rec.Remove) |= StateList(true);
    }
    Next();
    // NoChange holds only when nothing was added or removed.
    rec.NoChange = rec.Add.Empty() && rec.Remove.Empty();
    if (container) rec.Bound = true;
}

// command ["(" ["[" modifiers "]"] key ["," key2] ")"] ['name']
void TSchemeCompiler::KeyEntry() {
    if (!StartsExpression()) Fail(msgSyntax);
    const uint32_t command = Ranged(0, kKeyCommands - 1);
    section_ = "%%Keys - " + std::to_string(command);
    TKeyRecord& rec = p_.Keys[command];
    if (tok_ == stOpen) {
        Next();
        uint32_t mods = 0;
        if (tok_ == stBracketOpen) {
            Next();
            while (tok_ != stBracketClose) {
                // The modifier bits lie above the 0..255 key range, so they never overlap the key.
                // Example: [Ctrl] 65 gives Key1 = 0x4041.
                if (tok_ == stShift)
                    mods |= 0x2000;
                else if (tok_ == stCtrl)
                    mods |= 0x4000;
                else if (tok_ == stAlt)
                    mods |= 0x8000;
                else if (tok_ != stComma)
                    Fail(msgBracketCloseExpected);
                Next();
            }
            Next();
        }
        if (!StartsExpression()) Fail(msgKeyRequired);
        const uint32_t key = Ranged(0, 255);
        uint32_t key2 = 0;
        if (tok_ == stComma) {
            Next();
            if (!StartsExpression()) Fail(msgKeyRequired);
            key2 = Ranged(0, 255);
        }
        Expect(stClose, msgCloseExpected);
        // When no parenthesised key is given, the existing Key1 and Key2 stay as they were.
        rec.Key1 = uint16_t(key | mods);
        rec.Key2 = uint16_t(key2);
    }
    if (tok_ == tkString) {
        std::string name = lex_->StringValue();
        if (name.empty()) Fail(msgBlankKeyName);
        // Names longer than kKeyNameMax are cut to that length.
        rec.Name = name.substr(0, kKeyNameMax);
        Next();
    }
}

void TSchemeCompiler::CheckKeyConflicts() {
    const std::vector<TKeyRecord>& keys = p_.Keys;
    for (size_t i = 0; i < keys.size(); ++i) {
        for (size_t j = i + 1; j < keys.size(); ++j) {
            // Two commands conflict when they share a nonzero Key1 and the same Key2. The first
            // conflicting pair found is reported.
            if (keys[i].Key1 == 0 || keys[i].Key1 != keys[j].Key1 || keys[i].Key2 != keys[j].Key2) continue;
            throw EScriptError(Heading() + "Key assignment conflict between\r\n\"" + keys[i].Name + "\" and,\r\n\"" +
                                   keys[j].Name + "\"",
                               0, section_);
        }
    }
}

// The parser's entry point ---------------------------------------------------------------

void DOruvizOzevIzavov::CompileScript(TStream& stream) {
    std::string text;
    // Reads the whole stream from its start; a short read shrinks the text to the bytes actually
    // read.
    stream.Seek(0, soBeginning);
    const int64_t size = stream.Size();
    if (size > 0) {
        text.resize(size_t(size));
        text.resize(size_t(stream.Read(text.data(), size)));
    }
    // Tables are cleared before compiling, so the script builds them from empty.
    ResetTables();
    try {
        TSchemeCompiler(*this).Compile(text);
    } catch (...) {
        // A failure clears any partial tables before the exception continues to the caller.
        ResetTables();
        throw;
    }
    // Notification and context selection happen only after a successful compile.
    TablesChanged();
    SelectContext(0);
}
