#include <gtest/gtest.h>

#include <stdexcept>

#include "rtl/StringList.h"
#include "rtl/UpdateScope.h"

// One change event when the scope ends; a throwing event passes its exception on,
// except while another exception leaves the scope, and the update ends either way.
TEST(UpdateScope, EndsTheUpdateOnEveryWayOut) {
    TStringList list;
    int changes = 0;
    list.OnChange = [&](TObject*) { ++changes; };
    {
        TUpdateScope update(list);
        list.Add("a");
        list.Add("b");
        EXPECT_EQ(list.UpdateCount(), 1);
    }
    EXPECT_EQ(list.UpdateCount(), 0);
    EXPECT_EQ(changes, 1);

    list.OnChange = [](TObject*) { throw std::runtime_error("from the event"); };
    EXPECT_THROW(
        {
            TUpdateScope update(list);
            list.Add("c");
        },
        std::runtime_error);
    EXPECT_EQ(list.UpdateCount(), 0);

    try {
        TUpdateScope update(list);
        throw std::logic_error("from the body");
    } catch (const std::logic_error&) {}
    EXPECT_EQ(list.UpdateCount(), 0);
    EXPECT_EQ(list.Count(), 3);
}
