// Button glyphs: TButtonGlyph holds a button's Glyph and GlyphMask, builds one
// transparent image per button state on demand (an embossed disabled image
// when the glyph has none) and draws glyph, caption and dropdown arrow. The
// images live in TGlyphList image lists shared through the process-wide
// TGlyphCache, one list per image size.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/Bitmap.h"
#include "forms/ImageList.h"
#include "toolbar/GlyphLayout.h"

enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive, bsHot };
constexpr int kButtonStateCount = 5;

class TGlyphList : public TCustomImageList {
public:
    TGlyphList(int width, int height) : TCustomImageList(width, height) {}
    // First free slot (appending an empty image when none), marked used.
    int AllocateIndex();
    int Add(HBITMAP image, HBITMAP mask);
    int AddMasked(HBITMAP image, COLORREF transparent);
    // Frees the slot; the image stays for reuse.
    void Delete(int index);
    int UsedCount() const { return count_; }

private:
    std::vector<bool> used_;
    int count_ = 0;
};

class TGlyphCache {
public:
    TGlyphList* GetList(int width, int height);
    // Frees the list when none of its slots is used.
    void ReturnList(TGlyphList* list);
    bool Empty() const { return lists_.empty(); }
    int Count() const { return static_cast<int>(lists_.size()); }

private:
    std::vector<std::unique_ptr<TGlyphList>> lists_;
};

// The process-wide cache (nullptr while no TButtonGlyph exists).
TGlyphCache* GlyphCache();

class TButtonGlyph {
public:
    TButtonGlyph();
    ~TButtonGlyph();
    TButtonGlyph(const TButtonGlyph&) = delete;
    TButtonGlyph& operator=(const TButtonGlyph&) = delete;

    const TBitmap& Glyph() const { return glyph_; }
    void SetGlyph(const TBitmap& bitmap);
    const TBitmap& GlyphMask() const { return mask_; }
    void SetGlyphMask(const TBitmap& bitmap);
    int NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int value);
    bool OldDisabledStyle() const { return oldDisabledStyle_; }
    void SetOldDisabledStyle(bool value);
    // Fired when the images change (the button repaints).
    std::function<void()> OnChange;

    // Drops every built image.
    void ReleaseImages();
    // Builds (once) the image of a state; false when there is no glyph.
    bool PrepareImage(TButtonState state);
    // The list and index of a built image (nullptr / -1 when not built).
    TGlyphList* ImageList(TButtonState state) const;
    int ImageIndex(TButtonState state) const;
    COLORREF TransparentColor() const { return transparent_; }

    void DrawGlyph(HDC dc, TbPoint pos, TButtonState state);
    void DrawCaption(HDC dc, const std::string& text, TButtonState state, bool wordWrap, const RECT& r,
                     COLORREF fontColor);
    void DrawArrow(HDC dc, int x, int y, TButtonState state, COLORREF fontColor);
    // Lays out and draws everything; returns the layout used.
    TGlyphLayout Draw(HDC dc, const RECT& client, TButtonState state, bool showArrow, int spacing, int margin,
                      TButtonLayout layout, bool wordWrap, const std::string& caption, bool showText, bool showGlyph,
                      TbPoint offset, COLORREF fontColor);

private:
    void GlyphChanged();
    int ImageFor(TButtonState state);

    TBitmap glyph_, mask_;
    TGlyphList* lists_[2] = {nullptr, nullptr};  // 0: disabled images, 1: the others
    int index_[2][kButtonStateCount];
    COLORREF transparent_ = 0;
    int numGlyphs_ = 1;
    bool oldDisabledStyle_ = false;
};
