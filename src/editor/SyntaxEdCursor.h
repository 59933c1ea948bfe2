// A character cursor over text: what keyword matching and the highlighting parser
// read through. The text store's stream implements it over its rows; a string
// cursor serves text held in one piece.
#pragma once
#include <cstdint>
#include <string>

class TEdCursor {
public:
    virtual ~TEdCursor() = default;
    // The character at the cursor; 0 at or past the end of the text.
    virtual char CurrentChar() const = 0;
    // Position from the start of the text, in characters.
    virtual int32_t Pos() const = 0;
    virtual bool AtEnd() const = 0;
    // Moves to a position (clamped to the text).
    virtual void SeekTo(int32_t position) = 0;
    // One character on / back; no move at the end / start of the text.
    virtual void Advance() = 0;
    virtual void Retreat() = 0;
    // The run of text held in one piece around the cursor (a row, or the whole text):
    // text[0] is at position from, and the run ends before position to. A reader may
    // read the run directly, then SeekTo where it stopped. False: no such run here.
    virtual bool Window(const char*& text, int32_t& from, int32_t& to) const { return false; }
};

// A cursor over text held in one string (not copied: the string must outlive it).
class TStringCursor final : public TEdCursor {
public:
    explicit TStringCursor(const std::string& text) : text_(text.data()), size_(int32_t(text.size())) {}
    TStringCursor(const char* text, int32_t size) : text_(text), size_(size) {}

    char CurrentChar() const override { return pos_ < size_ ? text_[pos_] : '\0'; }
    int32_t Pos() const override { return pos_; }
    bool AtEnd() const override { return pos_ >= size_; }
    void SeekTo(int32_t position) override { pos_ = position < 0 ? 0 : (position > size_ ? size_ : position); }
    void Advance() override {
        if (pos_ < size_) ++pos_;
    }
    void Retreat() override {
        if (pos_ > 0) --pos_;
    }
    bool Window(const char*& text, int32_t& from, int32_t& to) const override {
        text = text_;
        from = 0;
        to = size_;
        return true;
    }

private:
    const char* text_;
    int32_t size_;
    int32_t pos_ = 0;
};
