/*
 * Maps custom-draw stage codes and builds a draw object's Font and Brush from the device context's
 * current colours; ApplyCommon turns a handler's changes into the notification's colour fields,
 * font selection and result flags. Each change flag is cleared and its OnChange hook installed
 * only after the starting colour is set, so creation never counts as a change.
 */
#include "shellctl/QCustomDraw.h"

TQDrawStage DrawStageOf(DWORD stage) {
    switch (stage) {
        case CDDS_PREPAINT: return dsPrePaint;
        case CDDS_POSTPAINT: return dsPostPaint;
        case CDDS_ITEMPREPAINT: return dsItemPrePaint;
        case CDDS_ITEMPOSTPAINT: return dsItemPostPaint;
    }
    // Any other value, including a stage with further flag bits, gives dsNone, for which
    // ApplyCommon writes only a zero result.
    return dsNone;
}

TQCustomDraw::TQCustomDraw(NMCUSTOMDRAW* notification, TFont* controlFont, LRESULT* result) {
    Prepare(notification, result);
    controlFont_ = controlFont;
    // Prepare resets font_, brush_ and the flags, so it runs first; controlFont_ must be set
    // before CreateFont copies it.
    CreateBrush();
    CreateFont();
}

TQCustomDraw::~TQCustomDraw() = default;

void TQCustomDraw::Prepare(NMCUSTOMDRAW* notification, LRESULT* result) {
    notification_ = notification;
    result_ = result;
    font_.reset();
    brush_.reset();
    fontChanged_ = brushChanged_ = fontSelected_ = false;
}

void TQCustomDraw::CreateFont() {
    font_ = std::make_unique<TFont>();
    if (controlFont_) font_->Assign(*controlFont_);
    font_->SetColor(TColor(GetTextColor(notification_->hdc)));
    fontChanged_ = false;
    font_->OnChange = [this] { fontChanged_ = true; };
}

void TQCustomDraw::CreateBrush() {
    brush_ = std::make_unique<TQDrawBrush>(TColor(GetBkColor(notification_->hdc)));
    brushChanged_ = false;
    brush_->OnChange = [this] { brushChanged_ = true; };
}

void TQCustomDraw::ApplyCommon() {
    *result_ = 0;
    switch (DrawStage()) {
        case dsPrePaint:
            if (NotifyItemDraw) *result_ |= CDRF_NOTIFYITEMDRAW;
            break;
        case dsItemPrePaint:
            if (SkipDefault) {
                *result_ |= CDRF_SKIPDEFAULT;
                break;
            }
            if (fontChanged_) {
                HFONT f = font_->Handle();
                if (HFONT(GetCurrentObject(notification_->hdc, OBJ_FONT)) != f) {
                    SelectObject(notification_->hdc, f);
                    fontSelected_ = true;
                }
                // Also when applied again (a control's own and its shell events
                // both assigned): the font is in the context already then.
                if (fontSelected_) *result_ |= CDRF_NEWFONT;
                *TextColorField() = ColorToRGB(font_->Color());
            }
            if (brushChanged_) *TextBkColorField() = ColorToRGB(brush_->Color());
            break;
        default: break;
    }
}
