/*
 * Builds and draws a button's glyph images. Each TButtonGlyph cuts its glyph bitmap into NumGlyphs
 * equal columns, one per state in TButtonState order. On first request it turns a state's column
 * into a masked image and adds it to a TGlyphList taken from the shared cache. The slot index is
 * kept until a property change calls ReleaseImages. Disabled images go in a list of their own
 * because they are one pixel wider and taller. Draw asks LayoutGlyph where the glyph, caption and
 * arrow go, then calls the three drawing methods.
 */
#include "toolbar/ButtonGlyph.h"

#include <algorithm>

#include "forms/Graphics.h"

namespace {
// Created by the first TButtonGlyph and deleted by the destructor once no glyph is alive and the
// cache holds no lists.
TGlyphCache* gCache = nullptr;
int gGlyphs = 0;  // TButtonGlyph objects alive

TGlyphCache& Cache() {
    if (!gCache) gCache = new TGlyphCache;
    return *gCache;
}

// A monochrome bitmap: white (1) where white(x, y) holds, black elsewhere.
template <class F>
HBITMAP MonoBitmap(int w, int h, F&& white) {
    // CreateBitmap wants each monochrome row padded to a 16-bit boundary. For example, w = 20
    // gives ((20 + 15) / 16) * 2 = 4 bytes per row.
    const int stride = ((w + 15) / 16) * 2;  // rows padded to 16 bits
    std::vector<unsigned char> bits(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (white(x, y))
                bits[static_cast<size_t>(y * stride + x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
    return CreateBitmap(w, h, 1, 1, bits.data());
}

COLORREF Sys(int index) {
    return GetSysColor(index);
}
}  // namespace

TGlyphCache* GlyphCache() {
    return gCache;
}

TButtonGlyph::TButtonGlyph() {
    ++gGlyphs;
    // Creating the cache here means GlyphCache() is non-null for as long as any glyph exists.
    Cache();
    for (auto& list : index_)
        std::fill(std::begin(list), std::end(list), -1);
    glyph_.OnChange = [this] { GlyphChanged(); };
    mask_.OnChange = [this] { GlyphChanged(); };
}

TButtonGlyph::~TButtonGlyph() {
    // The callbacks are cleared before the images are released, so the bitmaps can no longer call
    // into this object while it is torn down.
    glyph_.OnChange = nullptr;
    mask_.OnChange = nullptr;
    ReleaseImages();
    // The cache is deleted only when this was the last glyph and every list has already been
    // returned and freed.
    if (--gGlyphs == 0 && gCache && gCache->Empty()) {
        delete gCache;
        gCache = nullptr;
    }
}

void TButtonGlyph::SetGlyph(const TBitmap& bitmap) {
    ReleaseImages();
    glyph_.Assign(bitmap);
    const int w = glyph_.Width(), h = glyph_.Height();
    // NumGlyphs is guessed only when the width is a whole multiple of the height. A 64x16 bitmap
    // gives 4; a 96x16 bitmap gives 6, which falls back to 1. Any other shape keeps the current
    // NumGlyphs, and OnChange is not fired from here.
    if (h > 0 && w % h == 0) {
        int n = w / h;
        numGlyphs_ = n < 6 ? n : 1;
        GlyphChanged();
    }
}

void TButtonGlyph::SetGlyphMask(const TBitmap& bitmap) {
    ReleaseImages();
    mask_.Assign(bitmap);
}

void TButtonGlyph::SetNumGlyphs(int value) {
    ReleaseImages();
    // The upper bound 5 matches kButtonStateCount, so every state can have its own column.
    numGlyphs_ = std::clamp(value, 1, 5);
    GlyphChanged();
}

void TButtonGlyph::SetOldDisabledStyle(bool value) {
    oldDisabledStyle_ = value;
    ReleaseImages();
    if (OnChange) OnChange();
}

void TButtonGlyph::GlyphChanged() {
    // The bottom-left pixel of the glyph is taken as its transparent colour.
    if (!glyph_.Empty()) transparent_ = glyph_.Pixel(0, glyph_.Height() - 1);
    ReleaseImages();
    if (OnChange) OnChange();
}

void TButtonGlyph::ReleaseImages() {
    // Each list's used slots are freed before the list is returned, so ReturnList can free a list
    // that no other glyph still uses.
    for (int l = 0; l < 2; ++l) {
        for (int& i : index_[l]) {
            if (i >= 0 && lists_[l]) lists_[l]->Delete(i);
            i = -1;
        }
        if (lists_[l] && gCache) gCache->ReturnList(lists_[l]);
        lists_[l] = nullptr;
    }
}

TGlyphList* TButtonGlyph::ImageList(TButtonState s) const {
    // Index 0 of lists_ and index_ is used only for bsDisabled; every other state uses index 1.
    return index_[s == bsDisabled ? 0 : 1][s] >= 0 ? lists_[s == bsDisabled ? 0 : 1] : nullptr;
}

int TButtonGlyph::ImageIndex(TButtonState s) const {
    return index_[s == bsDisabled ? 0 : 1][s];
}

bool TButtonGlyph::PrepareImage(TButtonState s) {
    return ImageFor(s) >= 0;
}

int TButtonGlyph::ImageFor(TButtonState state) {
    // A state without its own column falls back to bsUp. With two columns (up, disabled), bsDown
    // (2) is drawn with the up image.
    if (state != bsDisabled && static_cast<int>(state) >= numGlyphs_) state = bsUp;
    const int l = state == bsDisabled ? 0 : 1;
    if (index_[l][state] >= 0) return index_[l][state];
    if (glyph_.Empty()) return -1;
    const int w = glyph_.Width() / numGlyphs_, h = glyph_.Height();
    if (w <= 0) return -1;
    const bool disabled = state == bsDisabled;
    // A disabled image is embossed from column 0 when the bitmap has no disabled column.
    const bool generated = disabled && numGlyphs_ < 2;
    const int column = generated ? 0 : static_cast<int>(state);
    const int x0 = column * w;
    // Disabled images get one extra pixel in each direction to hold the highlight copy offset by
    // (1, 1). Because cache lists are per size, that puts them in a separate list.
    const int iw = disabled ? w + 1 : w, ih = disabled ? h + 1 : h;
    if (!lists_[l]) lists_[l] = Cache().GetList(iw, ih);
    TGlyphList* list = lists_[l];
    const bool haveMask = !mask_.Empty();
    auto maskWhite = [&](int x, int y) {  // white in GlyphMask: background
        // The mask is read at the same column offset as the glyph. Pixels past the mask's edge do
        // not count as white.
        return haveMask && x0 + x < mask_.Width() && y < mask_.Height() && mask_.Pixel(x0 + x, y) == RGB(255, 255, 255);
    };
    const COLORREF face = Sys(COLOR_BTNFACE), light = Sys(COLOR_BTNHIGHLIGHT), shadow = Sys(COLOR_BTNSHADOW);
    // The image starts filled with clBtnFace, so the extra disabled row and column begin as face
    // colour.
    TBitmap image(iw, ih, clBtnFace);
    int index = -1;
    if (!disabled) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.SetPixel(x, y, glyph_.Pixel(x0 + x, y));
        if (haveMask) {
            HBITMAP m = MonoBitmap(w, h, maskWhite);
            index = list->Add(image.Handle(), m);
            DeleteObject(m);
        } else {
            // Without a mask, pixels of the transparent colour drop out of the image.
            index = list->AddMasked(image.Handle(), transparent_);
        }
    } else if (generated) {
        // Which pixels the embossed image shows (painted) and which it leaves out.
        auto painted = [&](int x, int y) {
            COLORREF c = glyph_.Pixel(x, y);
            if (oldDisabledStyle_) return haveMask ? (c == RGB(255, 255, 255) || maskWhite(x, y)) : c == RGB(0, 0, 0);
            bool background = c == RGB(255, 255, 255) || c == RGB(192, 192, 192) || maskWhite(x, y);
            if (!haveMask) background = background || c == transparent_;
            return !background;
        };
        // The highlight copy is drawn first at (x + 1, y + 1), then the shadow at (x, y) over it,
        // so the shadow wins where the two overlap. The untouched face colour then becomes the
        // transparent colour.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (painted(x, y)) image.SetPixel(x + 1, y + 1, light);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (painted(x, y)) image.SetPixel(x, y, shadow);
        index = list->AddMasked(image.Handle(), face);
    } else {
        // The glyph's own disabled image: white turns to highlight, grey to shadow.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                COLORREF c = glyph_.Pixel(x0 + x, y);
                image.SetPixel(x, y, c == RGB(255, 255, 255) ? light : c == RGB(128, 128, 128) ? shadow : c);
            }
        // The extra row and column of a disabled image are always background in its mask.
        HBITMAP m = MonoBitmap(iw, ih, [&](int x, int y) {
            if (x >= w || y >= h) return true;
            return haveMask ? maskWhite(x, y) : glyph_.Pixel(x0 + x, y) == transparent_;
        });
        index = list->Add(image.Handle(), m);
        DeleteObject(m);
    }
    index_[l][state] = index;
    glyph_.Dormant();
    mask_.Dormant();
    return index;
}

void TButtonGlyph::DrawGlyph(HDC dc, TbPoint pos, TButtonState state) {
    if (glyph_.Empty()) return;
    int index = ImageFor(state);
    // The same state mapping as in ImageFor picks the list that the returned index belongs to.
    TButtonState s = state != bsDisabled && static_cast<int>(state) >= numGlyphs_ ? bsUp : state;
    TGlyphList* list = lists_[s == bsDisabled ? 0 : 1];
    if (index >= 0 && list) list->Draw(dc, pos.X, pos.Y, index);
}

void TButtonGlyph::DrawCaption(HDC dc, const std::string& text, TButtonState state, bool wordWrap, const RECT& r,
                               COLORREF fontColor) {
    SetBkMode(dc, TRANSPARENT);
    UINT flags = DT_CENTER | DT_VCENTER | (wordWrap ? DT_WORDBREAK : DT_SINGLELINE);
    RECT t = r;
    // Disabled text is drawn twice: a highlight copy shifted by (1, 1), then the shadow copy at
    // the original rectangle.
    if (state == bsDisabled) {
        OffsetRect(&t, 1, 1);
        SetTextColor(dc, Sys(COLOR_BTNHIGHLIGHT));
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &t, flags);
        t = r;
        SetTextColor(dc, Sys(COLOR_BTNSHADOW));
    } else {
        SetTextColor(dc, fontColor);
    }
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &t, flags);
}

void TButtonGlyph::DrawArrow(HDC dc, int x, int y, TButtonState state, COLORREF fontColor) {
    auto triangle = [dc](int x, int y, COLORREF c) {
        // A filled triangle pointing down: 5 pixels wide at its top edge and 3 rows tall, starting
        // 4 pixels right of x.
        POINT pts[3] = {{x + 4, y}, {x + 8, y}, {x + 6, y + 2}};
        HBRUSH b = CreateSolidBrush(c);
        HPEN p = CreatePen(PS_SOLID, 1, c);
        HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, p);
        Polygon(dc, pts, 3);
        SelectObject(dc, ob);
        SelectObject(dc, op);
        DeleteObject(b);
        DeleteObject(p);
    };
    if (state == bsDisabled) {
        triangle(x + 1, y + 1, Sys(COLOR_BTNHIGHLIGHT));
        triangle(x, y, Sys(COLOR_BTNSHADOW));
    } else {
        triangle(x, y, fontColor);
    }
}

TGlyphLayout TButtonGlyph::Draw(HDC dc, const RECT& client, TButtonState state, bool showArrow, int spacing, int margin,
                                TButtonLayout layout, bool wordWrap, const std::string& caption, bool showText,
                                bool showGlyph, TbPoint offset, COLORREF fontColor) {
    TGlyphLayoutInput in;
    in.Client = TbRect{client.left, client.top, client.right, client.bottom};
    if (showGlyph && !glyph_.Empty()) {
        // The layout gets the width of one column, not of the whole bitmap.
        in.GlyphWidth = glyph_.Width() / numGlyphs_;
        in.GlyphHeight = glyph_.Height();
    }
    in.ShowArrow = showArrow;
    in.HasText = showText && !caption.empty();
    in.Layout = layout;
    in.Spacing = spacing;
    in.Margin = margin;
    in.WordWrap = wordWrap;
    in.Offset = offset;
    // The layout measures the caption with DT_CALCRECT, which sizes the text without drawing it. A
    // negative width is clamped to 0.
    in.Measure = [&](int width, bool wrap) {
        RECT r{0, 0, std::max(width, 0), 0};
        DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &r,
                  DT_CALCRECT | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
        return TbPoint{r.right - r.left, r.bottom - r.top};
    };
    TGlyphLayout l = LayoutGlyph(in);
    // The glyph is drawn only when a glyph width was given, which means showGlyph was set and a
    // glyph exists.
    if (in.GlyphWidth > 0) DrawGlyph(dc, l.Glyph, state);
    if (in.HasText) {
        RECT t{l.Text.Left, l.Text.Top, l.Text.Right, l.Text.Bottom};
        DrawCaption(dc, caption, state, wordWrap, t, fontColor);
    }
    if (showArrow) DrawArrow(dc, l.Arrow.X, l.Arrow.Y, state, fontColor);
    return l;
}
