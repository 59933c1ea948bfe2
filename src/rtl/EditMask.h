// TMaskedText: the text of a one-line edit under an input mask, one character per
// position, apart from any window (TMaskEdit shows it and feeds it the keys).
//
// An edit mask is "mask[;save[;blank]]":
// - mask characters: L letter, A letter or digit, C any character, 0 digit
//   (all required); l, a, c, 9 and # (digit, '+' or '-') the optional ones;
//   > upper-cases the input positions after it, < lower-cases them, <> ends either;
//   \ makes the next character a literal; _ is a literal blank; ! is accepted and
//   changes nothing here; every other character is a literal shown as it stands.
// - save: "0" leaves the literals out of Value (and SetValue then fills only the
//   input positions); anything else keeps them.
// - blank: the character shown in an empty input position ('_' when not given).
// An empty mask is no mask: Active() is false.
#pragma once
#include <string>
#include <string_view>
#include <vector>

class TMaskedText {
public:
    explicit TMaskedText(std::string_view editMask = {});

    bool Active() const { return !cells_.empty(); }
    int Length() const { return static_cast<int>(cells_.size()); }
    bool SaveLiterals() const { return saveLiterals_; }
    char Blank() const { return blank_; }

    // What the edit shows: literals, input characters and blanks.
    std::string Display() const;
    // The text as the program takes it: empty input positions are blanks (' ').
    std::string Value() const;
    // Fits a value into the positions (a value as Value gives it); characters that
    // do not fit their position leave it empty.
    void SetValue(std::string_view value);

    // Typing ch with the caret at pos: it goes to the first input position from pos
    // on (typing a literal's own character just steps over it). Returns the caret
    // position after it, or -1 when ch fits nowhere there (nothing changes).
    int Type(int pos, char ch);
    // Empties the input positions in [from, to).
    void Clear(int from, int to);
    // The input position before pos, or -1.
    int PrevInput(int pos) const;
    // The first input position at or after pos, or Length().
    int NextInput(int pos) const;
    // The first required input position still empty, or -1 when the text is complete.
    int FirstMissing() const;

private:
    enum TKind { mkLiteral, mkLetter, mkAlNum, mkAny, mkDigit, mkDigitSign };
    enum TCase { mcNone, mcUpper, mcLower };
    struct TCell {
        TKind kind = mkLiteral;
        bool required = false;
        TCase charCase = mcNone;
        char ch = 0;  // the literal, or the input character (0: empty)
    };
    static bool Fits(const TCell& cell, char& ch);  // converts the case of ch
    std::vector<TCell> cells_;
    bool saveLiterals_ = true;
    char blank_ = '_';
};
