// Colours and fonts.
#pragma once
#include "forms/Win32.h"

#include <functional>
#include <string>

// A colour: an RGB value (0x00BBGGRR), or a system colour (0x80000000 | COLOR_xxx).
using TColor = int32_t;
// Sets the high bit on the index, e.g. SysColor(15) is 0x8000000F, which ColorToRGB sees as
// negative and maps back through its low byte.
constexpr TColor SysColor(int index) {
    return static_cast<TColor>(0x80000000u | static_cast<unsigned>(index));
}
// Plain colours are written in 0x00BBGGRR order, so red is 0x0000FF and blue 0xFF0000.
constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clRed = 0x0000FF, clGreen = 0x008000, clBlue = 0xFF0000,
                 clNavy = 0x800000, clGray = 0x808080, clSilver = 0xC0C0C0, clYellow = 0x00FFFF, clMaroon = 0x000080;
constexpr TColor clBtnFace = SysColor(COLOR_BTNFACE), clWindow = SysColor(COLOR_WINDOW),
                 clWindowText = SysColor(COLOR_WINDOWTEXT), clBtnText = SysColor(COLOR_BTNTEXT),
                 clHighlight = SysColor(COLOR_HIGHLIGHT), clHighlightText = SysColor(COLOR_HIGHLIGHTTEXT),
                 clGrayText = SysColor(COLOR_GRAYTEXT), clInfoBk = SysColor(COLOR_INFOBK);
COLORREF ColorToRGB(TColor color);

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A font description with its GDI handle, made on demand and owned.
class TFont {
public:
    TFont();
    ~TFont();
    // Each TFont owns and deletes its HFONT, so copying is deleted; Assign copies only the
    // description and the target builds its own handle.
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;
    void Assign(const TFont& other);

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);
    int Size() const { return size_; }  // points
    void SetSize(int points);
    unsigned Style() const { return style_; }
    void SetStyle(unsigned style);
    TColor Color() const { return color_; }
    void SetColor(TColor color);

    // Builds the HFONT on the first call after any change; the handle stays owned by the font and
    // is deleted on the next change or on destruction, so callers must not keep it across those.
    HFONT Handle();
    std::function<void()> OnChange;

private:
    void Changed();

    std::string name_;
    int size_ = 8;
    unsigned style_ = 0;
    TColor color_ = clWindowText;
    HFONT handle_ = nullptr;
};

// A solid brush of a colour, owned.
class TBrushHandle {
public:
    ~TBrushHandle() { Reset(); }
    HBRUSH Get(TColor color);
    void Reset();

private:
    HBRUSH brush_ = nullptr;
    TColor color_ = 0;
};
