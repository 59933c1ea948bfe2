/*
 * Implements the cursor stack behind the undo log and the byte accounting that limits it. Nodes
 * are linked both ways, the cursor marks the newest done node (nil when nothing is done), and
 * depth_ counts the nodes from the bottom up to the cursor. Each node adds kNodeBytes plus its
 * payload size to bytes_, and TUndoStack drops whole units from the bottom to keep bytes_ within
 * Limit.
 */
#include "editor/SyntaxEdUndoStack.h"

#include <cstring>

#include "rtl/Streams.h"
#include "editor/SyntaxEdErrors.h"

namespace {
[[noreturn]] void Underflow() {
    throw Exception(EdResString(edstr::kStackUnderflow));
}
}  // namespace

TStack::~TStack() {
    Clear();
}

void TStack::Discard(TNode* n) {
    bytes_ -= kNodeBytes + n->Size;
    --count_;
    void* v = n->Value;
    delete n;
    if (FreeHandler) FreeHandler(v);
}

void TStack::Clear() {
    while (top_) {
        TNode* n = top_;
        top_ = n->Down;
        Discard(n);
    }
    bottom_ = cursor_ = nullptr;
    depth_ = 0;
    bytes_ = 0;
}

void TStack::Push(void* value, int32_t payloadSize) {
    // Drop the undone part above the cursor.
    while (top_ != cursor_) {
        TNode* n = top_;
        top_ = n->Down;
        if (top_)
            top_->Up = nullptr;
        else
            bottom_ = nullptr;
        Discard(n);
    }
    auto* n = new TNode{value, payloadSize, top_, nullptr};
    bytes_ += kNodeBytes + payloadSize;
    ++count_;
    if (top_)
        top_->Up = n;
    else
        bottom_ = n;
    top_ = cursor_ = n;
    ++depth_;
}

void* TStack::Pop() {
    if (!top_) Underflow();
    TNode* n = top_;
    // Popping the node at the cursor moves the cursor down with it; the value goes back to the
    // caller without FreeHandler.
    if (cursor_ == n) {
        cursor_ = n->Down;
        --depth_;
    }
    top_ = n->Down;
    if (top_)
        top_->Up = nullptr;
    else
        bottom_ = nullptr;
    bytes_ -= kNodeBytes + n->Size;
    --count_;
    void* v = n->Value;
    delete n;
    return v;
}

void* TStack::StepDown() {
    if (!cursor_) Underflow();
    void* v = cursor_->Value;
    cursor_ = cursor_->Down;
    --depth_;
    return v;
}

void* TStack::StepUp() {
    if (!top_ || cursor_ == top_) Underflow();
    // A nil cursor lies below the bottom, so stepping up lands on the bottom node.
    cursor_ = cursor_ ? cursor_->Up : bottom_;
    ++depth_;
    return cursor_->Value;
}

void TStack::Rewind() {
    cursor_ = top_;
    depth_ = count_;
}

void* TStack::RemoveBottom() {
    if (!bottom_) Underflow();
    TNode* n = bottom_;
    // Removing the node at the cursor leaves nothing done; a cursor that is already nil keeps
    // depth 0, and otherwise one fewer node lies below it.
    if (cursor_ == n) cursor_ = nullptr;
    if (cursor_)
        --depth_;
    else
        depth_ = 0;
    bottom_ = n->Up;
    if (bottom_)
        bottom_->Down = nullptr;
    else
        top_ = nullptr;
    bytes_ -= kNodeBytes + n->Size;
    --count_;
    void* v = n->Value;
    delete n;
    return v;
}

TUndoRecord::~TUndoRecord() {
    delete[] Text;
    delete Stream;
}

int32_t TUndoRecord::PayloadSize() const {
    switch (Kind) {
        // Byte estimate: 16 for the record, plus the text length, or the stream's size and the
        // stream object.
        case ukText: return 16 + (Text ? int32_t(std::strlen(Text)) : 0);
        case ukStream: return 16 + (Stream ? int32_t(Stream->Size()) : 0) + int32_t(sizeof(TMemoryStream));
        default: return 16;
    }
}

TUndoStack::TUndoStack() {
    // StepDown and StepUp only move the cursor, so records are freed here when Push drops the redo
    // part and when Clear runs.
    FreeHandler = [](void* v) { delete static_cast<TUndoRecord*>(v); };
}

TUndoStack::~TUndoStack() {
    Clear();
}

int TUndoStack::DropBottom() {
    auto* rec = static_cast<TUndoRecord*>(RemoveBottom());
    int kind = rec->Kind;
    delete rec;
    return kind;
}

void TUndoStack::EnforceLimit() {
    if (Limit < 0) return;
    // Each pass drops one unit: its opening marker, then records up to and including the next
    // marker, which closes a six-record unit or a three-record group triple. Records above the
    // cursor count toward the total as well.
    while (!Empty() && ByteCount() > Limit) {
        DropBottom();
        while (!Empty() && DropBottom() != TUndoRecord::ukMarker) {}
    }
}
