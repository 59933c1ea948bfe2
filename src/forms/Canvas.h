// Drawing surface over a device context: pen, brush and font objects that are
// selected on use and put back when the canvas lets go of the DC.
#pragma once
#include <string>

#include "forms/Graphics.h"

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum TBrushStyle { bsSolid, bsClear };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

class TCanvas {
public:
    TCanvas() = default;
    ~TCanvas() { SetHandle(nullptr); }
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // The DC drawn on (not owned); setting another one (or nullptr) restores the
    // objects selected into the previous one.
    HDC Handle() const { return dc_; }
    void SetHandle(HDC dc);

    TPen Pen;
    TBrush Brush;
    TFont Font;

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Rectangle(int x1, int y1, int x2, int y2);  // outline with Pen, filled with Brush
    void Rectangle(const RECT& r) { Rectangle(r.left, r.top, r.right, r.bottom); }
    void FillRect(const RECT& r);   // with Brush
    void FrameRect(const RECT& r);  // one pixel in Brush's colour
    void Ellipse(int x1, int y1, int x2, int y2);
    void TextOut(int x, int y, const std::string& text);                  // background from Brush unless bsClear
    void TextRect(const RECT& r, int x, int y, const std::string& text);  // clipped to r
    int TextWidth(const std::string& text);
    int TextHeight(const std::string& text);
    void Draw(int x, int y, HICON icon);

private:
    void Prepare(bool pen, bool brush, bool font);
    void RestoreObjects();

    HDC dc_ = nullptr;
    HPEN pen_ = nullptr;
    HBRUSH brush_ = nullptr;
    HGDIOBJ oldPen_ = nullptr, oldBrush_ = nullptr, oldFont_ = nullptr;
};
