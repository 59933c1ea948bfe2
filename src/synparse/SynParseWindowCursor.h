// The tokenizer's view of a cursor: positions inside the cursor's current run of
// text (its row, or the whole text) are read directly; leaving the run moves the
// underlying cursor and takes its next run. Finish puts the cursor where this one
// stands.
#pragma once
#include "editor/SyntaxEdCursor.h"

class TWindowCursor final : public TEdCursor {
public:
    explicit TWindowCursor(TEdCursor& base) : base_(base), pos_(base.Pos()) { Refill(); }
    void Finish() { Sync(); }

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
