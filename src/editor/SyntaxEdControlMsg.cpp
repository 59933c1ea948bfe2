// The editor control's window messages: the private range and the edit-control
// messages it answers.
#include <algorithm>
#include <cstring>

#include "editor/SyntaxEdControl.h"
#include "editor/SyntaxEdPickList.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"

namespace {
// The low word is read through short, so a coordinate left of or above the client area comes out
// negative: a low word of 0xFFFB gives -5 rather than 65531.
int GET_X_LPARAM_(LPARAM lp) {
    return int(short(LOWORD(lp)));
}
int GET_Y_LPARAM_(LPARAM lp) {
    return int(short(HIWORD(lp)));
}

// Copies text into a caller's buffer of size bytes: at most size - 1 bytes and a NUL.
size_t CopyOut(const std::string& text, char* buffer, size_t size) {
    // Returns the number of bytes written, not counting the NUL; a null buffer or a size of 0
    // writes nothing. With a 10-byte text and size 4, three bytes and a NUL are written and 3 is
    // returned.
    if (!buffer || size == 0) return 0;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return n;
}
}  // namespace

void TCodeMemo::WndProc(TMessage& m) {
    // Pan handling and link or margin mouse handling get the message first, then input and the
    // private and edit-control messages. The base window procedure runs only when none of them
    // claims the message. OnSize follows the base class's own WM_SIZE handling.
    if (HandlePanMessage(m) || HandleLinkAndMarginMouse(m)) return;
    if (HandleInput(m) || HandleMessage(m)) return;
    TCustomControl::WndProc(m);
    if (m.Msg == WM_SIZE) OnSize();
}

// Returns true when the message was answered here, usually with m.Result set, and false to let
// WndProc pass it on to the base window procedure. In most private messages bit 0 of wParam means
// "set" and bit 1 suppresses the notification and repaint that would follow.
bool TCodeMemo::HandleMessage(TMessage& m) {
    const WPARAM wp = m.WParam;
    const LPARAM lp = m.LParam;
    switch (m.Msg) {
        case SEM_SELECTION: {
            // lParam points to two int32 values, anchor then caret. A set passes the whole wParam
            // on, so its bit 1 reaches DoSetSelection. A get fills the pair from the store. A null
            // lParam is answered without doing anything.
            auto* pair = reinterpret_cast<int32_t*>(lp);
            if (wp & 1) {
                if (pair) DoSetSelection(pair[0], pair[1], wp);
            } else if (pair) {
                pair[0] = store_.Anchor();
                pair[1] = store_.Caret();
            }
            m.Result = 0;
            return true;
        }
        case SEM_OPTIONS:
            // The result is the option set after any change, so a call without bit 0 just reads
            // it.
            if (wp & 1) DoSetOptions(TCodeMemoOptions(lp), wp);
            m.Result = LRESULT(options_);
            return true;
        case SEM_REPLACESEL:
            // A null lParam replaces the selection with nothing, which deletes it. The scroll
            // ranges are refreshed even when bit 1 or a cleared redraw flag skips the notification
            // and the paint.
            store_.ReplaceSelection(lp ? reinterpret_cast<const char*>(lp) : "");
            if (!(wp & 2) && redraw_) {
                RequestChange(dcText);
                ScrollIntoView(store_.Caret());
                DoChange();
                PaintNow();
            }
            UpdateScrollRanges();
            m.Result = 0;
            return true;
        case SEM_LOCKUPDATE:
            // DoChange returns early while locked_ is set, so edits made under the lock stay
            // pending. Only the step from locked to unlocked, without bit 1, flushes them with a
            // full repaint. Locking twice, or unlocking an unlocked control, changes nothing. The
            // result is the lock state after the call.
            if (wp & 1) {
                bool was = locked_;
                locked_ = lp != 0;
                if (was && !locked_ && !(wp & 2)) {
                    MarkAllRows(rfRepaint);
                    fullRepaint_ = true;
                    ScrollIntoView(store_.Caret());
                    RequestChange(dcRecalc);
                    DoChange();
                    PaintNow();
                }
            }
            m.Result = locked_ ? 1 : 0;
            return true;
        case SEM_INSERTSTREAM: {
            auto* s = reinterpret_cast<TStream*>(lp);
            if (!s) return true;
            // size counts only the bytes left from the stream's current position, so a stream that
            // is already partly read is measured by what remains. A load that would take the text
            // past kMaxLoad raises before anything is read.
            int64_t size = s->Size() - s->Seek(0, soCurrent);
            if (int64_t(store_.TextLength()) + size > kMaxLoad)
                throw TCodeMemoException("The text is too large to insert");
            // Bit 2 (value 4) of wParam goes to LoadText as its flag. Bit 1 skips the notification
            // and the selection update.
            store_.LoadText(*s, (wp & 4) != 0);
            if (!(wp & 2)) {
                RequestChange(dcText);
                DoChange();
                DoSetSelection(store_.Anchor(), store_.Caret(), 1);
            }
            UpdateScrollRanges();
            m.Result = 0;
            return true;
        }
        case SEM_WRITESEL:
            // The result is the number of bytes written; a null stream writes nothing and returns
            // 0.
            m.Result = lp ? WriteSelection(*reinterpret_cast<TStream*>(lp), unsigned(wp)) : 0;
            return true;
        case SEM_MODIFIED:
            // Only the low byte of lParam is taken as the new flag.
            if (wp & 1) undo_->SetModified((lp & 0xFF) != 0);
            m.Result = undo_->Modified() ? 1 : 0;
            return true;
        case SEM_TOPROW:
            // The column stays as it is, and bit 1 turns off ScrollTo's repaint. The result is the
            // top row after ScrollTo's clamping, which need not be lParam.
            if (wp & 1) ScrollTo(geo_.LeftColumn, int32_t(lp), !(wp & 2));
            m.Result = store_.TopIndex();
            return true;
        case SEM_LEFTCOL:
            if (wp & 1) ScrollTo(int32_t(lp), store_.TopIndex(), !(wp & 2));
            m.Result = geo_.LeftColumn;
            return true;
        // The low byte of wParam is the format, and the bits above it give the buffer size, as
        // SelectionToBuffer reads them.
        case SEM_SELTOBUF: m.Result = SelectionToBuffer(wp, reinterpret_cast<char*>(lp)); return true;
        case SEM_CANREDO: m.Result = undo_->CanRedo() ? 1 : 0; return true;
        case SEM_REDO:
            undo_->Redo();
            m.Result = 0;
            return true;
        case SEM_APPLYPARSER:
            DoApplyParser(wp);
            m.Result = 0;
            return true;
        case SEM_SETATTRS:
        case SEM_GETATTRS: {
            // wParam may point to a first and a last row index, which are clamped to the rows that
            // exist; without it every row is covered. lParam is one buffer holding each row's
            // Length bytes back to back. Rows of lengths 5 and 3 take 8 bytes, and the second
            // row's bytes start at offset 5.
            auto* range = reinterpret_cast<const int32_t*>(wp);
            auto* bytes = reinterpret_cast<uint8_t*>(lp);
            if (!bytes || store_.RowCount() == 0) return true;
            int32_t first = range ? std::max(range[0], 0) : 0;
            int32_t last = range ? std::min(range[1], store_.RowCount() - 1) : store_.RowCount() - 1;
            // A first index past the last row leaves r null, and nothing is copied.
            TMemoRow* r = first < store_.RowCount() ? store_.RowByIndex(first) : nullptr;
            for (int32_t i = first; r && i <= last; ++i, r = r->Next) {
                if (m.Msg == SEM_SETATTRS) {
                    // A missing attribute block is allocated at least one byte long, so an empty
                    // row also gets one. The row is flagged rfChanged so that it is drawn again.
                    if (!r->Attrs) r->Attrs = new uint8_t[r->Length ? r->Length : 1];
                    std::memcpy(r->Attrs, bytes, r->Length);
                    r->Flags |= rfChanged;
                } else if (r->Attrs) {
                    std::memcpy(bytes, r->Attrs, r->Length);
                } else {
                    // A row without attributes reads back as zeros.
                    std::memset(bytes, 0, r->Length);
                }
                bytes += r->Length;
            }
            m.Result = 0;
            return true;
        }
        case SEM_UNDOSTACK:
            if (wp & 1) {
                // The stack it replaces goes back to the one who installs (who asked for it
                // before), so that documents can swap stacks; installing the stack in use
                // changes nothing.
                undo_->ReplaceStack(reinterpret_cast<TUndoStack*>(lp));
                DoChange();
            }
            // The result is the stack in use after the call, so a call without bit 0 just reads
            // it.
            m.Result = LRESULT(undo_->Stack());
            return true;
        case SEM_FIRSTCHANGED:
            if ((wp & 1) && store_.RowCount() > 0) {
                // lParam is clamped to an existing row, and highlighting runs again from that row
                // with the active parser. An empty text is left alone.
                TMemoRow* r = store_.RowByIndex(std::clamp<int32_t>(int32_t(lp), 0, store_.RowCount() - 1));
                highlighter_.RunFrom(r, Parser(activeParser_), this);
            }
            m.Result = 0;
            return true;
        case SEM_WRAPOVERRIDE: m.Result = LRESULT(wrapOverride_.Bytes); return true;
        case EM_CANPASTE_:
            // A format of 0 means any format; only plain text counts as pasteable.
            m.Result = (wp == 0 || wp == CF_TEXT) && IsClipboardFormatAvailable(CF_TEXT) ? 1 : 0;
            return true;

        // ---- edit-control and window messages ----
        case WM_MEASUREITEM:
            // Only list-box items are measured here, and only while a pick list exists. Anything
            // else returns false and goes to the base class.
            if (pickList_ && reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->CtlType == ODT_LISTBOX) {
                reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = UINT(pickList_->ItemHeight());
                m.Result = 1;
                return true;
            }
            return false;
        case WM_DRAWITEM: {
            auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            // Only items whose window is the pick list are drawn here.
            if (pickList_ && pickList_->HandleAllocated() && d->hwndItem == pickList_->Handle()) {
                pickList_->DrawItem(*d);
                m.Result = 1;
                return true;
            }
            return false;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The base class handles the focus change first. Zeroing caretHeight_ makes PlaceCaret
            // create a new caret. Losing focus destroys the caret and gives up any mouse capture.
            // The full repaint is needed because DrawLines hides the selection of an unfocused
            // control when HideSelection is set.
            TCustomControl::WndProc(m);
            caretHeight_ = 0;
            wheel_->ReadSettings();
            wheel_->SetActive(m.Msg == WM_SETFOCUS);
            if (m.Msg == WM_KILLFOCUS) {
                DestroyCaret();
                if (GetCapture() == Handle()) ReleaseCapture();
            }
            fullRepaint_ = true;
            PaintNow();
            return true;
        case WM_SETREDRAW:
            // Turning redrawing on flushes what DoChange held back while redraw_ was false.
            // Turning it off only stops further drawing.
            redraw_ = wp != 0;
            if (redraw_) {
                fullRepaint_ = true;
                RequestChange(dcRecalc);
                DoChange();
                PaintNow();
                UpdateScrollRanges();
            }
            m.Result = 0;
            return true;
        case WM_SETTEXT: {
            // A null lParam loads an empty text.
            TFastMemoryStream s(lp ? reinterpret_cast<const char*>(lp) : "");
            LoadFromStream(s);
            m.Result = 1;
            return true;
        }
        case WM_GETTEXT: m.Result = GetTextMsg(size_t(wp), reinterpret_cast<char*>(lp)); return true;
        case WM_GETTEXTLENGTH: {
            // The length is measured by writing the whole text in the same form WM_GETTEXT uses.
            // The old anchor and caret are then put back; SetSelection on the store neither
            // repaints nor notifies.
            int32_t a = store_.Anchor(), c = store_.Caret();
            store_.SetSelection(0, store_.TextLength());
            m.Result = SelectionToBuffer(sfmtText, nullptr);
            store_.SetSelection(a, c);
            return true;
        }
        case WM_PAINT:
            fullRepaint_ = true;
            TCustomControl::WndProc(m);  // begins and ends painting: the region is validated even when locked
            return true;
        case WM_ERASEBKGND:
            fullRepaint_ = true;  // the next paint draws every visible row
            m.Result = 1;
            return true;
        case EM_GETSEL:
            // The full 32-bit positions go out through the pointers, while the packed result
            // clamps each to 0xFFFF: a caret at 70000 shows as 0xFFFF in the high word.
            if (wp) *reinterpret_cast<DWORD*>(wp) = DWORD(store_.Anchor());
            if (lp) *reinterpret_cast<DWORD*>(lp) = DWORD(store_.Caret());
            m.Result = MAKELRESULT(std::min(store_.Anchor(), 0xFFFF), std::min(store_.Caret(), 0xFFFF));
            return true;
        case EM_SETSEL: {
            int32_t pair[2] = {int32_t(wp), int32_t(lp)};
            // The pair (0, -1) becomes an anchor of -1, which DoSetSelection takes as "select
            // all". A wParam of -1 given directly does the same.
            if (pair[0] == 0 && pair[1] == -1) pair[0] = -1;
            DoSetSelection(pair[0], pair[1], 1);
            m.Result = 0;
            return true;
        }
        case EM_LINESCROLL:
            // wParam and lParam are column and row offsets from the current view; ScrollTo clamps
            // the sums.
            ScrollTo(geo_.LeftColumn + int32_t(wp), store_.TopIndex() + int32_t(lp));
            m.Result = 1;
            return true;
        case EM_GETMODIFY: m.Result = undo_->Modified() ? 1 : 0; return true;
        case EM_SETMODIFY: undo_->SetModified(wp != 0); return true;
        case EM_GETLINECOUNT: m.Result = store_.LineCount(); return true;
        case EM_LINEINDEX:
            // -1 asks for the start of the caret's row. When FindRow places the caret past the
            // last row, the text length is returned.
            if (int32_t(wp) == -1) {
                int32_t idx = 0, start = 0;
                store_.FindRow(store_.Caret(), &idx, &start);
                m.Result = idx >= store_.RowCount() ? store_.TextLength() : start;
            } else {
                m.Result = store_.LineIndex(int32_t(wp));
            }
            return true;
        case EM_LINELENGTH: m.Result = store_.LineLength(int32_t(wp)); return true;
        case EM_REPLACESEL: m.Result = Msg(SEM_REPLACESEL, 0, lp); return true;
        case EM_GETLINE: {
            auto* buf = reinterpret_cast<char*>(lp);
            if (!buf) return true;
            // On entry the first WORD of the buffer holds its capacity, as with an edit control;
            // GetLine then overwrites the buffer.
            int32_t max = *reinterpret_cast<WORD*>(buf);
            m.Result = store_.GetLine(int32_t(wp), buf, max);
            return true;
        }
        case EM_CANUNDO: m.Result = undo_->CanUndo() ? 1 : 0; return true;
        case EM_UNDO:
        case WM_UNDO:
            undo_->Undo();
            m.Result = 1;
            return true;
        case EM_LINEFROMCHAR: {
            // -1 means the caret's position. Any other value is clamped to the text before its row
            // is looked up.
            int32_t pos = int32_t(wp) == -1 ? store_.Caret() : int32_t(wp);
            int32_t idx = 0;
            store_.FindRow(std::clamp(pos, 0, store_.TextLength()), &idx);
            m.Result = idx;
            return true;
        }
        case EM_EMPTYUNDOBUFFER: undo_->ClearLog(); return true;
        case EM_GETFIRSTVISIBLELINE: m.Result = store_.TopIndex(); return true;
        case EM_POSFROMCHAR:
            // wParam points to the POINT to fill. PosToPoint gives (-1, -1) for positions above
            // the top row.
            if (wp) *reinterpret_cast<POINT*>(wp) = PosToPoint(int32_t(lp));
            m.Result = 0;
            return true;
        case EM_CHARFROMPOS: {
            auto* pt = reinterpret_cast<const POINT*>(lp);
            // The result is -1 for a null point, or for a point outside the text area as
            // PointToPos reports it.
            m.Result = pt ? PointToPos(pt->x, pt->y) : -1;
            return true;
        }
        case WM_LBUTTONDBLCLK: {
            // The base class sees the click first. A word is selected only for clicks right of the
            // gutter and only with smoWordSelect set. PointToPos's -1 for a point outside the text
            // selects nothing.
            TCustomControl::WndProc(m);
            int x = GET_X_LPARAM_(lp), y = GET_Y_LPARAM_(lp);
            if (x >= geo_.TextLeft() && (options_ & smoWordSelect)) {
                int32_t pos = PointToPos(x, y);
                if (pos >= 0) SelectWordAt(pos);
            }
            return true;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
            // The scroll code is the low word of wParam and the thumb position its high word.
            OnScroll(m.Msg == WM_VSCROLL, LOWORD(wp), HIWORD(wp));
            m.Result = 0;
            return true;
        case WM_DROPFILES: {
            HDROP drop = reinterpret_cast<HDROP>(wp);
            // The guard calls DragFinish on every way out, including a raised exception or a drop
            // that is not processed, so the drop handle is released once.
            struct TFinish {
                HDROP h;
                ~TFinish() { DragFinish(h); }
            } finish{drop};
            if (options_ & smoProcessDroppedFiles) {
                TStringList files;
                // An index of 0xFFFFFFFF makes DragQueryFileW return the number of files.
                UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
                for (UINT i = 0; i < n; ++i)
                    files.Add(DroppedFileName(drop, i));
                POINT at{-1, -1};
                // DragQueryPoint returns zero when the drop was outside the client area; the point
                // then stays (-1, -1).
                if (!DragQueryPoint(drop, &at)) at = POINT{-1, -1};
                // A handler set on OnFilesDropped takes the place of OpenDroppedFiles.
                if (OnFilesDropped)
                    OnFilesDropped(this, files, at);
                else
                    OpenDroppedFiles(files);
            }
            m.Result = 0;
            return true;
        }
        case WM_CUT:
            if (!ReadOnly) {
                DoCopy();  // raises when the text did not reach the clipboard: nothing is deleted
                // Group 15 makes the deletion one undo step. EndGroup also runs when
                // ReplaceSelection raises, so the group is never left open.
                undo_->BeginGroup(15);
                try {
                    store_.ReplaceSelection("");
                } catch (...) {
                    undo_->EndGroup(15);
                    throw;
                }
                undo_->EndGroup(15);
                ScrollIntoView(store_.Caret());
                RequestChange(dcText);
                DoChange();
                PaintNow();
            }
            return true;
        case WM_COPY:
            DoCopy();
            DoChange();
            return true;
        case WM_PASTE:
            // A read-only control ignores a paste, as it ignores a cut.
            if (!ReadOnly) {
                DoPaste();
                ScrollIntoView(store_.Caret());
                RequestChange(dcText);
                DoChange();
                PaintNow();
            }
            return true;
        default: return false;
    }
}

void TCodeMemo::DoSetSelection(int32_t anchor, int32_t caret, WPARAM wp) {
    // The old bounds are taken before the store changes, so that rows of both the old and the new
    // selection can be flagged for repainting.
    int32_t oldA = store_.Anchor(), oldC = store_.Caret();
    int32_t os = std::min(oldA, oldC), oe = std::max(oldA, oldC);
    // An anchor of -1 selects the whole text, and the caret given is ignored.
    if (anchor == -1) {
        anchor = 0;
        caret = store_.TextLength();
    }
    store_.SetSelection(anchor, caret);
    // The new bounds are read back from the store rather than taken from the arguments.
    int32_t ns = std::min(store_.Anchor(), store_.Caret()), ne = std::max(store_.Anchor(), store_.Caret());
    {
        int32_t idx = 0, start = 0;
        TMemoRow* r = store_.FindRow(store_.Caret(), &idx, &start);
        // caretColumn_ is the caret's display column in its row, with tabs expanded by
        // RowColumnOf. It is 0 when no row is found.
        caretColumn_ = r ? RowColumnOf(*r, store_.Caret() - start, tabs_) : 0;
    }
    // Rows of the old and the new selection are repainted.
    auto mark = [&](int32_t from, int32_t to) {
        int32_t index = 0, start = 0;
        TMemoRow* r = store_.FindRow(from, &index, &start);
        // Rows are flagged from the one holding from while their start is at most to, so the row
        // beginning exactly at to is flagged as well. With 10-byte rows, the span 0..10 flags rows
        // 0 and 1.
        for (; r && start <= to; start += r->Length, r = r->Next)
            r->Flags |= rfRepaint;
    };
    // An empty store has no rows to flag.
    if (store_.RowCount() > 0) {
        mark(os, oe);
        mark(ns, ne);
    }
    if (!(wp & 2) && redraw_) {
        // The change is reported only when the selected span moved. The caret is still scrolled
        // into view and the rows painted either way.
        if (ns != os || ne != oe) RequestChange(dcSelection);
        ScrollIntoView(store_.Caret());
        DoChange();
        PaintNow();
    }
}

void TCodeMemo::DoSetOptions(TCodeMemoOptions options, WPARAM wp) {
    // Whether word wrap flipped must be read before options_ is overwritten.
    bool wrapChanged = ((options ^ options_) & smoWordWrap) != 0;
    options_ = options;
    // Showing or hiding the gutter moves the text's left edge, so OnSize counts the visible
    // columns again.
    if (geo_.ShowGutter != ((options_ & smoShowGutter) != 0)) {
        geo_.ShowGutter = (options_ & smoShowGutter) != 0;
        OnSize();
    }
    if (HandleAllocated()) DragAcceptFiles(Handle(), (options_ & smoProcessDroppedFiles) != 0);
    // The parser's language record keeps a copy of the options.
    if (TLanguageRecord* L = ParserRecord()) L->Options = int32_t(options_);
    if (wrapChanged) {
        // A change of wrapping resets the horizontal scroll and rewraps every row.
        geo_.LeftColumn = 0;
        RewrapAll();
    }
    if (!(wp & 2)) {
        ScrollIntoView(store_.Caret());
        RequestChange(dcOptions);
        fullRepaint_ = true;
        MarkAllRows(rfRepaint);
        DoChange();
        PaintNow();
    }
}

int32_t TCodeMemo::WriteSelection(TStream& out, unsigned format) {
    // Anchor and caret are put in order, so a backward selection writes the same text.
    int32_t s = std::min(store_.Anchor(), store_.Caret()), e = std::max(store_.Anchor(), store_.Caret());
    bool rich = (format & (sfmtRTF | sfmtHTML)) != 0;
    // An empty selection writes nothing in plain formats, while RTF and HTML still produce their
    // document.
    if (s >= e && !rich) return 0;
    std::string w;
    if (rich) {
        // Rich output takes its colours and fonts from the rows' attributes, so the whole text is
        // highlighted first.
        HighlightAll();
        w = ::WriteSelection(store_, s, e, format, ExportLook());
    } else {
        w = ::WriteSelection(store_, s, e, format, TExportLook());
    }
    out.Write(w.data(), int64_t(w.size()));
    // Returns the number of bytes written to out.
    return int32_t(w.size());
}

LRESULT TCodeMemo::SelectionToBuffer(WPARAM wp, char* buffer) {
    TMemoryStream ms;
    // The returned value is the full length even when the copy is cut short. A wParam of (16 << 8)
    // | format with a 40-byte selection copies 15 bytes and a NUL, and returns 40.
    WriteSelection(ms, unsigned(wp & 0xFF));
    std::string text(size_t(ms.Size()), '\0');
    ms.Seek(0, soBeginning);
    if (!text.empty()) ms.Read(text.data(), int64_t(text.size()));
    if (buffer) {
        size_t size = size_t(wp >> 8);
        if (size == 0) size = text.size() + 1;  // the caller asked for the length first
        CopyOut(text, buffer, size);
    }
    return LRESULT(text.size());
}

LRESULT TCodeMemo::GetTextMsg(size_t size, char* buffer) {
    if (!buffer || size == 0) return 0;
    // Only what fits is written: at most size - 1 bytes (line ends as CR LF) and a NUL.
    int32_t a = store_.Anchor(), c = store_.Caret();
    // The selection is capped at size stored bytes, so a large text is not converted whole;
    // CopyOut then trims the result to size - 1 bytes. The caller's anchor and caret are restored
    // before the copy is made.
    store_.SetSelection(0, std::min<int64_t>(int64_t(size), store_.TextLength()));
    TMemoryStream ms;
    WriteSelection(ms, sfmtText);
    store_.SetSelection(a, c);
    std::string text(size_t(ms.Size()), '\0');
    ms.Seek(0, soBeginning);
    if (!text.empty()) ms.Read(text.data(), int64_t(text.size()));
    // Returns the number of bytes copied, not counting the NUL.
    return LRESULT(CopyOut(text, buffer, size));
}

POINT TCodeMemo::MouseInClient() {
    POINT pt{};
    // The point may lie outside the client area, with negative or too-large coordinates;
    // ScrollTowardsMouse relies on that.
    GetCursorPos(&pt);
    ScreenToClient(Handle(), &pt);
    return pt;
}

void TCodeMemo::DoCopy() {
    // The clipboard format is registered once, on the first copy.
    static const UINT rtfFormat = RegisterClipboardFormatA("Rich Text Format");
    int32_t s = std::min(store_.Anchor(), store_.Caret()), e = std::max(store_.Anchor(), store_.Caret());
    // Both forms of the selection are built before the clipboard is opened, so it is held only
    // while the blocks are put.
    std::string text = ::WriteSelection(store_, s, e, wfText, TExportLook());
    HighlightAll();
    std::string rtf = ::WriteSelection(store_, s, e, wfRTF, ExportLook());
    // Another window may hold the clipboard open for a moment (clipboard managers,
    // remote sessions): a few tries, then the failure is raised.
    bool open = false;
    // Five tries with a 20 ms pause after each failure, about 100 ms of waiting in all.
    for (int attempt = 0; attempt < 5 && !(open = OpenClipboard(Application->Handle())); ++attempt)
        Sleep(20);
    if (!open) throw TCodeMemoException("Cannot open clipboard");
    // The guard closes the clipboard on every way out, including the exceptions raised below.
    struct TClose {
        ~TClose() { CloseClipboard(); }
    } close;
    if (!EmptyClipboard()) throw TCodeMemoException("Cannot open clipboard");
    // Each block goes to the clipboard, which then owns it; a block it refuses is freed
    // and the failure raised.
    auto put = [](UINT format, const std::string& data, bool nul) {
        // Plain text gets a terminating NUL. The RTF block gets none, but an empty one is still
        // given one byte.
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, data.size() + (nul ? 1 : 0) + (data.empty() && !nul ? 1 : 0));
        if (!h) throw TCodeMemoException("Cannot alloc memory for buffer!!");
        if (void* p = GlobalLock(h)) {
            std::memcpy(p, data.data(), data.size());
            if (nul) static_cast<char*>(p)[data.size()] = 0;
            GlobalUnlock(h);
            if (SetClipboardData(format, h)) return;
        }
        GlobalFree(h);
        throw TCodeMemoException("Cannot put the text on the clipboard");
    };
    put(CF_TEXT, text, true);
    // When the format could not be registered, only plain text is put.
    if (rtfFormat) put(rtfFormat, rtf, false);
}

void TCodeMemo::DoPaste() {
    // Unlike DoCopy, a clipboard that cannot be opened is not tried again: the paste does nothing.
    if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(Application->Handle())) return;
    std::string text;
    {
        struct TClose {
            ~TClose() { CloseClipboard(); }
        } close;
        HANDLE h = GetClipboardData(CF_TEXT);
        if (!h) return;
        SIZE_T size = GlobalSize(h);
        if (const char* p = static_cast<const char*>(GlobalLock(h))) {
            // strnlen bounded by GlobalSize keeps a block without a NUL from being read past its
            // end.
            text.assign(p, strnlen(p, size));
            GlobalUnlock(h);
        }
    }
    // The clipboard is closed before the text is inserted. An empty text inserts nothing and
    // records no undo step.
    if (text.empty()) return;
    TFastMemoryStream s(text.c_str());
    // Group 14 makes the paste one undo step, and the group is closed also when LoadText raises.
    undo_->BeginGroup(14);
    try {
        store_.LoadText(s, false);
    } catch (...) {
        undo_->EndGroup(14);
        throw;
    }
    undo_->EndGroup(14);
}

void TCodeMemo::SelectWordAt(int32_t position) {
    int32_t index = 0, start = 0;
    TMemoRow* row = store_.FindRow(position, &index, &start);
    // A position with no row, or past the last row, gives an empty selection at that position.
    if (!row || index >= store_.RowCount()) {
        Select(position, position);
        return;
    }
    // The line end is left out of the search, so a click at the end of a row does not take it in.
    int32_t end = row->Length - (row->EndsWithCR() ? 1 : 0);
    int32_t a = std::clamp(position - start, 0, end), b = a;
    // Word characters are taken leftward and rightward up to the line end. In the row "foo bar\r",
    // with IsInWord holding for letters but not blanks, offset 5 gives a = 4 and b = 7, which
    // selects "bar". When neither side is a word character the selection is empty.
    while (a > 0 && CharTests.IsInWord(row->Text[a - 1]))
        --a;
    while (b < end && CharTests.IsInWord(row->Text[b]))
        ++b;
    Select(start + a, start + b);
}

bool TCodeMemo::ScrollTowardsMouse() {
    // Works only while the control has the focus. It moves one row or one column per call, and
    // rows take precedence over columns.
    if (!HandleAllocated() || GetFocus() != Handle()) return false;
    const POINT pt = MouseInClient();
    int32_t col = geo_.LeftColumn, row = store_.TopIndex();
    if (pt.y < 0)
        --row;
    else if (pt.y >= clientH_)
        ++row;
    else if (pt.x < geo_.TextLeft())
        --col;
    else if (pt.x >= clientW_)
        ++col;
    else
        return false;
    int32_t oldCol = geo_.LeftColumn, oldRow = store_.TopIndex();
    ScrollTo(col, row);
    // Returns whether the view moved; at an edge ScrollTo's clamping leaves it unchanged.
    return geo_.LeftColumn != oldCol || store_.TopIndex() != oldRow;
}
