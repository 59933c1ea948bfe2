// Draw objects of the extended tree and list views: one wraps one NM_CUSTOMDRAW
// notification and is handed to the controls' custom-draw events. A handler
// changes Font or Brush (or sets SkipDefault); Apply writes that back into the
// notification and its result word.
#pragma once
#include "forms/Win32.h"
#include <commctrl.h>

#include <memory>

#include "forms/Graphics.h"
#include "rtl/Component.h"

enum TQDrawStage { dsNone = 0, dsPrePaint = 1, dsPostPaint = 2, dsItemPrePaint = 4, dsItemPostPaint = 5 };
TQDrawStage DrawStageOf(DWORD drawStage);

// A solid colour that notes its change.
class TQDrawBrush {
public:
    explicit TQDrawBrush(TColor color) : color_(color) {}
    TColor Color() const { return color_; }
    void SetColor(TColor color) {
        color_ = color;
        if (OnChange) OnChange();
    }
    std::function<void()> OnChange;

private:
    TColor color_;
};

class TQCustomDraw : public TObject {
public:
    // Prepare, keep the control's font, then make Brush and Font.
    TQCustomDraw(NMCUSTOMDRAW* notification, TFont* controlFont, LRESULT* result);
    ~TQCustomDraw() override;

    virtual void Prepare(NMCUSTOMDRAW* notification, LRESULT* result);
    virtual void CreateFont();
    virtual void CreateBrush();
    virtual void Apply() = 0;

    TQDrawStage DrawStage() const { return DrawStageOf(notification_->dwDrawStage); }
    NMCUSTOMDRAW* Notification() const { return notification_; }
    // A copy of the control's font in the context's text colour, and a brush of
    // its background colour.
    TFont* Font() const { return font_.get(); }
    TQDrawBrush* Brush() const { return brush_.get(); }
    bool FontChanged() const { return fontChanged_; }
    bool BrushChanged() const { return brushChanged_; }
    bool NotifyItemDraw = false;
    bool SkipDefault = false;

protected:
    // The text and background colour fields of the extended notification.
    virtual COLORREF* TextColorField() = 0;
    virtual COLORREF* TextBkColorField() = 0;
    void ApplyCommon();

    NMCUSTOMDRAW* notification_ = nullptr;
    LRESULT* result_ = nullptr;
    TFont* controlFont_ = nullptr;
    std::unique_ptr<TFont> font_;
    std::unique_ptr<TQDrawBrush> brush_;
    bool fontChanged_ = false, brushChanged_ = false;
    bool fontSelected_ = false;  // Apply put Font into the context
};

class TQTvCustomDraw : public TQCustomDraw {
public:
    using TQCustomDraw::TQCustomDraw;
    void Apply() override { ApplyCommon(); }
    NMTVCUSTOMDRAW* Tv() const { return reinterpret_cast<NMTVCUSTOMDRAW*>(notification_); }

protected:
    COLORREF* TextColorField() override { return &Tv()->clrText; }
    COLORREF* TextBkColorField() override { return &Tv()->clrTextBk; }
};

class TQLvCustomDraw : public TQCustomDraw {
public:
    using TQCustomDraw::TQCustomDraw;
    void Apply() override { ApplyCommon(); }
    NMLVCUSTOMDRAW* Lv() const { return reinterpret_cast<NMLVCUSTOMDRAW*>(notification_); }

protected:
    COLORREF* TextColorField() override { return &Lv()->clrText; }
    COLORREF* TextBkColorField() override { return &Lv()->clrTextBk; }
};

// The two draw events of an extended view for one NM_CUSTOMDRAW: onEx at every
// stage, then onItem at item prepaint. A draw object comes from create() only
// when an event is raised, and is applied; find() gives the item or node, asked
// once and only at item stages.
template <class TEvent, class TCreate, class TFind>
std::unique_ptr<TQCustomDraw> RaiseCustomDraw(TObject* sender, NMCUSTOMDRAW* nm, const TEvent& onEx,
                                              const TEvent& onItem, TCreate create, TFind find) {
    std::unique_ptr<TQCustomDraw> d;
    decltype(find()) item = nullptr;
    bool itemTaken = false;
    auto takeItem = [&] {
        if (itemTaken) return;
        itemTaken = true;
        if (nm->dwDrawStage & CDDS_ITEM) item = find();
    };
    if (onEx) {
        d = create();
        takeItem();
        onEx(sender, d.get(), item);
    }
    if (onItem && (nm->dwDrawStage & CDDS_ITEMPREPAINT) == CDDS_ITEMPREPAINT) {
        if (!d) d = create();
        takeItem();
        onItem(sender, d.get(), item);
    }
    if (d) d->Apply();
    return d;
}

// The shell controls' draw events after the view's own (d, what those gave):
// both with the item's shell data, at the same stages as above. With either
// event set the draw object is made when missing and applied, the item is
// looked up at item stages, and item drawing is asked for.
template <class TEvent, class TCreate, class TFind, class TDataOf>
std::unique_ptr<TQCustomDraw> RaiseShellCustomDraw(TObject* sender, NMCUSTOMDRAW* nm, LRESULT* result,
                                                   std::unique_ptr<TQCustomDraw> d, const TEvent& onEx,
                                                   const TEvent& onItem, TCreate create, TFind find, TDataOf dataOf) {
    if (!onEx && !onItem) return d;
    if (!d) d = create();
    decltype(find()) item = (nm->dwDrawStage & CDDS_ITEM) ? find() : nullptr;
    if (onEx) onEx(sender, d.get(), item, dataOf(item));
    if (onItem && (nm->dwDrawStage & CDDS_ITEMPREPAINT) == CDDS_ITEMPREPAINT)
        onItem(sender, d.get(), item, dataOf(item));
    d->Apply();
    if (nm->dwDrawStage & 1) *result |= CDRF_NOTIFYITEMDRAW;
    return d;
}

// One NM_CUSTOMDRAW of an extended view: the previous draw object goes, draw(&result)
// makes the new one, inherited() runs the control's own handling, and the new
// object is kept (current) for as long as the paint may ask for it. Gives the
// notification's result.
template <class TDraw, class TInherited>
LRESULT RunCustomDrawNotify(std::unique_ptr<TQCustomDraw>& current, TDraw draw, TInherited inherited) {
    current.reset();
    LRESULT result = 0;
    auto d = draw(&result);
    inherited();
    current = std::move(d);
    return result;
}
