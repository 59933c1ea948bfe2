// The tokenizer's views of a cursor.
//
// A window cursor: positions inside the cursor's current run of text (its row, or the
// whole text) are read directly; leaving the run moves the underlying cursor and takes
// its next run. The owner puts the underlying cursor where it wants it afterwards.
#pragma once
#include "editor/SyntaxEdCursor.h"

class TWindowCursor final : public TEdCursor {
public:
    explicit TWindowCursor(TEdCursor& base) : base_(base), pos_(base.Pos()) { Refill(); }

    char CurrentChar() const override { return Inside() ? text_[pos_ - from_] : Slow(); }
    int32_t Pos() const override { return pos_; }
    bool AtEnd() const override {
        if (Inside()) return false;
        Sync();
        return base_.AtEnd();
    }
    void SeekTo(int32_t position) override {
        if (position >= from_ && position < to_) {
            pos_ = position;
            return;
        }
        base_.SeekTo(position);
        Moved();
    }
    void Advance() override {
        if (pos_ >= from_ && pos_ + 1 < to_) {
            ++pos_;
            return;
        }
        Sync();
        base_.Advance();
        Moved();
    }
    void Retreat() override {
        if (pos_ > from_ && pos_ < to_) {
            --pos_;
            return;
        }
        Sync();
        base_.Retreat();
        Moved();
    }

private:
    bool Inside() const { return pos_ >= from_ && pos_ < to_; }
    void Sync() const {
        if (base_.Pos() != pos_) base_.SeekTo(pos_);
    }
    char Slow() const {
        Sync();
        return base_.CurrentChar();
    }
    void Moved() {
        pos_ = base_.Pos();
        Refill();
    }
    void Refill() {
        if (!base_.Window(text_, from_, to_)) {
            text_ = nullptr;
            from_ = to_ = 0;
        }
    }

    TEdCursor& base_;
    int32_t pos_;
    const char* text_ = nullptr;
    int32_t from_ = 0, to_ = 0;
};

// A span cursor: the run of text around a token start, read directly with no call to
// the caller's cursor. Whatever needs text outside the run (the character at its end,
// the end of the text, a step back before it) or the real cursor marks it Touched;
// the reader's result then counts for nothing and it reads again through a window
// cursor. Not a TEdCursor: the recognizers are templates over it.
class TSpanCursor {
public:
    TSpanCursor(const char* text, int32_t from, int32_t to, int32_t pos)
        : text_(text), from_(from), to_(to), pos_(pos) {}
    bool Touched() const { return touched_; }
    void NeedsCursor() { touched_ = true; }
    // The character at the cursor and the end of the span, for a reader that walks the
    // characters itself; it moves the cursor with MoveTo (inside the span).
    const char* Here() const { return text_ + (pos_ - from_); }
    const char* Limit() const { return text_ + (to_ - from_); }
    void MoveTo(const char* p) { pos_ = from_ + int32_t(p - text_); }

    char CurrentChar() const {
        if (pos_ < to_) return text_[pos_ - from_];
        touched_ = true;
        return '\0';
    }
    int32_t Pos() const { return pos_; }
    bool AtEnd() const {
        if (pos_ < to_) return false;
        touched_ = true;
        return true;
    }
    void SeekTo(int32_t position) {
        if (position >= from_ && position <= to_)
            pos_ = position;
        else
            touched_ = true;
    }
    void Advance() {
        if (pos_ < to_)
            ++pos_;
        else
            touched_ = true;
    }
    void Retreat() {
        if (pos_ > from_)
            --pos_;
        else
            touched_ = true;
    }

private:
    const char* text_;  // text_[0] is at position from_
    int32_t from_, to_, pos_;
    mutable bool touched_ = false;
};
