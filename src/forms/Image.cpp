/*
 * Paints either an icon or a bitmap at the top-left of the client area, centred or stretched to
 * fill it; when both are set the icon is drawn. The image owns the bitmap and deletes it when it
 * is replaced or when the control is destroyed. It only refers to the icon and never frees it.
 * Each setter invalidates the control so Paint runs again with the new picture.
 */
#include "forms/Image.h"

TImage::TImage(TComponent* owner) : TCustomControl(owner) {
    width_ = 105;
    height_ = 105;
}

TImage::~TImage() {
    Destroying();
    DestroyHandle();
    if (bitmap_) DeleteObject(bitmap_);
}

void TImage::SetIcon(HICON icon) {
    icon_ = icon;
    Invalidate();
}

void TImage::SetBitmap(HBITMAP bitmap) {
    // The old bitmap is deleted unless the same handle is set again, so setting the current bitmap
    // again does not free the picture being shown.
    if (bitmap_ && bitmap_ != bitmap) DeleteObject(bitmap_);
    bitmap_ = bitmap;
    Invalidate();
}

void TImage::Paint() {
    RECT r = ClientRect();
    HDC dc = Canvas.Handle();
    int w = 0, h = 0;
    if (icon_) {
        w = GetSystemMetrics(SM_CXICON);
        h = GetSystemMetrics(SM_CYICON);
    } else if (bitmap_) {
        BITMAP bm{};
        GetObjectA(bitmap_, sizeof bm, &bm);
        w = bm.bmWidth;
        h = bm.bmHeight;
    } else {
        return;
    }
    int x = 0, y = 0, dw = w, dh = h;
    // Stretch takes precedence over Center: the picture is scaled to the client rectangle from its
    // origin.
    if (Stretch) {
        dw = r.right;
        dh = r.bottom;
    } else if (Center) {
        x = (r.right - w) / 2;
        y = (r.bottom - h) / 2;
    }
    if (icon_) {
        DrawIconEx(dc, x, y, icon_, dw, dh, 0, nullptr, DI_NORMAL);
    } else {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bitmap_);
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, x, y, dw, dh, mem, 0, 0, w, h, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
}
