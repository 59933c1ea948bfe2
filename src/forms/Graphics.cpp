/*
 * Converts colours to RGB and keeps GDI font and brush handles built lazily from their
 * descriptions. A font change deletes the cached handle so the next Handle() rebuilds it, while a
 * colour change only notifies, since colour is not part of the GDI font.
 */
#include "forms/Graphics.h"

COLORREF ColorToRGB(TColor color) {
    // A system colour has the high bit set, so it is negative as int32_t; its low byte is the
    // index handed to GetSysColor.
    if (color < 0) return GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color);
}

TFont::TFont() {
    // The user interface font of the system, at 8 points.
    LOGFONTA lf{};
    if (GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf))
        name_ = lf.lfFaceName;
    else
        name_ = "MS Sans Serif";
}

TFont::~TFont() {
    if (handle_) DeleteObject(handle_);
}

void TFont::Assign(const TFont& other) {
    name_ = other.name_;
    size_ = other.size_;
    style_ = other.style_;
    color_ = other.color_;
    Changed();
}

void TFont::SetName(const std::string& name) {
    if (name != name_) {
        name_ = name;
        Changed();
    }
}
void TFont::SetSize(int points) {
    if (points != size_) {
        size_ = points;
        Changed();
    }
}
void TFont::SetStyle(unsigned style) {
    if (style != style_) {
        style_ = style;
        Changed();
    }
}
void TFont::SetColor(TColor color) {
    if (color != color_) {
        color_ = color;
        if (OnChange) OnChange();
    }
}

void TFont::Changed() {
    if (handle_) {
        DeleteObject(handle_);
        handle_ = nullptr;
    }
    if (OnChange) OnChange();
}

HFONT TFont::Handle() {
    if (!handle_) {
        HDC dc = GetDC(nullptr);
        // A negative height asks GDI for character height rather than cell height; 8 points at 96
        // dpi gives -MulDiv(8, 96, 72) = -11 pixels.
        int height = -MulDiv(size_, GetDeviceCaps(dc, LOGPIXELSY), 72);
        ReleaseDC(nullptr, dc);
        handle_ = CreateFontA(height, 0, 0, 0, (style_ & fsBold) ? FW_BOLD : FW_NORMAL, (style_ & fsItalic) != 0,
                              (style_ & fsUnderline) != 0, (style_ & fsStrikeOut) != 0, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, name_.c_str());
    }
    return handle_;
}

HBRUSH TBrushHandle::Get(TColor color) {
    // A cached brush of another colour is deleted and replaced, so a handle is reused only while
    // the colour stays the same.
    if (brush_ && color != color_) Reset();
    if (!brush_) {
        brush_ = CreateSolidBrush(ColorToRGB(color));
        color_ = color;
    }
    return brush_;
}

void TBrushHandle::Reset() {
    if (brush_) DeleteObject(brush_);
    brush_ = nullptr;
}
