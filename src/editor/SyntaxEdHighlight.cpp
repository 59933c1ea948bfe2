/*
 * Re-highlights from the first changed row. It backs up to a point where the parser can restart
 * with a known context, then feeds tokens into a per-row class buffer and copies each finished row
 * into its Attrs. The run stops early once a row after the changed one comes out unchanged and the
 * parser holds no pending state, unless toEnd is set. A token the parser reports as Busy is
 * scanned again from its start, and running_ blocks re-entry for the whole run.
 */
#include "editor/SyntaxEdHighlight.h"

#include <algorithm>
#include <cstring>

#include "editor/SyntaxEdParser.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdStreams.h"

namespace {
// Clears the flag on scope exit, so running_ drops again even if the parser throws.
struct TRunFlag {
    bool& flag;
    explicit TRunFlag(bool& f) : flag(f) { flag = true; }
    ~TRunFlag() { flag = false; }
};

bool Scanned(const TMemoRow* r) {
    return r && r->Attrs && r->Length > 0;
}
}  // namespace

int THighlighter::RunFrom(TMemoRow* row, TCustomCodeMemoParser* parser, TCodeMemoParserClient* editor, bool toEnd) {
    if (!row || running_) return 0;
    store_.SetFirstChanged(row);
    row->Flags |= rfContinue;
    return Run(parser, editor, toEnd);
}

int THighlighter::Run(TCustomCodeMemoParser* parser, TCodeMemoParserClient* editor, bool toEnd) {
    TMemoRow* changed = store_.FirstChanged();
    if (running_ || !parser || !changed) return 0;
    if (!(changed->Flags & (rfChanged | rfContinue))) {
        store_.SetFirstChanged(nullptr);
        return 0;
    }
    TRunFlag guard(running_);

    // 1-2. The restart point: the row before the changed one, backed up to a class of
    // the parser's restart set.
    TMemoRow* row = changed->Prev ? changed->Prev : changed;
    int32_t rowStart = store_.RowStart(row);
    int32_t off = 0;
    uint8_t context = 0;
    if (Scanned(row)) {
        TSet256 restart = parser->RestartSet();
        // When 0 is a restart class and the row begins with class 0, the row's start is already a
        // restart point, so scanning begins there with context 0.
        if (!(restart.Contains(0) && row->Attrs[0] == 0)) {
            TMemoRow* r = row;
            int32_t rs = rowStart, i = row->Length - 1;
            context = restart.Contains(255) ? 0 : row->Attrs[i];
            bool found = false;
            // Walks back through scanned rows one character at a time until it meets a class from
            // the restart set. An unscanned or missing previous row ends the walk with nothing
            // found, and scanning then starts at offset 0 of the earliest row reached.
            for (;;) {
                if (i < 0) {
                    if (!Scanned(r->Prev)) break;
                    r = r->Prev;
                    rs -= r->Length;
                    i = r->Length - 1;
                }
                if (restart.Contains(int(r->Attrs[i]))) {
                    found = true;
                    break;
                }
                --i;
            }
            if (found) {
                context = r->Attrs[i];
                // Example: a row holds classes 5 5 5 at offsets 2 to 4 and the walk met class 5 at
                // offset 4. This loop moves back to offset 2, crossing rows while the class
                // continues.
                for (;;) {  // back to the first character of that class's run
                    TMemoRow* pr = r;
                    int32_t ps = rs, j = i - 1;
                    if (j < 0) {
                        if (!Scanned(r->Prev)) break;
                        pr = r->Prev;
                        ps -= pr->Length;
                        j = pr->Length - 1;
                    }
                    if (pr->Attrs[j] != context) break;
                    r = pr;
                    rs = ps;
                    i = j;
                }
            }
            row = r;
            rowStart = rs;
            off = found ? i : 0;
        }
    }

    // 3. Restart the stream and the parser.
    stream_.Restart(row, off, rowStart);
    parser->SelectContext(context);
    // With keep set, the buffer starts with the row's old classes, so positions not rewritten
    // during lookahead hold their earlier values. Without keep it starts at zero.
    auto freshBuffer = [&](TMemoRow* r, bool keep) {
        buffer_.assign(r->Length, 0);
        if (keep && r->Attrs) std::memcpy(buffer_.data(), r->Attrs, r->Length);
    };
    freshBuffer(row, true);

    // 4-5. Scan tokens; finish each row as its buffer fills.
    int done = 0;
    bool afterChanged = false, stop = false, lookahead = false;
    int32_t lastLookahead = -1;
    auto finishRow = [&]() {
        bool equal = row->Attrs && std::memcmp(row->Attrs, buffer_.data(), row->Length) == 0;
        // An early stop needs a row after the changed one to come out equal, the next row to be
        // scanned already (or no next row), and a parser with no bound state, scan-to-end request
        // or busy token.
        if (!toEnd && equal && afterChanged && (!row->Next || row->Next->Attrs) && !parser->InBoundState() &&
            !parser->ScanToEnd() && !parser->Busy()) {
            stop = true;
            return;
        }
        if (row == changed) afterChanged = true;
        if (!equal) {
            if (!row->Attrs) row->Attrs = new uint8_t[row->Length];
            std::memcpy(row->Attrs, buffer_.data(), row->Length);
        }
        row->Flags = (row->Flags & ~uint32_t(rfContinue)) | rfChanged;
        ++done;
    };
    while (row && !stop && !stream_.AtEnd()) {
        TMemoRow* tokRow = row;
        int32_t tokOff = off, tokRowStart = rowStart, tokPos = rowStart + off;
        int32_t len = 0;
        uint8_t cls = parser->ScanToken(editor, stream_, len);
        if (len <= 0) len = 1;
        bool busy = parser->Busy();
        // During lookahead, class 0 means the token has no class of its own, so the character
        // keeps the class the spanning token wrote there.
        if (lookahead && cls == 0 && off < int32_t(buffer_.size())) cls = buffer_[size_t(off)];
        for (int32_t k = 0; k < len && row && !stop; ++k) {
            buffer_[size_t(off++)] = cls;
            if (off >= row->Length) {
                finishRow();
                if (stop) break;
                rowStart += row->Length;
                row = row->Next;
                off = 0;
                if (row) freshBuffer(row, lookahead);
            }
        }
        if (stop || !row) break;
        // lastLookahead makes each spanning token start at most one lookahead pass.
        if (busy && !lookahead && tokPos > lastLookahead) {
            // A token that spans further tokens: keep what was written, go back to its
            // start and scan its inside, class 0 taking the spanning token's class.
            lookahead = true;
            lastLookahead = tokPos;
            // The current row's classes are stored now, because going back to tokRow replaces the
            // buffer.
            if (!row->Attrs) row->Attrs = new uint8_t[row->Length];
            std::memcpy(row->Attrs, buffer_.data(), row->Length);
            row = tokRow;
            off = tokOff;
            rowStart = tokRowStart;
            freshBuffer(row, true);
        } else if (!busy) {
            lookahead = false;
        }
        if (stream_.Pos() != rowStart + off || stream_.CurrentRow() != row) stream_.Restart(row, off, rowStart);
    }
    store_.SetFirstChanged(nullptr);
    return done;
}
