/*
 * Compiles a small regular-expression dialect (quoted literals, bracket sets, ., ^, $, groups, |,
 * *, + and ?) into a graph of nodes and matches it by backtracking. Compile descends from
 * Alternation through Branch and Piece to Atom. Each step returns a fragment whose open ends are
 * patched to the next node, and a size_ estimate of the encoded program is kept and checked
 * against kMaxProgram. Compile then derives a required first character and a first-character set
 * for fast skipping. Execute needs a successful Compile; it tries start positions forward or
 * backward through MatchAt, which walks the nodes with a choice stack and an undo trail for the
 * recorded-position slots, and throws ERegExprError when a step or stack limit is passed.
 */
#include "editor/SyntaxEdRegex.h"

#include <algorithm>
#include <cstring>

namespace {

// Message indexes this array by error code, so the entries keep the codes' order.
const char* const kMessages[] = {
    "No errors detected",
    "Expression not found",
    "Invalid parameter",
    "Expression too big",
    "Out of memory",
    "Too many sub-expressions",
    "Unmatched parenthesis",
    "Invalid repeat",
    "Nested repeat",
    "Invalid range",
    "Unmatched bracket",
    "Trailing backslash",
    "Hex digit expected",
    "Unexpected end of input",
    "\" expected",
    "Index range error",
    "Internal error",
    "Expression too complex to search",
    "NUL character in expression",
};

// Thrown inside the compiler only; Compile turns it into its result.
struct TCompileError {};

bool IsRepeat(char c) {
    return c == '*' || c == '+' || c == '?';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const char* TREParser::Message(int code) {
    // Any code outside the array gets the internal-error text.
    if (code < 0 || code >= int(sizeof kMessages / sizeof kMessages[0])) return kMessages[reInternal];
    return kMessages[code];
}

// ---- compiler -------------------------------------------------------------------

void TREParser::Fail(TError code, size_t at) {
    error_ = code;
    // errorPos_ is 1-based, and ErrorReport places its caret from it. A failure at offset 0 is
    // stored as 1.
    errorPos_ = int(at) + 1;
    throw TCompileError{};
}

int32_t TREParser::Node(TOp op, uint8_t arg) {
    // Each node adds 3 bytes to the program-size estimate; the result is the node's index in
    // nodes_.
    size_ += 3;
    nodes_.push_back(TNode{op, arg});
    return int32_t(nodes_.size() - 1);
}

// An open end is a node index times two, plus one for the second choice of a SPLIT.
void TREParser::Patch(const std::vector<int32_t>& outs, int32_t to) {
    // For example, an open end of 7 sets node 3's alt, while 6 sets node 3's next.
    for (int32_t o : outs) {
        if (o & 1)
            nodes_[size_t(o >> 1)].alt = to;
        else
            nodes_[size_t(o >> 1)].next = to;
    }
}

bool TREParser::Compile(std::string_view expression) {
    // Compiling the same non-empty expression again returns true without reparsing. Any other text
    // clears the previous program, and an empty expression fails as a bad parameter.
    if (compiled_ && expression == expr_ && !expr_.empty()) return true;
    compiled_ = false;
    expr_.clear();
    text_.assign(expression);
    pos_ = 0;
    // The size estimate starts at 1, for the program's magic byte.
    size_ = 1;  // the program's magic byte
    groups_ = 0;
    nodes_.clear();
    literals_.clear();
    sets_.clear();
    error_ = reOk;
    errorPos_ = 0;
    try {
        if (text_.empty()) Fail(reBadParameter, 0);
        TFrag all = Alternation(false);
        int32_t end = Node(opEnd);
        // Every open end of the top-level alternation is joined to a single End node.
        Patch(all.outs, end);
        startNode_ = all.start;
        // The size limit is checked only after the whole expression has parsed, with the error
        // placed at its end.
        if (size_ > kMaxProgram) Fail(reTooBig, text_.size());
    } catch (const TCompileError&) {
        nodes_.clear();
        literals_.clear();
        sets_.clear();
        return false;
    } catch (const std::bad_alloc&) {
        error_ = reNoMemory;
        // Running out of memory is reported at the parse position reached.
        errorPos_ = int(pos_) + 1;
        nodes_.clear();
        return false;
    }
    // A character every match must start with lets the forward search skip ahead.
    firstChar_ = -1;
    int32_t n = startNode_;
    // Group opens are skipped so that a leading literal still gives firstChar_. For example,
    // "(a)b" gives 'a', while "a*b" gives none because its first node is a Star node that may take
    // no characters.
    while (n >= 0 && nodes_[size_t(n)].op == opOpen)
        n = nodes_[size_t(n)].next;
    if (n >= 0 && nodes_[size_t(n)].op == opExactly) firstChar_ = uint8_t(literals_[size_t(nodes_[size_t(n)].data)][0]);
    FirstSet();
    expr_ = text_;
    compiled_ = true;
    return true;
}

TREParser::TFrag TREParser::Alternation(bool paren) {
    // With paren set, the caller has already consumed '(', so openAt points back at it. Groups are
    // numbered from 1 in the order of their opening parentheses, up to kMaxGroups.
    size_t openAt = pos_ - (paren ? 1 : 0);
    int group = 0;
    int32_t open = -1;
    if (paren) {
        if (groups_ >= kMaxGroups) Fail(reTooManyGroups, openAt);
        group = ++groups_;
        open = Node(opOpen, uint8_t(group));
    }
    std::vector<TFrag> branches;
    branches.push_back(Branch());
    while (pos_ < text_.size() && text_[pos_] == '|') {
        ++pos_;
        branches.push_back(Branch());
    }
    TFrag r{-1, {}, true, false};
    // Alternatives are tried in order: a chain of SPLITs, the last branch standing alone.
    int32_t next = branches.back().start;
    // The splits are built from the back. For "a|b|c" the result is Split(next = a, alt =
    // Split(next = b, alt = c)), so a is tried first and c last.
    for (size_t i = branches.size() - 1; i-- > 0;) {
        int32_t s = Node(opSplit);
        nodes_[size_t(s)].next = branches[i].start;
        nodes_[size_t(s)].alt = next;
        next = s;
    }
    if (branches.size() > 1) size_ += 3;  // the last alternative's own branch node
    for (const TFrag& b : branches) {
        r.outs.insert(r.outs.end(), b.outs.begin(), b.outs.end());
        // The alternation always consumes a character only when every branch does.
        r.width = r.width && b.width;
    }
    r.start = next;
    if (paren) {
        if (pos_ >= text_.size() || text_[pos_] != ')') Fail(reUnmatchedParen, pos_);
        ++pos_;
        // A group becomes Open, then the alternatives, then Close. The Close's next is its only
        // open end.
        nodes_[size_t(open)].next = r.start;
        int32_t close = Node(opClose, uint8_t(group));
        Patch(r.outs, close);
        r.start = open;
        r.outs = {close * 2};
    } else if (pos_ < text_.size()) {
        // At the top level the parse can stop early only at ')', which fails as an unmatched
        // parenthesis.
        Fail(text_[pos_] == ')' ? reUnmatchedParen : reInternal, pos_);
    }
    return r;
}

TREParser::TFrag TREParser::Branch() {
    TFrag r{-1, {}, false, false};
    // Each new piece's start is patched into the previous piece's open ends. The branch always
    // consumes a character as soon as any of its pieces does.
    while (pos_ < text_.size() && text_[pos_] != '|' && text_[pos_] != ')') {
        TFrag p = Piece();
        if (r.start < 0) {
            r.start = p.start;
        } else {
            Patch(r.outs, p.start);
        }
        r.outs = std::move(p.outs);
        r.width = r.width || p.width;
    }
    if (r.start < 0) {
        // An empty branch, such as the second branch of "a|", becomes a Nothing node, so it
        // matches the empty string.
        int32_t n = Node(opNothing);
        r = TFrag{n, {n * 2}, false, false};
    }
    return r;
}

TREParser::TFrag TREParser::Piece() {
    TFrag a = Atom();
    if (pos_ >= text_.size() || !IsRepeat(text_[pos_])) return a;
    char op = text_[pos_];
    // Only '?' may follow an atom that can match without consuming, so "^*" fails while "^?" is
    // accepted.
    if (!a.width && op != '?') Fail(reInvalidRepeat, pos_);
    TFrag r{a.start, {}, op == '+', false};
    // A single-character atom (a one-character literal, a set or .) is turned in place into a Star
    // or Plus node, with its own op kept in arg. MatchAt then matches it greedily by counting.
    if (a.simple && op != '?') {
        TNode& n = nodes_[size_t(a.start)];
        n.arg = n.op;
        n.op = op == '*' ? opStar : opPlus;
        size_ += 3;
        r.outs = a.outs;
    } else {
        int32_t s = Node(opSplit);
        // The split's next is the atom, so the greedy choice is tried first. For '*' the atom
        // loops back to the split; for '+' the atom runs once before reaching the split; for '?'
        // the split either enters the atom or skips it.
        nodes_[size_t(s)].next = a.start;
        if (op == '*') {  // loop back to the choice: once more or on
            Patch(a.outs, s);
            r.start = s;
            r.outs = {s * 2 + 1};
            size_ += 9;
        } else if (op == '+') {  // once, then the choice to loop back
            Patch(a.outs, s);
            r.outs = {s * 2 + 1};
            size_ += 9;
        } else {  // '?': the atom or nothing
            r.start = s;
            r.outs = a.outs;
            r.outs.push_back(s * 2 + 1);
            size_ += 6;
        }
    }
    ++pos_;
    // A second repeat sign straight after the first, as in "a**", fails as a nested repeat.
    if (pos_ < text_.size() && IsRepeat(text_[pos_])) Fail(reNestedRepeat, pos_);
    return r;
}

uint8_t TREParser::EscapedChar() {
    if (pos_ >= text_.size()) Fail(reTrailingBackslash, pos_ - 1);
    size_t at = pos_;
    char c = text_[pos_++];
    int v;
    // Up to three octal digits are taken while the value stays within 255. For example, "\101" is
    // 65, but "\400" stops after "\40" (32) and leaves the last '0' unread.
    if (c >= '0' && c <= '7') {
        v = c - '0';
        for (int i = 1; i < 3 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++i) {
            int w = v * 8 + (text_[pos_] - '0');
            if (w > 255) break;
            v = w;
            ++pos_;
        }
    } else {
        // OR-ing with 0x20 makes the letter escapes case-insensitive. Any other character, such as
        // "\." or "\"", stands for itself.
        switch (c | 0x20) {
            case 'b': v = 8; break;
            case 'f': v = 12; break;
            case 'n': v = 13; break;
            case 'r': v = 10; break;
            case 's': v = 32; break;
            case 't': v = 9; break;
            case 'x': {
                // One or two hex digits follow 'x': "\x4" is 4 and "\x41" is 65.
                int h = pos_ < text_.size() ? HexValue(text_[pos_]) : -1;
                if (h < 0) Fail(reHexExpected, pos_);
                ++pos_;
                v = h;
                if (pos_ < text_.size() && (h = HexValue(text_[pos_])) >= 0) {
                    v = v * 16 + h;
                    ++pos_;
                }
                break;
            }
            default: v = uint8_t(c);
        }
    }
    // A value of 0 is rejected, with the error placed at the backslash before the escape.
    if (v == 0) Fail(reNulInExpression, at - 1);
    return uint8_t(v);
}

uint8_t TREParser::ListChar() {
    // These characters come from inside brackets or quotes, where a backslash still starts an
    // escape.
    if (pos_ >= text_.size()) Fail(reUnmatchedBracket, pos_);
    char c = text_[pos_];
    if (c == '\0') Fail(reNulInExpression, pos_);
    ++pos_;
    return c == '\\' ? EscapedChar() : uint8_t(c);
}

TREParser::TFrag TREParser::Atom() {
    size_t at = pos_;
    // Branch calls Atom only while characters remain, so text_[pos_] is in range.
    char c = text_[pos_++];
    auto single = [&](TOp op) {
        int32_t n = Node(op);
        return TFrag{n, {n * 2}, true, true};
    };
    switch (c) {
        case '\0': Fail(reNulInExpression, at);
        case '^':
        case '$': {
            // ^ and $ do not count as consuming and are not simple, so only '?' may repeat them.
            int32_t n = Node(c == '^' ? opBol : opEol);
            return TFrag{n, {n * 2}, false, false};
        }
        case '.': return single(opAny);
        case '(': return Alternation(true);
        case ')':
        case '|': Fail(reInternal, at);
        case '*':
        case '+':
        case '?': Fail(reInvalidRepeat, at);
        case '[': {
            // A leading '^' inverts the set. An empty set such as "[]" fails as an unmatched
            // bracket.
            bool negate = pos_ < text_.size() && text_[pos_] == '^';
            if (negate) ++pos_;
            std::vector<bool> set(256, false);
            int count = 0;
            for (;;) {
                if (pos_ >= text_.size()) Fail(reUnmatchedBracket, pos_);
                if (text_[pos_] == ']') {
                    if (count == 0) Fail(reUnmatchedBracket, pos_);
                    ++pos_;
                    break;
                }
                uint8_t lo = ListChar(), hi = lo;
                if (pos_ < text_.size() && text_[pos_] == '-') {
                    size_t dash = pos_++;
                    // A dash must be followed by a range end. "[a-]" fails at the dash, and so
                    // does a reversed range such as "[c-a]".
                    if (pos_ >= text_.size() || text_[pos_] == ']') Fail(reInvalidRange, dash);
                    size_t endAt = pos_;
                    hi = ListChar();
                    if (hi < lo) Fail(reInvalidRange, endAt);
                }
                for (int v = lo; v <= hi; ++v) {
                    // Count tracks distinct characters for the size estimate. For example,
                    // "[a-cb]" counts 3.
                    if (!set[size_t(v)]) ++count;
                    set[size_t(v)] = true;
                }
            }
            size_ += count + 1;
            sets_.push_back(std::move(set));
            TFrag f = single(negate ? opAnyBut : opAnyOf);
            nodes_[size_t(f.start)].data = int32_t(sets_.size() - 1);
            return f;
        }
        case '"': {
            std::string lit;
            for (;;) {
                if (pos_ >= text_.size()) Fail(reQuoteExpected, pos_);
                char q = text_[pos_];
                if (q == '"') {
                    ++pos_;
                    break;
                }
                lit += char(ListChar());
            }
            // An empty quoted literal, "", becomes a Nothing node.
            if (lit.empty()) {
                int32_t n = Node(opNothing);
                return TFrag{n, {n * 2}, false, false};
            }
            size_ += int(lit.size()) + 1;
            literals_.push_back(lit);
            TFrag f = single(opExactly);
            nodes_[size_t(f.start)].data = int32_t(literals_.size() - 1);
            // Only a one-character literal is simple. A repeat of a longer quoted literal goes
            // through a split and repeats the whole string.
            f.simple = lit.size() == 1;
            return f;
        }
        default: {
            // A plain character, or an escape, becomes a one-character literal and counts 2 bytes
            // of program size.
            uint8_t v = c == '\\' ? EscapedChar() : uint8_t(c);
            size_ += 2;
            literals_.push_back(std::string(1, char(v)));
            TFrag f = single(opExactly);
            nodes_[size_t(f.start)].data = int32_t(literals_.size() - 1);
            return f;
        }
    }
}

// Walks the program from its start through the nodes that consume nothing, collecting
// the characters the first consuming node can take.
void TREParser::FirstSet() {
    std::fill(std::begin(first_), std::end(first_), false);
    nullable_ = false;
    std::vector<bool> seen(nodes_.size(), false);
    std::vector<int32_t> work{startNode_};
    auto all = [&](auto pred) {
        for (int c = 0; c < 256; ++c)
            if (pred(uint8_t(c))) first_[c] = true;
    };
    while (!work.empty()) {
        int32_t i = work.back();
        work.pop_back();
        if (i < 0 || seen[size_t(i)]) continue;
        seen[size_t(i)] = true;
        const TNode& n = nodes_[size_t(i)];
        // A Star or Plus node contributes the characters of the op it wraps.
        uint8_t op = n.op == opStar || n.op == opPlus ? n.arg : n.op;
        switch (op) {
            // Reaching End without consuming anything marks the expression nullable. Execute then
            // tries every start position.
            case opEnd: nullable_ = true; break;
            case opBol:
            // ^ and $ consume a '\r' in MatchAt, so '\r' is their first character.
            case opEol: first_['\r'] = true; break;
            case opAny: all([](uint8_t c) { return c != '\r'; }); break;
            case opAnyOf: all([&](uint8_t c) { return bool(sets_[size_t(n.data)][c]); }); break;
            case opAnyBut: all([&](uint8_t c) { return !sets_[size_t(n.data)][c]; }); break;
            case opExactly: first_[uint8_t(literals_[size_t(n.data)][0])] = true; break;
            case opSplit:
                work.push_back(n.next);
                work.push_back(n.alt);
                break;
            default: work.push_back(n.next); break;  // NOTHING, OPEN, CLOSE
        }
        // A Star node can take no characters, so whatever follows it can also supply the first
        // character; a Plus node cannot.
        if (n.op == opStar) work.push_back(n.next);
    }
}

// ---- matcher --------------------------------------------------------------------

int32_t TREParser::RecordedPosition(int index) const {
    // Recorded positions are numbered 0 to kRecorded - 1; any other index throws with the
    // index-range message.
    if (index < 0 || index >= kRecorded) throw ERegExprError(Message(reIndexRange));
    return slots_[index];
}

std::string TREParser::ErrorReport() const {
    // The report has three lines: the message, the expression, and a caret under errorPos_. For
    // example, errorPos_ 3 gives two spaces and then '^'.
    std::string r = Message(error_);
    r += "\r\n";
    r += text_;
    r += "\r\n";
    r.append(size_t(std::max(errorPos_ - 1, 0)), ' ');
    r += '^';
    return r;
}

void TREParser::Set(int slot, int32_t value) {
    // The old value goes on the trail only while a choice is pending; before the first choice
    // there is nothing to go back to.
    if (!stack_.empty()) trail_.push_back(TUndo{slot, slots_[slot]});
    slots_[slot] = value;
}

bool TREParser::SimpleMatches(const TNode& n, uint8_t c) const {
    // For a Star or Plus node, arg holds the op of the single character it repeats.
    switch (n.arg) {
        case opAny: return c != '\r';
        case opAnyOf: return sets_[size_t(n.data)][c];
        case opAnyBut: return !sets_[size_t(n.data)][c];
        default: return c == uint8_t(literals_[size_t(n.data)][0]);
    }
}

bool TREParser::Execute(std::string_view text, int32_t start, bool forward) {
    // Execute throws unless the last Compile succeeded.
    if (!compiled_) {
        error_ = reBadParameter;
        throw ERegExprError(Message(reBadParameter));
    }
    matchStart_ = matchEnd_ = -1;
    int32_t len = int32_t(text.size());
    start = std::clamp(start, 0, len);
    // The step budget is StepsPerChar per position left to scan, and never less than
    // MinStepBudget. For example, scanning forward from 10 in a 100-character text allows 90 ×
    // StepsPerChar steps.
    budget_ = std::max<int64_t>(MinStepBudget, StepsPerChar * int64_t(forward ? len - start : start + 1));
    steps_ = 0;
    if (forward) {
        const uint8_t* t = reinterpret_cast<const uint8_t*>(text.data());
        for (int32_t p = start; p <= len; ++p) {
            if (firstChar_ >= 0) {
                // With a required first character, memchr jumps straight to its next occurrence,
                // and the search ends when none is left.
                const void* hit = p < len ? std::memchr(text.data() + p, firstChar_, size_t(len - p)) : nullptr;
                if (!hit) return false;
                p = int32_t(static_cast<const char*>(hit) - text.data());
            } else if (!nullable_) {
                // Otherwise, unless the expression is nullable, positions whose byte cannot start
                // a match are skipped.
                while (p < len && !first_[t[p]])
                    ++p;
                if (p == len) return false;
            }
            if (MatchAt(text, p)) return true;
        }
    } else {
        // A backward search starting at the end begins on the last character. For empty text,
        // start becomes -1 and the loop does not run.
        if (start == len) --start;
        for (int32_t p = start; p >= 0; --p) {
            if (!nullable_ && !first_[uint8_t(text[size_t(p)])]) continue;
            if (MatchAt(text, p)) return true;
        }
    }
    return false;
}

bool TREParser::MatchAt(std::string_view text, int32_t pos) {
    const int32_t len = int32_t(text.size());
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t attempt = pos;
    // Each attempt starts with empty choice and trail stacks, no recorded positions and every
    // group's start and end at -1.
    stack_.clear();
    trail_.clear();
    slots_[kRecLen] = 0;
    slots_[kOpen1Len] = 0;
    for (int g = 0; g < kMaxGroups; ++g)
        slots_[kGroupStart + g] = slots_[kGroupEnd + g] = -1;
    auto record = [&](int32_t at) {
        // Entries 0..254 are appended; 255 always ends up holding the match end.
        int32_t n = slots_[kRecLen];
        if (n < kRecorded - 1) {
            Set(n, at);
            Set(kRecLen, n + 1);
        }
    };
    int32_t node = startNode_;
    for (;;) {
        // The step budget and the size limits on both stacks stop runaway backtracking. Exceeding
        // them clears the stacks and throws reTooComplex.
        if (++steps_ > budget_ || stack_.size() > MaxStackEntries || trail_.size() > 4 * MaxStackEntries) {
            error_ = reTooComplex;
            stack_.clear();
            trail_.clear();
            throw ERegExprError(Message(reTooComplex));
        }
        const TNode& n = nodes_[size_t(node)];
        bool ok = true;
        switch (n.op) {
            case opEnd:
                // Every recorded slot not yet filled is set to the match end.
                for (int i = slots_[kRecLen]; i < kRecorded; ++i)
                    slots_[i] = pos;
                matchStart_ = attempt;
                matchEnd_ = pos;
                return true;
            case opBol:
            case opEol:
                // Both ^ and $ match by consuming a '\r' at the current position.
                ok = pos < len && t[pos] == '\r';
                if (ok) ++pos;
                break;
            case opAny:
                ok = pos < len && t[pos] != '\r';
                if (ok) record(pos++);
                break;
            case opAnyOf:
            case opAnyBut:
                ok = pos < len && sets_[size_t(n.data)][t[pos]] == (n.op == opAnyOf);
                if (ok) record(pos++);
                break;
            case opExactly: {
                const std::string& lit = literals_[size_t(n.data)];
                ok = int32_t(lit.size()) <= len - pos && std::memcmp(t + pos, lit.data(), lit.size()) == 0;
                if (ok) {
                    record(pos);
                    pos += int32_t(lit.size());
                }
                break;
            }
            case opNothing: break;
            case opSplit:
                // The choice is saved with the current trail length, so backtracking can undo
                // later slot writes before taking the alt.
                stack_.push_back(TChoice{node, pos, -1, uint32_t(trail_.size())});
                node = n.next;
                continue;
            case opOpen:
                record(pos);
                // For group 1, the record length after its opening entry is saved. Its Close
                // restores that length, dropping the positions recorded inside the group.
                if (n.arg == 1) Set(kOpen1Len, slots_[kRecLen]);
                // Only the first start and end of a group in an attempt are kept; later passes
                // through a repeated group leave them as they are.
                if (slots_[kGroupStart + n.arg - 1] < 0) Set(kGroupStart + n.arg - 1, pos);
                break;
            case opClose:
                if (slots_[kGroupEnd + n.arg - 1] < 0) Set(kGroupEnd + n.arg - 1, pos);
                if (n.arg == 1) Set(kRecLen, slots_[kOpen1Len]);
                break;
            case opStar:
            case opPlus: {
                int32_t count = 0;
                // Matching is greedy: the run of matching characters is counted first, and every 8
                // characters cost one extra step.
                while (pos + count < len && SimpleMatches(n, t[pos + count]))
                    ++count;
                steps_ += count / 8;
                int32_t min = n.op == opPlus ? 1 : 0;
                // With a literal next, only counts followed by its first character can match.
                int follow = n.next >= 0 && nodes_[size_t(n.next)].op == opExactly
                                 ? uint8_t(literals_[size_t(nodes_[size_t(n.next)].data)][0])
                                 : -1;
                // For example, with "x*" followed by the literal "y" on the text "xxxz", the count
                // drops from 3 down to -1, below the minimum of 0, so the node fails at once.
                if (follow >= 0)
                    while (count >= min && !(pos + count < len && t[pos + count] == follow))
                        --count;
                ok = count >= min;
                if (ok) {
                    // The count is stored with the choice so backtracking can retry with fewer
                    // characters.
                    stack_.push_back(TChoice{node, pos, count, uint32_t(trail_.size())});
                    pos += count;
                }
                break;
            }
        }
        if (ok) {
            node = n.next;
            continue;
        }
        // Back to the latest choice that has something left to try.
        for (;;) {
            if (stack_.empty()) return false;
            TChoice& c = stack_.back();
            // Slot values are restored from the trail back to the state at the time the choice was
            // made.
            while (trail_.size() > c.trail) {
                slots_[trail_.back().slot] = trail_.back().value;
                trail_.pop_back();
            }
            const TNode& cn = nodes_[size_t(c.node)];
            if (cn.op == opSplit) {
                // A split that failed on its next path now takes its alt from the saved position,
                // and the choice is removed.
                node = cn.alt;
                pos = c.pos;
                stack_.pop_back();
                break;
            }
            int32_t min = cn.op == opPlus ? 1 : 0;
            int follow = cn.next >= 0 && nodes_[size_t(cn.next)].op == opExactly
                             ? uint8_t(literals_[size_t(nodes_[size_t(cn.next)].data)][0])
                             : -1;
            // A Star or Plus choice retries with one character fewer, again trimmed to counts
            // followed by the next literal's first character. Once that count falls below the
            // minimum, the choice is removed and the choice before it is tried.
            int32_t k = c.count - 1;
            if (follow >= 0)
                while (k >= min && !(c.pos + k < len && t[c.pos + k] == follow))
                    --k;
            if (k < min) {
                stack_.pop_back();
                continue;
            }
            c.count = k;
            pos = c.pos + k;
            node = cn.next;
            break;
        }
    }
}
