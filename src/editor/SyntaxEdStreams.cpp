/*
 * Reads the text store's rows as one stream. TEdStream keeps a row, the row's start and an offset
 * into it, so Pos is rowStart + offset. The out-of-line moves here follow the Prev/Next links when
 * a step or seek leaves the current row. Read copies whole stretches of each row, bounded by the
 * size taken at construction or Restart. Both streams raise EStreamError on Write, and SetText
 * puts the scanner on its first character.
 */
#include "editor/SyntaxEdStreams.h"

#include <algorithm>
#include <cstring>

#include "editor/SyntaxEdErrors.h"
#include "editor/SyntaxEdStore.h"

TEdStream::TEdStream(TTextStore* store) : store_(store), size_(store ? store->TextLength() : 0) {
}

void TEdStream::Restart(TMemoRow* row, int32_t offset, int32_t rowStart) {
    row_ = row;
    offset_ = offset;
    rowStart_ = rowStart;
    // The size is read again here, since an edit may have changed the text length since
    // construction.
    if (store_) size_ = store_->TextLength();
}

// With no row yet, the walk starts from the first row at 0. A position past the end stops at the
// last row's Length, where CurrentChar gives 0; a negative one stops at offset 0.
void TEdStream::SeekAcross(int32_t position) {
    if (!row_) {
        if (!store_ || !store_->FirstRow()) return;
        row_ = store_->FirstRow();
        rowStart_ = 0;
    }
    while (position < rowStart_ && row_->Prev) {
        row_ = row_->Prev;
        rowStart_ -= row_->Length;
    }
    while (position - rowStart_ >= row_->Length && row_->Next) {
        rowStart_ += row_->Length;
        row_ = row_->Next;
    }
    offset_ = std::clamp(position - rowStart_, 0, int32_t(row_->Length));
}

void TEdStream::AdvanceAcross() {
    if (!row_) return;
    if (row_->Next) {
        rowStart_ += row_->Length;
        row_ = row_->Next;
        offset_ = 0;
    } else if (offset_ == row_->Length - 1) {
        ++offset_;
    }
}

void TEdStream::Retreat() {
    if (!row_) return;
    if (offset_ > 0) {
        --offset_;
    } else if (row_->Prev) {
        row_ = row_->Prev;
        rowStart_ -= row_->Length;
        offset_ = row_->Length - 1;
    }
}

int64_t TEdStream::Read(void* buffer, int64_t count) {
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (row_ && done < count && Pos() < size_) {
        if (offset_ >= row_->Length) {
            if (!row_->Next) break;
            rowStart_ += row_->Length;
            row_ = row_->Next;
            offset_ = 0;
            continue;
        }
        int64_t take = std::min<int64_t>({count - done, row_->Length - offset_, size_ - Pos()});
        std::memcpy(out + done, row_->Text + offset_, size_t(take));
        done += take;
        offset_ += int32_t(take);
        if (offset_ >= row_->Length && row_->Next) {
            rowStart_ += row_->Length;
            row_ = row_->Next;
            offset_ = 0;
        }
    }
    return done;
}

int64_t TEdStream::Write(const void*, int64_t) {
    throw EStreamError(EdResString(edstr::kReadOnlyStream));
}

int64_t TEdStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case soBeginning: SeekTo(int32_t(offset)); break;
        case soCurrent:
            if (offset != 0) SeekTo(int32_t(Pos() + offset));
            break;
        case soEnd:
            if (store_) SeekTo(int32_t(store_->TextLength() - offset));
            break;
    }
    return Pos();
}

TFastMemoryStream::TFastMemoryStream(const char* buffer) {
    SetBuffer(buffer);
}

void TFastMemoryStream::SetBuffer(const char* buffer) {
    // A null buffer gives an empty stream.
    SetPointer(const_cast<char*>(buffer), buffer ? int64_t(std::strlen(buffer)) : 0);
    pos_ = 0;
}

int64_t TFastMemoryStream::Write(const void*, int64_t) {
    throw EStreamError(EdResString(edstr::kReadOnlyStream));
}

void TStringScanner::SetText(const std::string& text) {
    text_ = text;
    index_ = text_.empty() ? 0 : 1;
}
