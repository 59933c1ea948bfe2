// The non-client area of a tool window: the docked border with its drag
// handle, and the floating frame with its small caption and close button.
#include <algorithm>

#include "forms/Forms.h"
#include "toolbar/CaptionFit.h"
#include "toolbar/ToolWindow.h"

namespace {
// Creates a brush for this one fill and deletes it straight after, so no brush outlives the call.
void FillSolid(HDC dc, const RECT& r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

using DrawCaptionProc = BOOL(WINAPI*)(HWND, HDC, const RECT*, UINT);
// Looks up DrawCaption in user32 once and caches it in a function-local static; a null result
// sends DrawFloatingNonClient to its own caption painting.
DrawCaptionProc SystemDrawCaption() {
    static DrawCaptionProc proc = reinterpret_cast<DrawCaptionProc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "DrawCaption")));
    return proc;
}
}  // namespace

// Paints the docked border in window coordinates. It draws a one-pixel raised edge, a ring in the
// bar's colour inside it, the dock's background when the dock shares it with toolbars, and two
// grip lines when dragging is allowed. clip, when given, limits the painting to the update region.
void TCustomToolWindow::DrawDockedNonClient(HDC dc, HRGN clip) {
    RECT w;
    GetWindowRect(Handle(), &w);
    OffsetRect(&w, -w.left, -w.top);
    if (clip) {
        // The update region comes in screen coordinates.
        HRGN r = CreateRectRgn(0, 0, 0, 0);
        // Works on a copy, so the caller's region is not moved by the offset below.
        CombineRgn(r, clip, nullptr, RGN_COPY);
        RECT s;
        GetWindowRect(Handle(), &s);
        OffsetRgn(r, -s.left, -s.top);
        ExtSelectClipRgn(dc, r, RGN_AND);
        DeleteObject(r);
    }
    RECT c;
    GetClientRect(Handle(), &c);
    POINT o{0, 0};
    ClientToScreen(Handle(), &o);
    RECT sw;
    GetWindowRect(Handle(), &sw);
    // Moves the client rect into window coordinates. A window at (100,50) whose client origin is
    // at (102,52) gives a client rect starting at (2,2).
    OffsetRect(&c, o.x - sw.left, o.y - sw.top);
    const int cw = c.right - c.left, ch = c.bottom - c.top;
    const bool background = dockedTo_->HasBackground() && dockedTo_->BackgroundOnToolbars();
    RECT edge = w;
    DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
    RECT ring = w;
    InflateRect(&ring, -1, -1);
    HBRUSH b = CreateSolidBrush(ColorToRGB(Color()));
    FrameRect(dc, &ring, b);
    DeleteObject(b);
    if (background) {
        RECT inner = w;
        InflateRect(&inner, -1, -1);
        RECT origin = dockedTo_->BackgroundOrigin(Handle());
        // origin is in client coordinates: move it to window coordinates
        OffsetRect(&origin, c.left, c.top);
        // Stretches the background origin to the window's far corner, so tiling covers the border
        // too.
        origin.right = w.right;
        origin.bottom = w.bottom;
        dockedTo_->DrawBackground(dc, inner, &c, origin);
    }
    if (dockedTo_->AllowDrag() && dragHandle_) {
        const COLORREF face = ColorToRGB(Color()), light = GetSysColor(COLOR_BTNHIGHLIGHT);
        // In a vertical dock the grip runs across the top, with lines at y 4 and 7. Without a
        // background, the face colour clears the strips at y 2–4 and y 10–11 around them.
        if (dockedTo_->Vertical()) {
            if (!background) {
                FillSolid(dc, RECT{2, 2, cw + 2, 4}, face);
                FillSolid(dc, RECT{2, 10, cw + 2, 11}, face);
            }
            for (int y : {4, 7}) {
                RECT g{2, y, cw + 2, y + 3};
                DrawEdge(dc, &g, BDR_RAISEDINNER, BF_RECT | BF_MIDDLE);
                // Adds a highlight pixel at the right end of each grip line's top edge.
                SetPixel(dc, cw + 1, y, light);
            }
        } else {
            if (!background) {
                FillSolid(dc, RECT{2, 2, 4, ch + 2}, face);
                FillSolid(dc, RECT{10, 2, 11, ch + 2}, face);
            }
            // In a horizontal dock the same grip runs down the left side, at x 4 and 7.
            for (int x : {4, 7}) {
                RECT g{x, 2, x + 3, ch + 2};
                DrawEdge(dc, &g, BDR_RAISEDINNER, BF_RECT | BF_MIDDLE);
                SetPixel(dc, x, ch + 1, light);
            }
        }
    }
}

// Gives a square of side CaptionHeight()-1 at the right end of the caption row. With fw=3, fh=3,
// caption 15 and width_ 100, this gives (83,3)-(97,17).
RECT TCustomToolWindow::CloseButtonRect() const {
    int fw, fh;
    FrameMetrics(fw, fh);
    const int ch = CaptionHeight();
    const int clientWidth = width_ - 2 * fw;
    return RECT{fw + clientWidth - (ch - 1), fh, fw + clientWidth, fh + ch - 1};
}

// Redraws only the caption and button of a visible floating bar, through the window DC, because
// both lie outside the client area.
void TCustomToolWindow::RedrawFloatingCaption() {
    if (dockedTo_ || !HandleAllocated() || !IsWindowVisible(Handle())) return;
    HDC dc = GetWindowDC(Handle());
    DrawFloatingNonClient(dc, false, true, true);
    ReleaseDC(Handle(), dc);
}

void TCustomToolWindow::DrawFloatingNonClient(HDC dc, bool drawFrame, bool drawCaption, bool drawButton) {
    if (dockedTo_) return;
    RECT w;
    GetWindowRect(Handle(), &w);
    OffsetRect(&w, -w.left, -w.top);
    int fw, fh;
    FrameMetrics(fw, fh);
    const int ch = CaptionHeight();
    if (drawFrame) {
        RECT r = w;
        // BF_ADJUST shrinks r past the two-pixel edge; the loop then fills each remaining frame
        // ring with button face, so fw=4 adds two rings.
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
        HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
        for (int ring = 2; ring < fw; ++ring) {
            FrameRect(dc, &r, face);
            InflateRect(&r, -1, -1);
        }
    }
    const int clientWidth = (w.right - w.left) - 2 * fw;
    // The caption row is ch-1 high; the line drawn at full.bottom later fills the last of the ch
    // rows.
    RECT full{fw, fh, fw + clientWidth, fh + ch - 1};
    RECT button = CloseButtonRect();
    int saved = SaveDC(dc);
    if (drawCaption) {
        if (drawButton && closeButton_) ExcludeClipRect(dc, button.left, button.top, button.right, button.bottom);
        RECT cap = full;
        if (closeButton_) cap.right -= ch - 1;
        const bool active = !inactiveCaption_;
        bool drawn = false;
        // drawn is set whatever the call returns, so the fallback runs only when DrawCaption is
        // not found.
        if (DrawCaptionProc proc = SystemDrawCaption()) {
            // The return value is not trusted (some systems draw and return FALSE).
            proc(Handle(), dc, &cap, DC_SMALLCAP | DC_TEXT | (active ? DC_ACTIVE : 0));
            drawn = true;
        }
        // The fallback fills the caption colour and draws the caption text, which FitCaptionText
        // shortens to the width inset by one pixel on each side, measured with the font selected
        // here.
        if (!drawn) {
            FillSolid(dc, cap, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
            RECT t = cap;
            InflateRect(&t, -1, 0);
            HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
            HGDIOBJ old = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
            std::string text = FitCaptionText(Caption(), t.right - t.left, [dc](const std::string& s) {
                SIZE sz{};
                GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(s.size()), &sz);
                return static_cast<int>(sz.cx);
            });
            DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            SelectObject(dc, old);
            DeleteObject(font);
        }
        // Restoring and then saving again drops the button exclusion, so the separator line can
        // run under the button too.
        RestoreDC(dc, saved);
        saved = SaveDC(dc);
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
        HGDIOBJ old = SelectObject(dc, pen);
        // A button-face line one row below the caption divides it from the client area.
        MoveToEx(dc, full.left, full.bottom, nullptr);
        LineTo(dc, full.right, full.bottom);
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    if (closeButton_) {
        if (drawButton) {
            RECT b = button;
            InflateRect(&b, -1, -1);
            // The button is drawn one pixel inside its rect, shown pressed while closeButtonDown_
            // is set.
            DrawFrameControl(dc, &b, DFC_CAPTION, DFCS_CAPTIONCLOSE | (closeButtonDown_ ? DFCS_PUSHED : 0));
        }
        if (drawCaption) {
            // The one-pixel ring around the button takes the caption colour, active or inactive,
            // so the button sits inside the caption.
            HBRUSH br = CreateSolidBrush(GetSysColor(inactiveCaption_ ? COLOR_INACTIVECAPTION : COLOR_ACTIVECAPTION));
            FrameRect(dc, &button, br);
            DeleteObject(br);
        }
    }
    RestoreDC(dc, saved);
}
