/*
 * Turns a maximum length, font size, label width and button width into positions and widths. The
 * edit is clamped so the form fits maxFormWidth, but never narrower than 4 characters.
 */
#include "client/GetStringLayout.h"

#include <algorithm>

TGetStringLayout GetStringLayout(int maxLength, int fontSize, int labelWidth, int cancelWidth, int maxFormWidth) {
    int n = maxLength < 4 ? 4 : maxLength;
    TGetStringLayout l{};
    l.EditWidth = n * (fontSize + 2);
    // For example, maxLength 10, font 8 and label 50 give edit 100, margin 40, EditLeft 98,
    // FormWidth 238, CancelLeft 29 and OkLeft 132.
    int margin = n <= 7 ? 45 : n > 12 ? 25 : 40;
    l.LabelLeft = margin;
    l.EditLeft = l.LabelLeft + labelWidth + 8;
    l.FormWidth = l.EditLeft + l.EditWidth + margin;
    if (maxFormWidth > 0 && l.FormWidth > maxFormWidth) {
        l.EditWidth = std::max(4 * (fontSize + 2), l.EditWidth - (l.FormWidth - maxFormWidth));
        l.FormWidth = l.EditLeft + l.EditWidth + margin;
    }
    l.CancelLeft = l.FormWidth / 2 - cancelWidth - 15;
    l.OkLeft = l.FormWidth / 2 + 13;
    return l;
}
