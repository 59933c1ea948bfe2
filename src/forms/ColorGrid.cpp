/*
 * Draws a 4 by 4 grid of palette colours and tracks three cell indices: the foreground, the
 * background and the keyboard selection. The mouse and key handlers go through Pick, which sets a
 * colour (enabling it first when allowed) and moves the selection. Each setter invalidates only
 * the old and new cells. Paint redraws every cell with its marks and, while focused, a focus
 * rectangle.
 */
#include "forms/ColorGrid.h"

#include <algorithm>
#include <string>

namespace {
// The first and last 8 entries of the system's default 20-colour palette.
const COLORREF kColors[16] = {
    RGB(0, 0, 0),     RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),   RGB(0, 0, 128), RGB(128, 0, 128),
    RGB(0, 128, 128), RGB(192, 192, 192), RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0), RGB(255, 255, 0),
    RGB(0, 0, 255),   RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255),
};
}  // namespace

TsyColorGrid::TsyColorGrid(TComponent* owner) : TCustomControl(owner) {
    width_ = 100;
    height_ = 100;
}

COLORREF TsyColorGrid::ColorOf(int index) {
    // Out-of-range indices are clamped: -3 gives black (0) and 20 gives white (15).
    return kColors[std::clamp(index, 0, 15)];
}

int TsyColorGrid::ColorToIndex(COLORREF c) {
    // The top byte of c is masked off before comparing; RGB(255, 0, 0) gives 9.
    for (int i = 0; i < 16; ++i)
        if (kColors[i] == (c & 0xFFFFFF)) return i;
    return -1;
}

RECT TsyColorGrid::CellRect(int index) {
    // Each cell is a quarter of the size, at least 1 pixel. At 100 by 100, index 6 is column 2,
    // row 1, giving {50, 25, 75, 50}. When the size is not a multiple of 4, the leftover pixels
    // lie outside every cell.
    int cw = std::max(width_ / 4, 1), ch = std::max(height_ / 4, 1);
    int col = index % 4, row = index / 4;
    return RECT{col * cw, row * ch, col * cw + cw, row * ch + ch};
}

int TsyColorGrid::CellAt(int x, int y) {
    int cw = std::max(width_ / 4, 1), ch = std::max(height_ / 4, 1);
    if (x < 0 || y < 0) return -1;
    // At width 103 the cells are 25 wide, so x = 101 gives column 4 and therefore -1, as does any
    // point in the leftover strip.
    int col = x / cw, row = y / ch;
    if (col > 3 || row > 3) return -1;
    return row * 4 + col;
}

void TsyColorGrid::InvalidateCell(int index) {
    if (!HandleAllocated() || index < 0) return;
    RECT r = CellRect(index);
    InvalidateRect(Handle(), &r, FALSE);
}

void TsyColorGrid::SetForegroundIndex(int index) {
    // A disabled colour ignores new indices, and OnChange fires only on a real change.
    if (!fgOn_ || index == fg_ || index < 0 || index > 15) return;
    InvalidateCell(fg_);
    fg_ = index;
    InvalidateCell(fg_);
    if (OnChange) OnChange(this);
}

void TsyColorGrid::SetBackgroundIndex(int index) {
    if (!bgOn_ || index == bg_ || index < 0 || index > 15) return;
    InvalidateCell(bg_);
    bg_ = index;
    InvalidateCell(bg_);
    if (OnChange) OnChange(this);
}

void TsyColorGrid::SetForegroundEnabled(bool on) {
    if (on == fgOn_) return;
    fgOn_ = on;
    // Only repaints the cell whose mark appears or disappears; OnChange is not fired.
    InvalidateCell(fg_);
}

void TsyColorGrid::SetBackgroundEnabled(bool on) {
    if (on == bgOn_) return;
    bgOn_ = on;
    InvalidateCell(bg_);
}

void TsyColorGrid::SetSelection(int index) {
    if (index < 0 || index > 15 || index == sel_) return;
    InvalidateCell(sel_);
    sel_ = index;
    InvalidateCell(sel_);
}

void TsyColorGrid::Paint() {
    HDC dc = Canvas.Handle();
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    for (int i = 0; i < 16; ++i) {
        RECT r = CellRect(i);
        HBRUSH b = CreateSolidBrush(kColors[i]);
        FillRect(dc, &r, b);
        DeleteObject(b);
        bool fg = fgOn_ && i == fg_, bg = bgOn_ && i == bg_;
        if (fg || bg) {
            // The mark in a colour that stands out on the cell.
            COLORREF c = kColors[i];
            // The weights 3, 6 and 1 total 10, so lum runs from 0 to 2550. Grey (128, 128, 128)
            // gives 1280 and black text; red gives 765 and white text.
            int lum = GetRValue(c) * 3 + GetGValue(c) * 6 + GetBValue(c);
            SetTextColor(dc, lum > 1100 ? RGB(0, 0, 0) : RGB(255, 255, 255));
            if (fg && bg) {  // both marks, one above the other
                RECT top = r, bottom = r;
                top.bottom = bottom.top = (r.top + r.bottom) / 2;
                DrawTextA(dc, "FG", -1, &top, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                DrawTextA(dc, "BG", -1, &bottom, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            } else {
                DrawTextA(dc, fg ? "FG" : "BG", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            }
        }
        // The focus rectangle, inset 2 pixels, appears only on the selected cell while the grid
        // has focus.
        if (i == sel_ && HandleAllocated() && Focused()) {
            RECT f = r;
            InflateRect(&f, -2, -2);
            SetTextColor(dc, RGB(0, 0, 0));
            DrawFocusRect(dc, &f);
        }
    }
    SelectObject(dc, oldFont);
}

void TsyColorGrid::Pick(bool foreground, int index) {
    // A -1 from CellAt, meaning outside the cells, is ignored.
    if (index < 0) return;
    if (foreground) {
        // Without ClickEnablesColor a disabled colour stays unchanged, but the selection below
        // still moves.
        if (!fgOn_ && ClickEnablesColor) SetForegroundEnabled(true);
        SetForegroundIndex(index);
    } else {
        if (!bgOn_ && ClickEnablesColor) SetBackgroundEnabled(true);
        SetBackgroundIndex(index);
    }
    SetSelection(index);
}

void TsyColorGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TCustomControl::MouseDown(button, shift, x, y);
    if (CanFocus()) SetFocus();
    if (button == mbLeft || button == mbRight) Pick(button == mbLeft, CellAt(x, y));
}

void TsyColorGrid::MouseMove(TShiftState shift, int x, int y) {
    TCustomControl::MouseMove(shift, x, y);
    // Dragging keeps picking the cell under the cursor; with both buttons held, the left one wins.
    if (shift & ssLeft)
        Pick(true, CellAt(x, y));
    else if (shift & ssRight)
        Pick(false, CellAt(x, y));
}

void TsyColorGrid::KeyDown(WORD& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    int s = sel_;
    switch (key) {
        case VK_LEFT: s = s > 0 ? s - 1 : 15; break;
        case VK_RIGHT: s = s < 15 ? s + 1 : 0; break;
        // Moves wrap around: Up from 2 gives 14, Down from 13 gives 1, and Left from 0 gives 15.
        case VK_UP: s = s >= 4 ? s - 4 : s + 12; break;
        case VK_DOWN: s = s < 12 ? s + 4 : s - 12; break;
        case VK_HOME: s = 0; break;
        case VK_END: s = 15; break;
        default: return;
    }
    SetSelection(s);
    // A zeroed key tells TWinControl::WndProc that the key was handled, so the default procedure
    // does not see it.
    key = 0;
}

void TsyColorGrid::KeyPress(char& key) {
    TCustomControl::KeyPress(key);
    if (key == 'f' || key == 'F') {
        Pick(true, sel_);
        key = 0;
    } else if (key == 'b' || key == 'B') {
        Pick(false, sel_);
        key = 0;
    }
}

void TsyColorGrid::WndProc(TMessage& m) {
    if (m.Msg == WM_GETDLGCODE) {
        // Asks the dialog manager to leave arrows and characters to this control instead of using
        // them for navigation.
        m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return;
    }
    // The selected cell's focus rectangle has to appear or vanish along with the focus.
    if (m.Msg == WM_SETFOCUS || m.Msg == WM_KILLFOCUS) InvalidateCell(sel_);
    TCustomControl::WndProc(m);
}
