// Screenshots: the window's (or the screen's) pixels through a DIB section,
// written by a small PNG encoder (zlib stream of stored blocks).
#include <cstdint>
#include <algorithm>
#include <fstream>
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "FormsTestUtil.h"

namespace {
// CRC-32 as PNG chunks carry it; the table is built on the first call, and inverting before and
// after lets an earlier result be passed back in as crc to continue over further bytes.
uint32_t Crc32(const unsigned char* p, size_t n, uint32_t crc = 0) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Big-endian as PNG integers are: 300 is written as 00 00 01 2C.
void PutBE32(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// The length counts the data alone; the CRC covers the four type bytes and the data, not the
// length.
void Chunk(std::string& out, const char* type, const std::string& data) {
    PutBE32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    PutBE32(out, Crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}
}  // namespace

// For a 2x1 picture the raw data is 7 bytes: a filter byte, then 6 colour bytes.
std::string EncodePng(int width, int height, const std::vector<unsigned char>& rgb) {
    // Raw scanlines, each led by filter byte 0.
    std::string raw;
    raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<size_t>(y) * width * 3,
                   static_cast<size_t>(width) * 3);
    }
    // zlib stream header; the data then follows uncompressed in stored blocks.
    std::string z = "\x78\x01";
    size_t pos = 0;
    // Blocks hold at most 65535 bytes, each led by its final flag, the length low byte first, and
    // the length's complement; a 300x300 picture has 300*901 = 270300 raw bytes, so four full
    // blocks and one of 8160. The do-while writes one block even when raw is empty.
    do {
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes, appended big-endian at the end of the zlib stream.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBE32(z, (b << 16) | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    PutBE32(ihdr, static_cast<uint32_t>(width));
    PutBE32(ihdr, static_cast<uint32_t>(height));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    return png;
}

// out is cleared first, so on any false return it holds no picture; a null window means the whole
// screen.
bool CaptureScreen(HWND wnd, TScreenPixels& out) {
    out = TScreenPixels{};
    RECT r;
    if (wnd) {
        if (!GetWindowRect(wnd, &r)) return false;
    } else {
        r = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    // Copy from the screen: under Wine (and Windows) the visible pixels are what a
    // person sees; PrintWindow-style capture misses child controls under Wine.
    // Other programs' windows may cover this one (GUI tests run side by side):
    // it goes on top for the moment of the copy.
    HWND top = wnd ? GetAncestor(wnd, GA_ROOT) : nullptr;
    // Only a window that was not topmost is raised; Restore's destructor lowers it again on
    // return, so a window that was topmost before stays so.
    bool wasTopmost = top && (GetWindowLongA(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
    if (top && !wasTopmost) SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    struct Restore {
        HWND top;
        bool keep;
        ~Restore() {
            if (top && !keep) SetWindowPos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    } restore{top, wasTopmost};
    // Paint what is due (parts just uncovered), no more: a forced repaint of the
    // whole window shows a parent's paint over a child it does not clip, which a
    // person never sees.
    if (wnd) RedrawWindow(wnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down, the row order Rgb uses; each pixel takes 4 bytes,
    // blue first.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bmp && bits) {
        HGDIOBJ old = SelectObject(mem, bmp);
        ok = BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY) != 0;
        // Makes sure the copy has reached the DIB's memory before its bits are read.
        GdiFlush();
        SelectObject(mem, old);
        if (ok) {
            out.Width = w;
            out.Height = h;
            out.Bounds = r;
            out.Rgb.resize(static_cast<size_t>(w) * h * 3);
            auto* px = static_cast<const unsigned char*>(bits);
            // Reorders each pixel from blue-green-red to red-green-blue and drops the fourth byte.
            for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
                out.Rgb[i * 3] = px[i * 4 + 2];
                out.Rgb[i * 3 + 1] = px[i * 4 + 1];
                out.Rgb[i * 3 + 2] = px[i * 4];
            }
        }
    }
    if (bmp) DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

// Takes screen coordinates and does no range check, so the point must lie inside Bounds; with
// Bounds at (100,50) and Width 200, At(110,52) reads index (2*200+10)*3 = 1230.
COLORREF TScreenPixels::At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y - Bounds.top) * Width + static_cast<size_t>(x - Bounds.left)) * 3;
    return RGB(Rgb[i], Rgb[i + 1], Rgb[i + 2]);
}

// The area is clipped to the picture, and one outside it gives all zeros. The most frequent colour
// is the background, a tie going to the smaller COLORREF because the map is ordered and the
// compare is strict.
TAreaInk AreaInk(const TScreenPixels& shot, RECT area) {
    RECT part;
    TAreaInk ink;
    if (!IntersectRect(&part, &area, &shot.Bounds)) return ink;
    std::map<COLORREF, int> counts;
    for (int y = part.top; y < part.bottom; ++y)
        for (int x = part.left; x < part.right; ++x)
            ++counts[shot.At(x, y)];
    for (const auto& [colour, n] : counts) {
        ink.Pixels += n;
        if (n > counts[ink.Background]) ink.Background = colour;
    }
    ink.Ink = ink.Pixels - counts[ink.Background];
    auto grey = [](COLORREF c) { return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3; };
    // Contrast counts colours whose average grey is at least 128 away from the background's: black
    // text (0) on white (255) counts, light grey (192) on white does not.
    for (const auto& [colour, n] : counts)
        if (std::abs(grey(colour) - grey(ink.Background)) >= 128) ink.Contrast += n;
    return ink;
}

// The channel sum must reach 480: RGB(240,240,240) sums to 720 and is light, RGB(128,128,128) sums
// to 384 and is not.
bool TAreaInk::LightBackground() const {
    return GetRValue(Background) + GetGValue(Background) + GetBValue(Background) >= 3 * 160;
}

// The client rectangle starts at (0,0), so left cuts its left edge; both corners are then mapped
// to the screen: left 20 on a window whose client begins at screen x 300 gives a rectangle from x
// 320.
RECT ClientOnScreen(HWND wnd, int left) {
    RECT r{};
    GetClientRect(wnd, &r);
    r.left = left;
    MapWindowPoints(wnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

namespace {
struct TChildSearch {
    const char* cls;
    HWND found = nullptr;
};
BOOL CALLBACK MatchChild(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<TChildSearch*>(p);
    char cls[128] = {};
    GetClassNameA(w, cls, sizeof cls);
    if (lstrcmpiA(cls, s->cls) != 0 || !IsWindowVisible(w)) return TRUE;
    s->found = w;
    return FALSE;
}
}  // namespace

// EnumChildWindows visits children at every depth; the first visible one whose class matches,
// ignoring case, is returned.
HWND FindChildWindow(HWND parent, const char* className) {
    TChildSearch s{className};
    EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// An empty picture writes no file and returns false; otherwise the result is the stream's state
// after the write.
bool SaveScreenshot(const TScreenPixels& shot, const std::string& fileName) {
    if (shot.Rgb.empty()) return false;
    std::ofstream f(fileName, std::ios::binary);
    std::string png = EncodePng(shot.Width, shot.Height, shot.Rgb);
    f.write(png.data(), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(f);
}

bool SaveScreenshot(HWND wnd, const std::string& fileName) {
    TScreenPixels shot;
    return CaptureScreen(wnd, shot) && SaveScreenshot(shot, fileName);
}

// After the first copy, up to 40 more are taken 50 ms apart until two in a row match; if none ever
// match, the last copy is the one saved and measured.
TAreaInk CheckedScreenshot(HWND wnd, const std::string& fileName, RECT area, TScreenPixels* kept) {
    TScreenPixels shot, before;
    bool ok = CaptureScreen(wnd, shot);
    // A busy machine may still be painting (another process's window, a list filling):
    // copy again until two copies a moment apart are alike.
    for (int i = 0; ok && i < 40; ++i) {
        before = std::move(shot);
        // The program's own thread paints when it handles its messages; a helper
        // thread only waits (it must not run the program's loop).
        if (GetCurrentThreadId() == MainThreadID)
            PumpFor(50);
        else
            Sleep(50);
        ok = CaptureScreen(wnd, shot);
        // Bounds are compared too, so a window that moved counts as still changing.
        if (ok && shot.Rgb == before.Rgb && EqualRect(&shot.Bounds, &before.Bounds)) break;
    }
    EXPECT_TRUE(ok) << "no screenshot for " << fileName;
    if (!ok) return {};
    EXPECT_TRUE(SaveScreenshot(shot, fileName)) << fileName;
    // An empty area measures the whole picture.
    TAreaInk seen = AreaInk(shot, IsRectEmpty(&area) ? shot.Bounds : area);
    if (kept) *kept = std::move(shot);
    return seen;
}

::testing::AssertionResult ShowsText(const TAreaInk& seen, int minText) {
    ::testing::AssertionResult drawn = ShowsInk(seen, 0);
    // ShowsInk with 0 runs first, so an area off the picture or a black background fails before
    // text is counted.
    if (!drawn) return drawn;
    if (seen.Contrast < minText)
        return ::testing::AssertionFailure() << "only " << seen.Contrast << " pixels of text on " << std::hex
                                             << seen.Background << std::dec << ", at least " << minText << " expected";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ShowsInk(const TAreaInk& seen, int minInk) {
    // A channel sum below 96 counts as black: RGB(30,30,30) sums to 90 and fails.
    const int grey = GetRValue(seen.Background) + GetGValue(seen.Background) + GetBValue(seen.Background);
    if (seen.Pixels == 0) return ::testing::AssertionFailure() << "the area is not on the picture";
    if (grey < 3 * 32)
        return ::testing::AssertionFailure() << "a black background (" << std::hex << seen.Background << ")";
    if (seen.Ink < minInk)
        return ::testing::AssertionFailure()
               << "only " << seen.Ink << " of " << seen.Pixels << " pixels drawn, at least " << minInk << " expected";
    return ::testing::AssertionSuccess();
}

// With no tip showing, the whole screen is still saved, and the empty result makes ShowsInk report
// that the area is not on the picture.
TAreaInk CheckedHintScreenshot(TForm* form, const std::string& fileName) {
    HWND tip = form->HintWindow();
    RECT r{};
    if (!tip || !IsWindowVisible(tip) || !GetWindowRect(tip, &r)) {
        SaveScreenshot(nullptr, fileName);
        return {};
    }
    // The screen, not the tip's window, is captured, so the tip's screen rectangle serves as the
    // area.
    return CheckedScreenshot(nullptr, fileName, r);
}
