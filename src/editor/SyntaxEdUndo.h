// Undo and redo of the editor text: transactions and groups logged on a TUndoStack and
// replayed through the small editor-model interface that the control implements.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdUndoStack.h"

class TStream;

// What the undo log needs of the editor.
class TUndoTarget {
public:
    virtual ~TUndoTarget() = default;
    virtual void GetSelection(int32_t& anchor, int32_t& caret) = 0;
    // Selects the pair as it stands (message 0x0C00 with wParam 1).
    virtual void SetSelection(int32_t anchor, int32_t caret) = 0;
    // Copy of the selected characters ("" for an empty selection).
    virtual std::string SelectedText() = 0;
    // Replaces the selection with text up to its NUL (message 0x0C02).
    virtual void ReplaceSelection(const char* text) = 0;
    // Inserts the stream's content counted (message 0x0C06 with wParam 2).
    virtual void InsertStream(TStream& stream) = 0;
    // Replaces stretches of the text, in order and apart (positions as they stand now):
    // the same as replacing each selected stretch from the last to the first.
    virtual void ReplaceRanges(const std::vector<TTextRange>& ranges) {
        for (size_t i = ranges.size(); i-- > 0;) {
            SetSelection(ranges[i].Start, ranges[i].End);
            ReplaceSelection(ranges[i].Text.c_str());
        }
    }
    // Around a replay: redraw off; then the caret into view, redraw on, repaint, DoChange.
    virtual void BeginReplay() {}
    virtual void EndReplay() {}
    virtual void Beep() {}  // MessageBeep(0xFFFF)
};

// The editor's undo state: the log, the recording and replaying flags and the open
// transaction and group. It starts with an empty log, so Modified is false until the
// first change is logged.
class TUndoRecorder {
public:
    // Transaction actions.
    enum TAction { taNone = 0, taText = 1, taStream = 4 };

    explicit TUndoRecorder(TUndoTarget& target);
    ~TUndoRecorder();
    TUndoRecorder(const TUndoRecorder&) = delete;
    TUndoRecorder& operator=(const TUndoRecorder&) = delete;

    // The log; empty after construction (Modified false).
    TUndoStack* Stack() const { return stack_.get(); }
    // Installs another stack (owned from now on, may be nil); returns the old one, now
    // the caller's (nil when the stack given is the one installed).
    TUndoStack* ReplaceStack(TUndoStack* stack);

    bool Recording() const { return recording_; }
    void SetRecording(bool on) { recording_ = on; }
    bool Replaying() const { return replaying_; }
    TAction TransactionOpen() const { return open_; }
    // True when an edit is to be logged now.
    bool ShouldLog() const { return stack_ && recording_ && !replaying_ && open_ == taNone; }

    // Transactions: begin before a change, end after it. A begin while one is open or
    // an end that does not match clears the log, beeps and raises TCodeMemoException.
    void BeginText(const char* newText);
    // Keeps a copy of the stream's bytes from its position on (up to the first NUL
    // when not counted); the stream's position is left as it was.
    void BeginStream(TStream& stream, bool counted);
    void EndTransaction(TAction action);

    // Groups (codes 11..18): one undo or redo takes the whole group. A begin while a
    // group is open is ignored; an end closes only a group of the same code. A group
    // in which nothing was logged leaves nothing on the log.
    void BeginGroup(int32_t code);
    void EndGroup(int32_t code);
    int32_t OpenGroup() const { return groupOpen_ ? groupCode_ : 0; }

    void Undo();
    void Redo();
    bool CanUndo() const { return stack_ && stack_->Depth() > 0; }
    bool CanRedo() const { return stack_ && !stack_->AtTop(); }
    bool Modified() const { return CanUndo(); }
    void SetModified(bool value) {
        if (!value) ClearLog();
    }
    // Empties the log and forgets an open transaction or group.
    void ClearLog();

    // Logs a text transaction that was made without BeginText (the selection before,
    // the characters it held, the text put in and the selection after), when an edit
    // is to be logged now.
    void LogText(int32_t anchor, int32_t caret, const std::string& removed, const char* inserted, int32_t afterAnchor,
                 int32_t afterCaret);

    // Builds one record and pushes it.
    void LogPair(int32_t anchor, int32_t caret);
    void LogMarker(int32_t code, int32_t sub);

private:
    [[noreturn]] void Fail();
    void FlushGroupBegin();
    void CloseGroupBeforeReplay();
    void ReplayFailed();
    // The text transactions of the group being replayed, in the order they are
    // replayed; false (nothing read) when the group holds another kind of record.
    struct TReplayStep {
        TUndoRecord *before, *after, *removed, *inserted;
    };
    bool ReadGroup(bool down, std::vector<TReplayStep>& steps, TUndoRecord*& closing);
    bool ReplayAsRanges(bool undo, const std::vector<TReplayStep>& steps);
    void ReplayGroup(bool undo, const std::vector<TReplayStep>& steps);

    TUndoTarget& target_;
    std::unique_ptr<TUndoStack> stack_;
    bool recording_ = true;
    bool replaying_ = false;
    TAction open_ = taNone;
    int32_t savedAnchor_ = 0, savedCaret_ = 0;
    std::unique_ptr<char[]> savedRemoved_;
    std::unique_ptr<char[]> savedText_;
    std::unique_ptr<TMemoryStream> savedStream_;
    bool groupOpen_ = false;
    bool groupLogged_ = false;  // the group's begin is on the log
    int32_t groupCode_ = 0;
    int32_t groupAnchor_ = 0, groupCaret_ = 0;
};
