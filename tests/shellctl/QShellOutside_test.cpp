// The shell folder tree and list while another process changes the disk, with
// real keys and mouse through the program's own loop.
#include <gtest/gtest.h>

#include "FormsTestUtil.h"
#include "ShellControlsFixture.h"
#include "ShellTestUtil.h"

using Names = std::vector<std::string>;

// Folders made, renamed and deleted below the base, by another process and by
// the user's own keys, show in the tree and the linked list.
TEST_F(ShellControls, TreeFollowsFoldersChangedBelowTheBase) {
    ShowLinkedForInput();
    TTreeNode* root = tree->GetFirstNode();
    ClickNode(tree, ChildNamed(root, "alpha"));
    PressKeys({VK_RIGHT});  // opens it
    TTreeNode* alpha = ChildNamed(root, "alpha");
    ASSERT_TRUE(alpha && alpha->Expanded());
    ClickNode(tree, ChildNamed(alpha, "deep"));
    ASSERT_EQ(tree->Selected()->Text(), "deep");
    ASSERT_TRUE(PumpUntil([&] { return PidlToPath(list->FolderPidl()) == base + "\\alpha\\deep"; }, 3000));

    // Made by another process: one in an open folder below the base, one in the base.
    ASSERT_TRUE(RunOutside("mkdir " + Outside(base + "\\alpha\\made") + " " + Outside(base + "\\fresh")));
    EXPECT_TRUE(PumpUntil([&] { return ChildTexts(alpha) == Names{"deep", "made"}; }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return ChildTexts(root) == Names{"alpha", "beta", "fresh"}; }, 5000));

    // The selected folder deleted with the Delete key and Yes: the tree selects
    // its parent and the list shows that.
    FocusForInput(form, tree);
    ASSERT_EQ(tree->Selected()->Text(), "deep");
    ASSERT_TRUE(PressKeysAnswering({VK_DELETE}, {VK_RETURN}));
    EXPECT_TRUE(PumpUntil([&] { return !FileExists(base + "\\alpha\\deep"); }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return tree->Selected() && tree->Selected()->Text() == "alpha"; }, 5000));
    EXPECT_EQ(ChildTexts(alpha), Names{"made"});
    EXPECT_TRUE(PumpUntil([&] { return PidlToPath(list->FolderPidl()) == base + "\\alpha"; }, 3000));
    EXPECT_EQ(ShownNames(list), (Names{"made", "inner.txt"}));

    // A folder renamed in the list with F2: the tree shows the new name, and
    // selecting it shows the folder.
    FocusForInput(form, list);
    int made = RowOf(list, "made");
    ASSERT_GE(made, 0);
    ClickRow(list, made);
    PressKeys({VK_F2, 'X', 'Y', VK_RETURN});
    ASSERT_TRUE(FileExists(base + "\\alpha\\xy"));
    EXPECT_TRUE(PumpUntil([&] { return ChildTexts(alpha) == Names{"xy"}; }, 5000));
    TTreeNode* xy = ChildNamed(alpha, "xy");
    ASSERT_TRUE(xy);
    ClickNode(tree, xy);
    EXPECT_TRUE(PumpUntil([&] { return PidlToPath(list->FolderPidl()) == base + "\\alpha\\xy"; }, 3000));
    EXPECT_EQ(exceptions.Count(), 0u);
}
