/*
 * Tests a list of pointers to item-id lists. The test keeps ownership of the pointed-to data
 * through Pidls, and each entry it makes is one 3-byte record whose third byte is a tag, so
 * comparing contents orders entries by tag. The tests cover the duplicate policies of the sorted
 * list, lookup by content, the FreePidl callback on delete and on destruction, and replacing the
 * comparison with a Compare function.
 */
#include "shellctl/PidlList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rtl/Exceptions.h"

namespace {
// Lists owned by the test; the list only points at them.
struct Pidls {
    std::vector<std::unique_ptr<uint8_t[]>> store;
    uint8_t* Make(uint8_t tag) {
        store.emplace_back(new uint8_t[5]{3, 0, tag, 0, 0});
        return store.back().get();
    }
};
}  // namespace

TEST(PidlList, SortedDuplicatesIgnoreAcceptOrRaise) {
    Pidls p;
    for (auto dup : {pdIgnore, pdAccept, pdError}) {
        TQPidlList l;
        l.Duplicates = dup;
        l.SetSorted(true);
        // Add returns the sorted position: 5 goes to 0, then 2 goes before it at 0, then 9 goes to
        // 2.
        EXPECT_EQ(l.Add(p.Make(5)), 0);
        EXPECT_EQ(l.Add(p.Make(2)), 0);
        EXPECT_EQ(l.Add(p.Make(9)), 2);
        uint8_t* again = p.Make(5);
        switch (dup) {
            case pdIgnore:
                // Under pdIgnore, Add returns the index of the equal entry already in the list and
                // adds nothing.
                EXPECT_EQ(l.Add(again), 1);
                EXPECT_EQ(l.Count(), 3);
                break;
            case pdAccept:
                EXPECT_EQ(l.Add(again), 1);
                EXPECT_EQ(l.Count(), 4);
                EXPECT_EQ(l.Items(1)[2], 5);
                EXPECT_EQ(l.Items(2)[2], 5);
                break;
            case pdError:
                try {
                    l.Add(again);
                    ADD_FAILURE() << "no exception";
                } catch (const Exception& e) {
                    EXPECT_EQ(e.Message, "TQPidlList: Duplicate PIDL");
                }
                // Under pdError the exception leaves the list at 3 entries.
                EXPECT_EQ(l.Count(), 3);
                break;
        }
    }
}

TEST(PidlList, FindIndexOfAndFreeing) {
    Pidls p;
    std::vector<uint8_t*> freed;
    {
        TQPidlList l;
        // FreePidl receives each pointer the list drops, so the test can record them instead of
        // freeing.
        l.FreePidl = [&](uint8_t* x) { freed.push_back(x); };
        uint8_t *a = p.Make(7), *b = p.Make(3), *c = p.Make(5);
        l.AddObject(a, &freed);
        l.Add(b);
        l.Add(c);
        EXPECT_EQ(l.IndexOf(p.Make(3)), 1);  // unsorted: front-to-back by content
        EXPECT_EQ(l.IndexOf(p.Make(4)), -1);
        l.SetSorted(true);  // sorts at once
        EXPECT_EQ(l.Items(0), b);
        EXPECT_EQ(l.Objects(2), &freed);
        int index = -1;
        EXPECT_FALSE(l.Find(p.Make(6), index));
        // Tag 6 is missing, and the index reports where it would go, between 5 and 9.
        EXPECT_EQ(index, 2);  // insertion point
        EXPECT_TRUE(l.Find(p.Make(5), index));
        EXPECT_EQ(index, 1);
        l.Delete(0);
        EXPECT_EQ(freed, std::vector<uint8_t*>{b});
    }
    // Destroying the list passes the two remaining pointers to FreePidl.
    EXPECT_EQ(freed.size(), 3u);  // the rest freed with the list

    // A folder's own comparison replaces the byte order.
    TQPidlList byTagDesc;
    // Compare returns the second tag minus the first, so the list sorts in descending order and 8
    // comes first.
    byTagDesc.Compare = [](const uint8_t* x, const uint8_t* y) { return int(y[2]) - int(x[2]); };
    byTagDesc.SetSorted(true);
    byTagDesc.Add(p.Make(1));
    byTagDesc.Add(p.Make(8));
    EXPECT_EQ(byTagDesc.Items(0)[2], 8);
}
