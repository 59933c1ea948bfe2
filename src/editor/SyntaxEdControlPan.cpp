// Middle-button panning of the editor control, and the timers that keep panning and
// drag-selecting beyond the edge scrolling while the mouse stands still.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "editor/SyntaxEdControl.h"

namespace {
// Columns or rows to scroll for a mouse offset d from the origin: nothing inside the
// dead zone, then growing exponentially towards the window's edge.
constexpr UINT_PTR kPanTimer = 0x5E01, kEdgeTimer = 0x5E02;
constexpr UINT kPanTick = 40, kEdgeTick = 50;  // milliseconds

// A panning cursor drawn here when the program has no cursor resource of that name:
// a dot in a ring with an arrow head towards each direction of dirs (dx, dy pairs).
HCURSOR MakePanCursor(const std::vector<POINT>& dirs) {
    // The cursor is a 32 by 32 monochrome image with its hot spot at pixel (15, 15), the centre of
    // the dot. Both masks start as fully transparent: AND bits set and XOR bits clear.
    constexpr int n = 32, c = 15;
    uint8_t andBits[n * n / 8], xorBits[n * n / 8];
    std::memset(andBits, 0xFF, sizeof andBits);
    std::memset(xorBits, 0, sizeof xorBits);
    // For each arrow, 'along' is the pixel's distance projected onto the direction and 'across' is
    // its distance from that axis. The black head is a triangle whose half-width (14 - along) *
    // 0.7 shrinks from 4.9 at along 7 to 0 at along 14. A slightly larger triangle around it
    // becomes the white outline.
    auto shape = [&](int x, int y) {  // 2 black, 1 white outline, 0 none
        double vx = x - c, vy = y - c, r = std::hypot(vx, vy);
        if (r <= 2.5) return 2;
        if (r <= 4.0) return 1;
        int best = 0;
        for (POINT d : dirs) {
            double len = std::hypot(double(d.x), double(d.y));
            double along = (vx * d.x + vy * d.y) / len, across = std::abs(vx * d.y - vy * d.x) / len;
            double half = (14.0 - along) * 0.7;
            if (along >= 7 && along <= 14 && across <= half) return 2;
            if (along >= 6 && along <= 15 && across <= half + 1.2) best = 1;
        }
        return best;
    };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int k = shape(x, y);
            if (!k) continue;
            // Pixels are packed most significant bit first, four bytes per row. Clearing the AND
            // bit alone gives black, and also setting the XOR bit gives white.
            uint8_t bit = uint8_t(0x80 >> (x % 8));
            andBits[(y * n + x) / 8] &= uint8_t(~bit);
            if (k == 1) xorBits[(y * n + x) / 8] |= bit;
        }
    return CreateCursor(GetModuleHandleA(nullptr), c, c, n, n, andBits, xorBits);
}

int PanStep(int d, int deadZone, int visible, int extent) {
    if (std::abs(d) <= deadZone) return 0;
    double e = std::exp(1.0);
    // For example, with visible 40, extent 400 and d 200, the step is 40 / e * (e^0.5 - 1), about
    // 9.55, which rounds to 10. When d reaches the extent the step is 40 * (1 - 1/e), about 25.
    // The max with 1 keeps a zero extent from dividing by zero.
    double step = visible / e * (std::exp(double(std::abs(d)) / std::max(std::abs(extent), 1)) - 1);
    int n = int(std::lround(step));
    return d < 0 ? -n : n;
}
}  // namespace

HCURSOR TCodeMemo::PanCursor(int index) {
    static const char* const names[9] = {"TSM_PAN_START", "TSM_PAN_NORTH", "TSM_PAN_NE", "TSM_PAN_E", "TSM_PAN_SE",
                                         "TSM_PAN_S",     "TSM_PAN_SW",    "TSM_PAN_W",  "TSM_PAN_NW"};
    static const std::vector<POINT> arrows[9] = {{{0, -1}, {1, 0}, {0, 1}, {-1, 0}},
                                                 {{0, -1}},
                                                 {{1, -1}},
                                                 {{1, 0}},
                                                 {{1, 1}},
                                                 {{0, 1}},
                                                 {{-1, 1}},
                                                 {{-1, 0}},
                                                 {{-1, -1}}};
    static struct TCursors {
        HCURSOR handle[9] = {};
        bool made[9] = {};
        ~TCursors() {
            for (int i = 0; i < 9; ++i)
                if (made[i] && handle[i]) DestroyCursor(handle[i]);
        }
    } cursors;
    // The index is clamped into the crPanStart..crPanNorthWest range and offset from crPanStart to
    // pick from the nine-entry tables.
    int i = std::clamp(index, int(crPanStart), int(crPanNorthWest)) - crPanStart;
    // Cursors are created lazily, once per slot. A module cursor resource is used first. A drawn
    // one is made only when that resource is missing, and if drawing fails the slot stays empty
    // and is retried on the next call.
    if (!cursors.handle[i]) {
        cursors.handle[i] = LoadCursorA(GetModuleHandleA(nullptr), names[i]);
        if (!cursors.handle[i]) {
            cursors.handle[i] = MakePanCursor(arrows[i]);
            // made marks the cursors created by CreateCursor, so the destructor destroys only
            // those and never a loaded resource cursor.
            cursors.made[i] = true;
        }
    }
    return cursors.handle[i];
}

int TCodeMemo::PanDirection(int x, int y) const {
    int dx = x - panOrigin_.x, dy = y - panOrigin_.y;
    // Inside one character width or one row height of the origin an axis counts as still. For
    // example, with CharWidth 8 and RowHeight 16, an offset of (5, -30) gives h 0 and v -1, so the
    // result is crPanNorth.
    int h = dx > geo_.CharWidth ? 1 : dx < -geo_.CharWidth ? -1 : 0;
    int v = dy > geo_.RowHeight ? 1 : dy < -geo_.RowHeight ? -1 : 0;
    if (h > 0) return v > 0 ? crPanSouthEast : v < 0 ? crPanNorthEast : crPanEast;
    if (h < 0) return v > 0 ? crPanSouthWest : v < 0 ? crPanNorthWest : crPanWest;
    return v > 0 ? crPanSouth : v < 0 ? crPanNorth : crPanStart;
}

void TCodeMemo::StartPanning(POINT origin) {
    if (panning_ || !HandleAllocated()) return;
    panning_ = true;
    panOrigin_ = origin;
    // Capture keeps mouse moves flowing while the pointer leaves the window. Moving the pointer
    // onto the origin makes the first offset zero, so nothing scrolls at once.
    SetCapture(Handle());
    POINT screen = origin;
    ClientToScreen(Handle(), &screen);
    SetCursorPos(screen.x, screen.y);
    SetCursor(PanCursor(crPanStart));
    // The timer keeps scrolling while the mouse stands still, because WM_MOUSEMOVE only arrives
    // when the mouse moves.
    SetTimer(Handle(), kPanTimer, kPanTick, nullptr);
    fullRepaint_ = true;
    PaintNow();
}

void TCodeMemo::StopPanning() {
    if (!panning_) return;
    panning_ = false;
    if (HandleAllocated()) KillTimer(Handle(), kPanTimer);
    // Capture is released only if this control still holds it.
    if (HandleAllocated() && GetCapture() == Handle()) ReleaseCapture();
    SetCursor(LoadCursor(nullptr, IDC_IBEAM));
    fullRepaint_ = true;
    PaintNow();
}

void TCodeMemo::PanMove(int x, int y) {
    int dc = PanStep(x - panOrigin_.x, geo_.CharWidth, visibleCols_, clientW_ - panOrigin_.x);
    int dr = PanStep(y - panOrigin_.y, geo_.RowHeight, visibleRows_, clientH_ - panOrigin_.y);
    // Both scroll targets are kept from going below zero.
    if (dc || dr) ScrollTo(std::max(geo_.LeftColumn + dc, 0), std::max(store_.TopIndex() + dr, 0));
}

bool TCodeMemo::HandlePanMessage(TMessage& m) {
    // The coordinates are sign-extended through short, so positions left of or above the client
    // area, which arrive while the mouse is captured, come out negative.
    int x = int(short(LOWORD(m.LParam))), y = int(short(HIWORD(m.LParam)));
    switch (m.Msg) {
        case WM_MBUTTONDOWN:
            if (panning_)
                StopPanning();
            else
                StartPanning(POINT{x - 16, y - 16});
            // The middle button toggles panning.
            m.Result = 0;
            return true;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // A left or right click while panning only ends the panning and is consumed. Otherwise
            // the message passes on.
            if (!panning_) return false;
            StopPanning();
            m.Result = 0;
            return true;
        case WM_MOUSEMOVE:
            if (panning_) {
                SetCursor(PanCursor(PanDirection(x, y)));
                PanMove(x, y);
            }
            // A selection or a margin line dragged beyond the edge goes on scrolling.
            if ((selecting_ || marginDrag_) && (m.WParam & MK_LBUTTON) &&
                (x < geo_.TextLeft() || x >= clientW_ || y < 0 || y >= clientH_))
                SetTimer(Handle(), kEdgeTimer, kEdgeTick, nullptr);
            // Returning false lets normal mouse-move handling, such as extending the selection,
            // still run.
            return false;
        case WM_TIMER:
            // A pan tick that arrives after panning has stopped just removes its timer.
            if (m.WParam == kPanTimer) {
                if (panning_) {
                    const POINT pt = MouseInClient();
                    PanMove(pt.x, pt.y);
                } else {
                    KillTimer(Handle(), kPanTimer);
                }
            } else if (m.WParam == kEdgeTimer) {
                EdgeTimerTick();
            } else {
                return false;
            }
            m.Result = 0;
            return true;
        case WM_SETCURSOR:
            if (!panning_) return false;
            {
                const POINT pt = MouseInClient();
                SetCursor(PanCursor(PanDirection(pt.x, pt.y)));
            }
            // TRUE stops default processing from resetting the cursor to the class cursor.
            m.Result = TRUE;
            return true;
        case WM_CAPTURECHANGED:
        case WM_KILLFOCUS:
            // For WM_CAPTURECHANGED, LParam is the window gaining capture. Panning ends when
            // another window takes capture or focus is lost. Only the state is reset here, and the
            // message still goes on to default handling.
            if (panning_ && (m.Msg == WM_KILLFOCUS || HWND(m.LParam) != Handle())) {
                panning_ = false;
                KillTimer(Handle(), kPanTimer);
                fullRepaint_ = true;
            }
            return false;
        default: return false;
    }
}

// One step of the edge timer: scroll towards the mouse and carry the selection's
// caret end (or the dragged margin line) along; it stops with the drag.
void TCodeMemo::EdgeTimerTick() {
    // GetKeyState is negative while the left button is down. A released button or a finished drag
    // ends the timer.
    if (!(selecting_ || marginDrag_) || GetKeyState(VK_LBUTTON) >= 0) {
        KillTimer(Handle(), kEdgeTimer);
        return;
    }
    // If nothing scrolled there is nothing to carry along.
    if (!ScrollTowardsMouse()) return;
    const POINT pt = MouseInClient();
    if (marginDrag_) {
        MoveMarginLine(pt.x);
        return;
    }
    // The mouse point is clamped into the text area so PointToPos maps it to the text at the
    // visible edge. The max calls keep the clamp bounds ordered when the client area is very
    // small.
    int32_t p = PointToPos(std::clamp<int>(pt.x, geo_.TextLeft(), std::max(clientW_ - 1, geo_.TextLeft())),
                           std::clamp<int>(pt.y, 0, std::max(clientH_ - 1, 0)));
    // The anchor stays where it is, and Select runs only when the caret end actually moves.
    if (p >= 0 && p != store_.Caret()) Select(store_.Anchor(), p);
}

// The origin glyph: the module's "TSM_PAN_ORIGIN" bitmap (clBtnFace transparent), or
// a drawn circle with a dot and four arrow heads.
void TCodeMemo::DrawPanOrigin(HDC dc) {
    const int size = 28;
    int x = panOrigin_.x - size / 2, y = panOrigin_.y - size / 2;
    // The bitmap is centred on the origin and copied pixel by pixel, skipping pixels of the
    // button-face colour.
    if (HBITMAP bmp = LoadBitmapA(GetModuleHandleA(nullptr), "TSM_PAN_ORIGIN")) {
        BITMAP bm{};
        GetObjectA(bmp, sizeof bm, &bm);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bmp);
        COLORREF face = GetSysColor(COLOR_BTNFACE);
        for (int j = 0; j < bm.bmHeight; ++j)
            for (int i = 0; i < bm.bmWidth; ++i) {
                COLORREF c = GetPixel(mem, i, j);
                if (c != face) SetPixel(dc, panOrigin_.x - bm.bmWidth / 2 + i, panOrigin_.y - bm.bmHeight / 2 + j, c);
            }
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bmp);
        return;
    }
    // The fallback is a 28-pixel white circle centred on the origin with a black dot of radius 2.
    // It has four black triangles pointing up, down, left and right, inset 3 pixels from the
    // circle's edge.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Ellipse(dc, x, y, x + size, y + size);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    int cx = panOrigin_.x, cy = panOrigin_.y;
    Ellipse(dc, cx - 2, cy - 2, cx + 3, cy + 3);
    const POINT heads[4][3] = {
        {{cx, y + 3}, {cx - 4, y + 8}, {cx + 4, y + 8}},
        {{cx, y + size - 4}, {cx - 4, y + size - 9}, {cx + 4, y + size - 9}},
        {{x + 3, cy}, {x + 8, cy - 4}, {x + 8, cy + 4}},
        {{x + size - 4, cy}, {x + size - 9, cy - 4}, {x + size - 9, cy + 4}},
    };
    for (const auto& h : heads)
        Polygon(dc, h, 3);
    // The original pen and brush are selected back before the pen is deleted, because a pen still
    // selected into a DC should not be deleted.
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(pen);
}
