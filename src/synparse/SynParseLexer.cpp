/*
 * Scans the script one token class per call: ScanOne tries strings, character constants,
 * whitespace, comments and numbers, each gated by an options_ bit, then keyword trie 0,
 * identifiers, radix prefixes from trie 1, and finally one other character. Both tries share one
 * node vector as first-child/next-sibling lists with a start index per first byte, matched without
 * regard to case, and each terminal carries an id, a kind and a state mask tested against
 * stateMask_. Take copies input into text_, Backtrack undoes it, and NextToken repeats ScanOne
 * while the class is in the skip set.
 */
#include "synparse/SynParseLexer.h"

#include "rtl/Strings.h"

namespace {
constexpr uint8_t CR = '\r';
constexpr uint8_t LF = '\n';

uint8_t Lower(uint8_t c) {
    return static_cast<uint8_t>(AnsiLowerChar(static_cast<char>(c)));
}

// Value of c as a digit of any radix up to 36, or -1.
int DigitValue(uint8_t c) {
    // Upper and lower case letters give the same value, so 'f' and 'F' are 15 and 'Z' is 35.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}
}  // namespace

TLexer::TLexer(TInputStream* input) : in_(input) {
    Reset();
}

void TLexer::Reset() {
    nodes_.clear();
    // A start entry of -1 means no entry of that trie begins with that byte, which MatchTrie
    // treats as no match.
    for (auto& table : start_)
        for (int& s : table)
            s = -1;
    first_[0] = first_[1] = -1;
    stateMask_ = 1;
    skip_.reset();
    // Only blanks are skipped by default, so line ends, comments and the rest reach the caller.
    skip_.set(tkSpaces).set(tkTab).set(tkWhite);
    options_ = kDefaultOptions;
    quote_ = '\'';
    prefix_ = 0;
    escape_ = '\\';
    lastClass_ = 0;
    lastNode_ = -1;
    text_.clear();
    value_.clear();
    text_.reserve(256);
    value_.reserve(256);
    collecting_ = false;
}

void TLexer::AddEntry(int trie, int id, int16_t mask, uint8_t kind, const std::string& text) {
    // Only tries 0 and 1 exist; an empty text adds nothing and raises no error.
    if (trie != 0 && trie != 1) throw ELexBuild("Bad DFA");
    if (text.empty()) return;
    int node = -1;  // parent of the level being walked; -1 = the top level
    for (size_t i = 0; i < text.size(); ++i) {
        // Keys are stored lowercased, as MatchTrie lowers its input, so "Begin" and "BEGIN" reach
        // the same node.
        const uint8_t c = Lower(static_cast<uint8_t>(text[i]));
        int n = node < 0 ? first_[trie] : nodes_[node].child, last = -1;
        // The walk remembers the last sibling so that a new node is appended at the end of its
        // level's list.
        while (n >= 0 && nodes_[n].ch != c) {
            last = n;
            n = nodes_[n].sibling;
        }
        if (n < 0) {
            n = static_cast<int>(nodes_.size());
            nodes_.push_back(TTrieNode{});
            nodes_[n].ch = c;
            if (last >= 0)
                nodes_[last].sibling = n;
            else if (node < 0)
                first_[trie] = n;
            else
                nodes_[node].child = n;
        }
        // The index lets MatchTrie jump straight to the top-level node of a first byte instead of
        // walking first_'s list.
        if (i == 0 && start_[trie][c] < 0) start_[trie][c] = n;
        node = n;
    }
    TTrieNode& t = nodes_[node];
    // Adding the same text twice, in any case, throws; adding a prefix of an existing entry just
    // marks the inner node terminal.
    if (t.terminal) throw ELexBuild("Duplicate keyword: \"" + text + "\"");
    t.terminal = true;
    // Ids and radixes are kept in 8 bits.
    t.id = static_cast<uint8_t>(id);
    t.kind = kind;
    t.mask = mask;
}

std::string TLexer::ErrorContext() const {
    return in_->ContextLines();
}

// At end of input nothing is appended, so the 0 that yychar returns there never enters the token
// text.
void TLexer::Take() {
    if (in_->yyeof()) return;
    text_ += static_cast<char>(in_->yychar());
    in_->yyadvance();
}

void TLexer::Skip() {
    in_->yyadvance();
}

// Only characters held in text_ can be undone, since Skip keeps nothing; each one costs one step
// back of the input.
void TLexer::Backtrack(size_t n) {
    if (n > text_.size()) throw ELEXBackErr("Internal error -- backtrack too far");
    for (size_t i = 0; i < n; ++i)
        in_->yyretard();
    text_.resize(text_.size() - n);
}

// Keeps the longest accepted match: with entries "<" and "<=", input "<=x" takes both characters
// and returns the "<=" node, while "<x" backs up to the "<" node.
int TLexer::MatchTrie(int trie) {
    if (in_->yyeof()) return -1;
    int node = start_[trie][Lower(in_->yychar())];
    if (node < 0) return -1;
    const size_t startLen = text_.size();
    int best = -1;
    size_t bestLen = 0;
    Take();
    for (;;) {
        const TTrieNode& n = nodes_[node];
        // A terminal counts only if its mask is non-negative and shares a bit with stateMask_, and
        // a word keyword only if no word character follows, so "begin" is not matched inside
        // "beginning".
        if (n.terminal && n.mask >= 0 && (static_cast<uint32_t>(n.mask) & stateMask_) != 0 &&
            !(n.kind == kwWord && !in_->yyeof() && IsWordChar(in_->yychar()))) {
            best = node;
            bestLen = text_.size();
        }
        if (in_->yyeof()) break;
        const uint8_t c = Lower(in_->yychar());
        int child = n.child;
        while (child >= 0 && nodes_[child].ch != c)
            child = nodes_[child].sibling;
        if (child < 0) break;
        Take();
        node = child;
    }
    if (best < 0) {
        // Nothing was accepted, so every character taken here is given back and the input is where
        // it started.
        Backtrack(text_.size() - startLen);
        return -1;
    }
    Backtrack(text_.size() - bestLen);
    return best;
}

int TLexer::ReadSpaces() {
    Take();
    // Without loSpaceRuns each space is its own tkWhite token; with it a run of spaces and 160
    // bytes becomes one tkSpaces token.
    if (!(options_ & loSpaceRuns)) return tkWhite;
    while (!in_->yyeof() && (in_->yychar() == ' ' || in_->yychar() == 160))
        Take();
    return tkSpaces;
}

int TLexer::ReadRadixDigits(int radix, bool storeValue) {
    int value = 0, digits = 0;
    for (;;) {
        if (in_->yyeof()) break;
        const int d = DigitValue(in_->yychar());
        if (d < 0 || d >= radix) break;
        // The value wraps at 256 on each digit: in radix 16, "1FF" goes 1, 31, 511 % 256 = 255,
        // and "100" ends at 0.
        value = (d + radix * value) % 256;
        Take();
        ++digits;
    }
    if (digits == 0) throw EBaseDigits("Bad character for radix");
    // The value is stored as one byte, so StringValue returns that character rather than the
    // digits.
    if (storeValue) value_ = std::string(1, static_cast<char>(value));
    return value;
}

// Reads up to and including closer; the token text already holds the opener.
void TLexer::ReadComment(const char* closer) {
    const size_t len = std::char_traits<char>::length(closer);
    const size_t opener = text_.size();
    for (;;) {
        if (in_->yyeof()) throw EEOFComment("End of file in comment");
        Take();
        // The closer is looked for only past the opener, so "(*)" does not end at its own ')'
        // (size 3 is below 2 + 2).
        if (text_.size() >= opener + len && text_.compare(text_.size() - len, len, closer) == 0) return;
    }
}

void TLexer::ReadEscape() {
    if (in_->yyeof()) throw EEOFString("End of file within string constant");
    const uint8_t c = in_->yychar();
    switch (c) {
        case 'b':
            value_ += '\x08';
            Take();
            return;
        case 'e':
            value_ += '\x1B';
            Take();
            return;
        case 'n':
            value_ += '\r';
            Take();
            return;
        case 'r':
            value_ += '\n';
            Take();
            return;
        case 's':
            value_ += ' ';
            Take();
            return;
        case 't':
            value_ += '\t';
            Take();
            return;
        // Any number of hex digits is taken, wrapping at 256: "\x141" goes 1, 20, 321 % 256 = 65.
        case 'x': {
            Take();
            int v = 0, digits = 0;
            while (!in_->yyeof()) {
                const int d = DigitValue(in_->yychar());
                if (d < 0 || d >= 16) break;
                v = (v * 16 + d) % 256;
                Take();
                ++digits;
            }
            if (digits == 0) throw EBaseDigits("Bad character for radix in string constant");
            value_ += static_cast<char>(v);
            return;
        }
        default:
            // Octal digits are likewise unbounded and wrap at 256; "\101" gives 65.
            if (c >= '0' && c <= '7') {
                int v = 0;
                while (!in_->yyeof() && in_->yychar() >= '0' && in_->yychar() <= '7') {
                    v = (v * 8 + (in_->yychar() - '0')) % 256;
                    Take();
                }
                value_ += static_cast<char>(v);
                return;
            }
            // Any other character stands for itself, which lets the escape put a quote or the
            // escape character into the value.
            value_ += static_cast<char>(c);
            Take();
    }
}

void TLexer::ReadString() {
    const uint8_t quote = static_cast<uint8_t>(quote_);
    const uint8_t escape = static_cast<uint8_t>(escape_);
    for (;;) {
        if (in_->yyeof()) throw EEOFString("End of file within string constant");
        const uint8_t c = in_->yychar();
        if (c == quote) {
            Take();
            // With loDoubledQuote a doubled quote adds one quote to the value and the string goes
            // on, so 'it''s' gives it's.
            if ((options_ & loDoubledQuote) && !in_->yyeof() && in_->yychar() == quote) {
                Take();
                value_ += static_cast<char>(quote);
                continue;
            }
            return;
        }
        if ((options_ & loContinuation) && c == escape) {
            // The escape character, blanks and a line end: the string goes on at the
            // next line's first non-blank, after one escape character there.
            const size_t mark = text_.size();
            Take();
            while (!in_->yyeof() && in_->yychar() <= 32 && in_->yychar() != CR && in_->yychar() != LF)
                Take();
            if (!in_->yyeof() && (in_->yychar() == CR || in_->yychar() == LF)) {
                // Every byte up to 32 is skipped here, so several line ends and the next line's
                // indentation are all passed.
                while (!in_->yyeof() && in_->yychar() <= 32)
                    Take();
                if (!in_->yyeof() && in_->yychar() == escape) Take();
                continue;
            }
            // No line end followed the blanks, so they and the escape are given back and the
            // escape is read again as an escape or as plain text.
            Backtrack(text_.size() - mark);
        }
        // A bare line end inside a string is an error unless continued as above.
        if (c == CR || c == LF) throw EEOLString("End of line within string constant");
        if ((options_ & loEscapes) && c == escape) {
            Take();
            ReadEscape();
            continue;
        }
        value_ += static_cast<char>(c);
        Take();
    }
}

int TLexer::NextToken() {
    int cls;
    do {
        cls = ScanOne();
    } while (cls != tkEOF && skip_.any() && skip_.test(static_cast<size_t>(cls)));
    return cls;
}

int TLexer::ScanOne() {
    // Cleared first, so StringValue falls back to the raw text unless this token decodes a value.
    collecting_ = false;
    BeforeToken();
    text_.clear();
    lastNode_ = -1;
    int cls = -1;  // -1: not decided yet
    if (in_->yyeof()) {
        lastClass_ = tkEOF;
        return tkEOF;
    }
    const uint8_t c = in_->yychar();
    if ((options_ & loStrings) && c == static_cast<uint8_t>(quote_)) {
        Take();
        collecting_ = true;
        value_.clear();
        ReadString();
        cls = tkString;
    } else if ((options_ & loCharConsts) && c == static_cast<uint8_t>(prefix_)) {
        Take();
        // A prefix followed by decimal digits keeps only the raw text, prefix included; yychar's 0
        // at end of input is not a digit.
        if (IsDigit(in_->yychar()) && !in_->yyeof()) {
            while (!in_->yyeof() && IsDigit(in_->yychar()))
                Take();
        } else {
            // Otherwise a radix entry must follow: with an entry "x" of id 16, the prefix followed
            // by "x41" stores the byte 0x41.
            const int node = (options_ & loRadix) ? MatchTrie(1) : -1;
            if (node < 0) throw ECharValue(std::string("Character value expected after ") + prefix_);
            collecting_ = true;
            ReadRadixDigits(nodes_[node].id, true);
        }
        cls = tkCharConst;
    } else if (c <= 32) {
        if (!(options_ & loWhiteSpace)) {
            Take();
            cls = tkOther;
        } else if (c == '\t') {
            Take();
            cls = (options_ & loTabs) ? tkTab : tkWhite;
        } else if (c == CR || c == LF) {
            Take();
            // With loLineEnds a CR LF or LF CR pair makes one tkLineEnd.
            if ((options_ & loLineEnds) && !in_->yyeof() && in_->yychar() == (c == CR ? LF : CR)) Take();
            cls = (options_ & loLineEnds) ? tkLineEnd : tkWhite;
        } else if (c == ' ') {
            cls = ReadSpaces();
        } else {
            Take();
            cls = (options_ & loControls) ? tkControl : tkWhite;
        }
    } else if (c == 160 && (options_ & loWhiteSpace)) {
        cls = ReadSpaces();
    } else if ((options_ & loComments) && (c == '(' || c == '/' || c == ';' || c == '{')) {
        // If the matching comment style's bit is off, cls stays -1 and the character goes on to
        // the trie match below.
        if (c == ';' && (options_ & loSemicolonComments)) {
            while (!in_->yyeof() && in_->yychar() != CR && in_->yychar() != LF)
                Take();
            cls = tkComment;
        } else if (c == '{' && (options_ & loBraceComments)) {
            Take();
            ReadComment("}");
            cls = tkComment;
        } else if (c == '/' || c == '(') {
            Take();
            const uint8_t d = in_->yyeof() ? 0 : in_->yychar();
            if (c == '/' && d == '*' && (options_ & loSlashStarComments)) {
                Take();
                ReadComment("*/");
                cls = tkComment;
            } else if (c == '(' && d == '*' && (options_ & loParenStarComments)) {
                Take();
                ReadComment("*)");
                cls = tkComment;
            } else if (c == '/' && d == '/' && (options_ & loSlashSlashComments)) {
                Take();
                while (!in_->yyeof() && in_->yychar() != CR && in_->yychar() != LF)
                    Take();
                // A "//" comment needs a line end after it, while a ';' comment may run to the end
                // of input.
                if (in_->yyeof()) throw EEOFComment("End of file in comment");
                cls = tkComment;
            } else {
                // Only the opener was taken, so giving it back lets the trie match '/' or '(' as a
                // symbol.
                Backtrack(1);
            }
        }
    } else if (IsDigit(c) && (options_ & (loIntegers | loFloats))) {
        while (!in_->yyeof() && IsDigit(in_->yychar()))
            Take();
        cls = tkInteger;
        if (options_ & loFloats) {
            // "12." stays an integer and leaves the '.' for the next token, while "12.5" becomes a
            // float.
            if (!in_->yyeof() && in_->yychar() == '.') {
                Take();
                if (!in_->yyeof() && IsDigit(in_->yychar())) {
                    while (!in_->yyeof() && IsDigit(in_->yychar()))
                        Take();
                    cls = tkFloat;
                } else {
                    Backtrack(1);
                }
            }
            // An exponent needs a digit: for "2e+" both the 'e' and the '+' are given back and 2
            // stays an integer.
            if (!in_->yyeof() && (in_->yychar() == 'e' || in_->yychar() == 'E')) {
                const size_t mark = text_.size();
                Take();
                if (!in_->yyeof() && (in_->yychar() == '+' || in_->yychar() == '-')) Take();
                if (!in_->yyeof() && IsDigit(in_->yychar())) {
                    while (!in_->yyeof() && IsDigit(in_->yychar()))
                        Take();
                    cls = tkFloat;
                } else {
                    Backtrack(text_.size() - mark);
                }
            }
        }
    }
    // Nothing above decided the class, so the trie runs first and keywords take precedence over
    // identifiers.
    if (cls < 0) {
        const int node = MatchTrie(0);
        if (node >= 0) {
            lastNode_ = node;
            cls = nodes_[node].id;
        } else if (IsLetter(in_->yychar()) && !in_->yyeof()) {
            Take();
            if (options_ & loIdents) {
                while (!in_->yyeof() && IsWordChar(in_->yychar()))
                    Take();
                cls = tkIdent;
            } else {
                cls = tkOther;
            }
        } else {
            // A radix entry without the prefix character reads its digits as tkInteger without
            // storing a value, so StringValue gives the text.
            const int radix = (options_ & loRadix) ? MatchTrie(1) : -1;
            if (radix >= 0) {
                ReadRadixDigits(nodes_[radix].id, false);
                cls = tkInteger;
            } else {
                Take();
                cls = tkOther;
            }
        }
    }
    lastClass_ = cls;
    return cls;
}
