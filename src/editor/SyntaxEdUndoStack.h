// The cursor stack that holds the editor's undo log, and the records on it.
#pragma once
#include <cstdint>
#include <functional>

#include "rtl/Component.h"

class TMemoryStream;

// A doubly linked stack with a cursor: everything up to the cursor is done, what lies
// above it has been undone and can be redone. A push discards what lies above.
class TStack : public TObject {
public:
    struct TNode {
        void* Value;
        int32_t Size;  // payload size given at push
        TNode* Down;
        TNode* Up;
    };
    static constexpr int32_t kNodeBytes = 16;

    TStack() = default;
    ~TStack() override;
    TStack(const TStack&) = delete;
    TStack& operator=(const TStack&) = delete;

    virtual void Push(void* value, int32_t payloadSize);
    // Removes the top node; Exception "Stack underflow" when empty.
    virtual void* Pop();
    // Value at the cursor, then the cursor moves down ("Stack underflow" at the bottom).
    void* StepDown();
    // The cursor moves up, then its value ("Stack underflow" at the top).
    void* StepUp();
    void Rewind();  // cursor to the top
    bool AtTop() const { return cursor_ == top_; }
    bool Empty() const { return bottom_ == nullptr; }
    int32_t ByteCount() const { return bytes_; }
    int32_t Depth() const { return depth_; }
    int32_t Count() const { return count_; }
    TNode* Bottom() const { return bottom_; }
    TNode* Top() const { return top_; }
    TNode* Cursor() const { return cursor_; }
    // Discards every node, passing each value to the free handler.
    void Clear();

    std::function<void(void*)> FreeHandler;

protected:
    // Unlinks the bottom node and returns its value (not freed).
    void* RemoveBottom();
    void Discard(TNode* n);

private:
    TNode* bottom_ = nullptr;
    TNode* cursor_ = nullptr;
    TNode* top_ = nullptr;
    int32_t bytes_ = 0;
    int32_t depth_ = 0;
    int32_t count_ = 0;
};

// One 16-byte record of the undo log, owned by the stack once pushed.
struct TUndoRecord {
    enum TKind { ukPair = 0, ukText = 1, ukStream = 4, ukMarker = 5 };
    int Kind = ukPair;
    int32_t A = 0;                    // anchor, or the marker code
    int32_t B = 0;                    // caret, or the marker sub-code
    char* Text = nullptr;             // ukText: owned, nil for none
    TMemoryStream* Stream = nullptr;  // ukStream: owned

    TUndoRecord() = default;
    TUndoRecord(const TUndoRecord&) = delete;
    TUndoRecord& operator=(const TUndoRecord&) = delete;
    ~TUndoRecord();
    // Bytes counted for this record besides its node.
    int32_t PayloadSize() const;
};

// Marker codes and sub-codes.
enum : int32_t {
    umText = 1,
    umStream = 4,
    umGroupBegin = 2,  // sub-codes of group markers
    umGroupEnd = 3,
};
// Group codes.
enum : int32_t {
    ugDragMove = 11,
    ugTyping = 12,
    ugDelete = 13,
    ugPaste = 14,
    ugCut = 15,
    ugTemplate = 16,
    ugIndent = 17,
    ugUnindent = 18,
    ugReplaceAll = 19,  // replace all, match by match
};

class TUndoStack : public TStack {
public:
    TUndoStack();
    ~TUndoStack() override;
    void PushRecord(TUndoRecord* rec) { Push(rec, rec->PayloadSize()); }
    TUndoRecord* StepDownRecord() { return static_cast<TUndoRecord*>(StepDown()); }
    TUndoRecord* StepUpRecord() { return static_cast<TUndoRecord*>(StepUp()); }
    // Removes the bottom node, frees its record and returns the record's kind.
    int DropBottom();
    // With a limit of 0 or more, drops the oldest units (opening marker up to its
    // closing marker) while the byte count exceeds it.
    void EnforceLimit();

    int32_t Limit = -1;  // no limit
};
