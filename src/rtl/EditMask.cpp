/*
 * Parses an edit mask into a vector of cells, one per shown position, each a literal or an input
 * slot with its character class, required flag and case rule, then reads the save-literals and
 * blank fields after the first ';'. Every later call walks those same cells. An empty input cell
 * holds 0, which Display shows as the blank character and Value as a space. Fits converts case
 * before it checks the class, so the cells store characters already converted. Type and the caret
 * helpers use NextInput and PrevInput to step over literals.
 */
#include "rtl/EditMask.h"

#include "rtl/Strings.h"

namespace {
bool IsLetter(char c) {
    // A character is a letter when its upper and lower forms differ, or when it is an ASCII
    // letter.
    return AnsiUpperChar(c) != AnsiLowerChar(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

TMaskedText::TMaskedText(std::string_view editMask) {
    TCase charCase = mcNone;
    size_t i = 0;
    for (; i < editMask.size() && editMask[i] != ';'; ++i) {
        char m = editMask[i];
        TCell cell;
        switch (m) {
            // '!' makes no cell, so it takes no position.
            case '!': continue;
            case '>':
                // "<>" ends any case rule, and both characters are consumed.
                if (i + 1 < editMask.size() && editMask[i + 1] == '<') {
                    charCase = mcNone;
                    ++i;
                } else {
                    charCase = mcUpper;
                }
                continue;
            case '<': charCase = mcLower; continue;
            case '\\':
                // A backslash at the very end of the mask makes no cell.
                if (++i >= editMask.size()) continue;
                cell.ch = editMask[i];
                break;
            case '_': cell.ch = ' '; break;
            case 'L':
            case 'l': cell.kind = mkLetter; break;
            case 'A':
            case 'a': cell.kind = mkAlNum; break;
            case 'C':
            case 'c': cell.kind = mkAny; break;
            case '0':
            case '9': cell.kind = mkDigit; break;
            case '#': cell.kind = mkDigitSign; break;
            default: cell.ch = m;
        }
        if (cell.kind != mkLiteral) {
            // Only the upper-case letters and '0' make a position required. The case rule is the
            // one in force when the cell is made.
            cell.required = m == 'L' || m == 'A' || m == 'C' || m == '0';
            cell.charCase = charCase;
        }
        cells_.push_back(cell);
    }
    // The fields after the mask: save-literals, then the blank character.
    std::string_view rest = i < editMask.size() ? editMask.substr(i + 1) : std::string_view();
    size_t semi = rest.find(';');
    std::string_view save = rest.substr(0, semi);
    if (!save.empty() && save[0] == '0') saveLiterals_ = false;
    // A third field that is empty, as in "99;1;", keeps '_'.
    if (semi != std::string_view::npos && semi + 1 < rest.size()) blank_ = rest[semi + 1];
}

bool TMaskedText::Fits(const TCell& cell, char& ch) {
    if (cell.charCase == mcUpper) ch = AnsiUpperChar(ch);
    if (cell.charCase == mcLower) ch = AnsiLowerChar(ch);
    switch (cell.kind) {
        case mkLetter: return IsLetter(ch);
        case mkAlNum: return IsLetter(ch) || IsDigit(ch);
        // The unsigned cast lets bytes of 0x80 and above pass.
        case mkAny: return static_cast<unsigned char>(ch) >= 0x20;
        case mkDigit: return IsDigit(ch);
        case mkDigitSign: return IsDigit(ch) || ch == '+' || ch == '-';
        default: return false;
    }
}

std::string TMaskedText::Display() const {
    std::string s;
    for (const TCell& c : cells_)
        s += c.kind == mkLiteral ? c.ch : c.ch ? c.ch : blank_;
    return s;
}

std::string TMaskedText::Value() const {
    std::string s;
    for (const TCell& c : cells_) {
        if (c.kind == mkLiteral) {
            if (saveLiterals_) s += c.ch;
        } else {
            s += c.ch ? c.ch : ' ';
        }
    }
    return s;
}

void TMaskedText::SetValue(std::string_view value) {
    size_t i = 0;
    for (TCell& c : cells_) {
        if (c.kind == mkLiteral) {
            // Only a matching character is consumed at a literal, so a value without its literals
            // still fills the input cells. Without saved literals a literal consumes nothing.
            if (saveLiterals_ && i < value.size() && value[i] == c.ch) ++i;
            continue;
        }
        c.ch = 0;
        // Characters that do not fit are still consumed, and their cell stays empty.
        if (i >= value.size()) continue;
        char ch = value[i++];
        if (Fits(c, ch)) c.ch = ch;
    }
}

int TMaskedText::Type(int pos, char ch) {
    if (pos < 0) pos = 0;
    // In "00/00", typing '/' at position 2 returns NextInput(3) = 3.
    if (pos < Length() && cells_[pos].kind == mkLiteral && cells_[pos].ch == ch) return NextInput(pos + 1);
    int p = NextInput(pos);
    if (p >= Length()) return -1;
    TCell& c = cells_[p];
    // A space empties an optional position. At a required one it must fit like any other
    // character, and only mkAny accepts it.
    if (ch == ' ' && !c.required) {
        c.ch = 0;
    } else {
        if (!Fits(c, ch)) return -1;
        c.ch = ch;
    }
    return NextInput(p + 1);
}

void TMaskedText::Clear(int from, int to) {
    for (int i = from < 0 ? 0 : from; i < to && i < Length(); ++i)
        if (cells_[i].kind != mkLiteral) cells_[i].ch = 0;
}

int TMaskedText::PrevInput(int pos) const {
    // A pos beyond the end is clamped, so PrevInput(Length()) gives the last input cell.
    for (int i = (pos > Length() ? Length() : pos) - 1; i >= 0; --i)
        if (cells_[i].kind != mkLiteral) return i;
    return -1;
}

int TMaskedText::NextInput(int pos) const {
    int i = pos < 0 ? 0 : pos;
    while (i < Length() && cells_[i].kind == mkLiteral)
        ++i;
    return i;
}

int TMaskedText::FirstMissing() const {
    for (int i = 0; i < Length(); ++i)
        if (cells_[i].required && !cells_[i].ch) return i;
    return -1;
}
