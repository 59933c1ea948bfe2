#include "client/GetStringLayout.h"

#include <gtest/gtest.h>

TEST(GetStringLayout, WidensWithMaxLength) {
    TGetStringLayout l = GetStringLayout(20, 8, 50, 75);
    EXPECT_EQ(l.EditWidth, 200);
    EXPECT_EQ(l.LabelLeft, 25);
    EXPECT_EQ(l.EditLeft, 25 + 50 + 8);
    EXPECT_EQ(l.FormWidth, 83 + 200 + 25);
    EXPECT_EQ(l.CancelLeft, 308 / 2 - 75 - 15);
    EXPECT_EQ(l.OkLeft, 308 / 2 + 13);
    // Below 4 lays out as 4; margins step at 7 and 12.
    TGetStringLayout small = GetStringLayout(1, 8, 50, 75), four = GetStringLayout(4, 8, 50, 75);
    EXPECT_EQ(small.FormWidth, four.FormWidth);
    EXPECT_EQ(four.LabelLeft, 45);
    EXPECT_EQ(GetStringLayout(7, 8, 0, 0).LabelLeft, 45);
    EXPECT_EQ(GetStringLayout(8, 8, 0, 0).LabelLeft, 40);
    EXPECT_EQ(GetStringLayout(12, 8, 0, 0).LabelLeft, 40);
    EXPECT_EQ(GetStringLayout(13, 8, 0, 0).LabelLeft, 25);
}

TEST(GetStringLayout, PathLengthCappedAtTheScreen) {
    // 260 characters would need 2600 pixels: the form keeps to 1000 and the edit
    // gives way; OK and Cancel stay centred in the narrower form.
    TGetStringLayout l = GetStringLayout(260, 8, 50, 75, 1000);
    EXPECT_EQ(l.FormWidth, 1000);
    EXPECT_EQ(l.EditWidth, 1000 - 25 - (25 + 50 + 8));
    EXPECT_EQ(l.OkLeft, 500 + 13);
    // A form that fits is not touched.
    EXPECT_EQ(GetStringLayout(20, 8, 50, 75, 1000).FormWidth, GetStringLayout(20, 8, 50, 75).FormWidth);
}
