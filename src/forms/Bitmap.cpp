/*
 * Holds a 32-bit top-down DIB section whose pixels are read and written directly through bits_ as
 * 0x00RRGGBB. Canvas creates a memory DC on first use with the bitmap selected. Dormant releases
 * that DC, and Free releases the DC and then the bitmap. Each Assign and LoadFromResource holds
 * OnChange back during the inner SetSize, so it fires once at the end.
 */
#include "forms/Bitmap.h"

#include "rtl/Exceptions.h"

TBitmap::~TBitmap() {
    Free();
}

void TBitmap::Free() {
    // The DC is released before the bitmap is deleted, because GDI does not delete a bitmap still
    // selected into a DC.
    Dormant();
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = 0;
}

void TBitmap::Dormant() {
    if (dc_) {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        dc_ = nullptr;
    }
}

HDC TBitmap::Canvas() {
    if (!dc_) {
        dc_ = CreateCompatibleDC(nullptr);
        // With no bitmap a stock font is selected instead, so old_ still holds the DC's original
        // object for Dormant to restore.
        old_ = SelectObject(dc_, bitmap_ ? static_cast<HGDIOBJ>(bitmap_) : GetStockObject(DEFAULT_GUI_FONT));
    }
    return dc_;
}

void TBitmap::SetSize(int width, int height, TColor fill) {
    Free();
    if (width > 0 && height > 0) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = width;
        // A negative height makes the DIB top-down: row y starts at bits_[y * width_].
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        // Free has already run, so after this throw the object is empty.
        if (!bitmap_) throw EOutOfMemory("Out of system resources");
        bits_ = static_cast<unsigned*>(bits);
        width_ = width;
        height_ = height;
        COLORREF c = ColorToRGB(fill);
        // COLORREF is 0x00BBGGRR but the pixels are 0x00RRGGBB, so red 0x000000FF is stored as
        // 0x00FF0000.
        unsigned px = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        for (int i = 0; i < width * height; ++i)
            bits_[i] = px;
    }
    Changed();
}

void TBitmap::Assign(const TBitmap& other) {
    if (&other == this) return;
    auto saved = std::move(OnChange);
    OnChange = nullptr;
    SetSize(other.width_, other.height_);
    // When the other bitmap is empty, bits_ is null and nothing is copied.
    if (bits_) std::copy(other.bits_, other.bits_ + width_ * height_, bits_);
    OnChange = std::move(saved);
    Changed();
}

void TBitmap::Assign(HBITMAP source) {
    BITMAP bm{};
    // A null or unreadable handle leaves an empty bitmap.
    if (!source || !GetObjectA(source, sizeof bm, &bm)) {
        SetSize(0, 0);
        return;
    }
    auto saved = std::move(OnChange);
    OnChange = nullptr;
    SetSize(bm.bmWidth, bm.bmHeight);
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, source);
    BitBlt(Canvas(), 0, 0, width_, height_, src, 0, 0, SRCCOPY);
    // Waits for the blit to be written into the bits, so that direct pixel access sees it.
    GdiFlush();
    SelectObject(src, old);
    DeleteDC(src);
    OnChange = std::move(saved);
    Changed();
}

COLORREF TBitmap::Pixel(int x, int y) const {
    // Coordinates outside the bitmap, or an empty bitmap, give CLR_INVALID.
    if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
    GdiFlush();
    unsigned p = bits_[y * width_ + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

void TBitmap::SetPixel(int x, int y, COLORREF c) {
    if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    GdiFlush();
    bits_[y * width_ + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

bool TBitmap::LoadFromResource(HINSTANCE module, const char* name) {
    HBITMAP loaded = static_cast<HBITMAP>(LoadImageA(module, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!loaded) return false;
    Assign(loaded);
    // Assign has copied the pixels, so the loaded handle is no longer needed.
    DeleteObject(loaded);
    return true;
}
