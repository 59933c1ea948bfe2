/*
 * Wraps a common-controls image list of 24-bit images with masks, whose size is fixed at
 * construction. The handle lives exactly as long as the object. Adding, replacing and deleting
 * images go straight to the list. GetImageAndMask copies one entry back out into two new bitmaps.
 */
#include "forms/ImageList.h"

#include <commctrl.h>

#include "rtl/Exceptions.h"

TCustomImageList::TCustomImageList(int width, int height) : width_(width), height_(height) {
    // The list starts empty and grows by 4 images at a time as images are added.
    list_ = ImageList_Create(width, height, ILC_COLOR24 | ILC_MASK, 0, 4);
    if (!list_) throw EInvalidOperation("Failed to create image list");
}

TCustomImageList::~TCustomImageList() {
    if (list_) ImageList_Destroy(list_);
}

int TCustomImageList::Count() const {
    return ImageList_GetImageCount(list_);
}

int TCustomImageList::Add(HBITMAP image, HBITMAP mask) {
    return ImageList_Add(list_, image, mask);
}

int TCustomImageList::AddMasked(HBITMAP image, COLORREF transparent) {
    BITMAP bm{};
    if (!GetObjectA(image, sizeof bm, &bm) || bm.bmWidth < width_ || bm.bmHeight < height_)
        throw EInvalidOperation("Invalid image size");
    return ImageList_AddMasked(list_, image, transparent);
}

void TCustomImageList::Replace(int index, HBITMAP image, HBITMAP mask) {
    if (!ImageList_Replace(list_, index, image, mask)) throw EInvalidOperation("Unable to Replace Image");
}

void TCustomImageList::Delete(int index) {
    ImageList_Remove(list_, index);
}

void TCustomImageList::Draw(HDC dc, int x, int y, int index) const {
    ImageList_Draw(list_, index, dc, x, y, ILD_TRANSPARENT);
}

void TCustomImageList::GetImageAndMask(int index, HBITMAP& image, HBITMAP& mask) const {
    HDC screen = GetDC(nullptr);
    image = CreateCompatibleBitmap(screen, width_, height_);
    ReleaseDC(nullptr, screen);
    mask = CreateBitmap(width_, height_, 1, 1, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, image);
    // The colour image is drawn into the first bitmap; the same memory DC is then pointed at the
    // mask bitmap to draw the monochrome mask.
    ImageList_Draw(list_, index, dc, 0, 0, ILD_NORMAL);
    SelectObject(dc, mask);
    ImageList_Draw(list_, index, dc, 0, 0, ILD_MASK);
    SelectObject(dc, old);
    DeleteDC(dc);
}
