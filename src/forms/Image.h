// Picture control: shows an icon or a bitmap, optionally centred or stretched.
#pragma once
#include "forms/CustomControl.h"

class TImage : public TCustomControl {
public:
    explicit TImage(TComponent* owner);
    ~TImage() override;
    // Shows icon; the image does not own it (icons from LoadIcon are shared).
    void SetIcon(HICON icon);
    // Shows bitmap and takes ownership of it.
    void SetBitmap(HBITMAP bitmap);
    HICON Icon() const { return icon_; }
    HBITMAP Bitmap() const { return bitmap_; }
    bool Center = false;
    bool Stretch = false;
    const char* ClassName() const override { return "TImage"; }

protected:
    void Paint() override;

private:
    HICON icon_ = nullptr;
    HBITMAP bitmap_ = nullptr;
};
