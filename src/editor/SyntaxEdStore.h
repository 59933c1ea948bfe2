// The editor's text store: a doubly linked list of rows holding the characters, one
// token-class byte per character once highlighted, and per-row flags and marks.
// Every position is a character offset into the whole text.
//
// Row rules: only TAB, CR and 32..255 are stored; CR is the only line end and the
// last character of its row; a row ends after its CR or after kMaxRow characters.
// Every edit re-cuts the rows it touches up to the end of their line, so the rows
// are always the cut of the text by these rules.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "editor/SyntaxEdBookmarks.h"
#include "editor/SyntaxEdRow.h"

class TStream;
class TUndoRecorder;

// A stretch [Start, End) of the text and what replaces it.
struct TTextRange {
    int32_t Start = 0, End = 0;
    std::string Text;  // up to its first NUL; line ends are folded as it goes in
};

class TTextStore {
public:
    static constexpr int kMaxRow = 2049;  // 2048 counted and one more taken
    static constexpr int kChunk = 8192;   // insertion piece
    static constexpr int kFoldBuffer = 16385;

    TTextStore();
    ~TTextStore();
    TTextStore(const TTextStore&) = delete;
    TTextStore& operator=(const TTextStore&) = delete;

    // State.
    TMemoRow* FirstRow() const { return first_; }
    TMemoRow* LastRow() const { return last_; }
    int32_t TextLength() const { return total_; }
    // Changes with every change of the characters (a copy of the text is current while
    // this stays the same).
    uint32_t Edits() const { return edits_; }
    int32_t RowCount() const { return rowCount_; }
    int LongestLength() const { return longest_; }
    int32_t Anchor() const { return anchor_; }
    int32_t Caret() const { return caret_; }
    // Stores the pair, each clamped to 0..text length (no other effect).
    void SetSelection(int32_t anchor, int32_t caret);
    TCustomBookmarks& Bookmarks() { return bookmarks_; }

    // The cached top row (the row shown at the top of the window).
    int32_t TopIndex() const { return topIndex_; }
    void SetTopIndex(int32_t index);
    TMemoRow* TopRow();  // found again when it was dropped
    int32_t TopStart();
    bool TopKnown() const { return topRow_ != nullptr; }
    // Clamps the top-row index to 0..row count - 1 and finds its row again.
    void RefindTop();

    // The row from which the next highlighting run starts (none when nothing waits).
    TMemoRow* FirstChanged() const { return firstChanged_; }
    void SetFirstChanged(TMemoRow* row) { firstChanged_ = row; }

    // Inserts at the caret; length -1 means up to the first NUL. Returns the number
    // of characters stored; afterwards anchor = caret = the position after them.
    int32_t InsertText(const char* text, int32_t length);
    // Removes the characters between anchor and caret; the selection pair is left as
    // it was, except that an emptied store has (0, 0).
    void DeleteSelection();
    // Deletes the selection and inserts text (up to its NUL) at its start, logging
    // the change on Undo unless recording is off, a replay runs or a transaction is open.
    void ReplaceSelection(const char* text);
    // Replaces stretches, in order and apart, in one pass over the rows they lie in:
    // text, rows, marks, colours and named bookmarks end as after replacing them one
    // by one from the last. Nothing is logged for undo; the selection is the caller's.
    void ReplaceRanges(const std::vector<TTextRange>& ranges);
    // A text as the store keeps it: up to its first NUL, line ends folded.
    static std::string Folded(const char* text);
    // Replaces the selection with a stream's content from its position on; counted:
    // every byte is text (NUL folds to a full stop), else the text ends at its first NUL.
    void LoadText(TStream& stream, bool counted);

    // Row lookup. FindRow gives the row holding position, its index and start; the
    // position after a final CR gives the last row with index = row count.
    TMemoRow* FindRow(int32_t position, int32_t* index = nullptr, int32_t* start = nullptr);
    // Row of an index (the last row past the end), its start and the index reached.
    TMemoRow* RowByIndex(int32_t index, int32_t* start = nullptr, int32_t* reached = nullptr);
    int32_t ColumnOf(int32_t position);
    int32_t RowStart(const TMemoRow* row) const;
    int LongestRow() const;  // by a full scan
    // Copy of the characters in [from, to) (ordered and clamped).
    std::string GetText(int32_t from, int32_t to);
    std::string Text() { return GetText(0, total_); }
    void Clear();  // frees every row; selection (0, 0)

    // Line queries of the edit-control messages. The lines are the rows, plus one
    // empty line after a final CR (an empty text has one empty line).
    int32_t LineCount() const { return rowCount_ > 0 ? rowCount_ : 1; }  // EM_GETLINECOUNT
    int32_t LineIndex(int32_t line);                                     // EM_LINEINDEX: start of a line, -1 when none
    int32_t LineLength(int32_t position);  // EM_LINELENGTH: its row's length without the CR
    // EM_GETLINE: up to max characters of row line (none past the rows), without the
    // CR and without a NUL; returns the count copied.
    int32_t GetLine(int32_t line, char* buffer, int32_t max);

    // Word wrap: the rows first..last (whole lines, starting at position start) are
    // replaced by new rows over the same characters, cut at the lengths of pieces;
    // attrs (or none) gives the class bytes of the stretch. The text is unchanged.
    // Returns the last new row.
    struct TRowPiece {
        int32_t Length;
        uint16_t Marks, Marks2;
        int32_t RowBack, RowText;
        uint32_t Flags;
    };
    TMemoRow* ReplaceRows(TMemoRow* first, TMemoRow* last, int32_t start, const std::string& text, const uint8_t* attrs,
                          const std::vector<TRowPiece>& pieces);
    // Brings the longest-row length up to date after rows were replaced.
    void SettleLongest() {
        if (rescanLongest_) RescanLongest();
    }

    // Hooks of the owning control.
    TUndoRecorder* Undo = nullptr;                               // logs ReplaceSelection and LoadText
    int VisibleRows = 0;                                         // rows the window shows
    std::function<void(TMemoRow* from, TMemoRow* to)> OnRewrap;  // rows to wrap again
    std::function<void()> OnEmptied;                             // the whole text went: selection (0, 0)
    std::function<void()> OnRepaintAll;                          // a replacement spans several rows
    std::function<void()> OnReplaced;                            // caret column memory after ReplaceSelection

private:
    struct TRowRef {
        TMemoRow* row;
        int32_t index;
        int32_t start;
    };
    TRowRef Walk(TRowRef from, int32_t position) const;
    // The known row nearest to target by Key (&TRowRef::start for a position,
    // &TRowRef::index for a row number): the last row, the top row, the cursor
    // or a check point.
    template <int32_t TRowRef::*Key>
    TRowRef Nearest(int32_t target);
    // The token-class bytes that go with a re-cut text, where its rows had them: a row
    // made only of such characters keeps them, so that highlighting again stops soon
    // after the edit instead of running to the end of a long line.
    struct TClassBytes {
        std::string bytes;
        std::vector<std::pair<size_t, size_t>> unknown;  // [from, to) without bytes
        void Add(const TMemoRow* row, size_t from, size_t n);
        void AddUnknown(size_t n);
        void MarkUnknown(size_t at);  // one character already added
        bool Known(size_t from, size_t to) const;
    };
    void Splice(const char* text, int32_t n);
    // Frees rows from 'from' on while they lie inside [fromStart, end); the row that
    // position end falls in is freed too and its characters from end on appended to
    // tail. Returns the row after the freed ones.
    TMemoRow* FreeRows(TMemoRow* from, int32_t fromStart, int32_t end, std::string& tail,
                       TClassBytes* classes = nullptr);
    // The marks and colours of a row that an edit re-cuts, and where its first
    // character now lies in the re-cut text.
    struct TRowMarks {
        int32_t at;
        uint16_t marks, marks2;
        int32_t back, fore;
    };
    // Appends following rows up to the end of the line when text does not end with
    // a CR, noting each one's marks at its place in text (and its class bytes in
    // classes when given); returns the first row not taken.
    TMemoRow* TakeRestOfLine(TMemoRow* next, std::string& text, std::vector<TRowMarks>& kept,
                             TClassBytes* classes = nullptr);
    void FreeRow(TMemoRow* row);
    // Cuts text into rows linked after prev (or at the front); returns the last one.
    // kept[0] (at 0) goes to the first row; every other entry goes to the row that
    // holds its character, merged with what that row already has. Rows that get none
    // have no marks, no back colour and kept[0]'s text colour.
    TMemoRow* MakeRows(const std::string& text, TMemoRow* prev, TMemoRow* next, const std::vector<TRowMarks>& kept,
                       bool changed, int32_t* made, const TClassBytes* classes = nullptr);
    // After rows from prev's next on were freed: makes the rows of combined (none when
    // it is empty) between prev and next and brings counts, lookups and hooks up to date.
    void FinishCut(TMemoRow* prev, TMemoRow* next, int32_t index, int32_t start, const std::string& combined,
                   const std::vector<TRowMarks>& kept, const TClassBytes* classes);
    void MarkChanged(TMemoRow* from, int count);
    void DropTopIfAffected(int32_t editStart);
    void FreeAll();

    TMemoRow* first_ = nullptr;
    TMemoRow* last_ = nullptr;
    int32_t total_ = 0;
    uint32_t edits_ = 0;
    int32_t rowCount_ = 0;
    int longest_ = 0;
    // Rows of each length: when the last row of the longest length goes, the next
    // length down with rows is found here, never by walking the rows.
    std::vector<int32_t> rowsOfLength_ = std::vector<int32_t>(size_t(kMaxRow) + 1, 0);
    bool rescanLongest_ = false;
    void CountLength(int length);
    void UncountLength(int length);
    void RescanLongest();
    int32_t anchor_ = 0, caret_ = 0;
    int32_t topIndex_ = 0;
    TMemoRow* topRow_ = nullptr;
    int32_t topStart_ = 0;
    TMemoRow* firstChanged_ = nullptr;
    TRowRef cursor_{nullptr, 0, 0};  // the last row an edit touched (keeps loading linear)
    // Every kCheckEvery-th row with its index and start, in text order, so that a
    // lookup anywhere walks only a few rows. Edits shift the entries after them and
    // drop those of freed rows; the list is rebuilt when its gaps grow too wide.
    static constexpr int32_t kCheckEvery = 64;
    std::vector<TRowRef> checks_;
    int32_t freedChars_ = 0, freedRows_ = 0;  // by the running edit
    void RebuildChecks();
    bool ChecksStale() const;
    void ShiftChecks(int32_t editStart, int32_t oldLength, int32_t charDelta, int32_t rowDelta);
    TCustomBookmarks bookmarks_;
    char* fold_ = nullptr;  // folding buffer
};
