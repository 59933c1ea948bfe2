// Layout of the one-line input dialog, worked out on every activation.
#pragma once

struct TGetStringLayout {
    int EditWidth, LabelLeft, EditLeft, FormWidth, CancelLeft, OkLeft;
};

// maxLength below 4 counts as 4; the edit is maxLength x (fontSize + 2) wide, but
// the form is never wider than maxFormWidth (when given): the edit then gives way
// and scrolls its text.
TGetStringLayout GetStringLayout(int maxLength, int fontSize, int labelWidth, int cancelWidth, int maxFormWidth = 0);
