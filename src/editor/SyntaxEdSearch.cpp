/*
 * Finds text in the editor's store, by plain string or by regular expression, and replaces matches
 * one at a time or all at once. TSearchText keeps a flat copy of the store's text and rebuilds it
 * only after edits. PlainSearch uses per-pattern skip tables, a 16-byte vector prefilter forward
 * and table shifts backward. ExpandTemplate builds replacement text from the last regex match's
 * recorded positions. Replace-all gathers every match over an unchanged snapshot through a
 * TNextMatch callback, applies them in one ReplaceRanges call and logs merged stretches in one
 * undo group; TSearchSession ties all this to the selection, with LastMatch holding the start of
 * the match last selected.
 */
#include "editor/SyntaxEdSearch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editor/SyntaxEdRegex.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdUndo.h"
#include "rtl/Strings.h"

// Rebuilds the copy only when the store differs or its edit count moved since the last call. The
// returned view points into text_, so it is valid only until the next rebuild.
std::string_view TSearchText::Get(TTextStore& store) {
    if (!valid_ || store_ != &store || edits_ != store.Edits()) {
        text_ = store.Text();
        store_ = &store;
        edits_ = store.Edits();
        valid_ = true;
    }
    return text_;
}

// ---- plain search ----------------------------------------------------------------

void TSkipTables::Prepare(const std::string& pattern) {
    // A pattern already prepared keeps its tables.
    if (built_ && pattern == pattern_) return;
    pattern_ = pattern;
    upper_ = AnsiUpperCase(pattern);
    int32_t m = int32_t(pattern.size());
    // A byte absent from the pattern shifts by the whole length m.
    std::fill(std::begin(fwd_), std::end(fwd_), m);
    std::fill(std::begin(back_), std::end(back_), m);
    std::fill(std::begin(fwdUp_), std::end(fwdUp_), m);
    std::fill(std::begin(backUp_), std::end(backUp_), m);
    // Forward: the distance from a character's last place before the end to the end;
    // backward: its first place after the start.
    for (int32_t i = 0; i + 1 < m; ++i) {
        fwd_[uint8_t(pattern[size_t(i)])] = m - 1 - i;
        fwdUp_[uint8_t(upper_[size_t(i)])] = m - 1 - i;
    }
    // Walking down lets the smallest index win, and index 0 is left out so no shift is zero. For
    // "abca": c = 2, b = 1, a = 3.
    for (int32_t i = m - 1; i >= 1; --i) {
        back_[uint8_t(pattern[size_t(i)])] = i;
        backUp_[uint8_t(upper_[size_t(i)])] = i;
    }
    built_ = true;
}

namespace {

// Upper-case table of the ANSI code page, built once.
struct TUpper {
    // Each byte's ANSI upper-case form, used to fold text bytes before comparing them with the
    // upper-cased pattern.
    uint8_t map[256];
    TUpper() {
        for (int c = 0; c < 256; ++c)
            map[c] = uint8_t(AnsiUpperChar(char(c)));
    }
};
const TUpper& Upper() {
    static const TUpper u;
    return u;
}

// p must already be upper-cased when fold is given, because only the text side is folded.
bool Equal(const uint8_t* t, const uint8_t* p, int32_t m, const uint8_t* fold) {
    if (!fold) return std::memcmp(t, p, size_t(m)) == 0;
    for (int32_t i = m - 1; i >= 0; --i)
        if (fold[t[i]] != p[i]) return false;
    return true;
}

// Forward search for candidates: 16 windows at a time whose first and last characters
// are right (either case when folded), each then compared in full. Returns the first
// candidate at or after i that accept() takes, or -1.
typedef uint8_t TVec __attribute__((vector_size(16)));
typedef uint64_t TVec64 __attribute__((vector_size(16)));

template <class Accept>
int32_t ScanForward(const uint8_t* t, int32_t i, int32_t end, const uint8_t* p, int32_t m, const uint8_t* fold,
                    const TSkipTables& tables, Accept accept) {
    // m must be at least 1. When folded, f and l are upper-case bytes, since p is the upper-cased
    // pattern.
    const uint8_t f = p[0], l = p[m - 1];
    // The characters that fold to the first and the last: at most two each here.
    uint8_t f2 = f, l2 = l;
    // If more than one other byte folds to f or l, only the last one found is kept. That case is
    // why twoWay is checked next.
    if (fold)
        for (int c = 0; c < 256; ++c) {
            if (fold[c] == f && c != f) f2 = uint8_t(c);
            if (fold[c] == l && c != l) l2 = uint8_t(c);
        }
    // The vector filter tests just two forms per end. When more byte values fold to either end,
    // the whole scan falls to the Horspool loop below.
    bool twoWay = !fold || (std::count_if(fold, fold + 256, [&](uint8_t u) { return u == f; }) <= 2 &&
                            std::count_if(fold, fold + 256, [&](uint8_t u) { return u == l; }) <= 2);
    if (twoWay) {
        TVec vf = {}, vf2 = {}, vl = {}, vl2 = {};
        // Adding a scalar to a vector puts it in all 16 lanes.
        vf += f;
        vf2 += f2;
        vl += l;
        vl2 += l2;
        // Both 16-byte loads must stay inside end, since b reads up to t[i + m + 14]. Example: m =
        // 3, end = 40 runs i = 0 and 16, then leaves i = 32 to the Horspool loop.
        for (; i + m - 1 + 16 <= end; i += 16) {
            TVec a, b;
            std::memcpy(&a, t + i, 16);
            std::memcpy(&b, t + i + m - 1, 16);
            // Lane k is all ones when the window starting at i + k has a right first byte and a
            // right last byte.
            TVec hit = ((a == vf) | (a == vf2)) & ((b == vl) | (b == vl2));
            // Seen as two 64-bit halves, a vector with no hit tests as zero in one step.
            TVec64 h64 = reinterpret_cast<TVec64&>(hit);
            if ((h64[0] | h64[1]) == 0) continue;
            // Lanes are tried in order, so the leftmost accepted window is returned.
            for (int k = 0; k < 16; ++k)
                if (hit[k] && Equal(t + i + k, p, m, fold) && accept(i + k)) return i + k;
        }
    }
    // The rest (and the rare folded pattern whose ends have more than two forms): Horspool.
    while (i <= end - m) {
        uint8_t c = fold ? fold[t[i + m - 1]] : t[i + m - 1];
        // The last byte matched already, so only the first m - 1 bytes are compared.
        if (c == l && Equal(t + i, p, m - 1, fold)) {
            if (accept(i)) return i;
            // A window that matches but fails accept() moves on by one only, so an overlapping
            // match just after it is not skipped.
            ++i;
            continue;
        }
        // Shifts by the skip-table distance for the window's last byte, using the upper-cased
        // tables when folding.
        i += tables.Forward(c, fold != nullptr);
    }
    return -1;
}

// A byte counts as part of a word if it can start one or be inside one.
bool WordChar(const TCharTests& words, char c) {
    return words.IsInWord(c) || words.StartsWord(c);
}

}  // namespace

int32_t PlainSearch(std::string_view text, int32_t end, TSkipTables& tables, const TCharTests& words,
                    const TPlainSearch& how, int32_t start, const std::string& pattern) {
    end = std::clamp(end, 0, int32_t(text.size()));
    const int32_t m = int32_t(pattern.size());
    // An empty pattern finds nothing, and so does a pattern longer than the searched part.
    if (m == 0 || m > end) return -1;
    tables.Prepare(pattern);
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text.data());
    const bool folded = !how.MatchCase;
    const uint8_t* fold = folded ? Upper().map : nullptr;
    const uint8_t* p = reinterpret_cast<const uint8_t*>((folded ? tables.Upper() : tables.Pattern()).data());
    // Whole-word test: the byte before the match and the byte after it (inside end) must not be
    // word characters.
    auto accepted = [&](int32_t at) {
        if (!how.WholeWord) return true;
        if (at > 0 && WordChar(words, char(t[at - 1]))) return false;
        if (at + m < end && WordChar(words, char(t[at + m]))) return false;
        return true;
    };
    if (!how.Backward) {
        // A negative start begins at 0.
        return ScanForward(t, std::max(start, 0), end, p, m, fold, tables, accepted);
    } else {
        // The first window tried is the last one that still fits before end. Each step compares
        // the window's first byte, then shifts left by the back table. Example: for "abca", a
        // window starting on 'c' moves back 2, so that 'c' lines up with the pattern's 'c'.
        int32_t i = std::min(start, end - m);
        const uint8_t first = p[0];
        while (i >= 0) {
            uint8_t c = fold ? fold[t[i]] : t[i];
            if (c == first && Equal(t + i + 1, p + 1, m - 1, fold)) {
                if (accepted(i)) return i;
                --i;
                continue;
            }
            i -= tables.Backward(c, folded);
        }
    }
    return -1;
}

// ---- templates -------------------------------------------------------------------

std::string ExpandTemplate(std::string_view tmpl, std::string_view text, const TREParser& re) {
    // %n copies piece n, backslash escapes follow the expression syntax, and NULs are dropped.
    std::string r;
    size_t i = 0, n = tmpl.size();
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    while (i < n) {
        char c = tmpl[i++];
        if (c == '%') {
            if (i >= n) {
                // A lone % at the end is kept as it is.
                r += '%';
                break;
            }
            if (tmpl[i] >= '0' && tmpl[i] <= '9') {
                int64_t k = 0;
                while (i < n && tmpl[i] >= '0' && tmpl[i] <= '9') {
                    // The cap keeps a long digit run from overflowing. Any number outside 1..255
                    // copies nothing.
                    k = std::min<int64_t>(k * 10 + (tmpl[i] - '0'), 100000);
                    ++i;
                }
                if (k > 0 && k < 256) {
                    // Piece k runs from recorded position k-1 to k. Example: %3 copies the text
                    // from RecordedPosition(2) up to RecordedPosition(3).
                    int32_t a = re.RecordedPosition(int(k - 1)), b = re.RecordedPosition(int(k));
                    // Clamping turns a position of -1, or one past the text, into an empty piece.
                    a = std::clamp(a, 0, int32_t(text.size()));
                    b = std::clamp(b, 0, int32_t(text.size()));
                    if (a < b) r.append(text.substr(size_t(a), size_t(b - a)));
                }
            } else {
                // %% gives %, and % followed by any other character gives that character.
                if (tmpl[i] != '\0') r += tmpl[i];
                ++i;
            }
        } else if (c == '\\') {
            if (i >= n) {
                // A trailing backslash is kept.
                r += '\\';
                break;
            }
            char e = tmpl[i++];
            int v;
            // Up to three octal digits are read, so \101 gives 65. A value of 256 or more, such as
            // \777, ends the expansion with the text built so far.
            if (e >= '0' && e <= '7') {
                v = e - '0';
                for (int d = 1; d < 3 && i < n && tmpl[i] >= '0' && tmpl[i] <= '7'; ++d)
                    v = v * 8 + (tmpl[i++] - '0');
                if (v >= 256) break;
            } else {
                // OR-ing 0x20 folds the letter's case, so \N equals \n. As in the expression
                // syntax, \n gives CR (13) and \r gives LF (10).
                switch (e | 0x20) {
                    case 'b': v = 8; break;
                    case 'f': v = 12; break;
                    case 'n': v = 13; break;
                    case 'r': v = 10; break;
                    case 's': v = 32; break;
                    case 't': v = 9; break;
                    case 'x': {
                        int h = i < n ? hex(tmpl[i]) : -1;
                        // \x without a hex digit ends the expansion with the text so far.
                        if (h < 0) return r;
                        v = h;
                        ++i;
                        if (i < n && (h = hex(tmpl[i])) >= 0) {
                            v = v * 16 + h;
                            ++i;
                        }
                        break;
                    }
                    default: v = uint8_t(e);
                }
            }
            if (v != 0) r += char(v);  // a NUL would end the text it is put into
        } else if (c != '\0') {
            r += c;
        }
    }
    return r;
}

// ---- replace all -----------------------------------------------------------------

namespace {
struct TFoundMatch {
    int32_t Start, End;
    std::string Replacement;
};

// Every match from position from on; after an empty match the search steps on by one
// character, so it always ends.
std::vector<TFoundMatch> CollectMatches(std::string_view text, int32_t from, const TNextMatch& next) {
    std::vector<TFoundMatch> found;
    const int32_t len = int32_t(text.size());
    int32_t p = std::clamp(from, 0, len);
    int32_t s = 0, e = 0;
    std::string rep;
    // p may equal len, so an empty match at the very end can still be found.
    while (p <= len && next(p, s, e, rep)) {
        if (s < p || e < s || e > len) break;  // a matcher out of step: stop rather than loop
        found.push_back({s, e, rep});
        // Example: an empty match at 5 resumes at 6, while a match from 5 to 8 resumes at 8.
        p = e == s ? s + 1 : e;
    }
    return found;
}
}  // namespace

// Text before from is not part of r.Text. AfterLast is the position in r.Text just after the last
// replacement.
TReplaceAll BuildReplaceAll(std::string_view text, int32_t from, const TNextMatch& next) {
    TReplaceAll r;
    const int32_t len = int32_t(text.size());
    int32_t p = std::clamp(from, 0, len);
    r.Text.reserve(size_t(len - p));
    for (const TFoundMatch& m : CollectMatches(text, p, next)) {
        // Copies the unmatched gap before this match.
        r.Text.append(text.substr(size_t(p), size_t(m.Start - p)));
        r.Text += m.Replacement;
        ++r.Count;
        r.AfterLast = int32_t(r.Text.size());
        p = m.Start;
        if (m.End == m.Start) {  // an empty match: keep the character after it and step on
            // The character after an empty match is copied here, because CollectMatches resumes
            // one character past it.
            if (m.Start < len) r.Text += text[size_t(m.Start)];
            p = m.Start + 1;
        } else {
            p = m.End;
        }
    }
    // Appends the tail after the last match.
    if (p < len) r.Text.append(text.substr(size_t(p)));
    return r;
}

int32_t ReplaceAllInStore(TTextStore& store, std::string_view text, int32_t from, const TNextMatch& next) {
    from = std::clamp(from, 0, int32_t(text.size()));
    std::vector<TFoundMatch> found = CollectMatches(text, from, next);
    if (found.empty()) return 0;
    std::vector<TTextRange> ranges;
    ranges.reserve(found.size());
    for (TFoundMatch& m : found)
        ranges.push_back({m.Start, m.End, std::move(m.Replacement)});
    found.clear();
    // What each replacement puts in the text (line ends folded).
    std::vector<int32_t> length(ranges.size());
    // Consecutive equal replacements reuse the folded length instead of folding again.
    for (size_t i = 0; i < ranges.size(); ++i)
        length[i] = i > 0 && ranges[i].Text == ranges[i - 1].Text
                        ? length[i - 1]
                        : int32_t(TTextStore::Folded(ranges[i].Text.c_str()).size());
    // Made in one pass (rows without a match keep their bookmarks and colours) and
    // logged inside one undo group as replacing, from the last one back, stretches of a
    // line that hold one match or several (a line end is never inside one, so undo and
    // redo keep the marks too).
    if (store.Undo) store.Undo->BeginGroup(ugReplaceAll);
    try {
        // The ranges hold positions in the text as it was before, and are applied together.
        store.ReplaceRanges(ranges);
        if (store.Undo) {
            struct TStretch {
                int32_t start, end, length;  // length: what it holds once replaced
                std::string inserted;
                bool plain;  // no line end in it, before or after
            };
            std::vector<TStretch> log;
            // True when the old text from a to b holds no CR.
            auto inLine = [&](int32_t a, int32_t b) {
                return text.substr(size_t(a), size_t(b - a)).find('\r') == std::string_view::npos;
            };
            for (size_t i = 0; i < ranges.size(); ++i) {
                const TTextRange& r = ranges[i];
                const bool plain = r.Text.find_first_of("\r\n") == std::string::npos && inLine(r.Start, r.End);
                TStretch* last = log.empty() ? nullptr : &log.back();
                // Example: "xy" put at 10..12 and at 15..17 merge into one stretch 10..17. It
                // inserts "xy", text[12..15] and "xy", with length 2 + 3 + 2 = 7.
                if (plain && last && last->plain && r.Start - last->start < 4096 && inLine(last->end, r.Start)) {
                    last->inserted.append(text.substr(size_t(last->end), size_t(r.Start - last->end)));
                    last->inserted += r.Text;
                    last->length += (r.Start - last->end) + length[i];
                    last->end = r.End;
                } else {
                    log.push_back({r.Start, r.End, length[i], r.Text, plain});
                }
            }
            // Entries keep old-text positions. Logging the later stretches first keeps each
            // earlier stretch's positions true when its entry is replayed.
            for (size_t i = log.size(); i-- > 0;) {
                const TStretch& t = log[i];
                store.Undo->LogText(t.start, t.end, std::string(text.substr(size_t(t.start), size_t(t.end - t.start))),
                                    t.inserted.c_str(), t.start + t.length, t.start + t.length);
            }
        }
    } catch (...) {
        if (store.Undo) store.Undo->EndGroup(ugReplaceAll);
        throw;
    }
    // The caret goes after the last replacement.
    int32_t caret = ranges.back().Start + length.back();
    for (size_t i = 0; i + 1 < ranges.size(); ++i)
        caret += length[i] - (ranges[i].End - ranges[i].Start);
    store.SetSelection(caret, caret);
    if (store.Undo) store.Undo->EndGroup(ugReplaceAll);
    return int32_t(ranges.size());
}

// The matcher holds text, tables and words by reference, so they must outlive it. It always
// searches forward, and NULs are dropped from the replacement once, up front.
TNextMatch PlainMatcher(std::string_view text, TSkipTables& tables, const TCharTests& words, const TPlainSearch& how,
                        const std::string& pattern, const std::string& replacement) {
    TPlainSearch fwd = how;
    fwd.Backward = false;
    std::string rep;
    for (char c : replacement)
        if (c) rep += c;
    return [text, &tables, &words, fwd, pattern, rep](int32_t from, int32_t& s, int32_t& e, std::string& out) {
        int32_t at = PlainSearch(text, int32_t(text.size()), tables, words, fwd, from, pattern);
        if (at < 0) return false;
        s = at;
        e = at + int32_t(pattern.size());
        out = rep;
        return true;
    };
}

// Execute may throw ERegExprError, which passes out through the caller. The template is expanded
// for each match because the pieces differ.
TNextMatch RegexMatcher(std::string_view text, TREParser& re, const std::string& replacementTemplate) {
    return [text, &re, replacementTemplate](int32_t from, int32_t& s, int32_t& e, std::string& out) {
        if (!re.Execute(text, from, true)) return false;
        s = re.MatchStart();
        e = re.MatchEnd();
        out = ExpandTemplate(replacementTemplate, text, re);
        return true;
    };
}

// ---- find and replace steps ------------------------------------------------------

void TSearchSession::DoSelect(int32_t a, int32_t c) {
    // The Select callback, when set, replaces the direct store call.
    if (Select)
        Select(a, c);
    else
        store_.SetSelection(a, c);
}

void TSearchSession::DoReplace(const std::string& text) {
    if (Replace)
        Replace(text.c_str());
    else
        store_.ReplaceSelection(text.c_str());
}

bool TSearchSession::Compile(const std::string& expr) {
    // On failure the caret report from ErrorReport goes to ShowError, if one is set.
    if (re_.Compile(expr)) return true;
    if (ShowError) ShowError(re_.ErrorReport());
    return false;
}

// The next match from position from (regular expressions: the stream position), ending
// at or before limit when one is given.
bool TSearchSession::Next(const TFindRequest& rq, int32_t from, int32_t& s, int32_t& e, int32_t limit) {
    std::string_view text = text_.Get(store_);
    // For a regex, cutting the text at limit keeps every match ending by it. For plain text, from
    // is pulled back so the pattern fits: limit 20 with "abc" gives from at most 17.
    if (limit >= 0 && limit < int32_t(text.size())) {
        if (rq.Regex)
            text = text.substr(0, size_t(limit));
        else
            from = std::min(from, limit - int32_t(rq.Text.size()));
        if (from < 0) return false;
    }
    if (rq.Regex) {
        try {
            if (!re_.Execute(text, from, rq.Down)) return false;
        } catch (const ERegExprError& x) {
            // The error is reported here together with the expression, then rethrown so callers
            // stop.
            if (ShowError) ShowError(std::string(x.what()) + "\r\n" + rq.Text);
            throw;
        }
        s = re_.MatchStart();
        e = re_.MatchEnd();
        return true;
    }
    TPlainSearch how;
    how.WholeWord = rq.WholeWord;
    how.MatchCase = rq.MatchCase;
    how.Backward = !rq.Down;
    // When nothing is found, s is -1 and e means nothing.
    s = PlainSearch(text, int32_t(text.size()), tables_, words_, how, from, rq.Text);
    e = s + int32_t(rq.Text.size());
    return s >= 0;
}

bool TSearchSession::FindStep(const TFindRequest& rq) {
    if (rq.Text.empty()) return false;
    int32_t lo = std::min(store_.Anchor(), store_.Caret()), hi = std::max(store_.Anchor(), store_.Caret());
    int32_t from;
    // A selection starting at LastMatch is taken to be the previous match.
    if (lo == LastMatch) {  // the last match is still selected: move past it
        if (!rq.Down && lo == 0) {
            if (Beep) Beep();
            return false;
        }
        // Down with a regex resumes at the match end, but at least one past its start, so an empty
        // match at 4 resumes at 5. Plain text resumes at lo + 1, so overlapping matches are found.
        from = rq.Down ? (rq.Regex ? std::max(hi, lo + 1) : lo + 1) : lo - 1;
        if (from > store_.TextLength()) {  // an empty match at the very end was the last
            if (Beep) Beep();
            return false;
        }
    } else {
        // A fresh regex search starts at the selection's end going down, otherwise at its start.
        from = rq.Regex ? (rq.Down ? hi : lo) : lo;
    }
    if (rq.Regex && !Compile(rq.Text)) return false;
    int32_t s = 0, e = 0;
    bool found;
    try {
        found = Next(rq, from, s, e);
    } catch (const ERegExprError&) {
        return false;
    }
    if (!found) {
        if (Beep) Beep();
        return false;
    }
    DoSelect(s, e);
    LastMatch = s;
    return true;
}

int32_t TSearchSession::ReplaceSteps(const TFindRequest& rq, bool prompt) {
    if (rq.Text.empty()) return 0;
    if (rq.Regex && !Compile(rq.Text)) return 0;
    int32_t count = 0;
    // Going upward, limit is set after each replacement so that no later match overlaps it.
    int32_t limit = -1;  // upward: matches end where the last replacement starts
    for (;;) {
        int32_t lo = std::min(store_.Anchor(), store_.Caret());
        int32_t from = lo;
        // Stepping by one past the last match avoids finding it again.
        if (lo == LastMatch) from = rq.Down ? lo + 1 : lo - 1;
        if (from < 0 || from > store_.TextLength()) {
            if (Beep) Beep();
            return count;
        }
        // Without prompts, going downward, the rest of the text is replaced in one change.
        if (!prompt && rq.Down) {
            // The rest of the text in one change (one undo step); replacements are not
            // searched again, so a replacement that holds the pattern cannot loop.
            std::string_view text = text_.Get(store_);
            TNextMatch next = rq.Regex
                                  ? RegexMatcher(text, re_, rq.Replacement)
                                  : PlainMatcher(text, tables_, words_, TPlainSearch{rq.WholeWord, rq.MatchCase, false},
                                                 rq.Text, rq.Replacement);
            int32_t n;
            try {
                n = ReplaceAllInStore(store_, text, from, next);
            } catch (const ERegExprError& x) {
                if (ShowError) ShowError(std::string(x.what()) + "\r\n" + rq.Text);
                return count;
            }
            // The beep comes only when nothing at all was replaced.
            if (n == 0 && count == 0 && Beep) Beep();
            if (n > 0) {
                int32_t caret = store_.Caret();
                DoSelect(caret, caret);  // the window's view of the selection follows
            }
            LastMatch = -1;
            return count + n;
        }
        int32_t s = 0, e = 0;
        try {
            if (!Next(rq, from, s, e, limit)) {
                if (Beep) Beep();
                return count;
            }
        } catch (const ERegExprError&) {
            return count;
        }
        DoSelect(s, e);
        LastMatch = s;
        std::string_view text = text_.Get(store_);
        // Expanded against the text the match was found in, before anything changes.
        std::string replacement = rq.Regex ? ExpandTemplate(rq.Replacement, text, re_) : rq.Replacement;
        // No prompt means yes. With no Ask callback the answer is all, which turns prompting off.
        int answer = !prompt ? askYes
                     : Ask   ? Ask("Replace this occurence of '" + rq.Text + "' with '" + replacement + "' ?")
                             : askAll;
        if (answer == askCancel) return count;
        // LastMatch was just set to s, so the next round moves past this match.
        if (answer == askNo) continue;
        std::string clean;
        for (char c : replacement)
            if (c) clean += c;
        DoReplace(clean);
        ++count;
        LastMatch = -1;
        if (!rq.Down) {  // upward: go on before the replacement, never into it
            // Going upward, the next search starts before the replacement and must end by s.
            DoSelect(s, s);
            LastMatch = s;
            limit = s;
        } else if (e == s) {  // after an empty match the next one starts a character on
            // This makes the next round treat the spot after the replacement as the last match, so
            // it starts one character on.
            LastMatch = std::min(store_.Anchor(), store_.Caret());
        }
        // From now on no prompts are shown. Going downward, the next round takes the one-change
        // path.
        if (answer == askAll) prompt = false;
    }
}
