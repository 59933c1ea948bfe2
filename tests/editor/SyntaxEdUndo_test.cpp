// Undo log: the cursor stack, transactions and groups, and replay through an editor
// model over a text store.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "EdStoreModel.h"
#include "editor/SyntaxEdErrors.h"
#include "editor/SyntaxEdStreams.h"
#include "editor/SyntaxEdUndo.h"

namespace {

// Each character goes through its own ReplaceSelection, so every keystroke is a separate logged
// edit, as real typing would be.
void Type(TStoreEditor& ed, const std::string& s) {
    for (char c : s) {
        char t[2] = {c, 0};
        ed.Store.ReplaceSelection(t);
    }
}

// Depth is the stack's cursor. StepDown and StepUp move it without freeing anything. Pop, StepDown
// and StepUp throw on an empty stack, and StepUp also throws at the top.
TEST(Stack, CursorMovesAndDiscardsTheUndonePart) {
    std::vector<intptr_t> freed;
    TStack st;
    st.FreeHandler = [&](void* v) { freed.push_back(reinterpret_cast<intptr_t>(v)); };
    EXPECT_THROW(st.Pop(), Exception);
    EXPECT_THROW(st.StepDown(), Exception);
    EXPECT_THROW(st.StepUp(), Exception);
    for (intptr_t v = 1; v <= 3; ++v)
        st.Push(reinterpret_cast<void*>(v), 4);
    // Each entry is charged 16 bytes plus the size given to Push: 3 × (16 + 4) = 60.
    EXPECT_EQ(st.ByteCount(), 3 * (16 + 4));
    EXPECT_EQ(st.Depth(), 3);
    // StepDown hands back values from the top down, 3 then 2, leaving the cursor at depth 1 of 3.
    EXPECT_EQ(reinterpret_cast<intptr_t>(st.StepDown()), 3);
    EXPECT_EQ(reinterpret_cast<intptr_t>(st.StepDown()), 2);
    EXPECT_EQ(st.Depth(), 1);
    EXPECT_FALSE(st.AtTop());
    EXPECT_EQ(reinterpret_cast<intptr_t>(st.StepUp()), 2);
    // A push above the cursor frees what had been undone.
    st.Push(reinterpret_cast<void*>(intptr_t(9)), 0);
    EXPECT_EQ(freed, std::vector<intptr_t>{3});
    EXPECT_EQ(st.Count(), 3);
    EXPECT_EQ(st.Depth(), 3);
    EXPECT_TRUE(st.AtTop());
    EXPECT_THROW(st.StepUp(), Exception);
    EXPECT_EQ(reinterpret_cast<intptr_t>(st.Pop()), 9);
    EXPECT_EQ(st.Depth(), 2);
    st.StepDown();
    st.StepDown();
    // Two StepDowns bring the cursor to 0, and Rewind returns it to the top (depth 2). StepUp from
    // there fails with the underflow message.
    st.Rewind();
    EXPECT_EQ(st.Depth(), 2);
    try {
        st.StepUp();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Stack underflow");
    }
}

// On an empty log, Undo and Redo do nothing: no replay runs and no beep sounds.
TEST(Undo, EmptyLogAtConstruction) {
    TStoreEditor ed;
    EXPECT_FALSE(ed.Log.Modified());
    EXPECT_FALSE(ed.Log.CanUndo());
    EXPECT_FALSE(ed.Log.CanRedo());
    EXPECT_TRUE(ed.Log.Stack()->Empty());
    ed.Log.Undo();
    ed.Log.Redo();
    EXPECT_EQ(ed.Replays, 0);
    EXPECT_EQ(ed.Beeps, 0);
}

// The three keystrokes undo as one step, restoring the caret to 1. Redo leaves caret and anchor
// after the typed text: 1 + 3 = 4.
TEST(Undo, TypingGroupUndoesAndRedoesWhole) {
    TStoreEditor ed;
    ed.Store.InsertText("xy", -1);
    ed.Store.SetSelection(1, 1);
    ed.Log.BeginGroup(ugTyping);
    Type(ed, "abc");
    ed.Log.EndGroup(ugTyping);
    EXPECT_EQ(ed.Store.Text(), "xabcy");
    EXPECT_TRUE(ed.Log.Modified());
    ed.Log.Undo();
    EXPECT_EQ(ed.Store.Text(), "xy");
    EXPECT_EQ(ed.Store.Caret(), 1);
    EXPECT_FALSE(ed.Log.CanUndo());
    EXPECT_TRUE(ed.Log.CanRedo());
    ed.Log.Redo();
    EXPECT_EQ(ed.Store.Text(), "xabcy");
    EXPECT_EQ(ed.Store.Caret(), 4);
    EXPECT_EQ(ed.Store.Anchor(), 4);
    EXPECT_FALSE(ed.Log.CanRedo());
}

// The new edit "!" replaces the undone " two". Both cost the same number of records, so the node
// count is unchanged. Two undos then remove "!" and "one".
TEST(Undo, NewEditDiscardsTheRedoBranch) {
    TStoreEditor ed;
    ed.Store.ReplaceSelection("one");
    ed.Store.ReplaceSelection(" two");
    int32_t nodes = ed.Log.Stack()->Count();
    ed.Log.Undo();
    EXPECT_TRUE(ed.Log.CanRedo());
    ed.Store.ReplaceSelection("!");
    EXPECT_FALSE(ed.Log.CanRedo());
    EXPECT_EQ(ed.Log.Stack()->Count(), nodes);  // six records freed, six pushed
    EXPECT_EQ(ed.Store.Text(), "one!");
    ed.Log.Undo();
    ed.Log.Undo();
    EXPECT_EQ(ed.Store.Text(), "");
}

TEST(Undo, EditsThatChangeNothingLeaveNoTrace) {
    TStoreEditor ed;
    // Replacing an empty selection with nothing pushes no records, inside a group or outside one.
    // The same holds for an empty group and for loading an empty stream.
    ed.Store.ReplaceSelection("");  // empty selection replaced by nothing
    ed.Log.BeginGroup(ugTyping);
    ed.Store.ReplaceSelection("");
    ed.Log.EndGroup(ugTyping);
    ed.Log.BeginGroup(ugDelete);  // a group with nothing in it
    ed.Log.EndGroup(ugDelete);
    TFastMemoryStream empty("");
    ed.Store.LoadText(empty, false);
    EXPECT_FALSE(ed.Log.Modified());
    EXPECT_TRUE(ed.Log.Stack()->Empty());
    // Nor does an empty group disturb the redo branch.
    ed.Store.ReplaceSelection("a");
    ed.Log.Undo();
    // The empty group pushes nothing, so the branch freed only by a push survives.
    ed.Log.BeginGroup(ugTyping);
    ed.Log.EndGroup(ugTyping);
    EXPECT_TRUE(ed.Log.CanRedo());
}

// A second BeginGroup while a group is open is ignored, and EndGroup with another code leaves the
// group open. So "abc" undoes as one step, and "d" was typed after the group closed, so it undoes
// alone.
TEST(Undo, GroupsDoNotNestOrCrossCodes) {
    TStoreEditor ed;
    ed.Log.BeginGroup(ugTyping);
    Type(ed, "ab");
    ed.Log.BeginGroup(ugPaste);  // ignored: a group is open
    EXPECT_EQ(ed.Log.OpenGroup(), ugTyping);
    Type(ed, "c");
    ed.Log.EndGroup(ugDelete);  // not the open group
    EXPECT_EQ(ed.Log.OpenGroup(), ugTyping);
    ed.Log.EndGroup(ugTyping);
    EXPECT_EQ(ed.Log.OpenGroup(), 0);
    Type(ed, "d");
    ed.Log.Undo();
    EXPECT_EQ(ed.Store.Text(), "abc");
    ed.Log.Undo();
    EXPECT_EQ(ed.Store.Text(), "");
}

// A second BeginText while a text transaction is open throws, beeps once, empties the log
// (Modified false) and leaves no transaction open.
TEST(Undo, BadTransactionsClearTheLogAndRaise) {
    TStoreEditor ed;
    ed.Store.ReplaceSelection("keep");
    ed.Log.BeginText("x");
    try {
        ed.Log.BeginText("y");
        FAIL();
    } catch (const TCodeMemoException& e) {
        EXPECT_STREQ(e.what(), "Bad transaction log entry");
    }
    EXPECT_EQ(ed.Beeps, 1);
    EXPECT_FALSE(ed.Log.Modified());
    EXPECT_EQ(ed.Log.TransactionOpen(), TUndoRecorder::taNone);
    ed.Log.BeginText("x");
    // Closing a text transaction as a stream transaction is handled the same way: it throws and
    // beeps.
    EXPECT_THROW(ed.Log.EndTransaction(TUndoRecorder::taStream), TCodeMemoException);
    EXPECT_EQ(ed.Beeps, 2);
    // While recording is off nothing is logged and nothing fails.
    ed.Log.SetRecording(false);
    ed.Store.ReplaceSelection("z");
    ed.Log.EndTransaction(TUndoRecorder::taText);
    EXPECT_FALSE(ed.Log.Modified());
}

// Undo finds the pair where it expects a marker. It beeps, empties the log, restores the recording
// and replaying flags, and leaves the text as it was.
TEST(Undo, ACorruptLogIsClearedInsideTheReplay) {
    TStoreEditor ed;
    ed.Store.ReplaceSelection("abc");
    ed.Log.LogPair(0, 0);  // a pair where a marker must stand
    ed.Log.Undo();
    EXPECT_EQ(ed.Beeps, 1);
    EXPECT_FALSE(ed.Log.Modified());
    EXPECT_TRUE(ed.Log.Recording());
    EXPECT_FALSE(ed.Log.Replaying());
    EXPECT_EQ(ed.Store.Text(), "abc");
    // A closing marker of another code.
    ed.Store.ReplaceSelection("d");
    // Pop hands the heap record to the caller. Replacing the closing record with a stream marker
    // leaves a transaction whose ends disagree, and Undo clears the log again.
    delete static_cast<TUndoRecord*>(ed.Log.Stack()->Pop());
    ed.Log.LogMarker(umStream, 0);
    ed.Log.Undo();
    EXPECT_EQ(ed.Beeps, 2);
    EXPECT_FALSE(ed.Log.Modified());
}

// For each byte limit, after every edit the stack fits the limit and its bottom record is a
// marker. Trimming therefore always removes whole transactions from the bottom. With limit 0
// nothing is kept, so no Undo runs and the latest text remains.
TEST(Undo, LimitDropsTheOldestTransactionsWhole) {
    for (int32_t limit : {0, 150, 400, 1000}) {
        TStoreEditor ed;
        ed.Log.Stack()->Limit = limit;
        std::vector<std::string> texts{""};
        for (int i = 0; i < 12; ++i) {
            // Edits are grouped in threes: "a", "bb", "ccc" form one group, then "dddd" through
            // "ffffff", and so on.
            if (i % 3 == 0) ed.Log.BeginGroup(ugTyping);
            ed.Store.ReplaceSelection(std::string(size_t(i + 1), char('a' + i)).c_str());
            if (i % 3 == 2) ed.Log.EndGroup(ugTyping);
            texts.push_back(ed.Store.Text());
            TUndoStack* st = ed.Log.Stack();
            ASSERT_LE(st->ByteCount(), limit);
            if (!st->Empty()) {
                auto* bottom = static_cast<TUndoRecord*>(st->Bottom()->Value);
                ASSERT_EQ(bottom->Kind, TUndoRecord::ukMarker);
            }
        }
        // Whatever is left undoes cleanly, back to some earlier text.
        while (ed.Log.CanUndo())
            ed.Log.Undo();
        EXPECT_EQ(ed.Beeps, 0);
        // Whatever trimming left, undoing everything lands on one of the recorded texts, never on
        // one in between.
        EXPECT_NE(std::find(texts.begin(), texts.end(), ed.Store.Text()), texts.end()) << limit;
        if (limit == 0) {
            EXPECT_EQ(ed.Store.Text(), texts.back());
        }
    }
}

TEST(Undo, StreamInsertsUndoAndRedo) {
    TStoreEditor ed;
    ed.Store.InsertText("head|tail", -1);
    ed.Store.SetSelection(4, 5);
    // The std::string constructor from a C string stops at the embedded NUL, so data holds only
    // "one\r\ntwo".
    std::string data = "one\r\ntwo\0three";
    LoadFromString(ed.Store, data, false);
    // Selection 4..5 covers the '|', which the loaded text replaces, with "\r\n" stored as one
    // '\r'. Undo restores anchor 4 and caret 5. After Redo the caret is 4 + 7 = 11.
    EXPECT_EQ(ed.Store.Text(), "headone\rtwotail");
    ed.Log.Undo();
    EXPECT_EQ(ed.Store.Text(), "head|tail");
    EXPECT_EQ(ed.Store.Anchor(), 4);
    EXPECT_EQ(ed.Store.Caret(), 5);
    ed.Log.Redo();  // replays counted: the bytes after the NUL were never part of it
    EXPECT_EQ(ed.Store.Text(), "headone\rtwotail");
    EXPECT_EQ(ed.Store.Caret(), 11);
}

// Thousands of random edit sequences: undoing everything gives the original text
// back, redoing everything the final one, and each step lands on the text it had.
TEST(Undo, RandomSequencesUndoAndRedoExactly) {
    // A fixed seed makes every round repeatable.
    std::mt19937 rng(4114);
    for (int round = 0; round < 2000; ++round) {
        TStoreEditor ed;
        std::string start = RandomText(rng, rng() % 40);
        ed.Store.InsertText(start.data(), int32_t(start.size()));
        std::string original = ed.Store.Text();
        std::vector<std::string> seen{original};
        int steps = 1 + int(rng() % 12);
        for (int s = 0; s < steps; ++s) {
            int32_t len = ed.Store.TextLength();
            // Both ends are drawn from 0..len in either order, so selections may be empty or run
            // backwards.
            int32_t a = int32_t(rng() % (len + 1)), c = int32_t(rng() % (len + 1));
            ed.Store.SetSelection(a, c);
            int32_t nodes = ed.Log.Stack()->Count();
            switch (rng() % 4) {
                case 0: {
                    ed.Log.BeginGroup(ugTyping);
                    Type(ed, RandomText(rng, 1 + rng() % 4).c_str());
                    ed.Log.EndGroup(ugTyping);
                    break;
                }
                case 1: {
                    std::string t = RandomText(rng, rng() % 20);
                    ed.Store.ReplaceSelection(t.c_str());
                    break;
                }
                case 2: {
                    std::string t = RandomText(rng, rng() % 30);
                    LoadFromString(ed.Store, t, rng() % 2 == 0);
                    break;
                }
                default: {
                    ed.Log.BeginGroup(ugDelete);
                    ed.Store.ReplaceSelection("");
                    ed.Log.EndGroup(ugDelete);
                    break;
                }
            }
            // Only steps that pushed records count as undo steps, since edits that change nothing
            // leave no trace.
            if (ed.Log.Stack()->Count() != nodes) seen.push_back(ed.Store.Text());
        }
        std::string final = ed.Store.Text();
        // Each Undo must reproduce the text as it was before the corresponding step.
        for (size_t i = seen.size() - 1; i > 0; --i) {
            ASSERT_TRUE(ed.Log.CanUndo());
            ed.Log.Undo();
            ASSERT_EQ(ed.Store.Text(), seen[i - 1]) << "round " << round;
        }
        ASSERT_FALSE(ed.Log.CanUndo()) << "round " << round;
        ASSERT_EQ(ed.Store.Text(), original);
        ExpectStoreHolds(ed.Store, original);
        while (ed.Log.CanRedo())
            ed.Log.Redo();
        ASSERT_EQ(ed.Store.Text(), final) << "round " << round;
        ExpectStoreHolds(ed.Store, final);
        ASSERT_EQ(ed.Beeps, 0);
    }
}

}  // namespace
