// The shell folder tree and list on fixture folders, driven by messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "FormsTestUtil.h"
#include "ShellControlsFixture.h"
#include "ShellTestUtil.h"
#include "forms/Forms.h"
#include "rtl/Exceptions.h"
#include "shellctl/QShellList.h"
#include "shellctl/QShellTree.h"
#include "shellctl/ShellDataBlocks.h"
#include "shellctl/ShellIdListArray.h"

// The tree's custom-draw handler records each node text it draws. An ASSERT inside the lambda only
// returns from the lambda, so a null data block fails the test without stopping it. The texts
// collected show that the tree's own drawing reached the "beta" node.
TEST_F(ShellControls, TreeFillsExpandsOnDemandAndSelectsByPidlAndPath) {
    MakeTree();
    std::vector<std::string> drawn;
    tree->OnCustomDrawSh = [&](TObject*, TQCustomDraw*, TTreeNode* node, TQShTreeData* data) {
        ASSERT_TRUE(data);
        drawn.push_back(node->Text());
    };
    form->Show();
    PumpFor(100);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "beta"), drawn.end());
    TTreeNode* root = tree->GetFirstNode();
    ASSERT_TRUE(root);
    // The root node shows the base folder's name, and here that name matches the test's name.
    EXPECT_EQ(root->Text(), "TreeFillsExpandsOnDemandAndSelectsByPidlAndPath");
    EXPECT_EQ(ChildTexts(root), (std::vector<std::string>{"alpha", "beta"}));  // folders only
    TTreeNode* alpha = root->Item(0);
    EXPECT_TRUE(alpha->HasChildren());
    // The test expects alpha to report children before any are made, and to have none until it is
    // expanded: its child nodes are built on demand.
    EXPECT_EQ(alpha->Count(), 0);  // not filled before it is expanded
    alpha->Expand();
    EXPECT_EQ(ChildTexts(alpha), std::vector<std::string>{"deep"});

    // Selecting by item ID list has to open alpha to reach deep. The selected path and the current
    // folder's list then name the same folder.
    tree->SelectPidl(PidlOf(base + "\\alpha\\deep").Get());
    ASSERT_TRUE(tree->Selected());
    EXPECT_EQ(tree->Selected()->Text(), "deep");
    EXPECT_EQ(tree->SelectedPath(), base + "\\alpha\\deep");
    EXPECT_EQ(PidlToPath(tree->CurrentFolder()->Pidl()), base + "\\alpha\\deep");

    tree->SetSelectedPath(base + "\\beta");
    EXPECT_EQ(tree->Selected()->Text(), "beta");
    // A target outside the base selects the root, never a look-alike below it.
    char windir[MAX_PATH];
    // The Windows directory lies outside the base folder, so no node matches it and the root is
    // selected.
    GetWindowsDirectoryA(windir, MAX_PATH);
    tree->SelectPidl(PidlOf(windir).Get());
    EXPECT_EQ(tree->Selected(), root);
    tree->SetSelectedPath(base + "\\no such folder");
    EXPECT_EQ(tree->CurrentFolder()->Pidl(), nullptr);
    EXPECT_EQ(tree->Selected(), root);
    EXPECT_EQ(tree->SelectedPath(), base);

    // A virtual folder has no path.
    tree->BaseFolder()->SetSpecialFolder(CSIDL_DRIVES);
    // After the base becomes a virtual folder, a node is still selected but no file system path
    // exists for it, so SelectedPath gives an empty string. The screenshot is then taken of that
    // tree.
    ASSERT_TRUE(tree->Selected());
    EXPECT_EQ(tree->SelectedPath(), "");
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(form->Handle(), "shell-tree.png", ClientOnScreen(tree->Handle())), 150))
        << "the tree shows no folders";
    EXPECT_EQ(exceptions.Count(), 0u);
}

// Each rename opens the label editor, puts the new text straight into its edit control, and ends
// the edit keeping that text (FALSE means not cancelled).
TEST_F(ShellControls, TreeRenamesInPlaceRefusingCollisions) {
    MakeTree();
    form->Show();
    TTreeNode* beta = tree->GetFirstNode()->Item(1);
    int edited = 0;
    tree->OnEdited = [&](TObject*, TTreeNode*, std::string&) { ++edited; };
    auto rename = [&](TTreeNode* node, const std::string& text) {
        tree->EditText(node);
        HWND edit = HWND(SendMessageA(tree->Handle(), TVM_GETEDITCONTROL, 0, 0));
        ASSERT_TRUE(edit);
        SetWindowTextA(edit, text.c_str());
        SendMessageA(tree->Handle(), TVM_ENDEDITLABELNOW, FALSE, 0);
        PumpFor(50);
    };
    // "alpha" already names a sibling, so the rename is refused: the node keeps its text and the
    // folder stays on disk. OnEdited is still raised once for the refused try.
    rename(beta, "alpha");
    EXPECT_EQ(beta->Text(), "beta");
    EXPECT_TRUE(FileExists(base + "\\beta"));
    EXPECT_EQ(edited, 1);
    rename(beta, "beta2");
    EXPECT_EQ(edited, 2);  // once per edit, however often the end is reported
    EXPECT_EQ(beta->Text(), "beta2");
    EXPECT_TRUE(FileExists(base + "\\beta2"));
    EXPECT_FALSE(FileExists(base + "\\beta"));
    // After a successful rename the node's data block carries the new path, not only the new text.
    auto* data = tree->NodeData(beta);
    EXPECT_EQ(data->Path(), base + "\\beta2");
    // The root cannot be renamed.
    EXPECT_FALSE(tree->NodeData(tree->GetFirstNode())->CanRename());
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, TreeFollowsChangesAndMovesSelectionOffDeletedFolders) {
    MakeTree();
    form->Show();
    ASSERT_TRUE(tree->Watcher());
    EXPECT_GE(tree->Watcher()->WatchCount(), 1);  // the fixed drives' roots
    tree->SetSelectedPath(base + "\\alpha\\deep");
    // Focus moves to the form so that the tree's refresh waits the longer delay that applies
    // without focus.
    ASSERT_EQ(tree->Selected()->Text(), "deep");
    // Another process deletes and makes folders; their notices make one refresh,
    // 2 s later while the tree has no focus.
    form->SetFocus();
    ASSERT_TRUE(RunOutside("rmdir " + Outside(base + "\\alpha\\deep") + " && mkdir " + Outside(base + "\\fresh")));
    // One second after the change the delay has not run out, so the old children are still shown.
    PumpFor(1000);
    EXPECT_EQ(ChildTexts(tree->GetFirstNode()), (std::vector<std::string>{"alpha", "beta"}));
    // Within three more seconds the single refresh adds "fresh". Selection moves up to alpha,
    // which lost its only child, deep.
    EXPECT_TRUE(PumpUntil([&] { return tree->GetFirstNode()->Count() == 3; }, 3000));
    EXPECT_EQ(ChildTexts(tree->GetFirstNode()), (std::vector<std::string>{"alpha", "beta", "fresh"}));
    ASSERT_TRUE(tree->Selected());
    EXPECT_EQ(tree->Selected()->Text(), "alpha");  // the deleted folder's parent
    EXPECT_FALSE(tree->Selected()->HasChildren());
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, ListColumnsTextsFilterAndSorting) {
    // The list shows the fixture's two folders and four files. Custom draw records each file name
    // and paints folder rows in blue through the draw object's font.
    MakeList(0);
    list->Folder()->SetPath(base);
    std::vector<std::string> drawn;
    list->OnCustomDrawSh = [&](TObject*, TQCustomDraw* d, TListItem*, TQShListData* data) {
        ASSERT_TRUE(data);
        drawn.push_back(data->FileName());
        if (data->IsFolder()) d->Font()->SetColor(clBlue);
    };
    int fills = 0;
    list->OnFillComplete = [&](TObject*) { ++fills; };
    form->Show();
    // Four columns. The size column is right-justified and the last one is the modified time.
    ASSERT_EQ(list->ColumnCount(), 4);
    EXPECT_EQ(list->Column(0).Caption, "Name");
    EXPECT_EQ(list->Column(1).Alignment, taRightJustify);
    EXPECT_EQ(list->Column(3).Caption, "Modified");
    auto names = ShownNames(list);
    EXPECT_EQ(names.size(), 6u);
    int row = RowOf(list, "a.dat");
    ASSERT_GE(row, 0);
    // Sizes show in whole KB. a.dat shows as 1KB and big.bin as 3KB, and a folder row's size text
    // is empty.
    EXPECT_EQ(ShownText(list, row, 1), "1KB");
    EXPECT_EQ(ShownText(list, RowOf(list, "big.bin"), 1), "3KB");
    EXPECT_EQ(ShownText(list, RowOf(list, "alpha"), 1), "");
    // The pump lets the list paint, so custom draw has run for big.bin. The date text is then
    // compared with the locale's own rendering of that file's time.
    PumpFor(100);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "big.bin"), drawn.end());
    EXPECT_EQ(ShownText(list, row, 3), LocaleModifiedText(base + "\\a.dat"));
    EXPECT_FALSE(ShownText(list, RowOf(list, "alpha"), 2).empty());
    EXPECT_EQ(list->ShellData(list->Item(0)->Index())->FileName().empty(), false);

    // Sorting by name: ascending (folders first), then descending.
    EXPECT_EQ(names[0], "alpha");
    // The first sort is by name ascending with folders first. Clicking the Name column reverses
    // the whole order, folders included.
    ClickColumn(list, 0);
    auto desc = ShownNames(list);
    EXPECT_EQ(desc, std::vector<std::string>(names.rbegin(), names.rend()));
    // The first click on Size sorts by size and the second reverses it. The sort state that
    // results is the -2 the test expects.
    ClickColumn(list, 1);
    auto bySize = ShownNames(list);
    ClickColumn(list, 1);
    EXPECT_EQ(ShownNames(list), std::vector<std::string>(bySize.rbegin(), bySize.rend()));
    EXPECT_EQ(list->SortState(), -2);

    // Two masks: folders and the matching files; "*" everything; the same text again changes nothing.
    fills = 0;
    // Only the first call with this text refills the list, so fills stays at 1. Folders are shown
    // whatever the masks say.
    list->SetFileFilter("*.txt;;*.bin");
    auto filtered = ShownNames(list);
    std::sort(filtered.begin(), filtered.end());
    EXPECT_EQ(filtered, (std::vector<std::string>{"alpha", "beta", "big.bin", "gamma.txt", "notes.txt"}));
    list->SetFileFilter("*.txt;;*.bin");
    EXPECT_EQ(fills, 1);
    // "*" brings back all six entries.
    list->SetFileFilter("*");
    EXPECT_EQ(ShownNames(list).size(), 6u);
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(form->Handle(), "shell-list.png", ClientOnScreen(list->Handle())), 300))
        << "the list shows no files";
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, ListRenamesRefreshesAndFollowsTheFolder) {
    MakeList(0);
    list->Folder()->SetPath(base);
    form->Show();
    int edited = 0;
    list->OnEdited = [&](TObject*, TListItem*, std::string&) { ++edited; };
    auto rename = [&](const std::string& from, const std::string& to) {
        // The lambda finds the row, opens its caption editor, types the new name, and sends the
        // key-down and the character that Enter produces, then pumps so the end of the edit is
        // handled.
        int row = RowOf(list, from);
        ASSERT_GE(row, 0) << from;
        list->EditCaption(list->ItemAtNative(row));
        HWND edit = ListView_GetEditControl(list->Handle());
        ASSERT_TRUE(edit);
        SetWindowTextA(edit, to.c_str());
        SendMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
        SendMessageA(edit, WM_CHAR, '\r', 0);
        PumpFor(50);
    };
    // "gamma.txt" already exists, so the rename is refused: notes.txt stays on disk and in the
    // list. OnEdited still counts this try, which is why the count reaches 2 after two renames.
    rename("notes.txt", "gamma.txt");
    EXPECT_TRUE(FileExists(base + "\\notes.txt"));
    EXPECT_GE(RowOf(list, "notes.txt"), 0);
    rename("notes.txt", "memo.txt");
    EXPECT_TRUE(FileExists(base + "\\memo.txt"));
    EXPECT_GE(RowOf(list, "memo.txt"), 0);
    EXPECT_EQ(RowOf(list, "notes.txt"), -1);
    EXPECT_EQ(edited, 2);

    // Changes made outside: the watcher reports them; new files come last.
    ASSERT_TRUE(list->Watcher());
    // The list watches exactly one folder, the one it shows.
    EXPECT_EQ(list->Watcher()->WatchCount(), 1);
    PumpFor(300);  // the rename's own notice
    // These changes come from the file system, not the list. A new file is appended after the
    // existing rows instead of being sorted in, so "zz new.txt" ends up last.
    WriteFileText(base + "\\zz new.txt", "n");
    DeleteFileA((base + "\\a.dat").c_str());
    EXPECT_TRUE(PumpUntil([&] { return RowOf(list, "a.dat") < 0 && RowOf(list, "zz new.txt") >= 0; }, 5000));
    auto names = ShownNames(list);
    EXPECT_EQ(names.back(), "zz new.txt");

    // Opening a folder goes there; Backspace comes back.
    list->OpenItem(list->ItemAtNative(RowOf(list, "alpha")));
    // Opening a folder item makes the list show that folder. Backspace typed as a character takes
    // it back to the parent.
    EXPECT_EQ(PidlToPath(list->FolderPidl()), base + "\\alpha");
    EXPECT_EQ(ShownNames(list), (std::vector<std::string>{"deep", "inner.txt"}));
    char back = '\b';
    SendMessageA(list->Handle(), WM_CHAR, WPARAM(back), 0);
    EXPECT_EQ(PidlToPath(list->FolderPidl()), base);
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, LinkedTreeAndListFollowEachOther) {
    MakeTree();
    MakeList();
    tree->SetShellList(list);
    form->Show();
    PumpFor(100);
    // Once linked, the list shows the tree's base folder as soon as the form is up.
    EXPECT_EQ(PidlToPath(list->FolderPidl()), base);
    // Keyboard moves sync once after the pause; a click (or a flush) at once.
    tree->SetFocus();
    // With the tree focused, setting the selection counts as a keyboard move. The list still shows
    // the base right after, and follows only after the pause, within two seconds.
    TTreeNode* alpha = tree->GetFirstNode()->Item(0);
    tree->SetSelected(alpha);
    EXPECT_EQ(PidlToPath(list->FolderPidl()), base);
    EXPECT_TRUE(PumpUntil([&] { return PidlToPath(list->FolderPidl()) == base + "\\alpha"; }, 2000));
    EXPECT_EQ(ShownNames(list), (std::vector<std::string>{"deep", "inner.txt"}));

    // Opening a folder in the list selects it in the tree.
    list->OpenItem(list->ItemAtNative(RowOf(list, "deep")));
    // Opening deep in the list selects the matching node in the tree at once, with no pumping.
    ASSERT_TRUE(tree->Selected());
    EXPECT_EQ(tree->Selected()->Text(), "deep");
    EXPECT_EQ(PidlToPath(list->FolderPidl()), base + "\\alpha\\deep");
    // Backspace in the list selects the parent node, and the list follows.
    SendMessageA(list->Handle(), WM_CHAR, '\b', 0);
    // Backspace in the list selects the parent node alpha, and the list follows the tree back to
    // alpha.
    EXPECT_EQ(tree->Selected()->Text(), "alpha");
    EXPECT_EQ(PidlToPath(list->FolderPidl()), base + "\\alpha");
    // Setting the path in code syncs the list at once, without the keyboard pause.
    tree->SetSelectedPath(base + "\\beta");
    EXPECT_EQ(PidlToPath(list->FolderPidl()), base + "\\beta");
    tree->SetSelectedPath(base);
    EXPECT_EQ(PidlToPath(list->FolderPidl()), base);
    EXPECT_EQ(ShownNames(list).size(), 6u);
    // Focus moves to the list and the pump lets both controls repaint before the screen is
    // captured.
    list->SetFocus();
    PumpFor(400);
    // The screen as a person sees it once the repaint is through.
    {
        // The tree's and the list's rows are drawn.
        TScreenPixels shot;
        // One capture of the whole screen is kept in shot. The tree's area is checked in the saved
        // image and the list's area in the same pixels, so both controls are judged from one
        // moment.
        EXPECT_TRUE(
            ShowsInk(CheckedScreenshot(nullptr, "shell-tree-and-list.png", ClientOnScreen(tree->Handle()), &shot), 150))
            << "the tree shows no rows";
        EXPECT_TRUE(ShowsInk(AreaInk(shot, ClientOnScreen(list->Handle())), 300)) << "the list shows no rows";
    }
    // Unlinked, the list keeps the folder it shows.
    int fills = 0;
    // Unlinking clears the list's link back to the tree and leaves its folder as it is, and no
    // refill happens.
    list->OnFillComplete = [&](TObject*) { ++fills; };
    tree->SetShellList(nullptr);
    EXPECT_EQ(list->Tree(), nullptr);
    EXPECT_EQ(list->Folder()->Path(), base);
    EXPECT_EQ(fills, 0);
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, DefaultKeysAndClicks) {
    MakeTree();
    MakeList();
    tree->SetShellList(list);
    form->Show();
    PumpFor(100);
    // A click syncs the list at once, without the keyboard's pause.
    TTreeNode* beta = tree->GetFirstNode()->Item(1);
    // Setting the selection alone does not sync the list yet.
    tree->SetSelected(beta);
    EXPECT_EQ(PidlToPath(list->FolderPidl()), base);
    // A click notice is built as the tree would send it, carrying its handle and control ID, and
    // sent to its parent form. The cast is needed because NM_CLICK is a negative code.
    NMHDR click{tree->Handle(), UINT_PTR(GetDlgCtrlID(tree->Handle())), UINT(NM_CLICK)};
    SendMessageA(form->Handle(), WM_NOTIFY, click.idFrom, LPARAM(&click));
    EXPECT_EQ(PidlToPath(list->FolderPidl()), base + "\\beta");

    // F2 starts renaming the selected node; F5 refreshes (a new folder shows).
    SendMessageA(tree->Handle(), WM_KEYDOWN, VK_F2, 1);
    // F2 opens the label editor, which the test checks by asking for its control; TRUE then
    // cancels the edit.
    EXPECT_TRUE(SendMessageA(tree->Handle(), TVM_GETEDITCONTROL, 0, 0));
    SendMessageA(tree->Handle(), TVM_ENDEDITLABELNOW, TRUE, 0);
    // The folder is made by this process and F5 refreshes at once. "fresh" shows and the same beta
    // node stays selected.
    CreateDirectoryA((base + "\\fresh").c_str(), nullptr);
    SendMessageA(tree->Handle(), WM_KEYDOWN, VK_F5, 1);
    EXPECT_EQ(ChildTexts(tree->GetFirstNode()), (std::vector<std::string>{"alpha", "beta", "fresh"}));
    EXPECT_EQ(tree->Selected(), beta);

    // In the list: Enter opens the focused folder; F2 renames the selection.
    tree->SetSelectedPath(base);
    // Passing -1 clears focus and selection on every row, so Enter opens only alpha, and the tree
    // follows the list into it.
    int row = RowOf(list, "alpha");
    ASSERT_GE(row, 0);
    ListView_SetItemState(list->Handle(), -1, 0, LVIS_FOCUSED | LVIS_SELECTED);
    ListView_SetItemState(list->Handle(), row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    SendMessageA(list->Handle(), WM_CHAR, '\r', 0);
    EXPECT_EQ(PidlToPath(list->FolderPidl()), base + "\\alpha");
    EXPECT_EQ(tree->Selected()->Text(), "alpha");
    // Row 0 is added to the selection so that F2 has something to rename. Escape then cancels that
    // edit.
    ListView_SetItemState(list->Handle(), 0, LVIS_SELECTED, LVIS_SELECTED);
    SendMessageA(list->Handle(), WM_KEYDOWN, VK_F2, 1);
    EXPECT_TRUE(ListView_GetEditControl(list->Handle()));
    SendMessageA(ListView_GetEditControl(list->Handle()), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, ListVerbsAndDropsGoThroughTheShell) {
    MakeList(0);
    list->Folder()->SetPath(base);
    form->Show();
    list->ItemAtNative(RowOf(list, "gamma.txt"))->SetSelected(true);
    list->ItemAtNative(RowOf(list, "big.bin"))->SetSelected(true);
    // Two files are selected, and the list offers copy, move and link for dragging them.
    EXPECT_EQ(list->DropEffects(), DWORD(DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK));
    // Ctrl+C copies the selection to the clipboard through the shell's verb.
    OpenClipboard(nullptr);
    // The clipboard is emptied first, so a file list left from before cannot satisfy the check.
    EmptyClipboard();
    CloseClipboard();
    {
        // The thread's key state is copied with Ctrl marked as down (high bit 0x80) while the C
        // key-down is sent, then put back, so later input does not see Ctrl held.
        BYTE keys[256];
        GetKeyboardState(keys);
        BYTE held[256];
        memcpy(held, keys, sizeof held);
        held[VK_CONTROL] = 0x80;
        SetKeyboardState(held);
        SendMessageA(list->Handle(), WM_KEYDOWN, 'C', 1);
        SetKeyboardState(keys);
    }
    // Flushing renders the OLE clipboard data, so the HDROP block can be read with the plain
    // clipboard calls.
    OleFlushClipboard();
    std::vector<std::string> files;
    if (OpenClipboard(nullptr)) {
        if (HANDLE h = GetClipboardData(CF_HDROP)) {
            TFileDropView view;
            // If parsing the DROPFILES block fails, files stays empty and the comparison below
            // fails. Names are sorted so the selection order does not matter.
            if (ReadFileDrop(static_cast<uint8_t*>(GlobalLock(h)), GlobalSize(h), view)) files = view.Names;
            GlobalUnlock(h);
        }
        CloseClipboard();
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{base + "\\big.bin", base + "\\gamma.txt"}));

    // The list's data object carries the selection; a drop on the list's empty
    // space goes to the folder's own drop target (which may copy nothing).
    TComRef<IDataObject> data(new TDataObject_shlv(list));
    data->AddRef();
    // The format asks for a file drop in global memory, all items (-1), with content aspect.
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(data->QueryGetData(&f), S_OK);
    std::string other = MakeShellFixture("drop-source");
    TPidlRef otherParent = PidlOf(other), otherItem = LastItemOf(PidlOf(other + "\\a.txt").Get());
    // The incoming object describes one file, a.txt, in a second fixture folder: its parent ID
    // list, its last item ID and its path.
    TComRef<IDataObject> incoming(new TQShellDataObject(otherParent.Get(), {otherItem.Get()}, {other + "\\a.txt"}));
    incoming->AddRef();
    ASSERT_TRUE(list->RegisteredDropTarget());
    RECT r;
    GetWindowRect(list->Handle(), &r);
    // The point is in screen coordinates, as IDropTarget takes them: 200 px in from the list's
    // left edge and 30 px above its bottom, in the space below the rows.
    POINTL empty{r.left + 200, r.bottom - 30};
    DWORD effect = DROPEFFECT_COPY;
    IDropTarget* target = list->RegisteredDropTarget();
    // DragEnter must return S_OK; DragOver and Drop need only succeed. effect is set back to copy
    // before the drop because DragOver may have changed it.
    EXPECT_EQ(target->DragEnter(incoming.Get(), MK_LBUTTON, empty, &effect), S_OK);
    EXPECT_TRUE(SUCCEEDED(target->DragOver(MK_LBUTTON, empty, &effect)));
    effect = DROPEFFECT_COPY;
    EXPECT_TRUE(SUCCEEDED(target->Drop(incoming.Get(), 0, empty, &effect)));
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, TenThousandFilesFillAndSortQuickly) {
    // Made once and kept between runs: making 10 000 files takes long.
    char cwd[MAX_PATH];
    // The marker file records that all 10 000 files were made, so later runs skip making them.
    // Making the folder again just fails when it exists, and that result is ignored.
    GetCurrentDirectoryA(MAX_PATH, cwd);
    std::string big = std::string(cwd) + "\\many10k";
    std::string made = std::string(cwd) + "\\many10k.made";
    bool make = !FileExists(made);
    CreateDirectoryA(big.c_str(), nullptr);
    for (int i = 0; make && i < 10000; ++i) {
        char name[32];
        // 7919 and 10 000 share no factor, so i*7919 mod 10000 gives each number 0..9999 once, in
        // shuffled order. For example i=1 gives f07919 and i=2 gives f05838. Every third file,
        // starting at i=0 (f00000), ends in .dat and the rest in .txt.
        snprintf(name, sizeof name, "\\f%05d.%s", (i * 7919) % 10000, i % 3 ? "txt" : "dat");
        HANDLE h = CreateFileA((big + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(h);
    }
    if (make) WriteFileText(made, "");
    MakeList(0);
    // The timed runs go with qsloDynamicRefresh cleared from the list's options.
    list->SetOptions(list->Options() & ~qsloDynamicRefresh);
    form->Show();
    // The best of three fills: other programs share the machine.
    using clock = std::chrono::steady_clock;
    // It starts far above any real time, so the first run always sets it. Each run shows the small
    // base folder first, so the next SetPath is a fresh fill. UpdateWindow makes the first page
    // paint inside the timed span.
    double fill = 1e9;
    for (int run = 0; run < 3; ++run) {
        list->Folder()->SetPath(base);
        auto start = clock::now();
        list->Folder()->SetPath(big);
        UpdateWindow(list->Handle());
        fill = std::min(fill, std::chrono::duration<double>(clock::now() - start).count());
    }
    // Ascending by name puts f00000.dat first. After one click on Name the list is descending, and
    // only the first six characters are compared because the extension of f09999 comes from the
    // formula above.
    ASSERT_EQ(list->ItemCount(), 10000);
    EXPECT_EQ(ShownText(list, 0, 0), "f00000.dat");
    auto start = clock::now();
    ClickColumn(list, 0);
    UpdateWindow(list->Handle());
    double sort = std::chrono::duration<double>(clock::now() - start).count();
    EXPECT_EQ(ShownText(list, 0, 0).substr(0, 6), "f09999");
    RecordProperty("fill_seconds", std::to_string(fill));
    RecordProperty("sort_seconds", std::to_string(sort));
    printf("10000 files: first page %.3f s, sort %.3f s\n", fill, sort);
    // Only a hang fails here (the machine may be busy); the speed is the benchmarks' to measure.
    EXPECT_LT(fill, 10.0);
    EXPECT_LT(sort, 10.0);
}

// ---- following the disk: changes made by another process, real input ----

TEST_F(ShellControls, ListFollowsAKeyboardMoveMadeWhileItsOwnRefreshWaits) {
    // A new file appears at 0 ms and the down key comes at 1650 ms. The list's refresh of the base
    // is due at 2000 ms, before the tree's sync at about 1650 + 500 = 2150 ms. The list must still
    // end up in alpha, not stay on the base it refreshed.
    ShowLinkedForInput();
    ASSERT_EQ(PidlToPath(list->FolderPidl()), base);
    // The list has no focus: its refresh comes 2 s after the change. The tree's
    // sync of a keyboard move comes 0.5 s after the move, here later than that.
    ASSERT_TRUE(RunOutside("echo n > " + Outside(base + "\\new.txt")));
    PumpFor(1650);
    PressKeys({VK_DOWN});
    ASSERT_TRUE(tree->Selected());
    EXPECT_EQ(tree->Selected()->Text(), "alpha");
    EXPECT_TRUE(PumpUntil([&] { return PidlToPath(list->FolderPidl()) == base + "\\alpha"; }, 3000));
    EXPECT_EQ(ShownNames(list), (std::vector<std::string>{"deep", "inner.txt"}));
    // And the list now watches the new folder.
    ASSERT_TRUE(RunOutside("echo n > " + Outside(base + "\\alpha\\later.txt")));
    EXPECT_TRUE(PumpUntil([&] { return RowOf(list, "later.txt") >= 0; }, 5000));
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, TreeKeepsItsRefreshWhenAKeyboardMoveFollows) {
    ShowLinkedForInput();
    // The focused tree has a refresh pending from the new folder when the down key comes 100 ms
    // later. Both must take effect: three children, and the list synced to alpha.
    ASSERT_TRUE(RunOutside("mkdir " + Outside(base + "\\fresh")));
    PumpFor(100);
    PressKeys({VK_DOWN});  // within the refresh's 400 ms
    EXPECT_TRUE(PumpUntil([&] { return tree->GetFirstNode()->Count() == 3; }, 3000));
    EXPECT_EQ(ChildTexts(tree->GetFirstNode()), (std::vector<std::string>{"alpha", "beta", "fresh"}));
    EXPECT_TRUE(PumpUntil([&] { return PidlToPath(list->FolderPidl()) == base + "\\alpha"; }, 3000));
    EXPECT_EQ(tree->Selected()->Text(), "alpha");
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, RefreshAskedForDuringLabelEditingRunsWhenTheEditEnds) {
    ShowUnlinkedTreeAndList();
    // The list, ended with Enter and with Escape; then the tree, ended with Escape.
    struct Case {
        const char* name;
        WORD end;
        const char* created;
    } cases[] = {{"notes.txt", VK_RETURN, "during enter.txt"}, {"gamma.txt", VK_ESCAPE, "during escape.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.created);
        // The row is clicked so that F2 edits it. The file is made while the editor is open, and
        // after 2600 ms, past the 2 s delay, the editor is still open and the file not yet shown:
        // the refresh waits for the edit.
        FocusForInput(form, list);
        int row = RowOf(list, c.name);
        ASSERT_GE(row, 0);
        ClickRow(list, row);
        ASSERT_TRUE(list->ItemAtNative(row)->Selected());
        PressKeys({VK_F2});
        ASSERT_TRUE(ListView_GetEditControl(list->Handle()));
        ASSERT_TRUE(RunOutside("echo n > " + Outside(base + "\\" + c.created)));
        PumpFor(2600);  // the notice came and its refresh was asked for
        ASSERT_TRUE(ListView_GetEditControl(list->Handle()));
        EXPECT_LT(RowOf(list, c.created), 0);
        // Typing X (no Shift) replaces the whole name, so the Enter case renames notes.txt to "x".
        // Escape cancels its edit. Either way the waiting refresh must run within one second of
        // the end.
        PressKeys(c.end == VK_RETURN ? std::vector<WORD>{'X', VK_RETURN} : std::vector<WORD>{VK_ESCAPE});
        EXPECT_FALSE(ListView_GetEditControl(list->Handle()));
        EXPECT_TRUE(PumpUntil([&] { return RowOf(list, c.created) >= 0; }, 1000));
    }
    EXPECT_GE(RowOf(list, "x"), 0);
    EXPECT_TRUE(FileExists(base + "\\x"));

    // The tree is checked the same way: while beta's label is edited, the new folder stays hidden,
    // and it appears after Escape.
    FocusForInput(form, tree);
    tree->SetSelected(tree->GetFirstNode()->Item(1));
    PressKeys({VK_F2});
    ASSERT_TRUE(tree->IsEditing());
    ASSERT_TRUE(RunOutside("mkdir " + Outside(base + "\\during")));
    PumpFor(2600);
    EXPECT_EQ(tree->GetFirstNode()->Count(), 2);
    PressKeys({VK_ESCAPE});
    EXPECT_FALSE(tree->IsEditing());
    EXPECT_TRUE(PumpUntil([&] { return tree->GetFirstNode()->Count() == 3; }, 1000));
    EXPECT_EQ(ChildTexts(tree->GetFirstNode()), (std::vector<std::string>{"alpha", "beta", "during"}));
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, EmptyingALargeFolderOutsideIsQuick) {
    // Sizes vary, so the items' lists are not in the order of their names.
    std::string big = base + "\\many";
    // The outside command writes 00001.txt to 10000.txt. Each holds ".txt" padded to a width of
    // the number mod 50, so 00001.txt has 4 bytes and 00049.txt has 49.
    CreateDirectoryA(big.c_str(), nullptr);
    ASSERT_TRUE(
        RunOutside("cd " + Outside(big) +
                   " && seq -w 1 10000 | awk -v e=.txt -v w=%*s '{f=$1 e; printf w, $1 % 50, e > f; close(f)}'"));
    MakeList(0);
    list->Folder()->SetPath(big);
    form->Show();
    ASSERT_EQ(list->ItemCount(), 10000);
    FocusForInput(form, list);
    using clock = std::chrono::steady_clock;
    // Time is taken from the first row removed, not from when the delete command started, and the
    // wait below allows up to 30 s.
    clock::time_point first{};
    int removed = 0;
    list->OnDeleteItem = [&](TObject*, TListItem*, TQShListData*) {
        if (removed++ == 0) first = clock::now();
    };
    ASSERT_TRUE(RunOutside("find " + Outside(big) + " -name '*.txt' -delete"));
    EXPECT_TRUE(PumpUntil([&] { return list->ItemCount() == 0; }, 30000));
    double seconds = std::chrono::duration<double>(clock::now() - first).count();
    // Every one of the 10 000 rows must be removed through OnDeleteItem.
    EXPECT_EQ(removed, 10000);
    printf("10000 files removed in %.3f s\n", seconds);
    EXPECT_LT(seconds, 10.0);  // a hang, not the speed: the benchmark measures that
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, ColumnWidthsOutliveTheWindow) {
    MakeList(0);
    list->Folder()->SetPath(base);
    form->Show();
    ListView_SetColumnWidth(list->Handle(), 0, 150);
    ListView_SetColumnWidth(list->Handle(), 1, 77);
    // The form and the list on it are destroyed and new ones made. The widths set before must come
    // back.
    delete form;
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 640, 360);
    MakeList(0);
    list->Folder()->SetPath(base);
    form->Show();
    EXPECT_EQ(ListView_GetColumnWidth(list->Handle(), 0), 150);
    EXPECT_EQ(ListView_GetColumnWidth(list->Handle(), 1), 77);
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, ColumnClicksSortByTheValuesShownAndFillsKeepTheOrder) {
    // Sizes and dates set from outside, chosen so that the order of the texts shown
    // is not that of the values ("10KB" before "3KB", "01/..." before "12/..."):
    // notes.txt 0, big.bin 3000, a.dat 9000, gamma.txt 10000 bytes.
    std::string script = "head -c 9000 /dev/zero > " + Outside(base + "\\a.dat") + " && head -c 10000 /dev/zero > " +
                         Outside(base + "\\gamma.txt");
    // Each name gets a date. Folders sort ahead of files, so by date the expected order is beta
    // (2005), alpha (2006), then the files from 2001 to 2004.
    for (auto [name, date] : std::vector<std::pair<const char*, const char*>>{{"big.bin", "2001-12-01"},
                                                                              {"notes.txt", "2002-02-01"},
                                                                              {"a.dat", "2003-11-01"},
                                                                              {"gamma.txt", "2004-01-01"},
                                                                              {"beta", "2005-01-01"},
                                                                              {"alpha", "2006-01-01"}})
        script += std::string(" && ") + "touch -d " + date + " " + Outside(base + "\\" + name);
    ASSERT_TRUE(RunOutside(script));
    ShowListForInput();
    using Names = std::vector<std::string>;
    // Folders have no size and come first, then 0, 3000, 9000 and 10 000 bytes. A text sort would
    // put "10KB" before "3KB".
    const Names bySize{"alpha", "beta", "notes.txt", "big.bin", "a.dat", "gamma.txt"};
    ClickHeader(list, 1);
    EXPECT_EQ(ShownNames(list), bySize);
    EXPECT_EQ(Column(list, 1), (Names{"", "", "0KB", "3KB", "9KB", "10KB"}));
    ClickHeader(list, 1);
    EXPECT_EQ(ShownNames(list), Names(bySize.rbegin(), bySize.rend()));
    ClickHeader(list, 3);
    EXPECT_EQ(ShownNames(list), (Names{"beta", "alpha", "big.bin", "notes.txt", "a.dat", "gamma.txt"}));
    const Names files{"big.bin", "notes.txt", "a.dat", "gamma.txt"};
    Names dates;
    for (const std::string& name : files)
        dates.push_back(LocaleModifiedText(base + "\\" + name));
    const Names shown = Column(list, 3);
    EXPECT_EQ(Names(shown.begin() + 2, shown.end()), dates);
    EXPECT_FALSE(std::is_sorted(dates.begin(), dates.end())) << "the dates' texts sort as their values";

    // Descending by name stays so when the folder is filled again: F5, and
    // going into a folder (Enter) and back (Backspace).
    const Names down{"notes.txt", "gamma.txt", "big.bin", "a.dat", "beta", "alpha"};
    // Name was not the sort column, so the first click sorts ascending and the second descending.
    // That gives the -1 the test expects, and folders come last.
    ClickHeader(list, 0);
    ClickHeader(list, 0);
    ASSERT_EQ(list->SortState(), -1);
    EXPECT_EQ(ShownNames(list), down);
    // F5 refills the list and keeps the order. End selects the last row, alpha, and Enter opens
    // it, where the descending order still puts the folder deep last. Backspace back to the base
    // keeps it too.
    PressKeys({VK_F5});
    EXPECT_EQ(ShownNames(list), down);
    PressKeys({VK_END, VK_RETURN});
    EXPECT_EQ(PidlToPath(list->FolderPidl()), base + "\\alpha");
    EXPECT_EQ(ShownNames(list), (Names{"inner.txt", "deep"}));
    PressKeys({VK_BACK});
    EXPECT_EQ(PidlToPath(list->FolderPidl()), base);
    EXPECT_EQ(ShownNames(list), down);
    EXPECT_TRUE(
        ShowsInk(CheckedScreenshot(form->Handle(), "shell-list-sorted.png", ClientOnScreen(list->Handle())), 300))
        << "the list shows no files";
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, RenameToTheSameNameLeavesTheNextChangeShown) {
    ShowUnlinkedTreeAndList();
    FocusForInput(form, list);
    // F2 and Enter with the text unchanged end the edit. A change made outside afterwards must
    // still show within three seconds, in the list and then in the tree.
    ClickRow(list, RowOf(list, "notes.txt"));
    PressKeys({VK_F2, VK_RETURN});  // the name as it was
    EXPECT_FALSE(ListView_GetEditControl(list->Handle()));
    ASSERT_TRUE(RunOutside("echo n > " + Outside(base + "\\after.txt")));
    EXPECT_TRUE(PumpUntil([&] { return RowOf(list, "after.txt") >= 0; }, 3000));

    FocusForInput(form, tree);
    tree->SetSelected(tree->GetFirstNode()->Item(1));
    PressKeys({VK_F2, VK_RETURN});
    EXPECT_FALSE(tree->IsEditing());
    EXPECT_EQ(tree->GetFirstNode()->Item(1)->Text(), "beta");
    ASSERT_TRUE(RunOutside("mkdir " + Outside(base + "\\later")));
    EXPECT_TRUE(PumpUntil([&] { return tree->GetFirstNode()->Count() == 3; }, 3000));
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, FilesChangedOutsideShowNewDetailsInPlaceAndStaySelected) {
    ShowListForInput();
    const auto names = ShownNames(list);
    int gamma = RowOf(list, "gamma.txt");
    // gamma.txt starts at 1KB and is the one selected row.
    ASSERT_EQ(ShownText(list, gamma, 1), "1KB");
    ClickRow(list, gamma);
    ASSERT_TRUE(list->ItemAtNative(gamma)->Selected());
    // Sizes change, names do not.
    ASSERT_TRUE(RunOutside("head -c 50000 /dev/zero > " + Outside(base + "\\gamma.txt") +
                           " && head -c 5000 /dev/zero > " + Outside(base + "\\a.dat")));
    // 50 000 bytes shows as 49KB and 5000 as 5KB. The names keep their rows, and the same row
    // stays the only one selected.
    EXPECT_TRUE(PumpUntil([&] { return ShownText(list, RowOf(list, "gamma.txt"), 1) == "49KB"; }, 5000));
    EXPECT_EQ(ShownNames(list), names);
    EXPECT_EQ(ShownText(list, RowOf(list, "a.dat"), 1), "5KB");
    EXPECT_TRUE(list->ItemAtNative(gamma)->Selected());
    EXPECT_EQ(list->SelectedCount(), 1);
    EXPECT_EQ(exceptions.Count(), 0u);
}

// A few files scattered through a folder go at once (too few for the list to be
// refilled): each row removed is its own, and every row left shows its own item.
TEST_F(ShellControls, ScatteredFilesRemovedOutsideLeaveEveryOtherRowItsOwn) {
    // Adds f10.txt to f39.txt, thirty files, to the fixture's six.
    for (int i = 0; i < 30; ++i)
        WriteFileText(base + "\\f" + std::to_string(10 + i) + ".txt", "f");
    ShowListForInput();
    auto expected = ShownNames(list);
    ASSERT_EQ(expected.size(), 36u);  // the fixture's 6 and these
    // Three names from apart in the list are removed in one command. The expected list drops
    // exactly those names and keeps the rest in order.
    const std::vector<std::string> gone{"f12.txt", "f23.txt", "f35.txt"};
    std::string script = "rm";
    for (const std::string& name : gone) {
        script += " " + Outside(base + "\\" + name);
        expected.erase(std::find(expected.begin(), expected.end(), name));
    }
    ASSERT_TRUE(RunOutside(script));
    EXPECT_TRUE(PumpUntil([&] { return ShownNames(list).size() == expected.size(); }, 5000));
    PumpFor(200);
    // The full redraw asks every row for its texts once more, with no exception.
    EXPECT_EQ(ShownNames(list), expected);  // each row's texts asked of its item
    RedrawWindow(list->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(ShellControls, ListRenamesOncePerEditHoweverOftenTheEndIsReported) {
    ShowListForInput();
    int edited = 0;
    TListItem* renamed = nullptr;
    list->OnEdited = [&](TObject*, TListItem* item, std::string&) {
        ++edited;
        renamed = item;
    };
    ClickRow(list, RowOf(list, "notes.txt"));
    // F2, M and Enter rename notes.txt to "m" and raise OnEdited once, recording which item was
    // renamed.
    PressKeys({VK_F2, 'M', VK_RETURN});
    ASSERT_EQ(edited, 1);
    EXPECT_TRUE(FileExists(base + "\\m"));
    // Some common-control versions report the end once more; no edit is open.
    char text[] = "other";
    // A second end-of-edit notice is built by hand for the renamed item, with the text "other",
    // and sent to the form as the list's parent. No edit is open, so nothing may be renamed and
    // OnEdited may not run again.
    NMLVDISPINFOA nm{};
    nm.hdr.hwndFrom = list->Handle();
    nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID(list->Handle()));
    nm.hdr.code = LVN_ENDLABELEDITA;
    nm.item.iItem = list->NativeIndexOf(renamed);
    nm.item.lParam = LPARAM(renamed);
    nm.item.pszText = text;
    SendMessageA(form->Handle(), WM_NOTIFY, nm.hdr.idFrom, LPARAM(&nm));
    EXPECT_EQ(edited, 1);
    EXPECT_TRUE(FileExists(base + "\\m"));
    EXPECT_FALSE(FileExists(base + "\\other"));
    EXPECT_EQ(exceptions.Count(), 0u);
}

namespace {
// Notes every block handed back to the task allocator while Recording is set.
struct TFreeSpy : IMallocSpy {
    // Only frees made while set are noted.
    bool Recording = false;
    std::vector<void*> Freed;  // in order: an address may be used again
    // Whether p was freed after the first `after` frees noted.
    bool FreedSince(const void* p, size_t after) const {
        // Searching from index `after` skips frees noted before the refusal, so a reused address
        // freed earlier does not count. `after` must not exceed the number noted.
        return std::find(Freed.begin() + std::ptrdiff_t(after), Freed.end(), p) != Freed.end();
    }
    // The spy is a static object that COM never owns, so AddRef and Release return fixed counts.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = (iid == IID_IUnknown || iid == IID_IMallocSpy) ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cb) override { return cb; }
    void* STDMETHODCALLTYPE PostAlloc(void* p) override { return p; }
    // Each non-null block about to be freed is noted. Allocation hooks pass sizes and pointers
    // through unchanged and add no extra bytes.
    void* STDMETHODCALLTYPE PreFree(void* p, BOOL) override {
        if (Recording && p) Freed.push_back(p);
        return p;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    // Reallocation is passed through: the same pointer and size.
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* p, SIZE_T cb, void** out, BOOL) override {
        *out = p;
        return cb;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* p, BOOL) override { return p; }
    void* STDMETHODCALLTYPE PreGetSize(void* p, BOOL) override { return p; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cb, BOOL) override { return cb; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* p, BOOL) override { return p; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}
};
}  // namespace

TEST_F(ShellControls, AnItemWhoseCheckThrowsIsFreed) {
    // Registered once for the process: the allocator may keep it while blocks made
    // under it are still out.
    static TFreeSpy spy;
    // The static flag makes registration run once per process, and the spy stays registered after
    // the test.
    static bool registered = SUCCEEDED(CoRegisterMallocSpy(&spy));
    ASSERT_TRUE(registered);
    // Dialog texts shown during the test are collected in answers.Texts.
    TDialogAnswerer answers;
    MakeList(0);
    std::vector<std::pair<const void*, size_t>> refused;  // with the frees noted by then
    std::string refuse = "big.bin";
    // The add-item check throws for any item whose parsing name contains `refuse`. It notes the
    // relative item ID it was given and how many frees were noted at that moment.
    auto check = [&](TObject*, IShellFolder* folder, LPCITEMIDLIST, LPCITEMIDLIST relative, ULONG, bool&) {
        if (GetDisplayName(folder, relative, nkForParsing).find(refuse) == std::string::npos) return;
        refused.emplace_back(relative, spy.Freed.size());
        throw Exception("refused");
    };
    list->OnAddItem = check;
    form->Show();
    // The list of frees is cleared just before recording starts.
    spy.Freed.clear();
    spy.Recording = true;
    // While filling, and while refreshing after a change made outside.
    EXPECT_THROW(list->Folder()->SetPath(base), Exception);
    // The refusal during the fill leaves SetPath by exception. The handler is off while alpha
    // fills, then back on, so only the refresh after zz.txt appears throws again.
    refuse = "zz.txt";
    list->OnAddItem = nullptr;
    list->Folder()->SetPath(base + "\\alpha");
    list->OnAddItem = check;
    ASSERT_TRUE(RunOutside("echo n > " + Outside(base + "\\alpha\\zz.txt")));
    EXPECT_TRUE(PumpUntil([&] { return refused.size() == 2; }, 5000));
    // The extra pump lets the work after the second throw finish before recording stops.
    PumpFor(100);
    spy.Recording = false;
    ASSERT_EQ(refused.size(), 2u);
    // Each refused item ID must be freed after its throw. The fill's exception reached the caller,
    // and only the refresh's shows one dialog.
    EXPECT_TRUE(spy.FreedSince(refused[0].first, refused[0].second)) << "fill";
    EXPECT_TRUE(spy.FreedSince(refused[1].first, refused[1].second)) << "refresh";
    EXPECT_EQ(answers.Texts, std::vector<std::string>{"Exception in AddNewShellItem"});
}
