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
