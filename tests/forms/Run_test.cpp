// Run's loop ends on Terminate (its own executable: Terminate is for good).
#include <gtest/gtest.h>

#include "Application.h"
#include "Timer.h"

TEST(Application, RunEndsOnTerminate) {
    TTimer timer;
    int ticks = 0;
    timer.SetInterval(10);
    timer.OnTimer = [&](TObject*) {
        if (++ticks == 3)
            Application->Terminate();
    };
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(ticks, 3);
}
