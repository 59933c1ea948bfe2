/*
 * Implements a preprocessor that runs before each scanner token: Hook looks at the current stream,
 * runs a directive at each "#", consumes skipped text one token at a time, and replaces a defined
 * identifier by pushing its expansion as a new input stream. Included files and macro expansions
 * share one frame stack; each frame keeps the interrupted stream and owns the opened one, and when
 * the opened one ends Hook pops back to it. SwitchTo points the directive lexer and, through
 * OnStreamSwitch, the scanner at whichever stream is current. Conditional state is skipping_ plus
 * the conds_ stack of saved flags, and TLexerSettings guards the shared directive lexer around
 * each use.
 */
#include "synparse/SynParsePreproc.h"

#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace {
constexpr uint8_t kQuote = 0x22;
const char* const kBadIncludeName = "Bad filename specification in #INCLUDE directive";
constexpr uint8_t CR = '\r';
constexpr uint8_t LF = '\n';

// Blank means any control or space character except the two line ends, so SkipBlanks never crosses
// the end of a directive line.
bool IsBlank(uint8_t c) {
    return c <= 32 && c != CR && c != LF;
}

// Saves the directive lexer's settings and restores them on every way out.
class TLexerSettings {
public:
    explicit TLexerSettings(TLexer& lex)
        : lex_(lex),
          options_(lex.Options()),
          skip_(lex.GetSkipSet()),
          mask_(lex.StateMask()),
          quote_(lex.QuoteChar()),
          escape_(lex.EscapeChar()),
          prefix_(lex.PrefixChar()) {}
    // Runs on normal exit and when a directive or NextToken throws, so a failed directive still
    // leaves the directive lexer with its earlier settings.
    ~TLexerSettings() {
        lex_.SetOptions(options_);
        lex_.SetSkipSet(skip_);
        lex_.SetStateMask(mask_);
        lex_.SetQuoteChar(quote_);
        lex_.SetEscapeChar(escape_);
        lex_.SetPrefixChar(prefix_);
    }

private:
    TLexer& lex_;
    uint32_t options_;
    TTokenSet skip_;
    uint32_t mask_;
    char quote_, escape_, prefix_;
};

// Directive lexer options: the #define name and parameter list, and the body.
constexpr uint32_t kDefineOptions = loIdents | loLineEnds | loWhiteSpace;
constexpr uint32_t kBodyOptions = loIdents | loLineEnds | loTabs | loSpaceRuns | loWhiteSpace | loEscapes | loStrings;
}  // namespace

// Mask 1 keywords are the directive words and mask 2 keywords are the punctuation read inside
// #define. The four continuation spellings pair a backslash with each line-end form that SkipLine
// accepts: CR LF, CR, LF CR and LF.
TPreProc::TPreProc(TInputStream* input) : cur_(input), dir_(std::make_unique<TLexer>(input)) {
    cur_->SetRecording(true);
    struct {
        const char* text;
        int id;
        int16_t mask;
        uint8_t kind;
    } const keywords[] = {
        {"#", pdHash, 1, kwSymbol},        {"include", pdInclude, 1, kwWord},   {"define", pdDefine, 1, kwWord},
        {"undef", pdUndef, 1, kwWord},     {"ifdef", pdIfdef, 1, kwWord},       {"ifndef", pdIfndef, 1, kwWord},
        {"else", pdElse, 1, kwWord},       {"endif", pdEndif, 1, kwWord},       {"(", pdOpen, 2, kwSymbol},
        {")", pdClose, 2, kwSymbol},       {",", pdComma, 2, kwSymbol},         {"\\\r\n", pdContinue, 2, kwSymbol},
        {"\\\r", pdContinue, 2, kwSymbol}, {"\\\n\r", pdContinue, 2, kwSymbol}, {"\\\n", pdContinue, 2, kwSymbol},
        {"##", pdPaste, 2, kwSymbol},
    };
    for (const auto& k : keywords)
        dir_->AddKeyword(k.id, k.text, k.mask, k.kind);
}

TPreProc::~TPreProc() {
    // Innermost first: each frame's stream goes before the one it interrupted.
    while (!frames_.empty())
        frames_.pop_back();
}

// The table is created on first use. A fresh TMacroDef replaces any earlier one, so a redefined or
// #undef'd name gets a new definition. An overlong body is cut to kMaxBody units without an error.
void TPreProc::DefineBody(const std::string& name, int paramCountMinus1, std::u16string body) {
    if (!symbols_) symbols_ = std::make_unique<THashTable>();
    THashEntry* e = symbols_->Define(name);
    if (body.size() > TMacroDef::kMaxBody) body.resize(TMacroDef::kMaxBody);
    e->def = std::make_unique<TMacroDef>();
    e->def->paramCountMinus1 = paramCountMinus1;
    e->def->body = std::move(body);
}

// Each byte is widened to one code unit, so bytes above 127 keep their value. A paramCountMinus1
// of -1 means Expand reads no argument list, and 0 means one parameter.
void TPreProc::DefineMacro(const std::string& name, int paramCountMinus1, const std::string& body) {
    std::u16string units;
    for (char c : body)
        units += static_cast<char16_t>(static_cast<uint8_t>(c));
    DefineBody(name, paramCountMinus1, std::move(units));
}

// An #undef'd name keeps its table entry; only the undefined flag hides it.
bool TPreProc::IsDefined(const std::string& name) const {
    if (!symbols_) return false;
    const THashEntry* e = symbols_->Find(name);
    return e && e->def && !e->def->undefined;
}

void TPreProc::Undefine(const std::string& name) {
    if (!symbols_) return;
    THashEntry* e = symbols_->Find(name);
    if (e && e->def) e->def->undefined = true;
}

// Every stream that becomes current is recorded, and both readers move to it before the callback
// runs.
void TPreProc::SwitchTo(TInputStream* s) {
    cur_ = s;
    cur_->SetRecording(true);
    dir_->SetInput(s);
    if (OnStreamSwitch) OnStreamSwitch(*this);
}

// Mode 0 turns the name into a full path, so one file reached by different relative names still
// compares equal. The key is compared, ignoring case, with the name of each stream that an open
// frame interrupted. Includes and macro expansions both count toward kMaxNesting.
void TPreProc::PushInclude(const std::string& name, const std::string& reference, int mode) {
    if (name.empty()) return;
    std::string ref = reference;
    if (mode == 0) {
        if (!FileExists(name)) throw EInclFileOpen("Cannot open file \"" + name + "\"\n\rin #INCLUDE directive");
        ref = ExpandFileName(name);
    }
    const std::string key = AnsiLowerCase(ref);
    for (const TInclFrame& f : frames_)
        if (AnsiLowerCase(f.saved->Name()) == key)
            throw EInclRecursion("Recursive #include of reference \"" + ref + "\"");
    if (static_cast<int>(frames_.size()) >= kMaxNesting)
        throw EInclRecursion("Recursive #include of reference \"" + ref + "\"");
    std::unique_ptr<TInputStream> in;
    if (mode == 0) {
        try {
            in = TInputStream::OpenFileInput(name);
        } catch (const EStreamError&) {
            throw EInclFileOpen("Cannot open file \"" + name + "\"\n\rin #INCLUDE directive");
        }
    } else {
        in = TInputStream::OpenTextInput(name, ref);
    }
    // The raw pointer is taken before the move. It stays valid because the frame now owns the
    // stream.
    TInputStream* next = in.get();
    frames_.push_back(TInclFrame{cur_, std::move(in), mode == 1});
    SwitchTo(next);
}

// Precondition: at least one frame is open, which Hook checks. The frame, and the stream it
// opened, is destroyed before reading resumes on the saved stream.
void TPreProc::PopInclude() {
    TInputStream* back = frames_.back().saved;
    frames_.pop_back();
    SwitchTo(back);
}

void TPreProc::SkipBlanks() {
    while (!AtEnd() && IsBlank(Ch()))
        cur_->yyadvance();
}

// Up to and including the line end (CR, LF, CR LF or LF CR) or the end of input.
void TPreProc::SkipLine() {
    // Example: for "ab\r\nX" this stops before X, and "\n\r" is taken as one end. With "\r\r" only
    // the first CR goes, so the blank line after it stays.
    while (!AtEnd() && Ch() != CR && Ch() != LF)
        cur_->yyadvance();
    if (AtEnd()) return;
    const uint8_t c = Ch();
    cur_->yyadvance();
    if (!AtEnd() && Ch() == (c == CR ? LF : CR)) cur_->yyadvance();
}

// Returns an empty string when the current byte is not a word character, so callers test IsLetter
// first.
std::string TPreProc::ReadIdent() {
    std::string s;
    while (!AtEnd() && TLexer::IsWordChar(Ch())) {
        s += static_cast<char>(Ch());
        cur_->yyadvance();
    }
    return s;
}

// Records that the line end is already consumed, so RunDirective does not call SkipLine and lose
// the next line.
int TPreProc::DirToken() {
    const int t = dir_->NextToken();
    if (t == tkLineEnd || t == tkEOF) lineDone_ = true;
    return t;
}

void TPreProc::Hook() {
    for (;;) {
        // In skipped text every token comes through here, not only "#", so a nested #else or
        // #endif is still seen.
        if (Enabled && !AtEnd() && (Ch() == '#' || skipping_)) {
            if (Ch() != '#') {
                SkipToken();
                continue;
            }
            const int64_t mark = cur_->GetPos();
            cur_->yyadvance();
            SkipBlanks();
            int id = -1;
            if (!AtEnd() && TLexer::IsLetter(Ch())) {
                const int64_t word = cur_->GetPos();
                TLexerSettings keep(*dir_);
                dir_->SetStateMask(1);
                const int t = dir_->NextToken();
                // In active text a word that is not a directive is rewound. In skipped text it
                // stays consumed, so "#foo" is dropped whole.
                if (t >= pdInclude && t <= pdEndif)
                    id = t;
                else if (!skipping_)
                    cur_->SetPos(word);
            }
            if (id >= 0) {
                RunDirective(id);
                continue;
            }
            if (skipping_) continue;
            cur_->SetPos(mark);  // no directive: the "#" is the scanner's
        } else if (Enabled && !skipping_ && !AtEnd() && TLexer::IsLetter(Ch()) && symbols_) {
            const int64_t mark = cur_->GetPos();
            const std::string name = ReadIdent();
            if (IsDefined(name)) {
                Expand(name);
                continue;
            }
            cur_->SetPos(mark);
        }
        // Returns at a token the scanner should read, or at the end of the outermost stream. An
        // ended include or expansion is popped, and the resumed text is checked again from the
        // top.
        if (!AtEnd() || frames_.empty()) return;
        PopInclude();
    }
}

// Skipped text is consumed a token at a time, so a "#" inside a string or comment
// starts no directive. Text that the scanner could not read raises nothing here: a
// string left open runs to its line end, a comment left open to the end of input.
void TPreProc::SkipToken() {
    // The scanner's options make its strings and comments one token each. An empty skip set
    // returns blanks as tokens too, so each call consumes one piece.
    const int64_t start = cur_->GetPos();
    {
        TLexerSettings keep(*dir_);
        if (Scanner) {
            dir_->SetOptions(Scanner->Options());
            dir_->SetQuoteChar(Scanner->QuoteChar());
            dir_->SetEscapeChar(Scanner->EscapeChar());
            dir_->SetPrefixChar(Scanner->PrefixChar());
        }
        dir_->SetSkipSet(TTokenSet());
        try {
            dir_->NextToken();
        } catch (const Exception&) {
            // The scan stopped where the text stopped making sense; go on from there.
        }
    }
    // Ensures progress: if nothing was read, or the scan failed at once, one byte is passed so the
    // Hook loop cannot spin.
    if (cur_->GetPos() <= start) {
        cur_->SetPos(start);
        cur_->yyadvance();
    }
}

void TPreProc::RunDirective(int id) {
    // If a directive fails, the rest of its line is still consumed before rethrowing, so scanning
    // resumes on the next line.
    lineDone_ = false;
    try {
        switch (id) {
            case pdInclude: DoInclude(); break;
            case pdDefine: DoDefine(); break;
            case pdUndef: DoUndef(); break;
            case pdIfdef: DoIfdef(false, "#ifdef"); break;
            case pdIfndef: DoIfdef(true, "#ifndef"); break;
            case pdElse: DoElse(); break;
            case pdEndif: DoEndif(); break;
        }
    } catch (...) {
        if (!lineDone_) SkipLine();
        throw;
    }
    if (!lineDone_) SkipLine();
}

void TPreProc::DoInclude() {
    if (skipping_) return;
    SkipBlanks();
    if (AtEnd() || Ch() == CR || Ch() == LF) throw EInclFilename("Filename missing in #INCLUDE directive");
    const uint8_t open = Ch();
    if (open != kQuote && open != '<') throw EInclSyntax(kBadIncludeName);
    const uint8_t close = open == kQuote ? kQuote : '>';
    cur_->yyadvance();
    std::string name;
    while (!AtEnd() && Ch() != close && Ch() != CR && Ch() != LF) {
        name += static_cast<char>(Ch());
        cur_->yyadvance();
    }
    if (AtEnd() || Ch() != close) {
        throw EInclSyntax(open == '"' ? "Missing \" at end of filename in #INCLUDE directive"
                                      : "Missing '>' at end of filename in #INCLUDE directive");
    }
    cur_->yyadvance();
    // Plain concatenation with no separator: with IncludeDir "lib/", "<defs.inc>" opens
    // "lib/defs.inc".
    if (open == '<') name = IncludeDir + name;
    // The rest of this line is consumed before the included text becomes current.
    SkipLine();
    // Without this flag RunDirective would call SkipLine again, now on the included stream, and
    // lose its first line.
    lineDone_ = true;
    PushInclude(name, name, 0);
}

// Parameter names are lowercased, so parameters match without regard to case. The list must follow
// the name directly: "#define F (x)" has no parameters and the body "(x)". An empty "()" also
// leaves no parameters, so the macro is stored like one without a list.
void TPreProc::DoDefine() {
    if (skipping_) return;
    TLexerSettings keep(*dir_);
    dir_->SetOptions(kDefineOptions);
    TTokenSet blanks;
    blanks.set(tkSpaces).set(tkTab).set(tkWhite);
    dir_->SetSkipSet(blanks);
    dir_->SetStateMask(2);
    params_.Clear();

    SkipBlanks();
    if (AtEnd() || !TLexer::IsLetter(Ch())) throw EDefSyntax("Missing macro identifier name after #define");
    const std::string name = ReadIdent();

    if (!AtEnd() && Ch() == '(') {
        cur_->yyadvance();
        int t = DirToken();
        while (t == tkIdent) {
            const std::string p = AnsiLowerCase(dir_->TokenText());
            if (params_.IndexOf(p) >= 0) throw EDefDupParam("Duplicate #define macro parameter");
            params_.Add(p);
            t = DirToken();
            if (t == pdComma) {
                t = DirToken();
                if (t != tkIdent) throw EDefParams("Parameter expected in #define directive");
            }
        }
        if (t != pdClose) throw EDefSyntax("Missing \")\" at end of #define parameter list");
    }

    // The body starts after the blanks that follow the name or the list, on the
    // same line whatever the line ends are.
    SkipBlanks();
    dir_->SetSkipSet(TTokenSet());
    dir_->SetOptions(kBodyOptions);
    std::u16string body;
    for (;;) {
        const int t = DirToken();
        if (t == tkLineEnd || t == tkEOF) break;
        const std::string& text = dir_->TokenText();
        if (t == tkIdent) {
            const int i = params_.IndexOf(AnsiLowerCase(text));
            if (i >= 0) {
                // Example: in "#define ADD(a,b) a+b" the body becomes marker base+0, '+', base+1,
                // stored with paramCountMinus1 1.
                body += static_cast<char16_t>(TMacroDef::kMacroParamBase + i);
                continue;
            }
        } else if (t == pdContinue) {
            // A continuation is stored as CR LF, and all control and space bytes that follow it
            // are dropped, blank lines included.
            body += u"\r\n";
            while (!AtEnd() && Ch() <= 32)
                cur_->yyadvance();
            continue;
        } else if (t == pdPaste) {
            body += TMacroDef::kMacroPaste;
            continue;
        }
        // All other tokens, including parameter-free identifiers, are copied byte by byte.
        for (char c : text)
            body += static_cast<char16_t>(static_cast<uint8_t>(c));
    }
    DefineBody(name, params_.Count() - 1, std::move(body));
}

void TPreProc::DoUndef() {
    SkipBlanks();
    if (AtEnd() || !TLexer::IsLetter(Ch())) throw ECondID("Identifier expected in #undef directive");
    Undefine(ReadIdent());
}

// The outer flag is pushed first. Inside a skipped region the block stays skipped whatever the
// name. Example: #ifdef of a defined name gives IsDefined true, negate false, so skipping_ becomes
// false.
void TPreProc::DoIfdef(bool negate, const char* text) {
    SkipBlanks();
    if (AtEnd() || !TLexer::IsLetter(Ch())) throw ECondID(std::string("Identifier expected in ") + text + " directive");
    const std::string name = ReadIdent();
    conds_.push_back(skipping_);
    if (!skipping_) skipping_ = IsDefined(name) == negate;
}

void TPreProc::DoElse() {
    if (conds_.empty()) throw EBadElse("#else used outwith conditional compilation block");
    // The flip applies only when the region around the block was active.
    if (!conds_.back()) skipping_ = !skipping_;
}

void TPreProc::DoEndif() {
    if (conds_.empty()) throw EBadElse("#endif used outwith conditional compilation block");
    // Restores the flag that the matching #ifdef or #ifndef saved.
    skipping_ = conds_.back();
    conds_.pop_back();
}

// Stops before a comma or ')' at depth 0 and leaves it for Expand. Nested parentheses and anything
// inside the directive lexer's quote character are kept, and a doubled quote stays inside the
// string. Trailing blanks stay in the argument. Example: in "g(x,1),b" the argument is "g(x,1)".
std::string TPreProc::ReadArgument() {
    const uint8_t quote = static_cast<uint8_t>(dir_->QuoteChar());
    std::string arg;
    int depth = 0;
    bool quoted = false;
    while (!AtEnd()) {
        const uint8_t c = Ch();
        if (quoted) {
            if (c == quote) {
                arg += static_cast<char>(c);
                cur_->yyadvance();
                if (!AtEnd() && Ch() == quote) {
                    arg += static_cast<char>(quote);
                    cur_->yyadvance();
                } else {
                    quoted = false;
                }
                continue;
            }
        } else if (c == quote) {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) break;
            --depth;
        } else if (c == ',' && depth == 0) {
            break;
        }
        arg += static_cast<char>(c);
        cur_->yyadvance();
    }
    return arg;
}

void TPreProc::Expand(const std::string& name) {
    const THashEntry* e = symbols_ ? symbols_->Find(name) : nullptr;
    if (!e || !e->def || e->def->undefined) throw EMacroInternal("Bad retrieve of stored macro " + name);
    const TMacroDef& def = *e->def;
    const std::string quoted = "\"" + name + "\"";

    std::vector<std::string> args;
    if (def.paramCountMinus1 >= 0) {
        SkipBlanks();
        if (AtEnd() || Ch() != '(') throw EMacroExpand("Parameter list required for invocation of macro " + quoted);
        cur_->yyadvance();
        // Exactly paramCountMinus1+1 arguments are read. Too few throws EMacParExpected, and too
        // many fails the ')' check.
        for (int i = 0; i <= def.paramCountMinus1; ++i) {
            if (i > 0) {
                SkipBlanks();
                if (AtEnd() || Ch() != ',')
                    throw EMacParExpected("Macro parameter expected in expansion of macro " + quoted);
                cur_->yyadvance();
            }
            SkipBlanks();
            args.push_back(ReadArgument());
        }
        SkipBlanks();
        if (AtEnd() || Ch() != ')')
            throw EMacBrac("Missing \")\" at end of parameters for expansion of macro " + quoted);
        cur_->yyadvance();
    }

    // A top-level call starts a new budget; nested calls share it.
    bool nested = false;
    for (const TInclFrame& f : frames_)
        nested = nested || f.macro;
    if (!nested) expanded_ = 0;

    // Substitute the arguments, then join the paste points.
    std::u16string units;
    for (char16_t u : def.body) {
        if (u >= TMacroDef::kMacroParamBase && u != TMacroDef::kMacroPaste) {
            const size_t i = u - TMacroDef::kMacroParamBase;
            if (i < args.size())
                for (char c : args[i])
                    units += static_cast<char16_t>(static_cast<uint8_t>(c));
        } else {
            units += u;
        }
        // The limit is checked after each unit, before paste points are joined, and adds to the
        // text earlier expansions in the same top-level call produced.
        if (expanded_ + static_cast<int64_t>(units.size()) > kMaxExpansion)
            throw EMacroExpand("Expansion too long for macro " + quoted);
    }
    std::string result;
    for (size_t k = 0; k < units.size(); ++k) {
        // Blanks on both sides of a paste point are removed. Example: units 'a',' ',paste,' ','b'
        // give "ab". At least one byte of the result is always kept.
        if (units[k] == TMacroDef::kMacroPaste) {
            while (result.size() > 1 && static_cast<uint8_t>(result.back()) <= 32)
                result.pop_back();
            while (k + 1 < units.size() && units[k + 1] <= 32)
                ++k;
            continue;
        }
        result += static_cast<char>(units[k]);
    }
    expanded_ += static_cast<int64_t>(result.size());
    // An empty result pushes nothing, so the call simply disappears. Otherwise the text is read as
    // a macro frame under the reference "Macro: name".
    if (!result.empty()) PushInclude(result, "Macro: " + name, 1);
}

// Both readers start on the same input, and every later switch moves the scanner as well. Making
// this scanner the Scanner makes skipped text follow its own string and comment rules.
TLexerPreProc::TLexerPreProc(TInputStream* input) : TLexer(input), pre_(std::make_unique<TPreProc>(input)) {
    pre_->OnStreamSwitch = [this](TPreProc& p) { SetInput(p.Current()); };
    pre_->Scanner = this;
}

TLexerPreProc::~TLexerPreProc() = default;

// The context comes from the current stream, which may be an include or an expansion rather than
// the main text.
std::string TLexerPreProc::ErrorContext() const {
    return pre_->Current()->ContextLines();
}
