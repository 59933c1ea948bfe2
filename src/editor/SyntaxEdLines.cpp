/*
 * Implements the Lines list on top of the control's edit messages. Each list operation looks up a
 * line start, selects a range and replaces that selection, so the control's own store does the
 * editing. By default, load reads the stream's remaining bytes into one string and hands it to
 * SetText, and save writes GetText out whole.
 */
#include "editor/SyntaxEdLines.h"

#include "rtl/LineBreaks.h"
#include "rtl/Files.h"
#include "rtl/Streams.h"

#include <algorithm>

int TCodeMemoStrings::Count() const {
    if (!host_.HandleAllocated()) return 0;
    int32_t n = host_.LineCount();
    // An empty control still reports one line, so one line with no text counts as zero lines.
    if (n == 1 && host_.TextLength() == 0) return 0;
    return n;
}

std::string TCodeMemoStrings::Get(int index) const {
    return host_.GetLine(index, kLineBuffer);
}

void TCodeMemoStrings::Put(int index, const std::string& s) {
    int32_t start = host_.LineIndex(index);
    // A negative line start means the index is past the last line, and nothing is changed.
    if (start < 0) return;
    host_.SetSel(start, start + host_.LineLength(start));
    host_.ReplaceSel(s);
}

void TCodeMemoStrings::Insert(int index, const std::string& s) {
    if (index < 0) return;
    int32_t start = host_.LineIndex(index);
    if (start >= 0) {
        host_.SetSel(start, start);
        host_.ReplaceSel(s + "\r\n");
        return;
    }
    // Inserting just past the last line appends after it. Its start is found at index - 1. A
    // non-empty last line gets a CR and s at its end. An empty last line gets s at its start, or a
    // lone CR when s is empty.
    start = host_.LineIndex(index - 1);
    if (start < 0) return;
    int32_t len = host_.LineLength(start);
    if (len > 0) {
        host_.SetSel(start + len, start + len);
        host_.ReplaceSel("\r" + s);
    } else {
        host_.SetSel(start, start);
        host_.ReplaceSel(s.empty() ? std::string("\r") : s);
    }
}

void TCodeMemoStrings::Delete(int index) {
    int32_t start = host_.LineIndex(index);
    if (start < 0) return;
    int32_t next = host_.LineIndex(index + 1);
    // The range runs to the next line's start so the line break goes too. The last line has no
    // next start, so only its text is removed.
    host_.SetSel(start, next >= 0 ? next : start + host_.LineLength(start));
    host_.ReplaceSel(std::string());
}

void TCodeMemoStrings::Clear() {
    host_.ClearText();
}

void TCodeMemoStrings::SetText(const std::string& text) {
    std::string s = AdjustLineBreaks(text);
    std::string current = host_.GetText();
    // An unchanged text is not sent again, so the host's SetText and its text-changed step are
    // skipped.
    if (s.size() == current.size() && s == current) return;
    host_.SetText(s);
}

void TCodeMemoLinesHost::LoadFromStream(TStream& stream) {
    // Only the bytes from the current position to the end are read. A negative count gives an
    // empty string and no read at all.
    int64_t n = stream.Size() - stream.Position();
    std::string s(size_t(std::max<int64_t>(n, 0)), '\0');
    if (!s.empty()) stream.ReadBuffer(s.data(), int64_t(s.size()));
    SetText(s);
}

void TCodeMemoLinesHost::SaveToStream(TStream& stream) {
    std::string s = GetText();
    if (!s.empty()) stream.WriteBuffer(s.data(), int64_t(s.size()));
}

void TCodeMemoLinesHost::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName, fmOpenRead | fmShareDenyNone);
    LoadFromStream(f);
}

void TCodeMemoLinesHost::SaveToFile(const std::string& fileName) {
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}
