/*
 * Places a button's glyph, caption and dropdown arrow in its client rectangle, measuring the
 * caption through the supplied callback and then filling in automatic margin and spacing along the
 * layout direction.
 */
#include "toolbar/GlyphLayout.h"

TGlyphLayout LayoutGlyph(const TGlyphLayoutInput& in) {
    const int W = in.Client.Width(), H = in.Client.Height();
    const int gw = in.GlyphWidth, gh = in.GlyphHeight;
    const int aw = in.ShowArrow ? kArrowWidth : 0, ah = in.ShowArrow ? kArrowHeight : 0;
    TButtonLayout layout = in.Layout;
    // Top or bottom layouts with no glyph fall back to a left layout.
    if ((layout == blGlyphTop || layout == blGlyphBottom) && gw == 0) layout = blGlyphLeft;
    const bool horz = layout == blGlyphLeft || layout == blGlyphRight;
    int spacing = in.Spacing, margin = in.Margin;

    int tw = 0, th = 0;
    if (in.HasText && in.Measure) {
        // Example with word wrap: W=100, glyph 16, spacing 4 and automatic margin (which then
        // takes 4) leave 100 - 20 - 8 = 72 for the text.
        int width = W - (horz ? aw : 0);
        if (in.WordWrap) {
            if (horz && gw > 0) width -= gw + (spacing == -1 ? 4 : spacing);
            int m = margin != -1 ? margin : spacing != -1 ? spacing : 4;
            width -= 2 * m;
        }
        TbPoint t = in.Measure(width, in.WordWrap);
        tw = t.X;
        th = t.Y;
    }

    TGlyphLayout out;
    int gx = 0, gy = 0, tx = 0, ty = 0, ax = 0, ay = 0;
    if (!horz) {
        // Across the layout direction glyph and text are centred, an odd remainder going to the
        // far side.
        gx = (W - gw - aw + 1) / 2;
        tx = (W - tw + 1) / 2;
    } else {
        gy = (H - gh + 1) / 2;
        ty = (H - th + 1) / 2;
    }
    // Without both a glyph and a text there is nothing to space apart.
    if (tw == 0 || th == 0 || gw == 0 || gh == 0) spacing = 0;
    const int extent = horz ? W : H, g = horz ? gw : gh, t = horz ? tw : th, a = horz ? aw : 0;
    if (margin == -1) {
        if (spacing == -1) {
            // Example: extent 100, glyph 16, text 40 and no arrow give margin = spacing = 44 / 3 =
            // 14.
            margin = spacing = (extent - g - t - a) / 3;
        } else {
            // The margin centres the block: spacing 4 gives (100 - 4 - 16 - 40 + 1) / 2 = 20.
            margin = (extent - spacing - g - t - a + 1) / 2;
        }
    } else if (spacing == -1) {
        spacing = (extent - margin - g - a - t) / 2;
    }
    switch (layout) {
        case blGlyphLeft:
            gx = margin;
            tx = margin + gw + spacing;
            // The arrow follows the text in a left layout; in top and bottom layouts it follows
            // the glyph.
            ax = tx + tw;
            break;
        case blGlyphRight:
            ax = W - margin - aw;
            gx = ax - gw;
            tx = gx - spacing - tw;
            break;
        case blGlyphTop:
            gy = margin;
            ty = margin + gh + spacing;
            ax = gx + gw;
            break;
        case blGlyphBottom:
            gy = H - margin - gh;
            ty = gy - spacing - th;
            ax = gx + gw;
            break;
    }
    // A vertical layout without a glyph puts the arrow after the text.
    if (!horz && gw == 0) ax = tx + tw;
    // The arrow is centred vertically on the glyph, or on the text when there is no glyph.
    ay = gw > 0 ? gy + (gh - ah) / 2 : ty + (th - ah) / 2;
    // Offsets are relative to the client rectangle and shifted by the pressed offset.
    const int ox = in.Client.Left + in.Offset.X, oy = in.Client.Top + in.Offset.Y;
    out.Glyph = TbPoint{gx + ox, gy + oy};
    out.Text = TbRect{tx + ox, ty + oy, tx + ox + tw, ty + oy + th};
    out.Arrow = TbPoint{ax + ox, ay + oy};
    return out;
}
