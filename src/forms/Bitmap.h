// An owned bitmap: a 32-bit top-down DIB section with a memory DC made on
// demand. Dormant() lets the DC go and keeps the pixels.
#pragma once
#include "forms/Graphics.h"

#include <functional>

class TBitmap {
public:
    TBitmap() = default;
    TBitmap(int width, int height, TColor fill = clBlack) { SetSize(width, height, fill); }
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    // New size; the pixels become black (filled with `fill` when given).
    void SetSize(int width, int height, TColor fill = clBlack);
    // Copies another bitmap (empty copies empty); fires OnChange.
    void Assign(const TBitmap& other);
    // Copies any GDI bitmap.
    void Assign(HBITMAP source);
    // Loads a bitmap resource (a name or MAKEINTRESOURCE number) of a module;
    // false (and the bitmap unchanged) when there is none.
    bool LoadFromResource(HINSTANCE module, const char* name);
    HBITMAP Handle() const { return bitmap_; }
    // A memory DC with the bitmap selected, kept until Dormant().
    HDC Canvas();
    void Dormant();
    // Pixel as 0x00BBGGRR; (x, y) inside the bitmap.
    COLORREF Pixel(int x, int y) const;
    void SetPixel(int x, int y, COLORREF color);
    // Bits per pixel (always 32 here).
    int PixelFormat() const { return 32; }
    // Fired after Assign and SetSize (and by Changed()).
    std::function<void()> OnChange;
    void Changed() {
        if (OnChange) OnChange();
    }

private:
    void Free();
    HBITMAP bitmap_ = nullptr;
    unsigned* bits_ = nullptr;
    int width_ = 0, height_ = 0;
    HDC dc_ = nullptr;
    HGDIOBJ old_ = nullptr;
};
