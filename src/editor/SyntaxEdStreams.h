// Small read-only streams and a character cursor used around the editor's text.
#pragma once
#include <cstdint>
#include <string>

#include "editor/SyntaxEdCursor.h"
#include "editor/SyntaxEdRow.h"
#include "rtl/Streams.h"

class TTextStore;

// A read-only stream over the rows of a text store (the highlighter and the search
// read the text through it). Restart it at a row before each run: an edit of the
// store invalidates the row it stands on.
//
// The cursor calls inside a row are inline, and the class is final, so a reader that
// knows it holds this stream (the highlighting parser) makes them without a virtual
// call; crossing a row goes out of line.
class TEdStream final : public TStream, public TEdCursor {
public:
    explicit TEdStream(TTextStore* store);

    void Restart(TMemoRow* row, int32_t offset, int32_t rowStart);
    char CurrentChar() const override {  // 0 past the row's end
        return row_ && offset_ >= 0 && offset_ < row_->Length ? row_->Text[offset_] : '\0';
    }
    int32_t Pos() const override { return rowStart_ + offset_; }
    bool AtEnd() const override { return Pos() >= size_; }
    TMemoRow* CurrentRow() const { return row_; }
    int32_t RowOffset() const { return offset_; }
    // Moves through the rows until position lies inside one; stops at the first or
    // last row's bounds.
    void SeekTo(int32_t position) override {
        if (row_ && position >= rowStart_ && position - rowStart_ < row_->Length)
            offset_ = position - rowStart_;
        else
            SeekAcross(position);
    }
    void Advance() override {
        if (row_ && offset_ + 1 < row_->Length)
            ++offset_;
        else
            AdvanceAcross();
    }
    void Retreat() override;
    // The row the stream stands in (up to the end of the text).
    bool Window(const char*& text, int32_t& from, int32_t& to) const override {
        if (!row_ || row_->Length <= 0) return false;
        text = row_->Text;
        from = rowStart_;
        to = rowStart_ + row_->Length < size_ ? rowStart_ + row_->Length : size_;
        return to > from;
    }

    int64_t Read(void* buffer, int64_t count) override;
    // Raises EStreamError "Cannot write to a read-only stream".
    int64_t Write(const void* buffer, int64_t count) override;
    // soBeginning: from the start; soCurrent: from here; soEnd: the text length minus
    // offset (only with a store). Returns the new position.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }

private:
    void SeekAcross(int32_t position);
    void AdvanceAcross();

    TTextStore* store_;
    int32_t size_ = 0;
    TMemoRow* row_ = nullptr;
    int32_t rowStart_ = 0;
    int32_t offset_ = 0;
};

// A read-only stream over a caller's NUL-terminated buffer, neither copied nor owned.
class TFastMemoryStream : public TCustomMemoryStream {
public:
    explicit TFastMemoryStream(const char* buffer);
    void SetBuffer(const char* buffer);
    int64_t Write(const void* buffer, int64_t count) override;
};

// A character cursor over a string; the index counts from 1 (0 for an empty string).
class TStringScanner : public TObject {
public:
    explicit TStringScanner(const std::string& text) { SetText(text); }
    void SetText(const std::string& text);
    bool AtEnd() const { return text_.empty() || index_ > int(text_.size()); }
    char Current() const { return AtEnd() ? '\0' : text_[size_t(index_ - 1)]; }
    void Next() {
        if (index_ <= int(text_.size())) ++index_;
    }
    int Index() const { return index_; }
    int Length() const { return int(text_.size()); }

private:
    std::string text_;
    int index_ = 0;
};
