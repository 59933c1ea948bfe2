// The editor's commands apart from the window: the key table and two-key chords, caret
// moves, typing (overwrite, auto-indent, tab to column), deleting, block indent and
// un-indent, and the ten row bookmarks. The control feeds keys in and supplies the
// hooks that change the text and the selection (so its repaint and undo wiring apply);
// without hooks they act on the store directly.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor/SyntaxEdCharTests.h"
#include "editor/SyntaxEdLayout.h"
#include "editor/SyntaxEdParser.h"

class TTextStore;
class TUndoRecorder;
struct TMemoRow;

// Shift-state bits of a key word (virtual key in the low byte).
constexpr uint16_t kKeyShift = 0x2000, kKeyCtrl = 0x4000, kKeyAlt = 0x8000;

enum TEdCommand {
    ecLeft,
    ecRight,
    ecLineStart,
    ecLineEnd,
    ecUp,
    ecDown,
    ecPageUp,
    ecPageDown,
    ecWordLeft,
    ecWordRight,
    ecDocStart,
    ecDocEnd,
    ecCut,
    ecCopy,
    ecPaste,
    ecDeleteChar,
    ecDeleteBack,
    ecIndent,
    ecUnindent,
    ecToggleMode,
    ecSetBookmark0 = 20,
    ecGotoBookmark0 = 30,
    ecDeleteLine = 40,
    ecUndo = 41,
    ecRedo = 42,
};

// The 43 commands' names and default keys: DefaultKeyTable() (SyntaxEdParser.h).

// Backspace, PgUp, PgDn, End, Home and the arrows: Shift extends the selection.
bool IsNavigationKey(uint8_t vk);

// Key lookup with two-key chords.
class TKeyChords {
public:
    struct TResult {
        int Command = -1;      // to run, -1 for none
        bool Swallow = false;  // the key was taken: its character is not typed
        bool Extend = false;   // Shift held: moves extend the selection
    };
    TResult KeyDown(const std::vector<TKeyRecord>& table, uint8_t vk, uint16_t shift);
    // True when KeyDown would take the key: it completes or starts a binding, or a
    // chord waits for it.
    bool Takes(const std::vector<TKeyRecord>& table, uint8_t vk, uint16_t shift) const;
    bool Pending() const { return pending_; }
    void Reset() { pending_ = false; }

private:
    uint16_t Shortcut(uint8_t vk, uint16_t shift) const;
    bool pending_ = false;
    uint16_t first_ = 0;
};

// Shift, Ctrl, Alt and the Windows keys on their own (left, right or either).
bool IsModifierKey(uint8_t vk);

class TEdCommands {
public:
    TEdCommands(TTextStore& store, TUndoRecorder* undo) : store_(store), undo_(undo) {}

    // Settings the control keeps in step.
    bool ReadOnly = false;
    bool Overwrite = false;
    bool AutoIndent = true;
    bool WordWrap = false;
    bool TabToColumn = false;
    bool WantReturns = true;
    int IndentStep = 2;
    int VisibleRows = 20;
    TTabStops Tabs;
    TCharTests Words;

    // Hooks: change the selection, replace it (logged for undo), and the commands that
    // belong to the window (clipboard, undo and redo, the mode's caret). Select is told
    // not to repaint when a replace of the new selection follows at once.
    std::function<void(int32_t anchor, int32_t caret, bool repaint)> Select;
    std::function<void(const char* text)> Replace;
    std::function<void(int command)> WindowCommand;  // 12-14, 19, 41, 42
    std::function<void(int index)> OnBookmarkSet;

    // Runs command 0..42; other indexes do nothing.
    void Execute(int command, bool extend);
    // A character from the keyboard (after the key table had its say).
    void KeyPress(uint8_t c);

    // Moves.
    int32_t WordBefore(int32_t pos) const;
    int32_t WordAfter(int32_t pos) const;
    int32_t WordEndAt(int32_t pos) const;  // double click: the word's end from its start
    int32_t LineStartOf(int32_t pos) const;
    int32_t LineEndOf(int32_t pos) const;  // after the line's CR (or the text end)
    // The caret's display column, remembered for vertical moves.
    int32_t Column = 0;
    void RememberColumn();

    // Bookmarks: row -1 = the caret's row and column; otherwise 1-based row and column.
    void SetBookmark(int index, int32_t row = -1, int32_t column = 0);
    void GotoBookmark(int index);
    uint16_t BookmarkColumn(int index) const { return index >= 0 && index < 10 ? marks_[index] : 0; }

    // Block indent and un-indent of the lines the selection touches; count 0 = IndentStep.
    void BlockIndent(int count);
    void BlockUnindent(int count);

    // The leading-blank width auto-indent gives a new line after the caret's row (0 for none).
    int32_t AutoIndentWidth(int32_t caret) const;
    // Spaces that tab to column inserts at the caret, or -1 for a TAB character.
    int32_t TabColumnSpaces(int32_t caret) const;

private:
    void DoSelect(int32_t anchor, int32_t caret, bool repaint = true);
    void DoReplace(const char* text);
    void Move(int32_t to, bool extend);
    void InsertTyped(uint8_t c);
    void Delete(bool forward);
    void DeleteLine();
    struct TGroup;
    TMemoRow* RowOf(int32_t pos, int32_t* start = nullptr, int32_t* index = nullptr) const;
    char CharAt(int32_t pos) const;

    TTextStore& store_;
    TUndoRecorder* undo_;
    uint16_t marks_[10] = {};
};
