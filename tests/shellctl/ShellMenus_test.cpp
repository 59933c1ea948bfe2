/*
 * Drives the shell context-menu helpers against fixture folders on disk. A file's context menu is
 * built through its parent folder, then verbs are looked up by name and the copy verb is run, with
 * its result read back from the clipboard. Further tests check the size, date and type texts for
 * files, folders and a virtual folder. They also build the Send To submenu from entries written
 * into the user's real Send To folder, measure its owner-drawn items and check how it answers
 * typed letters. Each test makes its own fixture with MakeShellFixture, so files left by an
 * earlier run don't carry over.
 */
#include "shellctl/ShellMenus.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ShellTestUtil.h"
#include "forms/Application.h"
#include "shellctl/ShellDataBlocks.h"
#include "shellctl/ShellIdListArray.h"

namespace {
// Keeps the parent folder, the relative item and the context menu alive together with the popup.
// The destructor destroys the popup handle when the test ends, even after a failed ASSERT inside
// OpenItemMenu.
struct ItemMenu {
    TComRef<IShellFolder> folder;
    TPidlRef item;
    TComRef<IContextMenu> menu;
    HMENU popup = nullptr;
    ~ItemMenu() {
        if (popup) DestroyMenu(popup);
    }
};

// GetHead(1) is the absolute list without its last item, so it binds the parent folder. The menu
// is then built for that single child item relative to the parent. The ASSERTs return only from
// this function, so a caller goes on with an empty menu after a failure.
void OpenItemMenu(const std::string& path, ItemMenu& m) {
    TPidlRef abs = PidlOf(path);
    TQIdListArray parts(abs.Get());
    ASSERT_EQ(GetShellFolder(parts.GetHead(1), *m.folder.Out()), S_OK);
    m.item = LastItemOf(abs.Get());
    LPCITEMIDLIST one = m.item.Get();
    // Command ids start at ShellMenuFirstId, which is why a verb's offset is added to it when its
    // menu id is needed.
    ASSERT_EQ(CreateShellMenu(nullptr, m.folder.Get(), 1, &one, ShellMenuFirstId, CMF_EXPLORE, m.menu, m.popup), S_OK);
    ASSERT_TRUE(m.popup);
}

// Reads the CF_HDROP file list from the clipboard. The result is empty when the clipboard can't be
// opened, holds no file drop or the drop block doesn't parse. The block is unlocked whether
// parsing succeeded or not.
std::vector<std::string> ClipboardFiles() {
    std::vector<std::string> names;
    if (!OpenClipboard(nullptr)) return names;
    if (HANDLE h = GetClipboardData(CF_HDROP)) {
        SIZE_T size = GlobalSize(h);
        auto* p = static_cast<const uint8_t*>(GlobalLock(h));
        TFileDropView view;
        if (p && ReadFileDrop(p, size, view)) names = view.Names;
        GlobalUnlock(h);
    }
    CloseClipboard();
    return names;
}
}  // namespace

TEST(ShellMenus, VerbsOfAFileMenuAndRunningOne) {
    std::string dir = MakeShellFixture("verbs");
    ItemMenu m;
    OpenItemMenu(dir + "\\a.txt", m);
    EXPECT_GT(GetMenuItemCount(m.popup), 0);
    int copy = FindVerbCommand(m.menu.Get(), "copy");
    EXPECT_GE(copy, 0);
    // Verb lookup ignores case, and an unknown verb gives -1 instead of an offset.
    EXPECT_EQ(FindVerbCommand(m.menu.Get(), "COPY"), copy);
    EXPECT_EQ(FindVerbCommand(m.menu.Get(), "no-such-verb"), -1);

    // An unknown verb runs nothing (in particular not the command at offset 0).
    OpenClipboard(nullptr);
    // The clipboard is emptied first, so the empty check below sees only what the unknown verb
    // might have placed there.
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(InvokeMenuCommand(nullptr, m.menu.Get(), std::string("no-such-verb")), E_INVALIDARG);
    EXPECT_TRUE(ClipboardFiles().empty());
    EXPECT_TRUE(FileExists(dir + "\\a.txt"));

    // "copy" puts the file on the clipboard.
    ASSERT_EQ(InvokeMenuCommand(nullptr, m.menu.Get(), std::string("copy")), S_OK);
    // OleFlushClipboard renders the data object that the copy verb put on the OLE clipboard, so
    // the plain clipboard API can then read CF_HDROP.
    OleFlushClipboard();
    EXPECT_EQ(ClipboardFiles(), std::vector<std::string>{dir + "\\a.txt"});

    // A menu hint for a shell command, and none for Send To entries or submenus.
    std::vector<std::string> hints;
    auto hint = [&](const std::string& t) { hints.push_back(t); };
    // The WM_MENUSELECT wParam packs the item id in its low word and the menu flags in its high
    // word. Each call reports through the callback, and both calls here report an empty hint.
    MenuSelectHint(MAKEWPARAM(3, 0), 0, m.menu.Get(), hint);
    MenuSelectHint(MAKEWPARAM(ShellMenuFirstId + copy, MF_POPUP), 0, m.menu.Get(), hint);
    EXPECT_EQ(hints, (std::vector<std::string>{"", ""}));
}

TEST(ShellMenus, ItemDetailTexts) {
    std::string dir = MakeShellFixture("details");
    struct Case {
        std::string path;
        ULONG attributes;
        const char* size;
        bool typeIsSystemFolder;
    } cases[] = {
        {dir + "\\a.txt", SFGAO_FILESYSTEM, "1KB", false},
        {dir + "\\empty.dat", SFGAO_FILESYSTEM, "0KB", false},
        {dir + "\\sub", SFGAO_FILESYSTEM | SFGAO_FOLDER, "", false},
        {dir + "\\sub", SFGAO_FOLDER, "", true},
    };
    // The same sub folder gets a normal type with SFGAO_FILESYSTEM and "System Folder" without it,
    // so the type follows the attributes passed in, not the disk. Folders get no size.
    for (const auto& c : cases) {
        std::string size, modified, type;
        ItemDetails(PidlOf(c.path).Get(), c.attributes, size, modified, type);
        EXPECT_EQ(size, c.size) << c.path;
        EXPECT_EQ(modified, LocaleModifiedText(c.path)) << c.path;  // short date, blank, short time
        if (c.typeIsSystemFolder)
            EXPECT_EQ(type, "System Folder");
        else
            EXPECT_NE(type, "System Folder");
    }
    // A virtual item (no file-system path) has no size or date.
    LPITEMIDLIST drives = nullptr;
    // CSIDL_DRIVES is the virtual Computer folder, which has no file-system path. The shell
    // allocates this list, and it is freed with ShellFree at the end.
    ASSERT_EQ(SpecialFolderPidl(nullptr, CSIDL_DRIVES, drives), S_OK);
    // Both outputs start as "x" to show that ItemDetails clears them for a virtual item rather
    // than leaving them as they were.
    std::string size = "x", modified = "x", type;
    ItemDetails(drives, SFGAO_FOLDER, size, modified, type);
    EXPECT_EQ(size, "");
    EXPECT_EQ(modified, "");
    EXPECT_EQ(type, "System Folder");
    ShellFree(drives);

    // A path with anything after the root counts as long, while a bare drive root does not.
    EXPECT_TRUE(IsLongPath("C:\\a"));
    EXPECT_FALSE(IsLongPath("C:\\"));
}

TEST(ShellMenus, SendToEntriesMenuAndTypedLetters) {
    std::string sendTo = SpecialFolderPath(nullptr, CSIDL_SENDTO);
    ASSERT_FALSE(sendTo.empty());
    CreateDirectoryA(sendTo.c_str(), nullptr);
    const char* files[] = {"Beta one.txt", "alpha.txt", "Bravo.ini", "hidden.txt"};
    for (const char* f : files)
        WriteFileText(sendTo + "\\" + f, "");
    SetFileAttributesA((sendTo + "\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    CreateDirectoryA((sendTo + "\\A folder").c_str(), nullptr);

    // ReadSendToEntries lists the whole folder, which may hold other entries, so only the fixture
    // names are kept for the checks.
    TSendToList all = ReadSendToEntries();
    TSendToList ours;
    for (auto& e : all)
        if (e.FileName == "alpha.txt" || e.FileName == "Beta one.txt" || e.FileName == "Bravo.ini" ||
            e.FileName == "hidden.txt" || e.FileName == "A folder")
            ours.push_back(e);
    // Three of the five names remain, since the hidden file and the folder are not entries. They
    // come in the order alpha, Beta one, Bravo, which is alphabetical regardless of case, and each
    // caption drops its extension.
    ASSERT_EQ(ours.size(), 3u);
    EXPECT_EQ(SendToCaption(ours[0]), "alpha");
    EXPECT_EQ(SendToCaption(ours[1]), "Beta one");
    EXPECT_EQ(SendToCaption(ours[2]), "Bravo");

    // The grayed placeholder is replaced by one owner-drawn item per entry.
    HMENU sub = CreatePopupMenu();
    // The grayed item with SendToPlaceholderId is the one InitSendToMenu takes out and replaces
    // with the entries.
    AppendMenuA(sub, MF_STRING | MF_GRAYED, SendToPlaceholderId, "xxx");
    auto entries = std::make_unique<TSendToList>(ours);
    InitSendToMenu(sub, nullptr, entries, WPARAM(sub), 0);
    ASSERT_EQ(GetMenuItemCount(sub), 3);
    // Entry ids count from 1 in list order, so itemID 2 below measures the second entry, "Beta
    // one".
    EXPECT_EQ(GetMenuItemID(sub, 0), 1u);
    EXPECT_TRUE(GetMenuState(sub, 2, MF_BYPOSITION) & MF_OWNERDRAW);
    MEASUREITEMSTRUCT mi{};
    mi.CtlType = ODT_MENU;
    mi.itemID = 2;
    MeasureSendToItem(&mi, entries.get());
    EXPECT_GT(mi.itemWidth, 32u);
    // The item height is the system menu-bar height plus 2 pixels.
    EXPECT_EQ(int(mi.itemHeight), GetSystemMetrics(SM_CYMENU) + 2);

    // One entry starting with the letter runs at once; two only move the highlight.
    LRESULT a = SendToMenuChar(MAKEWPARAM('a', MF_POPUP), sub, entries.get());
    EXPECT_EQ(HIWORD(a), MNC_EXECUTE);
    EXPECT_EQ(LOWORD(a), 0);
    LRESULT b = SendToMenuChar(MAKEWPARAM('b', MF_POPUP), sub, entries.get());
    EXPECT_EQ(HIWORD(b), MNC_SELECT);
    EXPECT_EQ(LOWORD(b), 1);
    EXPECT_EQ(HIWORD(SendToMenuChar(MAKEWPARAM('z', MF_POPUP), sub, entries.get())), MNC_CLOSE);
    DestroyMenu(sub);

    // This removes the entries from the user's real Send To folder, but it is skipped when an
    // ASSERT above ends the test early.
    for (const char* f : files) {
        SetFileAttributesA((sendTo + "\\" + f).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA((sendTo + "\\" + f).c_str());
    }
    RemoveDirectoryA((sendTo + "\\A folder").c_str());
}
