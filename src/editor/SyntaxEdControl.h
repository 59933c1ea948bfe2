// The syntax-highlighting editor control. Every operation on its text or state is a
// window message: the edit-control messages a multi-line edit answers, and the
// private messages below. Properties and methods are thin wrappers that send them.
// Row layout, wrap and highlighting are the portable SyntaxEdLayout, SyntaxEdWrap
// and SyntaxEdHighlight; this class is the window around them.
//
// For the code that builds on it (keyboard, search, export, script forms):
// - the text: Store() (rows, positions, selection pair), SEM_REPLACESEL / SelText to
//   change it (logged for undo), Select(anchor, caret) to move the selection;
// - the view: ScrollTo, ScrollIntoView, ScrollTowardsMouse, TopRow, LeftColumn,
//   CharWidth, RowHeight, VisibleRows/Columns and EM_POSFROMCHAR / EM_CHARFROMPOS;
// - highlighting: HighlightAll before reading every row's class bytes, Style() and
//   StyleOfClass() for their colours and font bits;
// - drawing: RenderTo(dc) for the window's look, DrawPrintPage(dc, w, h, page) for a
//   printed page, Print() for the default printer.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "editor/SyntaxEdCharTests.h"
#include "editor/SyntaxEdDragDrop.h"
#include "editor/SyntaxEdCommands.h"
#include "editor/SyntaxEdErrors.h"
#include "editor/SyntaxEdExport.h"
#include "editor/SyntaxEdHighlight.h"
#include "editor/SyntaxEdLayout.h"
#include "editor/SyntaxEdLines.h"
#include "editor/SyntaxEdParser.h"
#include "editor/SyntaxEdRegex.h"
#include "editor/SyntaxEdSearch.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdStreams.h"
#include "editor/SyntaxEdTemplates.h"
#include "editor/SyntaxEdUndo.h"
#include "editor/SyntaxEdWheel.h"
#include "editor/SyntaxEdWrap.h"
#include "forms/CustomControl.h"
#include "forms/Forms.h"
#include "forms/Screen.h"

#include <shellapi.h>

// Private messages (wParam bit 0 = set rather than get, bit 1 = no repaint).
enum : UINT {
    SEM_SELECTION = 0x0C00,     // lParam: int32_t[2] (anchor, caret)
    SEM_OPTIONS = 0x0C01,       // lParam: options word
    SEM_REPLACESEL = 0x0C02,    // lParam: NUL-terminated text or none
    SEM_LOCKUPDATE = 0x0C05,    // lParam: non-zero = locked
    SEM_INSERTSTREAM = 0x0C06,  // wParam bit 2: counted; lParam: TStream*
    SEM_WRITESEL = 0x0C07,      // wParam: format; lParam: TStream*
    SEM_MODIFIED = 0x0C08,      // lParam: new value in its low byte
    SEM_TOPROW = 0x0C09,        // lParam: row index
    SEM_LEFTCOL = 0x0C0A,       // lParam: column
    SEM_FIND = 0x0C0B,
    SEM_REPLACE = 0x0C0C,
    // wParam: format in the low byte, the buffer's size in bytes in bits 8-31 (0 = the
    // caller sized it by asking with no buffer first); lParam: buffer or none.
    // Result: the written selection's length.
    SEM_SELTOBUF = 0x0C0D,
    SEM_CANREDO = 0x0C0E,
    SEM_REDO = 0x0C0F,
    SEM_INDENT = 0x0C10,
    SEM_UNINDENT = 0x0C11,
    SEM_APPLYPARSER = 0x0C12,   // wParam bit 1: inside a font change
    SEM_SETATTRS = 0x0C13,      // wParam: none or int32_t[2] (first, last row); lParam: bytes
    SEM_GETATTRS = 0x0C14,      // as SEM_SETATTRS; lParam: buffer
    SEM_UNDOSTACK = 0x0C15,     // lParam: TUndoStack* (set: owned from then on; the old one is the caller's)
    SEM_FIRSTCHANGED = 0x0C21,  // bit 0 set; lParam: row index
    SEM_WRAPOVERRIDE = 0x0C24,  // result: the address of the 32-byte set
    EM_CANPASTE_ = WM_USER + 50,
};
// Selection writer formats.
enum : unsigned { sfmtText = 1, sfmtRTF = 2, sfmtHTML = 4, sfmtUnix = 8 };
// DoChange request bits.
enum : unsigned {
    dcSelection = 1,
    dcText = 2,
    dcRecalc = 4,
    dcStyles = 8,
    dcScroll = 0x10,
    dcOptions = 0x40,
};

// A dropped file's name in the program's code page; a name with characters the code
// page lacks comes as the file's short name when it has one.
std::string DroppedFileName(HDROP drop, UINT index);

// bsNone or bsSingle (a framed client edge).
using TBorderStyle = TFormBorderStyle;
enum TSaveFormat { sfTEXT, sfRTF, sfHTML, sfUNIX };

class TCodeMemo : public TCustomControl, public TCodeMemoParserClient, public TCodeMemoLinesHost, public TUndoTarget {
public:
    // Texts longer than this are refused on load (the store counts in 32 bits).
    static constexpr int64_t kMaxLoad = 256 * 1024 * 1024;

    explicit TCodeMemo(TComponent* owner);
    ~TCodeMemo() override;
    const char* ClassName() const override { return "TCodeMemo"; }

    // ---- properties --------------------------------------------------------
    TCodeMemoStrings& Lines() { return *lines_; }
    std::string Text() const override;
    void SetText(const std::string& text) override;

    int ActiveParser() const { return activeParser_; }
    void SetActiveParser(int slot);  // 1..6, else TCodeMemoException
    TCustomCodeMemoParser* Parser(int slot) const { return parsers_[size_t(std::clamp(slot, 1, 6) - 1)]; }
    void SetParser(int slot, TCustomCodeMemoParser* parser);

    TCodeMemoOptions Options() const { return options_; }
    void SetOptions(TCodeMemoOptions options);
    bool WordWrap() const { return (options_ & smoWordWrap) != 0; }
    void SetWordWrap(bool on);
    int Gutter() const { return geo_.Gutter; }
    void SetGutter(int width);  // 0, or 34 .. 20 % of the client width
    TColor GutterColor() const { return gutterColor_; }
    void SetGutterColor(TColor c);
    int Margin() const { return geo_.Margin; }
    void SetMargin(int margin);
    int RightMargin() const { return rightMargin_; }
    void SetRightMargin(int column);
    int IndentStep() const { return indentStep_; }
    void SetIndentStep(int step);  // 1..19
    int WrapAtColumn() const { return wrapAtColumn_; }
    void SetWrapAtColumn(int column);
    std::string WrapOverride() const;
    void SetWrapOverride(const std::string& chars);
    std::string TabColumns() const { return tabs_.Format(); }
    void SetTabColumns(const std::string& text);
    int TabDefault() const { return tabs_.Default; }
    void SetTabDefault(int width);
    TColor SelTextColor() const { return selText_; }
    void SetSelTextColor(TColor c);
    TColor SelTextBack() const { return selBack_; }
    void SetSelTextBack(TColor c);
    TColor DefTextColor() const { return styles_[0].Foreground; }
    void SetDefTextColor(TColor c);
    TColor DefBackColor() const { return styles_[0].Background; }
    void SetDefBackColor(TColor c);
    unsigned DefFontStyle() const { return styles_[0].FontBits; }
    void SetDefFontStyle(unsigned bits);
    TBorderStyle BorderStyle() const { return border_; }
    void SetBorderStyle(TBorderStyle b);
    bool Modified();
    void SetModified(bool value);
    bool ReadOnly = false;
    bool Overwrite = false;  // typing mode; a block caret with smoBlockOverwriteCursor
    bool HideSelection = true;
    bool WantReturns = true;
    bool WantTab = true;
    TSaveFormat SaveFormat = sfTEXT;
    std::string Version() const { return "1.06.54"; }
    std::string Title;  // the document's title (file name) for printing

    // The selection, in text positions (a line end counts one).
    int32_t SelStart();
    void SetSelStart(int32_t value);
    int32_t SelLength();
    void SetSelLength(int32_t value);
    std::string SelText();
    void SetSelText(const std::string& text);
    // Copies the selection with CR LF line ends into buffer (at most size - 1 bytes and
    // a NUL); returns the bytes copied.
    int GetSelTextBuf(char* buffer, int size);
    int GetTextLen();
    void SelectAll() { Select(-1, 0); }  // anchor -1: the whole text
    void Select(int32_t anchor, int32_t caret, bool repaint = true);
    void Clear();
    void CutToClipboard();
    void CopyToClipboard();
    void PasteFromClipboard();

    // ---- files -------------------------------------------------------------
    // Replaces the whole text with the stream's bytes (TCodeMemoException when more
    // than kMaxLoad remain); the text is then unmodified and highlighted afresh.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;  // the whole text in SaveFormat
    // EFOpenError "File '%s' cannot be opened for reading" when the file is missing.
    void LoadFromFile(const std::string& fileName) override;
    void SaveToFile(const std::string& fileName) override;

    // ---- drawing and layout ------------------------------------------------
    int CharWidth() const { return geo_.CharWidth; }
    int RowHeight() const { return geo_.RowHeight; }
    int VisibleColumns() const { return visibleCols_; }
    int VisibleRows() const { return visibleRows_; }
    int TextLeft() const { return geo_.TextLeft(); }
    int32_t TopRow() { return store_.TopIndex(); }
    int32_t LeftColumn() const { return geo_.LeftColumn; }
    void ScrollTo(int32_t column, int32_t row, bool repaint = true);
    void ScrollIntoView(int32_t position);
    // One step of scrolling towards the mouse while it is outside the text area (a
    // drag's timer calls it); false when the mouse is inside or an end is reached.
    bool ScrollTowardsMouse();
    // Selects the word around a position (CharTests decide what a word is).
    void SelectWordAt(int32_t position);
    // Highlights the whole text now (before export).
    void HighlightAll();
    // Highlights from a row on (it and the rows after it until the classes agree again).
    void HighlightFrom(TMemoRow* row);
    // Draws rows into a DC: the visible ones (printing false), or a page (printing).
    virtual void DrawLines(HDC dc, bool printing);
    // Draws every visible row into dc as the window shows them (screenshots, tests).
    void RenderTo(HDC dc) {
        fullRepaint_ = true;
        DrawLines(dc, false);
    }
    // Printing: lays out pages of pageWidth x pageHeight pixels on dc and draws page
    // (1-based); returns the number of pages. Print sends every page to the default
    // printer (TCodeMemoException "No printer is installed" when there is none).
    int DrawPrintPage(HDC dc, int pageWidth, int pageHeight, int page);
    void Print();

    // ---- the store and its rows (for the keyboard, search and export) ------------
    TTextStore& Store() { return store_; }
    const TCodeMemoStyle& Style(int index) const { return styles_[index & 255]; }
    uint8_t StyleOfClass(uint8_t cls) const { return map_[cls]; }
    TCodeTemplates& Templates() { return *templates_; }
    TUndoRecorder& Undo() { return *undo_; }
    TCharTests CharTests;
    // Template insertion: replaces prefix..caret with body, indented to the caret's
    // column, the caret at the first "|" of the body.
    void InsertTemplate(const std::string& prefix, std::string body);
    // Offers the templates in a list at the caret (Ctrl+J on a word that names none).
    void ShowPickList();
    class TTemplatePickList* PickList() const {
        return pickList_;
    }

    // ---- drag and drop, wheel ------------------------------------------------
    // Drags the selection out through OLE (the mouse button must be down); returns
    // the effect of the drop. After a move into another window the selection is
    // removed here; a move inside the control was done by its drop.
    DWORD StartDrag();
    // The character position a drag over the control points at (-1: none).
    int32_t DropPosition() const { return dropPos_; }
    // The drop caret follows a drag at a screen point; EndDropCaret takes it away.
    void DragCaretTo(POINT screen);
    void EndDropCaret();
    TCodeMemoDropTarget* DropTarget() const { return dropTarget_; }
    TIntellimouse& Wheel() { return *wheel_; }
    // Middle-button panning: the view scrolls faster the further the mouse is from the
    // origin, which shows a glyph. Any button click ends it.
    bool Panning() const { return panning_; }
    POINT PanOrigin() const { return panOrigin_; }
    void StartPanning(POINT origin);  // client coordinates
    void StopPanning();
    // The panning cursors by direction from the origin: the module's cursor resource
    // of that name, else one drawn here.
    enum : int {
        crPanStart = 22,  // "TSM_PAN_START": the mouse inside the dead zone
        crPanNorth,
        crPanNorthEast,
        crPanEast,
        crPanSouthEast,
        crPanSouth,
        crPanSouthWest,
        crPanWest,
        crPanNorthWest,
    };
    static HCURSOR PanCursor(int index);
    int PanDirection(int x, int y) const;  // the cursor index for a client point
    // Opens the first dropped file into the control (the default for WM_DROPFILES
    // when OnFilesDropped is not set); folders and files that cannot be read are
    // refused with a message and leave the text as it was. True when one was opened.
    bool OpenDroppedFiles(TStrings& files);

    // ---- keyboard, commands and bookmarks -----------------------------------
    // Runs editor command 0..42 as its key would (other indexes do nothing).
    virtual void ExecuteCommand(int index, bool extend);
    // Bookmark 0..9 (TCodeMemoException otherwise): row -1 = the caret's row and column,
    // else 1-based row and column.
    void SetBookmark(int index, int32_t row = -1, int32_t column = 0);
    void GotoBookmark(int index);
    // The key table in use: the defaults, or the active parser's.
    const std::vector<TKeyRecord>& KeyTable() const;

    // ---- find and replace ----------------------------------------------------
    // The find step: the next match in the request's direction is selected (a beep when
    // there is none; an expression error is shown and returns false).
    bool FindNext(const TFindRequest& request);
    // Replaces from the selection on, asking before each one when prompt is set (Yes,
    // No, Cancel, All), else the rest of the text in one undo step; returns the count.
    int32_t ReplaceMatches(const TFindRequest& request, bool prompt);

    // ---- events ------------------------------------------------------------
    TNotifyEvent OnChange;
    std::function<void(TObject* sender, int index)> OnBookmarkSet;
    std::function<void(TObject* sender, int lineNo)> OnGutterClick;
    std::function<void(TObject* sender, const std::string& name, std::string& body)> OnTemplateEvent;
    std::function<void(TObject* sender, TStrings& files, POINT at)> OnFilesDropped;
    std::function<void(TObject* sender, int index)> OnBookmarkClear;  // a bookmark was removed
    // Text of a hotspot style: a click gives the run of characters of that class around
    // the click (across rows) and the class; moving over it shows HyperCursor.
    std::function<void(TObject* sender, const std::string& hyperData, int hyperType)> OnHyperlinkClick;
    TNotifyEvent OnHyperlinkHover;
    TCursor HyperCursor = crDefault;
    // Mark ranges: the control creates none itself, so these have no source yet.
    std::function<void(TObject* sender, int mark)> OnMarkChange;
    std::function<void(TObject* sender, int mark)> OnMarkFree;
    std::function<void(TObject* sender, HDC dc, RECT* rect, int mark)> OnDrawMark;

    // ---- parser client ------------------------------------------------------
    void ParserChanged(TCustomCodeMemoParser* parser) override;
    void ParserFreed(TCustomCodeMemoParser* parser) override;

    // Statistics for tests and benchmarks: rows drawn by the last paint.
    int LastPaintedRows() const { return paintedRows_; }

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void WndProc(TMessage& m) override;
    void Paint() override;
    void FontChanged() override;
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;
    virtual void DoChange();

    // TCodeMemoLinesHost
    int32_t TextLength() override { return store_.TextLength(); }
    int32_t LineCount() override;
    std::string GetLine(int32_t line, int32_t max) override;
    int32_t LineIndex(int32_t line) override;
    int32_t LineLength(int32_t position) override;
    void SetSel(int32_t anchor, int32_t caret) override;
    void ReplaceSel(const std::string& text) override;
    void ClearText() override { Clear(); }
    void SetRedraw(bool on) override;
    std::string GetText() override { return Text(); }
    bool HandleAllocated() override { return TWinControl::HandleAllocated(); }

    // TUndoTarget
    void GetSelection(int32_t& anchor, int32_t& caret) override;
    void SetSelection(int32_t anchor, int32_t caret) override;
    std::string SelectedText() override;
    void ReplaceSelection(const char* text) override;
    void ReplaceRanges(const std::vector<TTextRange>& ranges) override;
    void InsertStream(TStream& stream) override;
    void BeginReplay() override;
    void EndReplay() override;

private:
    // Messages.
    LRESULT Msg(UINT msg, WPARAM wp = 0, LPARAM lp = 0);  // SendMessage to our window, created on demand
    bool HandleMessage(TMessage& m);                      // the control's own messages; false = not ours
    void DoSetSelection(int32_t anchor, int32_t caret, WPARAM wp);
    void DoSetOptions(TCodeMemoOptions options, WPARAM wp);
    void DoApplyParser(WPARAM wp);
    void DoFontChange();
    void OnSize();
    void OnScroll(bool vertical, int code, int thumb);  // thumb: the message's 16-bit position
    int32_t WriteSelection(TStream& out, unsigned format);
    void WriteAll(TStream& out);  // the whole text in SaveFormat (the undo log untouched)
    LRESULT SelectionToBuffer(WPARAM wp, char* buffer);
    LRESULT GetTextMsg(size_t size, char* buffer);
    void DoPaste();
    void DoCopy();
    // Keyboard, mouse and search (SyntaxEdControlInput.cpp).
    bool HandleInput(TMessage& m);
    TEdCommands& Commands();  // its settings brought in step with the control's
    void AfterCommand();
    void KeyDown(WORD& key, TShiftState shift) override;  // OnKeyDown, then the editor's keys
    void KeyUp(WORD& key, TShiftState shift) override;
    bool EditorKeyDown(WORD key);                             // true: the key was used
    bool TextBeforeIs(int32_t pos, const std::string& word);  // the text up to pos ends with word
    bool TypedWordBeforeCaret();
    bool WantsKey(uint8_t vk);  // WM_GETDLGCODE: a key the dialog must not take
    void OnChar(WPARAM ch);
    void OnMouse(UINT msg, WPARAM wp, int x, int y);
    LRESULT SilentFind(unsigned flags, const char* text);
    TExportLook ExportLook();

    // Layout and drawing.
    void MeasureFont(HDC dc, bool printing);
    HFONT MakeFont(const std::string& name, int size, unsigned bits, HDC dc);
    void MakeStyleFonts();
    void DeleteStyleFonts();
    void DiscardAttributes();
    void MarkAllRows(uint32_t flags);
    void UpdateScrollRanges();
    void PaintNow();  // draws the rows marked for repainting at once
    void PlaceCaret();
    bool RowsToPaint() const;  // whether DrawLines would draw anything
    void HideOwnCaret();       // hides the caret; the next PlaceCaret shows it
    void DrawRowText(HDC dc, TMemoRow* row, int32_t rowStart, int y, int left, int32_t firstCol, int32_t cols,
                     bool printing, int32_t selFrom, int32_t selTo);
    void DrawGutter(HDC dc, TMemoRow* row, int y);
    void RewrapAll();
    void Rewrap(TMemoRow* from, TMemoRow* to);
    TWrapSettings WrapSettings() const;
    void Highlight();
    void RequestChange(unsigned bits) { changeRequest_ |= bits; }
    bool Painting() const;
    POINT PosToPoint(int32_t position);
    int32_t PointToPos(int x, int y);
    // Where the mouse is now, in client coordinates.
    POINT MouseInClient();
    TLanguageRecord* ParserRecord();
    // Drag and drop.
    void RegisterDropTarget();
    void DropText(const std::string& text, DWORD effect, DWORD& answer, IDataObject* source);
    void WheelScroll(bool page, int lines);
    bool HandlePanMessage(TMessage& m);
    // Hyperlinks and margin-line dragging (SyntaxEdControlLinks.cpp).
    bool HandleLinkAndMarginMouse(TMessage& m);
    bool HyperlinksOn() const;  // some style is a hotspot
    bool LinkAt(int x, int y, int32_t& position, uint8_t& cls);
    std::string LinkText(int32_t position, uint8_t cls);
    int MarginLineAt(int x, int y);  // 1 the right margin, 2 the wrap column, 0 none
    void InvertMarginLine();
    void MoveMarginLine(int x);
    void PanMove(int x, int y);
    void EdgeTimerTick();
    void DrawPanOrigin(HDC dc);

    mutable TTextStore store_;
    TEdStream stream_{&store_};
    THighlighter highlighter_{store_, stream_};
    std::unique_ptr<TUndoRecorder> undo_;
    std::unique_ptr<TCodeMemoStrings> lines_;
    std::unique_ptr<TCodeTemplates> templates_;

    class TTemplatePickList* pickList_ = nullptr;  // owned as a child control
    TCustomCodeMemoParser* parsers_[6] = {};
    int activeParser_ = 1;
    TCodeMemoStyle styles_[256];
    HFONT styleFonts_[256] = {};
    int fontAdvance_[256] = {};  // the advance of every character in a style's font, -1 when they differ
    uint8_t map_[256] = {};
    TCodeMemoOptions options_ = kDefaultMemoOptions;
    TTabStops tabs_;
    TEdGeometry geo_;
    TColor gutterColor_ = clBtnFace;
    TColor selText_ = clHighlightText, selBack_ = clHighlight;
    int rightMargin_ = 80;
    int indentStep_ = 1;
    int wrapAtColumn_ = 0;
    TSet256 wrapOverride_;
    TBorderStyle border_ = bsSingle;
    int visibleCols_ = 80, visibleRows_ = 40;
    int clientW_ = 0, clientH_ = 0;
    std::vector<INT> advance_;
    bool measured_ = false;
    bool redraw_ = true;
    bool locked_ = false;
    bool fullRepaint_ = true;
    bool inFontChange_ = false;
    bool printing_ = false;
    bool loading_ = false;
    bool hadHScroll_ = false, hadVScroll_ = false;
    int lastHScroll_[3] = {-1, -1, -1}, lastVScroll_[3] = {-1, -1, -1};
    int caretHeight_ = 0;  // the caret made for the focus, 0 = none
    int caretWidth_ = 0;
    POINT caretAt_{-1, -1};    // where PlaceCaret put it
    bool caretShown_ = false;  // shown by PlaceCaret and not hidden since
    unsigned changeRequest_ = 0;
    int32_t caretColumn_ = 0;  // remembered for vertical moves
    std::string lastFontName_;
    int lastFontSize_ = 0;
    int paintedRows_ = 0;
    int32_t paintedRowCount_ = -1;  // the store's rows when the window was last drawn
    TDisplayRow display_;
    TCodeMemoDropTarget* dropTarget_ = nullptr;  // locked while the control lives
    TCodeMemoDataObject* dragData_ = nullptr;    // the data of our own drag, while it runs
    bool droppedOnSelf_ = false;
    bool dropRegistered_ = false;
    bool dropLocked_ = false;
    int32_t dropPos_ = -1;
    bool dropMarker_ = false;
    TIntellimouse* wheel_ = nullptr;  // owned as a component
    bool panning_ = false;
    int marginDrag_ = 0;  // the line being dragged: 1 the right margin, 2 the wrap column
    int marginDragX_ = -1, marginDragColumn_ = -1;
    POINT panOrigin_{};
    std::vector<TStyleRun> runs_;
    // Style runs of a row drawn as one: the same font and colours.
    struct TRunGroup {
        HFONT font;
        unsigned fontBits;
        COLORREF fg, bg;
        bool blank;
        bool spaced;  // drawn with each character's position given
        int32_t column, count;
    };
    std::vector<TRunGroup> groups_;
    std::string text_;                      // the characters of one call that draws several groups
    struct TEdDcState* dcState_ = nullptr;  // the DC's font and colours while DrawLines runs

    std::unique_ptr<TEdCommands> commands_;
    TKeyChords chords_;
    bool swallowChar_ = false;
    bool menuKeyUsed_ = false;  // the editor used a key with Alt (or F10): its release opens no menu
    bool selecting_ = false;
    bool dragArmed_ = false;  // a press inside the selection: a move starts a drag
    POINT armedAt_{};
    DWORD lastWordClick_ = 0;  // tick count of the last double click
    TSearchText searchText_;
    std::unique_ptr<TSearchSession> session_;
    // The system's modeless find or replace dialog (at most one at a time).
    struct TFindDialogState;
    TFindDialogState* findDialog_ = nullptr;  // owned; CloseFindDialog frees it
    void CloseFindDialog();
    void ShowFindDialog(unsigned flags, bool replace);
    void FindDialogMessage(LPARAM lp);
    TSearchSession& Session();
    TSkipTables skipTables_;
    TREParser regex_;
    int32_t lastMatch_ = -1;
};
