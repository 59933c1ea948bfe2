/*
 * Creates a STATIC window of left-aligned text that sends click notifications, 65 by 13 by
 * default.
 */
#include "forms/Label.h"

TLabel::TLabel(TComponent* owner) : TWinControl(owner) {
    width_ = 65;
    height_ = 13;
}

void TLabel::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.BaseClassName = "STATIC";
    p.Style |= SS_LEFT | SS_NOTIFY | (WordWrap ? 0 : SS_LEFTNOWORDWRAP);
}
