// A cursor of a type the tokenizer has no direct way for: every call goes on to
// another cursor, so the tokenizer reads it through virtual calls and its window.
#pragma once
#include "editor/SyntaxEdCursor.h"

class TForwardingCursor : public TEdCursor {
public:
    explicit TForwardingCursor(TEdCursor& base) : base_(base) {}
    char CurrentChar() const override { return base_.CurrentChar(); }
    int32_t Pos() const override { return base_.Pos(); }
    bool AtEnd() const override { return base_.AtEnd(); }
    void SeekTo(int32_t position) override { base_.SeekTo(position); }
    void Advance() override { base_.Advance(); }
    void Retreat() override { base_.Retreat(); }
    bool Window(const char*& text, int32_t& from, int32_t& to) const override { return base_.Window(text, from, to); }

private:
    TEdCursor& base_;
};

// The same with no run of text to read directly: the tokenizer reads it character by
// character through its virtual calls, none of its quick ways applying.
class TNoWindowCursor final : public TForwardingCursor {
public:
    using TForwardingCursor::TForwardingCursor;
    bool Window(const char*&, int32_t&, int32_t&) const override { return false; }
};
