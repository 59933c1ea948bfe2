// The tool window's modal loops: moving between docks and floating, resizing
// a floating bar, and the close button. Moving and sizing draw an inverted
// halftone outline on the desktop; nothing moves before the button is released.
#include <windowsx.h>

#include <vector>

#include "forms/Forms.h"
#include "toolbar/ToolWindow.h"

namespace {
// Scope counter: raises the referenced int on construction and lowers it on scope exit, also when
// an exception leaves the scope; ResizeLoop holds arrangeLock_ raised this way around SetBounds.
struct TCount {
    int& n;
    explicit TCount(int& c) : n(c) { ++n; }
    ~TCount() { --n; }
};
TbRect ToTb(const RECT& r) {
    return TbRect{r.left, r.top, r.right, r.bottom};
}
RECT ToRect(const TbRect& r) {
    return RECT{r.Left, r.Top, r.Right, r.Bottom};
}

// Work area in screen coordinates; if SystemParametersInfoA fails, the whole primary screen from
// the system metrics is used.
RECT WorkArea() {
    RECT wa;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &wa, 0))
        wa = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return wa;
}

// The desktop DC with window updates locked, the halftone brush and the outline
// drawn on it; everything is put back by the destructor.
class TOutlineDrawer {
public:
    // Setup order matters: pending paints are dispatched before the desktop is locked, and the DC
    // is taken last so it can carry the lock flag. A quit message taken while pumping is posted
    // again, so the caller's loop still ends.
    explicit TOutlineDrawer(int floatingThickness) : thickness_(floatingThickness) {
        // Paint what is waiting first, so the outline is not drawn over stale pixels.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            DispatchMessageA(&msg);
        }
        // LockWindowUpdate may fail, for example when another window is already locked; then the
        // DC is taken without DCX_LOCKWINDOWUPDATE, and the destructor only unlocks what was
        // locked here.
        locked_ = LockWindowUpdate(GetDesktopWindow());
        dc_ = GetDCEx(GetDesktopWindow(), nullptr, DCX_WINDOW | DCX_CACHE | (locked_ ? DCX_LOCKWINDOWUPDATE : 0));
        static const WORD pattern[8] = {0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA};
        HBITMAP bmp = CreateBitmap(8, 8, 1, 1, pattern);
        brush_ = CreatePatternBrush(bmp);
        DeleteObject(bmp);
    }
    // Teardown runs in reverse order. A still-visible outline is inverted once more, which
    // restores the desktop pixels; this must happen before the DC is released and the lock is
    // dropped.
    ~TOutlineDrawer() {
        if (shown_) Draw(nullptr, false);
        DeleteObject(brush_);
        ReleaseDC(GetDesktopWindow(), dc_);
        if (locked_) LockWindowUpdate(nullptr);
    }
    TOutlineDrawer(const TOutlineDrawer&) = delete;
    TOutlineDrawer& operator=(const TOutlineDrawer&) = delete;

    // Moves the outline to r (nullptr: erases it).
    void Draw(const RECT* r, bool overDock) {
        HRGN rgn = CreateRectRgn(0, 0, 0, 0);
        if (r) {
            HRGN n = Outline(*r, overDock ? 1 : thickness_);
            CombineRgn(rgn, rgn, n, RGN_XOR);
            DeleteObject(n);
        }
        if (shown_) {
            HRGN o = Outline(old_, oldOverDock_ ? 1 : thickness_);
            CombineRgn(rgn, rgn, o, RGN_XOR);
            DeleteObject(o);
        }
        SelectClipRgn(dc_, rgn);
        RECT box;
        GetClipBox(dc_, &box);
        HGDIOBJ old = SelectObject(dc_, brush_);
        PatBlt(dc_, box.left, box.top, box.right - box.left, box.bottom - box.top, PATINVERT);
        SelectObject(dc_, old);
        SelectClipRgn(dc_, nullptr);
        DeleteObject(rgn);
        // The last drawn rectangle is remembered only when one was drawn, so an erase (nullptr)
        // leaves nothing to erase next time.
        shown_ = r != nullptr;
        if (r) {
            old_ = *r;
            oldOverDock_ = overDock;
        }
    }

private:
    // Ring of width t: the rectangle minus its copy inset by t on every side. For example, r =
    // (0,0,100,50) with t = 3 leaves the ring outside (3,3,97,47).
    static HRGN Outline(const RECT& r, int t) {
        HRGN outer = CreateRectRgnIndirect(&r);
        HRGN inner = CreateRectRgn(r.left + t, r.top + t, r.right - t, r.bottom - t);
        CombineRgn(outer, outer, inner, RGN_DIFF);
        DeleteObject(inner);
        return outer;
    }
    int thickness_;
    bool locked_ = false;
    HDC dc_ = nullptr;
    HBRUSH brush_ = nullptr;
    bool shown_ = false;
    RECT old_{};
    bool oldOverDock_ = false;
};

// Outer size the bar would have in one place, computed once before the move loop.
struct TDragCandidate {
    TDock* Dock;  // nullptr: floating
    int Width, Height;
};

// Loop over the thread's messages while the window holds the capture. handle
// returns false to end the loop. A quit message is posted again and ends it.
template <class F>
void CaptureLoop(HWND wnd, F&& handle) {
    // Capture is checked before each wait, so the loop also ends when another window takes the
    // capture. A GetMessageA error (-1) ends the loop silently.
    while (GetCapture() == wnd) {
        MSG msg;
        BOOL r = GetMessageA(&msg, nullptr, 0, 0);
        if (r == -1) break;
        if (r == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!handle(msg)) break;
    }
}

bool IsKeyMessage(UINT m) {
    return m >= WM_KEYFIRST && m <= WM_KEYLAST;
}
// Right and middle button messages are swallowed by the move and resize loops, so they reach no
// window while the mouse is captured.
bool IsOtherButton(UINT m) {
    return m == WM_RBUTTONDOWN || m == WM_RBUTTONUP || m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDOWN ||
           m == WM_MBUTTONUP || m == WM_MBUTTONDBLCLK;
}
}  // namespace

void TCustomToolWindow::BeginMoving(int grabX, int grabY) {
    HWND wnd = Handle();
    // Grab point relative to the window's outer top-left.
    POINT p{grabX, grabY};
    ClientToScreen(wnd, &p);
    RECT wr;
    GetWindowRect(wnd, &wr);
    // Grab point as an offset from the outer top-left. For example, a window at (100,200) pressed
    // at screen (112,207) gives the offset (12,7).
    TDragGrab grab{p.x - wr.left, p.y - wr.top, width_ - 1, height_ - 1};
    // A set high bit (negative value) means Ctrl is held at the start, so the move begins
    // floating-only; the loop toggles this later from Ctrl key messages.
    bool noDock = GetKeyState(VK_CONTROL) < 0;

    int fw, fh;
    FrameMetrics(fw, fh);
    std::vector<TDragCandidate> cands;
    {
        TbPoint c = LayoutControls(false, dockedTo_, TbPoint{}, nullptr);
        // The floating entry comes first, so candidate(nullptr) and candidate's fallback both find
        // it. Its size is the laid-out client area plus two frame widths, two frame heights and
        // the caption.
        cands.push_back({nullptr, c.X + 2 * fw, c.Y + CaptionHeight() + 2 * fh});
    }
    for (int i = 0; i < parentForm_->ComponentCount(); ++i) {
        auto* dock = dynamic_cast<TDock*>(parentForm_->Components(i));
        if (!dock) continue;
        TbPoint c;
        // For the dock the bar already sits in, the current client size is used instead of a new
        // layout.
        if (dock == dockedTo_) {
            RECT cr;
            GetClientRect(wnd, &cr);
            c = TbPoint{cr.right, cr.bottom};
        } else {
            c = LayoutControls(false, dockedTo_, TbPoint{}, dock);
        }
        // A dock adds 4 px to each dimension, and a drag handle adds 9 px along the dock's length.
        // For example, a client area of 100×22 in a horizontal dock with a handle becomes 113×26.
        c.X += 4;
        c.Y += 4;
        if (dragHandle_) (dock->Vertical() ? c.Y : c.X) += 9;
        cands.push_back({dock, c.X, c.Y});
    }
    auto candidate = [&](TDock* d) -> const TDragCandidate& {
        for (const auto& c : cands)
            if (c.Dock == d) return c;
        return cands.front();
    };

    TDock* target = nullptr;
    RECT outline{};
    bool accepted = false;
    {
        TOutlineDrawer drawer(fw);
        SetCapture(wnd);
        // Recomputes target and outline from the cursor. A dock qualifies only if its position bit
        // is in DockableTo, it allows dragging, it has a handle and DockHitTest accepts the
        // outline the bar would have there. An OnRequestDock handler that clears accept resets
        // target, so the next dock is tried.
        auto step = [&] {
            POINT cur;
            GetCursorPos(&cur);
            target = nullptr;
            if (!noDock) {
                for (TDockPosition pos : {dpTop, dpBottom, dpLeft, dpRight}) {
                    if (!(DockableTo & (1u << pos))) continue;
                    for (int i = 0; i < parentForm_->ComponentCount(); ++i) {
                        auto* dock = dynamic_cast<TDock*>(parentForm_->Components(i));
                        if (!dock || dock->Position() != pos || !dock->AllowDrag() || !dock->HandleAllocated())
                            continue;
                        RECT dr;
                        GetClientRect(dock->Handle(), &dr);
                        // Two POINTs mapped as one rectangle turn the dock's client rectangle into
                        // screen coordinates.
                        MapWindowPoints(dock->Handle(), nullptr, reinterpret_cast<POINT*>(&dr), 2);
                        const auto& c = candidate(dock);
                        TbRect o = PlaceOutline({cur.x, cur.y}, c.Width, c.Height, grab);
                        if (!DockHitTest(ToTb(dr), dock->Vertical(), {cur.x, cur.y}, o, grab)) continue;
                        target = dock;
                        bool accept = true;
                        if (dock->OnRequestDock) dock->OnRequestDock(dock, this, accept);
                        if (accept) break;
                        target = nullptr;
                    }
                }
            }
            RECT wa = WorkArea();
            // A floating drop keeps the cursor inside the work area. For example, with a right
            // edge of 1920, x = 2000 becomes 1919.
            if (!target) {
                cur.x = std::max<int>(wa.left, std::min<int>(cur.x, wa.right - 1));
                cur.y = std::max<int>(wa.top, std::min<int>(cur.y, wa.bottom - 1));
            }
            const auto& c = candidate(target);
            TbRect o = PlaceOutline({cur.x, cur.y}, c.Width, c.Height, grab);
            if (!target) o = KeepFloatingOutlineOnScreen(o, ToTb(wa), fw, fh, CaptionHeight());
            outline = ToRect(o);
            drawer.Draw(&outline, target != nullptr);
        };
        step();
        CaptureLoop(wnd, [&](MSG& msg) {
            // Escape (down or up) cancels the move. A Ctrl change redraws at once without any
            // mouse movement. Every other key message is swallowed.
            if (IsKeyMessage(msg.message)) {
                if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) {
                    if (msg.wParam == VK_ESCAPE) return false;
                    if (msg.wParam == VK_CONTROL) {
                        bool now = msg.message == WM_KEYDOWN;
                        if (now != noDock) {
                            noDock = now;
                            step();
                        }
                    }
                }
                return true;
            }
            switch (msg.message) {
                case WM_MOUSEMOVE: step(); return true;
                case WM_LBUTTONDOWN:
                // A second left press cancels the move; only a left release accepts it.
                case WM_LBUTTONDBLCLK: return false;
                case WM_LBUTTONUP: accepted = true; return false;
                default:
                    if (IsOtherButton(msg.message)) return true;
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                    return true;
            }
        });
        // The loop may end after the capture was lost, so it is released only if still held. The
        // drawer scope closes right after, erasing the outline before anything moves.
        if (GetCapture() == wnd) ReleaseCapture();
    }
    if (!accepted) return;
    if (target) {
        RECT r = outline;
        MapWindowPoints(nullptr, target->Handle(), reinterpret_cast<POINT*>(&r), 2);
        // The outline is mapped into the dock's client coordinates, and its centre across the dock
        // picks the row. For example, in a horizontal dock, top 30 and bottom 56 give 43.
        int across = target->Vertical() ? (r.left + r.right) / 2 : (r.top + r.bottom) / 2;
        TDockRowHit hit = target->NewRowAt(across);
        int row = hit.Row;
        if (hit.NewRow) {
            target->InsertRow(row);
        } else if (fullSize_ && target->BarsInRow(row, this) > 0) {
            ++row;
            target->InsertRow(row);
        }
        dockRow_ = row;
        dockPos_ = target->Vertical() ? r.top : r.left;
    } else {
        // A floating position is the outline's outer top-left in screen coordinates.
        floatingPos_ = POINT{outline.left, outline.top};
    }
    // A drop on the dock the bar already sits in arranges that dock with the new row and position
    // before SetDockedTo.
    if (target == dockedTo_ && target) target->ArrangeToolbars();
    SetDockedTo(target);
    KeepInWorkArea(true);
}

void TCustomToolWindow::ResizeLoop(int code) {
    int minW = 0, minH = 0;
    MinimumClientSize(minW, minH);
    // The minimum client size plus the non-client extent gives an outer minimum, which matches the
    // window rectangle that ResizeStep works on.
    TbPoint ext = NonClientExtent();
    minW += ext.X;
    minH += ext.Y;
    const TResizeSides sides = ResizeSidesFor(code);
    HWND wnd = Handle();
    RECT start;
    GetWindowRect(wnd, &start);
    bool accepted = false;
    TbRect result = ToTb(start);
    ResizeBegin(code);
    // ResizeBegin is paired with exactly one ResizeEnd: with false when an exception escapes,
    // otherwise with accepted.
    try {
        int fw, fh;
        FrameMetrics(fw, fh);
        TOutlineDrawer drawer(fw);
        SetCapture(wnd);
        bool clipped = false;
        // The cursor is clipped only when confineCursor_ is set, and unclipped only if ClipCursor
        // succeeded.
        if (confineCursor_) {
            RECT wa = WorkArea();
            clipped = ClipCursor(&wa);
        }
        RECT outline = start;
        drawer.Draw(&outline, false);
        POINT from, last;
        GetCursorPos(&from);
        last = from;
        CaptureLoop(wnd, [&](MSG& msg) {
            if (IsKeyMessage(msg.message))
                return !((msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) && msg.wParam == VK_ESCAPE);
            switch (msg.message) {
                case WM_MOUSEMOVE: {
                    POINT cur;
                    GetCursorPos(&cur);
                    if (cur.x == last.x && cur.y == last.y) return true;
                    last = cur;
                    // The offset is measured from the press point, and each step starts from the
                    // start rectangle, not the previous step. For example, from (500,300) to
                    // (540,310) gives dx 40 and dy 10. ResizeTrack may then replace the rectangle.
                    TbRect r = ResizeStep(ToTb(start), sides, cur.x - from.x, cur.y - from.y, minW, minH);
                    ResizeTrack(r, ToTb(start));
                    result = r;
                    outline = ToRect(r);
                    drawer.Draw(&outline, false);
                    return true;
                }
                case WM_LBUTTONDOWN:
                case WM_LBUTTONDBLCLK: return false;
                case WM_LBUTTONUP: accepted = true; return false;
                default:
                    if (IsOtherButton(msg.message)) return true;
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                    return true;
            }
        });
        if (GetCapture() == wnd) ReleaseCapture();
        if (clipped) ClipCursor(nullptr);
    } catch (...) {
        ResizeEnd(false);
        throw;
    }
    ResizeEnd(accepted);
    if (!accepted) return;
    {
        // arrangeLock_ is raised only for the SetBounds call and lowered again before the single
        // Arrange that follows.
        TCount a(arrangeLock_);
        SetBounds(result.Left, result.Top, result.Width(), result.Height());
    }
    Arrange();
    KeepInWorkArea(true);
}

// closeButtonDown_ drives the pressed look drawn by DrawFloatingNonClient. It follows whether the
// cursor is over the button while the capture is held, and the release counts as a click only when
// it was last over the button.
void TCustomToolWindow::CloseButtonLoop() {
    HWND wnd = Handle();
    auto redraw = [&] {
        HDC dc = GetWindowDC(wnd);
        DrawFloatingNonClient(dc, false, false, true);
        ReleaseDC(wnd, dc);
    };
    closeButtonDown_ = true;
    redraw();
    SetCapture(wnd);
    bool clicked = false;
    CaptureLoop(wnd, [&](MSG& msg) {
        if (IsKeyMessage(msg.message) || IsOtherButton(msg.message)) return true;
        switch (msg.message) {
            case WM_MOUSEMOVE: {
                POINT cur;
                GetCursorPos(&cur);
                RECT w;
                GetWindowRect(wnd, &w);
                RECT b = CloseButtonRect();
                // CloseButtonRect is relative to the outer window, so it is shifted by the
                // window's screen top-left before the hit test.
                OffsetRect(&b, w.left, w.top);
                bool inside = PtInRect(&b, cur) != 0;
                if (inside != closeButtonDown_) {
                    closeButtonDown_ = inside;
                    redraw();
                }
                return true;
            }
            case WM_LBUTTONDOWN:
            // A second left press ends the loop without a click.
            case WM_LBUTTONDBLCLK: return false;
            case WM_LBUTTONUP: clicked = closeButtonDown_; return false;
            default:
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
                return true;
        }
    });
    if (GetCapture() == wnd) ReleaseCapture();
    // The pressed look is cleared before hiding, so the button does not stay drawn down.
    if (closeButtonDown_) {
        closeButtonDown_ = false;
        redraw();
    }
    if (clicked) {
        Hide();
        if (OnClose) OnClose(this);
    }
}
