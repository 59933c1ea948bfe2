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

// Names the ANSI code page cannot show ("?" in their ANSI text), made by
// another process: each file shows and sorts by its own size, and a folder of
// such a name shows its files' details and follows the disk.
TEST_F(ShellControls, NamesOutsideTheCodePageKeepTheirOwnDetails) {
    // "aж.txt" (1 byte), "ф.txt" (7000), "ж.txt" (20), the folder "жж" with a file.
    ASSERT_TRUE(RunOutside("cd " + Outside(base) +
                           " && j=$(printf '\\320\\266') && f=$(printf '\\321\\204')"
                           " && head -c 1 /dev/zero > a$j.txt && head -c 50000 /dev/zero > ab.txt"
                           " && head -c 7000 /dev/zero > $f.txt && head -c 20 /dev/zero > $j.txt"
                           " && mkdir $j$j && head -c 3000 /dev/zero > $j$j/in.txt"));
    ShowListForInput();
    auto sizeOf = [&](const std::string& name) {
        std::vector<std::string> sizes;
        for (int i = 0; i < list->ItemCount(); ++i)
            if (ShownText(list, i, 0) == name) sizes.push_back(ShownText(list, i, 1));
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    };
    EXPECT_EQ(sizeOf("a?.txt"), Names{"1KB"});
    EXPECT_EQ(sizeOf("ab.txt"), Names{"49KB"});
    EXPECT_EQ(sizeOf("?.txt"), (Names{"1KB", "7KB"}));

    // Sorted by Size with a click on its header: the files by their own sizes.
    ClickHeader(list, 1);
    Names files, sizes;
    for (int i = 0; i < list->ItemCount(); ++i)
        if (!ShownText(list, i, 1).empty()) {
            files.push_back(ShownText(list, i, 0));
            sizes.push_back(ShownText(list, i, 1));
        }
    EXPECT_EQ(sizes, (Names{"0KB", "1KB", "1KB", "1KB", "1KB", "3KB", "7KB", "49KB"}));
    EXPECT_EQ(files.front(), "notes.txt");
    EXPECT_EQ(std::vector<std::string>(files.end() - 4, files.end()), (Names{"?.txt", "big.bin", "?.txt", "ab.txt"}));

    // Into the folder "жж" (shown as "??") with Enter: its file's details show,
    // and a file another process writes there comes in.
    int folder = RowOf(list, "??");
    ASSERT_GE(folder, 0);
    ClickRow(list, folder);
    PressKeys({VK_RETURN});
    ASSERT_TRUE(PumpUntil([&] { return RowOf(list, "in.txt") >= 0; }, 3000));
    int in = RowOf(list, "in.txt");
    EXPECT_EQ(ShownText(list, in, 1), "3KB");
    EXPECT_NE(ShownText(list, in, 3), "");
    ASSERT_TRUE(RunOutside("cd " + Outside(base) + " && j=$(printf '\\320\\266') && echo n > $j$j/later.txt"));
    EXPECT_TRUE(PumpUntil([&] { return RowOf(list, "later.txt") >= 0; }, 5000));
    EXPECT_EQ(exceptions.Count(), 0u);
}

// Shift+click selects from the row clicked last without Shift to the one
// clicked now, also after another process deleted files above them: many (the
// rows refilled) or a few (removed one by one).
TEST_F(ShellControls, ShiftClickAfterRowsWentOutsideSelectsTheRange) {
    struct Case {
        const char* folder;
        const char* deleted;  // a pattern of the files another process deletes
        int left;
    } cases[] = {{"many", "f0*.txt f1[0-3]*.txt f148[0-9].txt", 591}, {"few", "f10[0-9][0-9].txt", 1900}};
    ShowListForInput();
    auto rowPoint = [&](const std::string& name) {
        int row = RowOf(list, name);
        ListView_EnsureVisible(list->Handle(), row, FALSE);
        RECT r{};
        r.left = LVIR_LABEL;
        SendMessageA(list->Handle(), LVM_GETITEMRECT, WPARAM(row), LPARAM(&r));
        return ScreenCentre(list->Handle(), r);
    };
    auto selected = [&] {
        Names r;
        for (int i = -1; (i = ListView_GetNextItem(list->Handle(), i, LVNI_SELECTED)) >= 0;)
            r.push_back(ShownText(list, i, 0));
        return r;
    };
    auto range = [](int first, int last) {
        Names r;
        for (int i = first; i <= last; ++i)
            r.push_back("f" + std::to_string(i) + ".txt");
        return r;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string dir = base + "\\" + c.folder;
        ASSERT_TRUE(RunOutside("mkdir " + Outside(dir) + " && cd " + Outside(dir) +
                               " && for i in $(seq -w 1 2000); do : > f$i.txt; done"));
        list->Folder()->SetPath(dir);
        ASSERT_EQ(list->ItemCount(), 2000);
        FocusForInput(form, list);
        ClickAt(rowPoint("f1500.txt"));
        PumpFor(600);
        ClickAt(rowPoint("f1495.txt"), VK_SHIFT);
        PumpFor(600);
        ASSERT_EQ(selected(), range(1495, 1500));
        ASSERT_TRUE(RunOutside("cd " + Outside(dir) + " && rm " + c.deleted));
        ASSERT_TRUE(PumpUntil([&] { return list->ItemCount() == c.left; }, 10000)) << list->ItemCount();
        EXPECT_EQ(selected(), range(1495, 1500));
        ClickAt(rowPoint("f1510.txt"), VK_SHIFT);
        PumpFor(300);
        EXPECT_EQ(selected(), range(1500, 1510));
    }
    EXPECT_EQ(exceptions.Count(), 0u);
}

// Files dragged with the mouse from the list onto a folder of the tree move
// there, or are copied with Ctrl held.
TEST_F(ShellControls, FilesDraggedFromTheListOntoATreeFolderMoveOrCopy) {
    ShowLinkedForInput();
    TTreeNode* root = tree->GetFirstNode();
    ASSERT_EQ(PidlToPath(list->FolderPidl()), base);
    FocusForInput(form, list);
    struct Case {
        const char* file;
        const char* folder;
        WORD held;
        bool staysHere;
    } cases[] = {{"gamma.txt", "beta", 0, false}, {"a.dat", "alpha", VK_CONTROL, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int row = RowOf(list, c.file);
        ASSERT_GE(row, 0);
        ClickRow(list, row);
        RECT r{};
        r.left = LVIR_LABEL;
        SendMessageA(list->Handle(), LVM_GETITEMRECT, WPARAM(row), LPARAM(&r));
        DragWithMouse(ScreenCentre(list->Handle(), r), NodeCentre(tree, ChildNamed(root, c.folder)), c.held);
        EXPECT_TRUE(PumpUntil([&] { return FileExists(base + "\\" + c.folder + "\\" + c.file); }, 5000));
        EXPECT_EQ(FileExists(base + "\\" + c.file), c.staysHere);
        EXPECT_TRUE(PumpUntil([&] { return (RowOf(list, c.file) >= 0) == c.staysHere; }, 5000));
    }
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, AListMadeWhileItsFormLoadsFillsAndTakesDropsOnceShown) {
    // The form's window is made while the form is still being built, so the
    // list's window is made then too: after its folder is named and before its
    // drops are turned on.
    form->Handle();
    ASSERT_TRUE(form->IsLoading());
    list = new TQShellList(form);
    list->SetOptions(list->Options() & ~qsloOleDrop);
    list->SetBounds(0, 0, 400, 320);
    list->SetViewStyle(vsReport);
    list->Folder()->SetPath(base);
    list->SetParent(form);
    list->SetOptions(list->Options() | qsloOleDrop);
    // Files come in from another list, in a form of its own.
    std::string other = MakeShellFixture("drop-into-loaded");
    TForm source(nullptr);
    source.SetBounds(650, 0, 360, 360);
    auto* from = new TQShellList(&source);
    from->SetBounds(0, 0, 340, 320);
    from->SetViewStyle(vsReport);
    from->SetParent(&source);
    from->Folder()->SetPath(other);
    form->Show();
    source.Show();
    EXPECT_TRUE(PumpUntil([&] { return RowOf(list, "gamma.txt") >= 0; }, 3000));
    EXPECT_EQ(ShownNames(list).size(), 6u);

    // A file dragged from the other list over a folder of the list lights the
    // folder up: the list takes the drop.
    FocusForInput(&source, from);
    int row = RowOf(from, "a.txt"), folder = RowOf(list, "alpha");
    ASSERT_GE(row, 0);
    ASSERT_GE(folder, 0);
    ClickRow(from, row);
    RECT r{}, target{};
    r.left = target.left = LVIR_LABEL;
    SendMessageA(from->Handle(), LVM_GETITEMRECT, WPARAM(row), LPARAM(&r));
    SendMessageA(list->Handle(), LVM_GETITEMRECT, WPARAM(folder), LPARAM(&target));
    UINT state = 0;
    DragWithMouse(ScreenCentre(from->Handle(), r), ScreenCentre(list->Handle(), target), 0, [&] {
        state = UINT(SendMessageA(list->Handle(), LVM_GETITEMSTATE, WPARAM(folder), LVIS_DROPHILITED));
    });
    EXPECT_EQ(state, UINT(LVIS_DROPHILITED));
    PumpFor(300);
    EXPECT_EQ(exceptions.Count(), 0u);
}
