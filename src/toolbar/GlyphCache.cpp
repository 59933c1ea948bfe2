/*
 * Keeps glyph image lists whose slots are reused instead of removed. TGlyphList marks each slot in
 * used_: Delete only clears the mark, so other glyphs keep their indices, and AllocateIndex hands
 * out a cleared slot before appending a blank one. AddMasked builds the image and a monochrome
 * mask from a transparent colour and goes through Add. TGlyphCache owns one list per size and
 * drops a list once it holds no glyphs.
 */
#include <algorithm>
#include <vector>

#include "forms/Bitmap.h"

#include "rtl/Exceptions.h"
#include "toolbar/ButtonGlyph.h"

int TGlyphList::AllocateIndex() {
    // The first free slot is reused; a blank screen-compatible bitmap is appended only when none
    // is free.
    auto it = std::find(used_.begin(), used_.end(), false);
    int index;
    if (it == used_.end()) {
        // A blank slot at the end.
        HDC screen = GetDC(nullptr);
        HBITMAP blank = CreateCompatibleBitmap(screen, Width(), Height());
        ReleaseDC(nullptr, screen);
        index = TCustomImageList::Add(blank, nullptr);
        DeleteObject(blank);
        if (index < 0) index = static_cast<int>(used_.size());
        used_.resize(static_cast<size_t>(index) + 1, false);
    } else {
        index = static_cast<int>(it - used_.begin());
    }
    used_[static_cast<size_t>(index)] = true;
    return index;
}

int TGlyphList::Add(HBITMAP image, HBITMAP mask) {
    int index = AllocateIndex();
    // Replace writes the image into the allocated slot; count_ counts live glyphs.
    Replace(index, image, mask);
    ++count_;
    return index;
}

int TGlyphList::AddMasked(HBITMAP image, COLORREF transparent) {
    BITMAP bm{};
    // The image must be at least the list's size; only its top-left Width x Height pixels are
    // used.
    if (!GetObjectA(image, sizeof bm, &bm) || bm.bmWidth < Width() || bm.bmHeight < Height())
        throw EInvalidOperation("Invalid image size");
    // The image's pixels, read as 32-bit top-down rows.
    const int w = Width(), h = Height();
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks for top-down rows, so row y starts at y * bmWidth in px.
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned> px(static_cast<size_t>(bm.bmWidth) * static_cast<size_t>(bm.bmHeight));
    HDC dc = GetDC(nullptr);
    int lines = GetDIBits(dc, image, 0, static_cast<UINT>(bm.bmHeight), px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    if (lines != bm.bmHeight) throw EInvalidOperation("Unable to Replace Image");
    // A 32-bit BI_RGB pixel read as a little-endian unsigned is 0x00RRGGBB, so the key is built in
    // that order.
    const unsigned key = (GetRValue(transparent) << 16) | (GetGValue(transparent) << 8) | GetBValue(transparent);
    // Our own masking: the mask is white where the colour is, the image black there.
    TBitmap masked(w, h);
    // Monochrome bitmap rows are padded to 16 bits: 16 pixels take 2 bytes, 17 take 4.
    const int stride = ((w + 15) / 16) * 2;
    std::vector<unsigned char> maskBits(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned p =
                px[static_cast<size_t>(y) * static_cast<size_t>(bm.bmWidth) + static_cast<size_t>(x)] & 0xFFFFFF;
            // Pixel x sets bit 0x80 >> (x % 8) of byte x / 8, most significant bit first.
            if (p == key)
                maskBits[static_cast<size_t>(y * stride + x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
            else
                masked.SetPixel(x, y, RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
        }
    HBITMAP mask = CreateBitmap(w, h, 1, 1, maskBits.data());
    int index;
    // The mask handle is deleted whether Add returns or throws.
    try {
        index = Add(masked.Handle(), mask);
    } catch (...) {
        DeleteObject(mask);
        throw;
    }
    DeleteObject(mask);
    return index;
}

void TGlyphList::Delete(int index) {
    // Out-of-range or already free indices are ignored, so count_ drops once per glyph.
    if (index >= 0 && index < static_cast<int>(used_.size()) && used_[static_cast<size_t>(index)]) {
        used_[static_cast<size_t>(index)] = false;
        --count_;
    }
}

TGlyphList* TGlyphCache::GetList(int width, int height) {
    // Searches from the newest list and makes a new one when no list has this size.
    for (size_t i = lists_.size(); i-- > 0;)
        if (lists_[i]->Width() == width && lists_[i]->Height() == height) return lists_[i].get();
    lists_.push_back(std::make_unique<TGlyphList>(width, height));
    return lists_.back().get();
}

void TGlyphCache::ReturnList(TGlyphList* list) {
    // Only a list whose UsedCount is 0 is erased; lists_ holds unique_ptrs, so erasing destroys
    // it.
    if (!list || list->UsedCount() != 0) return;
    lists_.erase(std::remove_if(lists_.begin(), lists_.end(), [list](const auto& p) { return p.get() == list; }),
                 lists_.end());
}
