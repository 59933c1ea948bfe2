// A system image list of fixed-size images with masks.
#pragma once
#include "forms/Graphics.h"

#include <commctrl.h>

class TCustomImageList {
public:
    TCustomImageList(int width, int height);
    virtual ~TCustomImageList();
    TCustomImageList(const TCustomImageList&) = delete;
    TCustomImageList& operator=(const TCustomImageList&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const;
    HIMAGELIST Handle() const { return list_; }
    // Appends an image with its monochrome mask (mask may be null); returns the index.
    int Add(HBITMAP image, HBITMAP mask);
    // Appends an image whose pixels of the colour are transparent.
    // EInvalidOperation "Invalid image size" when the image is smaller than the list's size.
    int AddMasked(HBITMAP image, COLORREF transparent);
    // EInvalidOperation "Unable to Replace Image" on failure.
    void Replace(int index, HBITMAP image, HBITMAP mask);
    void Delete(int index);
    // Draws the image transparently (masked), no blending.
    void Draw(HDC dc, int x, int y, int index) const;
    // The image and mask of an index drawn into new bitmaps of the list's size
    // (the mask monochrome); the caller owns both.
    void GetImageAndMask(int index, HBITMAP& image, HBITMAP& mask) const;

private:
    HIMAGELIST list_ = nullptr;
    int width_, height_;
};
