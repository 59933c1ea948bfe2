/*
 * Maps between character offsets in a row and display columns, expanding tabs through the tab
 * stops. It lays rows out as display text with one class byte per column. A row without rfHasTab
 * takes the fast path where the column equals the offset. The remaining functions turn classes and
 * the selection into paint runs and convert pixels, columns and scroll ranges.
 */
#include "editor/SyntaxEdLayout.h"

#include <algorithm>

#include "editor/SyntaxEdErrors.h"
#include "editor/SyntaxEdStore.h"
#include "editor/SyntaxEdStreams.h"
#include "rtl/Format.h"

// Explicit stops are checked first and end at the first negative entry. After them, stops fall
// every Default columns (4 when it is unset): column 5 goes to 8, and column 8 goes to 12.
int32_t TTabStops::Next(int32_t c) const {
    for (int32_t t : Columns) {
        if (t < 0) break;
        if (t > c) return t;
    }
    int32_t d = Default > 0 ? Default : 4;
    return c + d - c % d;
}

// Reads 1-based columns separated by spaces or semicolons, so '9 17' is stored as 8 and 16. Values
// are capped at 2^20, must exceed 1 and must rise strictly.
void TTabStops::Parse(const std::string& text) {
    int32_t values[kMax];
    int n = 0;
    TStringScanner sc(text);
    while (!sc.AtEnd()) {
        while (!sc.AtEnd() && (sc.Current() == ' ' || sc.Current() == ';'))
            sc.Next();
        if (sc.AtEnd()) break;
        if (n >= kMax) throw TCodeMemoException(::Format("Too many tab stops - maximum of %d", kMax));
        if (sc.Current() < '0' || sc.Current() > '9') throw TCodeMemoException("Tab stop column value expected");
        int64_t v = 0;
        while (!sc.AtEnd() && sc.Current() >= '0' && sc.Current() <= '9') {
            v = std::min<int64_t>(v * 10 + (sc.Current() - '0'), 1 << 20);
            sc.Next();
        }
        if (n > 0 && v <= values[n - 1] + 1) throw TCodeMemoException("Tab columns must be in order and unique");
        if (v <= 1) throw TCodeMemoException("Tab column must be > 1");
        values[n++] = int32_t(v - 1);
    }
    // Columns change only after the whole text has parsed, so a thrown error leaves the old stops
    // in place.
    Reset();
    for (int i = 0; i < n; ++i)
        Columns[i] = values[i];
}

std::string TTabStops::Format() const {
    std::string s;
    for (int32_t t : Columns) {
        if (t < 0) break;
        s += ::Format(s.empty() ? "%d" : " %d", t + 1);
    }
    return s;
}

int32_t RowColumnOf(const TMemoRow& row, int32_t offset, const TTabStops& tabs) {
    // The trailing CR has no column, so offsets are clamped to the text before it.
    int32_t end = row.Length - (row.EndsWithCR() ? 1 : 0);
    offset = std::clamp(offset, 0, end);
    if (!(row.Flags & rfHasTab)) return offset;
    int32_t col = 0;
    for (int32_t i = 0; i < offset; ++i)
        col = row.Text[i] == '\t' ? tabs.Next(col) : col + 1;
    return col;
}

int32_t RowOffsetOf(const TMemoRow& row, int32_t column, const TTabStops& tabs) {
    int32_t end = row.Length - (row.EndsWithCR() ? 1 : 0);
    if (column <= 0) return 0;
    if (!(row.Flags & rfHasTab)) return std::min(column, end);
    int32_t col = 0;
    for (int32_t i = 0; i < end; ++i) {
        int32_t next = row.Text[i] == '\t' ? tabs.Next(col) : col + 1;
        // Example: with stops every 4 and the text tab then 'x', columns 0 to 3 map to offset 0
        // and column 4 maps to offset 1.
        if (column < next) return column == col ? i : (row.Text[i] == '\t' ? i : i + 1);
        col = next;
    }
    return end;
}

void TDisplayRow::Layout(const TMemoRow& row, const TTabStops& tabs) {
    int32_t end = row.Length - (row.EndsWithCR() ? 1 : 0);
    Text.clear();
    Attrs.clear();
    Column.resize(size_t(end) + 1);
    bool attrs = row.Attrs != nullptr;
    if (!(row.Flags & rfHasTab)) {
        Text.assign(row.Text, size_t(end));
        if (attrs) Attrs.assign(row.Attrs, row.Attrs + end);
        for (int32_t i = 0; i <= end; ++i)
            Column[size_t(i)] = i;
        return;
    }
    int32_t col = 0;
    for (int32_t i = 0; i < end; ++i) {
        Column[size_t(i)] = col;
        int32_t next = row.Text[i] == '\t' ? tabs.Next(col) : col + 1;
        char c = row.Text[i] == '\t' ? ' ' : row.Text[i];
        Text.append(size_t(next - col), c);
        if (attrs) Attrs.insert(Attrs.end(), size_t(next - col), row.Attrs[i]);
        col = next;
    }
    Column[size_t(end)] = col;
}

void StyleRuns(const TDisplayRow& row, int32_t fromColumn, int32_t toColumn, int32_t selFrom, int32_t selTo,
               std::vector<TStyleRun>& runs) {
    runs.clear();
    int32_t end = std::min<int32_t>(toColumn, int32_t(row.Text.size()));
    bool attrs = !row.Attrs.empty();
    // A run ends where the class or the selected state changes. Classes 1 1 2 with columns 1 to 2
    // selected give the runs (0,1,1,no), (1,1,1,yes) and (2,1,2,yes).
    for (int32_t c = std::max(fromColumn, 0); c < end;) {
        uint8_t cls = attrs ? row.Attrs[size_t(c)] : 0;
        bool sel = c >= selFrom && c < selTo;
        int32_t e = c + 1;
        while (e < end && (attrs ? row.Attrs[size_t(e)] : 0) == cls && (e >= selFrom && e < selTo) == sel)
            ++e;
        runs.push_back({c, e - c, cls, sel});
        c = e;
    }
}

int32_t TEdGeometry::ColumnAtX(int x) const {
    int left = TextLeft();
    if (x < left || CharWidth <= 0) return LeftColumn;
    int d = x - left;
    int32_t col = d / CharWidth;
    // Rounds to the nearer column. With CharWidth 8, 12 pixels past the text's left edge give
    // column 1 and 13 pixels give column 2, both plus LeftColumn.
    if (d % CharWidth > CharWidth / 2) ++col;
    return col + LeftColumn;
}

int TEdGeometry::XOfColumn(int32_t column) const {
    if (column < LeftColumn) return -1;
    return TextLeft() + (column - LeftColumn) * CharWidth;
}

int32_t WrapWidthFor(int32_t wrapAtColumn, int32_t visibleColumns) {
    // Without a wrap column, four fewer columns than are visible are used, and any result below 20
    // becomes 20.
    int32_t w = wrapAtColumn > 0 ? wrapAtColumn : visibleColumns - 4;
    return std::max<int32_t>(w, 20);
}

int32_t StableScrollMax(int32_t shown, int32_t needed, int32_t page, int32_t slack) {
    if (page > 0 && needed < page) return page - 1;
    // A shown maximum that lies within 2*slack above the needed one is kept. For example, with
    // needed 100 and slack 10, a shown 115 stays, while 125 becomes 110.
    if (shown >= needed && shown <= needed + 2 * slack) return shown;
    return needed + slack;
}
