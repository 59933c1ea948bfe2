/*
 * Records editor changes on a TUndoStack and replays them through TUndoTarget. A text or stream
 * change is six records: marker, selection before, removed text, inserted text or stream,
 * selection after, marker. A group begin or end is a triple: marker, selection, marker of the
 * group's code. BeginText or BeginStream and EndTransaction bracket a change, LogText logs one in
 * a single call, and BeginGroup and EndGroup bracket a run of them. Undo moves the cursor down and
 * Redo moves it up, checking each record's kind and raising TCodeMemoException on a wrong one.
 */
#include "editor/SyntaxEdUndo.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rtl/Streams.h"
#include "editor/SyntaxEdErrors.h"

namespace {
// Copies n bytes and adds a NUL, because replay hands the text to ReplaceSelection, which reads up
// to its NUL.
std::unique_ptr<char[]> CopyText(const char* s, size_t n) {
    std::unique_ptr<char[]> p(new char[n + 1]);
    std::memcpy(p.get(), s, n);
    p[n] = 0;
    return p;
}

[[noreturn]] void BadState() {
    throw TCodeMemoException(EdResString(edstr::kBadUndoState));
}

// Checks a record just stepped over; a kind out of the layout written here raises
// TCodeMemoException.
TUndoRecord* Expect(TUndoRecord* r, int kind) {
    if (r->Kind != kind) BadState();
    return r;
}
// A closing marker must repeat both the code and the sub-code of the marker that opened its unit.
void ExpectMarker(TUndoRecord* r, int32_t code, int32_t sub) {
    if (r->Kind != TUndoRecord::ukMarker || r->A != code || r->B != sub) BadState();
}
}  // namespace

TUndoRecorder::TUndoRecorder(TUndoTarget& target) : target_(target), stack_(new TUndoStack) {
}

TUndoRecorder::~TUndoRecorder() = default;

TUndoStack* TUndoRecorder::ReplaceStack(TUndoStack* stack) {
    if (stack == stack_.get()) return nullptr;  // already installed: nothing to hand back
    TUndoStack* old = stack_.release();
    stack_.reset(stack);
    // The new stack holds none of the pending transaction or group, so both are forgotten.
    open_ = taNone;
    groupOpen_ = groupLogged_ = false;
    return old;
}

void TUndoRecorder::ClearLog() {
    if (stack_) stack_->Clear();
    open_ = taNone;
    savedRemoved_.reset();
    savedText_.reset();
    savedStream_.reset();
    groupOpen_ = groupLogged_ = false;
}

// Reached on a begin while a transaction is open, or on a mismatched end; the log is emptied
// before the exception because its units would no longer pair up.
void TUndoRecorder::Fail() {
    ClearLog();
    target_.Beep();
    throw TCodeMemoException(EdResString(edstr::kBadTransaction));
}

void TUndoRecorder::LogPair(int32_t anchor, int32_t caret) {
    if (!stack_) return;
    auto* r = new TUndoRecord;
    r->Kind = TUndoRecord::ukPair;
    r->A = anchor;
    r->B = caret;
    stack_->PushRecord(r);
}

void TUndoRecorder::LogMarker(int32_t code, int32_t sub) {
    if (!stack_) return;
    auto* r = new TUndoRecord;
    r->Kind = TUndoRecord::ukMarker;
    r->A = code;
    r->B = sub;
    stack_->PushRecord(r);
}

void TUndoRecorder::BeginText(const char* newText) {
    // Without a stack or while not recording, no transaction opens, and EndTransaction returns
    // early under the same conditions.
    if (!stack_ || !recording_) return;
    if (open_ != taNone) Fail();
    open_ = taText;
    target_.GetSelection(savedAnchor_, savedCaret_);
    std::string removed = target_.SelectedText();
    // An empty selection is kept as nil, which EndTransaction reads as nothing removed.
    savedRemoved_ = removed.empty() ? nullptr : CopyText(removed.data(), removed.size());
    savedText_ = newText ? CopyText(newText, std::strlen(newText)) : nullptr;
    savedStream_.reset();
}

void TUndoRecorder::BeginStream(TStream& stream, bool counted) {
    if (!stack_ || !recording_) return;
    if (open_ != taNone) Fail();
    open_ = taStream;
    target_.GetSelection(savedAnchor_, savedCaret_);
    std::string removed = target_.SelectedText();
    savedRemoved_ = removed.empty() ? nullptr : CopyText(removed.data(), removed.size());
    savedText_.reset();
    savedStream_.reset(new TMemoryStream);
    // Bytes are copied in 64 KiB chunks from the current position; an uncounted stream stops at
    // its first NUL, which is not copied, and restoring the position leaves the stream ready for
    // the caller to insert.
    int64_t pos = stream.Position();
    std::vector<char> buf(65536);
    for (;;) {
        int64_t got = stream.Read(buf.data(), int64_t(buf.size()));
        if (got <= 0) break;
        if (!counted) {
            if (const void* nul = std::memchr(buf.data(), 0, size_t(got))) {
                savedStream_->WriteBuffer(buf.data(), static_cast<const char*>(nul) - buf.data());
                break;
            }
        }
        savedStream_->WriteBuffer(buf.data(), got);
    }
    stream.SetPosition(pos);
}

void TUndoRecorder::LogText(int32_t anchor, int32_t caret, const std::string& removed, const char* inserted,
                            int32_t afterAnchor, int32_t afterCaret) {
    // Skipped while replaying, while a transaction is open, or when the edit neither removed nor
    // inserted anything; an empty removed string becomes a nil text record.
    if (!ShouldLog() || (removed.empty() && (!inserted || !*inserted))) return;
    // A pending group begin must reach the log before the group's first unit.
    FlushGroupBegin();
    // taText equals umText, so Undo and Redo read this back as a text unit.
    LogMarker(taText, 0);
    LogPair(anchor, caret);
    auto* r = new TUndoRecord;
    r->Kind = TUndoRecord::ukText;
    r->Text = removed.empty() ? nullptr : CopyText(removed.data(), removed.size()).release();
    stack_->PushRecord(r);
    auto* data = new TUndoRecord;
    data->Kind = TUndoRecord::ukText;
    data->Text = inserted ? CopyText(inserted, std::strlen(inserted)).release() : nullptr;
    stack_->PushRecord(data);
    LogPair(afterAnchor, afterCaret);
    LogMarker(taText, 0);
    // The limit is checked only once the unit is complete, so EnforceLimit, which drops from one
    // marker to the next, removes units whole.
    stack_->EnforceLimit();
}

void TUndoRecorder::FlushGroupBegin() {
    // A group's begin is written lazily, on its first logged change, with the selection saved at
    // BeginGroup, so an empty group leaves nothing on the log.
    if (groupOpen_ && !groupLogged_) {
        LogMarker(groupCode_, umGroupBegin);
        LogPair(groupAnchor_, groupCaret_);
        LogMarker(groupCode_, umGroupBegin);
        groupLogged_ = true;
    }
}

void TUndoRecorder::EndTransaction(TAction action) {
    if (!stack_ || !recording_) return;
    // taNone never matches, so an end without a begin fails too.
    if (open_ == taNone || open_ != action) Fail();
    int32_t anchor, caret;
    target_.GetSelection(anchor, caret);
    // The change is logged when it removed text or put in at least one character or byte.
    bool inserted = action == taText ? savedText_ && savedText_[0] != 0 : savedStream_ && savedStream_->Size() > 0;
    if (savedRemoved_ || inserted) {
        FlushGroupBegin();
        // Action values equal the marker codes umText and umStream, which Undo and Redo switch on.
        LogMarker(action, 0);
        LogPair(savedAnchor_, savedCaret_);
        auto* removed = new TUndoRecord;
        removed->Kind = TUndoRecord::ukText;
        // The saved buffers move into the records, so the resets below only clear what was not
        // logged.
        removed->Text = savedRemoved_.release();
        stack_->PushRecord(removed);
        auto* data = new TUndoRecord;
        if (action == taText) {
            data->Kind = TUndoRecord::ukText;
            data->Text = savedText_.release();
        } else {
            data->Kind = TUndoRecord::ukStream;
            data->Stream = savedStream_.release();
        }
        stack_->PushRecord(data);
        LogPair(anchor, caret);
        LogMarker(action, 0);
        stack_->EnforceLimit();
    }
    savedRemoved_.reset();
    savedText_.reset();
    savedStream_.reset();
    open_ = taNone;
}

void TUndoRecorder::BeginGroup(int32_t code) {
    // Groups do not nest: while one is open a second begin is ignored, and its end closes the open
    // group only if the codes match.
    if (!stack_ || !recording_ || groupOpen_) return;
    groupOpen_ = true;
    groupLogged_ = false;
    groupCode_ = code;
    target_.GetSelection(groupAnchor_, groupCaret_);
}

void TUndoRecorder::EndGroup(int32_t code) {
    if (!stack_ || !recording_ || !groupOpen_ || code != groupCode_) return;
    // Only a group whose begin reached the log gets an end, which keeps begins and ends paired.
    if (groupLogged_) {
        int32_t anchor, caret;
        target_.GetSelection(anchor, caret);
        LogMarker(code, umGroupEnd);
        LogPair(anchor, caret);
        LogMarker(code, umGroupEnd);
        stack_->EnforceLimit();
    }
    groupOpen_ = groupLogged_ = false;
}

void TUndoRecorder::CloseGroupBeforeReplay() {
    // Writes the open group's end triple before the cursor moves; the flags are cleared again
    // because EndGroup returns early without a stack or while not recording.
    if (groupOpen_) EndGroup(groupCode_);
    groupOpen_ = groupLogged_ = false;
}

void TUndoRecorder::ReplayFailed() {
    // Unlike Fail, this does not throw, since Undo and Redo have already caught the exception.
    ClearLog();
    target_.Beep();
}

// Reads the text units inside a group, starting past the triple the caller consumed and ending at
// the triple at the group's far end, whose selection goes to closing. On any other record it steps
// the cursor back over everything taken, so the caller can go on record by record.
bool TUndoRecorder::ReadGroup(bool down, std::vector<TReplayStep>& steps, TUndoRecord*& closing) {
    int taken = 0;
    auto next = [&]() -> TUndoRecord* {
        // At the end of the log in this direction, next yields nil instead of raising a stack
        // underflow.
        if (down ? stack_->Depth() <= 0 : stack_->AtTop()) return nullptr;
        ++taken;
        return down ? stack_->StepDownRecord() : stack_->StepUpRecord();
    };
    auto giveBack = [&] {
        for (; taken > 0; --taken)
            down ? stack_->StepUpRecord() : stack_->StepDownRecord();
        steps.clear();
        return false;
    };
    auto is = [](const TUndoRecord* r, int kind) { return r && r->Kind == kind; };
    for (;;) {
        TUndoRecord* m = next();
        if (!is(m, TUndoRecord::ukMarker)) return giveBack();
        // Group codes start at 11 and unit codes are 1 and 4, so 10 separates them.
        if (m->A >= 10) {  // the group's other end
            TUndoRecord* pair = next();
            TUndoRecord* m2 = next();
            // The far end must carry the same code and sub-code on both markers, and it must be
            // the begin when going down and the end when going up.
            if (!is(pair, TUndoRecord::ukPair) || !is(m2, TUndoRecord::ukMarker) || m2->A != m->A || m2->B != m->B ||
                m->B != (down ? umGroupBegin : umGroupEnd))
                return giveBack();
            closing = pair;
            return true;
        }
        // A stream unit, or any other marker, sends the group back to the record-by-record path.
        if (m->A != umText || m->B != 0) return giveBack();
        TUndoRecord* r[5];
        for (TUndoRecord*& x : r)
            x = next();
        // Down: after, inserted, removed, before, marker; up: before, removed, inserted, after, marker.
        if (!is(r[0], TUndoRecord::ukPair) || !is(r[1], TUndoRecord::ukText) || !is(r[2], TUndoRecord::ukText) ||
            !is(r[3], TUndoRecord::ukPair) || !is(r[4], TUndoRecord::ukMarker) || r[4]->A != umText)
            return giveBack();
        // Each step is stored as before, after, removed, inserted, whichever way it was read.
        steps.push_back(down ? TReplayStep{r[3], r[0], r[2], r[1]} : TReplayStep{r[0], r[3], r[1], r[2]});
    }
}

// A group of text changes in which each change lies after the one replayed before it
// (undo: the log runs from the last match to the first) or before it (redo) is
// replayed as one replacement of stretches of the text as it stands.
bool TUndoRecorder::ReplayAsRanges(bool undo, const std::vector<TReplayStep>& steps) {
    // Turns the steps into ascending, non-overlapping ranges of the current text for one
    // ReplaceRanges call, or returns false when the steps are not in that order.
    std::vector<TTextRange> ranges;
    ranges.reserve(steps.size());
    // Recorded positions hold in the text left by undoing the earlier steps, so each range is
    // moved by shift, the net growth those undos cause (removed length minus the span inserted).
    // Example: lo 2, hi 5 and one removed character give range 2..5 and a shift of -2; a next step
    // with lo 10, hi 12 maps to 12..14. A step starting before lastEnd overlaps the previously
    // restored text and aborts.
    if (undo) {
        int64_t shift = 0, lastEnd = INT64_MIN;
        for (const TReplayStep& s : steps) {
            const int32_t lo = std::min(s.before->A, s.before->B), hi = std::max(s.after->A, s.after->B);
            const char* text = s.removed->Text ? s.removed->Text : "";
            const int64_t len = int64_t(std::strlen(text));  // characters of the store: no folding changes them
            if (lo < lastEnd || hi < lo) return false;
            ranges.push_back({int32_t(lo - shift), int32_t(hi - shift), text});
            lastEnd = lo + len;
            shift += len - (hi - lo);
        }
    } else {
        // For redo, each step must end at or before the start of the previous one, so redoing the
        // earlier steps, which lie after it, leaves its recorded positions valid now; the ranges
        // are then reversed into ascending order. Example: 20..25 then 5..8 pass, but a following
        // 7..9 fails because 9 exceeds 5.
        int32_t limit = INT32_MAX;
        for (const TReplayStep& s : steps) {
            const int32_t lo = std::min(s.before->A, s.before->B), hi = std::max(s.before->A, s.before->B);
            if (hi > limit) return false;
            ranges.push_back({lo, hi, s.inserted->Text ? s.inserted->Text : ""});
            limit = lo;
        }
        std::reverse(ranges.begin(), ranges.end());
    }
    target_.ReplaceRanges(ranges);
    return true;
}

void TUndoRecorder::ReplayGroup(bool undo, const std::vector<TReplayStep>& steps) {
    // Undo and Redo restore both flags when the replay ends.
    recording_ = false;
    replaying_ = true;
    if (ReplayAsRanges(undo, steps)) {
        const TReplayStep& last = steps.back();
        // This is the selection that sequential replay would leave; the caller then sets the
        // group's closing selection.
        target_.SetSelection(undo ? last.before->A : last.after->A, undo ? last.before->B : last.after->B);
        return;
    }
    // Fallback: each step is replayed on its own, as a single unit would be, with the recorded
    // positions used as they stand.
    for (const TReplayStep& s : steps) {
        if (undo) {
            target_.SetSelection(std::min(s.before->A, s.before->B), std::max(s.after->A, s.after->B));
            target_.ReplaceSelection(s.removed->Text ? s.removed->Text : "");
            target_.SetSelection(s.before->A, s.before->B);
        } else {
            target_.SetSelection(s.before->A, s.before->B);
            target_.ReplaceSelection(s.inserted->Text ? s.inserted->Text : "");
            target_.SetSelection(s.after->A, s.after->B);
        }
    }
}

void TUndoRecorder::Undo() {
    // The replaying_ check stops an undo from starting while a replay is in progress.
    if (!stack_ || stack_->Depth() <= 0 || replaying_) return;
    CloseGroupBeforeReplay();
    target_.BeginReplay();
    try {
        bool more = false;
        do {
            TUndoRecord* m = Expect(stack_->StepDownRecord(), TUndoRecord::ukMarker);
            int32_t code = m->A;
            // A group end reached going down means the whole group is undone, and more keeps
            // stepping until its begin. ReadGroup may take a replace-all group at once; if it
            // declines, the cursor is back where it was and the loop goes on unit by unit.
            if (code >= 10) {
                TUndoRecord* pair = Expect(stack_->StepDownRecord(), TUndoRecord::ukPair);
                ExpectMarker(stack_->StepDownRecord(), code, m->B);
                if (m->B == umGroupEnd) {
                    more = true;
                    std::vector<TReplayStep> steps;
                    TUndoRecord* begin = nullptr;
                    if (code == ugReplaceAll && ReadGroup(true, steps, begin)) {
                        if (!steps.empty()) ReplayGroup(true, steps);
                        target_.SetSelection(begin->A, begin->B);
                        more = false;
                    }
                } else if (m->B == umGroupBegin) {
                    // The group's begin ends the undo and restores the selection saved when the
                    // group opened.
                    more = false;
                    target_.SetSelection(pair->A, pair->B);
                } else {
                    BadState();
                }
            } else if (code == umText || code == umStream) {
                TUndoRecord* after = Expect(stack_->StepDownRecord(), TUndoRecord::ukPair);
                Expect(stack_->StepDownRecord(), code == umText ? TUndoRecord::ukText : TUndoRecord::ukStream);
                TUndoRecord* removed = Expect(stack_->StepDownRecord(), TUndoRecord::ukText);
                TUndoRecord* before = Expect(stack_->StepDownRecord(), TUndoRecord::ukPair);
                ExpectMarker(stack_->StepDownRecord(), code, 0);
                recording_ = false;
                replaying_ = true;
                int32_t lo = std::min(before->A, before->B);
                // For a stream unit the stored data is not read; the span to replace ends at the
                // caret after the insertion.
                int32_t hi = code == umText ? std::max(after->A, after->B) : after->B;
                target_.SetSelection(lo, hi);
                target_.ReplaceSelection(removed->Text ? removed->Text : "");
                target_.SetSelection(before->A, before->B);
            } else {
                BadState();
            }
        } while (more && stack_->Depth() > 0);
    } catch (const Exception&) {
        // An Exception raised while stepping, such as a stack underflow on a truncated log,
        // empties the log and beeps; the flags and EndReplay below still run.
        ReplayFailed();
    }
    replaying_ = false;
    recording_ = true;
    target_.EndReplay();
}

void TUndoRecorder::Redo() {
    if (!stack_ || stack_->AtTop() || replaying_) return;
    CloseGroupBeforeReplay();
    target_.BeginReplay();
    try {
        bool more = false;
        do {
            TUndoRecord* m = Expect(stack_->StepUpRecord(), TUndoRecord::ukMarker);
            int32_t code = m->A;
            if (code >= 10) {
                TUndoRecord* pair = Expect(stack_->StepUpRecord(), TUndoRecord::ukPair);
                ExpectMarker(stack_->StepUpRecord(), code, m->B);
                // A group begin going up means the whole group is redone, up to its end triple,
                // mirroring Undo.
                if (m->B == umGroupBegin) {
                    more = true;
                    std::vector<TReplayStep> steps;
                    TUndoRecord* end = nullptr;
                    if (code == ugReplaceAll && ReadGroup(false, steps, end)) {
                        if (!steps.empty()) ReplayGroup(false, steps);
                        target_.SetSelection(end->A, end->B);
                        more = false;
                    }
                } else if (m->B == umGroupEnd) {
                    more = false;
                    target_.SetSelection(pair->A, pair->B);
                } else {
                    BadState();
                }
            } else if (code == umText || code == umStream) {
                TUndoRecord* before = Expect(stack_->StepUpRecord(), TUndoRecord::ukPair);
                // The removed text is not needed for redo, because the data simply replaces the
                // selection it replaced before.
                Expect(stack_->StepUpRecord(), TUndoRecord::ukText);
                TUndoRecord* data =
                    Expect(stack_->StepUpRecord(), code == umText ? TUndoRecord::ukText : TUndoRecord::ukStream);
                TUndoRecord* after = Expect(stack_->StepUpRecord(), TUndoRecord::ukPair);
                ExpectMarker(stack_->StepUpRecord(), code, 0);
                recording_ = false;
                replaying_ = true;
                target_.SetSelection(before->A, before->B);
                if (code == umText) {
                    target_.ReplaceSelection(data->Text ? data->Text : "");
                } else {
                    // The stored stream is rewound so that each redo inserts it from its first
                    // byte.
                    data->Stream->SetPosition(0);
                    target_.InsertStream(*data->Stream);
                }
                target_.SetSelection(after->A, after->B);
            } else {
                BadState();
            }
        } while (more && !stack_->AtTop());
    } catch (const Exception&) {
        ReplayFailed();
    }
    replaying_ = false;
    recording_ = true;
    target_.EndReplay();
}
