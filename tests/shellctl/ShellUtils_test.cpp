/*
 * Checks the shell item-list helpers on fixture folders: converting between paths and item lists
 * both ways, display names through a parent folder and through the desktop, and icons from the
 * system image list. It also covers copying, joining and comparing lists, and the array view that
 * splits a list into single items and heads. Another test writes a shortcut with the shell link
 * object and reads it back, and the last checks a few string helpers.
 */
#include "shellctl/ShellUtils.h"

#include <gtest/gtest.h>

#include "ShellTestUtil.h"
#include "rtl/Exceptions.h"
#include "shellctl/ShellIdListArray.h"
#include "shellctl/ShellLink.h"

TEST(ShellUtils, EnumeratesAFixtureFolderByPathsAndNames) {
    std::string dir = MakeShellFixture("utils");
    auto names = FolderItemNames(dir);
    // Parsing names are full paths, sorted, with the fixture's three items.
    EXPECT_EQ(names, (std::vector<std::string>{dir + "\\a.txt", dir + "\\empty.dat", dir + "\\sub"}));

    TPidlRef pidl = PidlOf(dir + "\\a.txt");
    EXPECT_EQ(PidlToPath(pidl.Get()), dir + "\\a.txt");
    // The in-folder name through the parent folder; the desktop names the whole path.
    TQIdListArray parts(pidl.Get());
    TComRef<IShellFolder> parent;
    ASSERT_EQ(GetShellFolder(parts.GetHead(1), *parent.Out()), S_OK);
    TPidlRef last = LastItemOf(pidl.Get());
    EXPECT_EQ(GetDisplayName(parent.Get(), last.Get(), nkForParsing), dir + "\\a.txt");
    // A null folder stands for the desktop, which names the absolute list by its full path.
    EXPECT_EQ(GetDisplayName(nullptr, pidl.Get(), nkForParsing), dir + "\\a.txt");
    std::string inFolder = GetDisplayName(parent.Get(), last.Get(), nkInFolder);
    EXPECT_TRUE(inFolder == "a.txt" || inFolder == "a") << inFolder;  // extensions may be hidden

    // A path that does not fit the shell's buffer fails instead of being cut.
    LPITEMIDLIST none = reinterpret_cast<LPITEMIDLIST>(1);
    // A 300-character name pushes the path past MAX_PATH.
    EXPECT_EQ(PathToPidl(dir + "\\" + std::string(300, 'n'), none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
    // A null list is the desktop itself, so its path is the desktop folder path.
    EXPECT_EQ(PidlToPath(nullptr), SpecialFolderPath(nullptr, CSIDL_DESKTOP));
}

TEST(ShellUtils, IconsComeFromTheSystemImageList) {
    std::string dir = MakeShellFixture("icons");
    // 0 asks for the small list and 1 for the large one.
    HIMAGELIST small = GetSystemImageList(0), large = GetSystemImageList(1);
    ASSERT_TRUE(small);
    ASSERT_TRUE(large);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(small, &cx, &cy);
    EXPECT_EQ(cx, GetSystemMetrics(SM_CXSMICON));
    TPidlRef file = PidlOf(dir + "\\a.txt"), folder = PidlOf(dir + "\\sub");
    int fileIcon = GetPidlIconIndex(file.Get(), SHGFI_SMALLICON);
    int folderIcon = GetPidlIconIndex(folder.Get(), SHGFI_SMALLICON);
    EXPECT_GE(fileIcon, 0);
    EXPECT_NE(fileIcon, folderIcon);
    EXPECT_LT(folderIcon, ImageList_GetImageCount(small));
}

TEST(ShellUtils, CopyConcatCompareAndArrayView) {
    std::string dir = MakeShellFixture("lists");
    TPidlRef folder = PidlOf(dir), file = PidlOf(dir + "\\sub\\inner.txt");
    TPidlRef sub = LastItemOf(PidlOf(dir + "\\sub").Get()), inner = LastItemOf(file.Get());
    // Joining dir, then sub, then inner.txt gives the same list as parsing the full path, equal in
    // content and in size.
    TPidlRef joined(ConcatPidls(nullptr, folder.Get(), sub.Get()));
    TPidlRef joined2(ConcatPidls(nullptr, joined.Get(), inner.Get()));
    EXPECT_EQ(ComparePidls(joined2.Get(), file.Get()), 0);
    EXPECT_EQ(PidlSize(joined2.Get()), PidlSize(file.Get()));
    EXPECT_NE(ComparePidls(joined.Get(), file.Get()), 0);

    TPidlRef empty(CopyPidl(nullptr, nullptr));
    // An empty list is just the two-byte terminator, and copying null gives one.
    EXPECT_EQ(PidlSize(empty.Get()), 2);
    TPidlRef emptyToo(ConcatPidls(nullptr, empty.Get(), nullptr));
    EXPECT_EQ(PidlSize(emptyToo.Get()), 2);
    struct Case {
        LPCITEMIDLIST a, b;
        int result;
    } cases[] = {{nullptr, nullptr, 0},         {empty.Get(), empty.Get(), 0}, {empty.Get(), file.Get(), -1},
                 {file.Get(), empty.Get(), -1}, {nullptr, file.Get(), -1},     {file.Get(), file.Get(), 0}};
    // In these cases, unequal lists give -1 in either order, and null against null, like empty
    // against empty, gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(ComparePidls(c.a, c.b), c.result);

    TQIdListArray view(file.Get());
    int count = view.Count();
    ASSERT_GE(count, 3);
    // GetHead(n) drops the last n items. Dropping inner.txt and sub from dir\sub\inner.txt leaves
    // dir, and GetHead(0) is the whole list.
    EXPECT_EQ(ComparePidls(view.GetHead(2), folder.Get()), 0);
    EXPECT_EQ(ComparePidls(view.GetHead(0), file.Get()), 0);
    // A head out of range gives null, while an item out of range throws with the index in its
    // message.
    EXPECT_EQ(view.GetHead(count + 1), nullptr);
    EXPECT_EQ(view.GetHead(-1), nullptr);
    EXPECT_EQ(PidlSize(view.Item(count - 1)), PidlSize(inner.Get()));
    for (int bad : {count, -1}) {
        try {
            view.Item(bad);
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, "TQIdListArray - index " + std::to_string(bad) + " out of range");
        }
    }
    // An empty list still has item 0, its terminator, but no item 1. A null list has no items at
    // all, and its GetHead(0) is null.
    TQIdListArray emptyView(empty.Get());
    EXPECT_EQ(PidlSize(emptyView.Item(0)), 2);
    EXPECT_THROW(emptyView.Item(1), Exception);
    TQIdListArray nullView(nullptr);
    EXPECT_THROW(nullView.Item(0), Exception);
    EXPECT_EQ(nullView.GetHead(0), nullptr);
}

TEST(ShellUtils, ReadsALinkBack) {
    std::string dir = MakeShellFixture("links");
    {
        TComRef<IShellLinkA> link;
        ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.OutVoid()),
                  S_OK);
        link->SetPath((dir + "\\sub").c_str());
        link->SetDescription("to sub");
        link->SetArguments("-x");
        TComRef<IPersistFile> file;
        ASSERT_EQ(link->QueryInterface(IID_IPersistFile, file.OutVoid()), S_OK);
        WCHAR wide[MAX_PATH];
        ASSERT_TRUE(ToShellWide(dir + "\\sub.lnk", wide, MAX_PATH));
        ASSERT_EQ(file->Save(wide, TRUE), S_OK);
    }
    TQShellLinkInfo info;
    ASSERT_EQ(ReadShellLink(dir + "\\sub.lnk", info, true), S_OK);
    EXPECT_EQ(info.Path, dir + "\\sub");
    EXPECT_EQ(info.Description, "to sub");
    EXPECT_EQ(info.Arguments, "-x");
    EXPECT_TRUE(info.FindData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // The list read from the link belongs to the caller and is freed with ShellFree.
    ASSERT_TRUE(info.IdList);
    EXPECT_EQ(PidlToPath(info.IdList), dir + "\\sub");
    ShellFree(info.IdList);

    TQShellLinkInfo missing;
    EXPECT_TRUE(FAILED(ReadShellLink(dir + "\\none.lnk", missing, false)));
    // An over-long link path is refused with E_INVALIDARG, as PathToPidl does.
    EXPECT_EQ(ReadShellLink(std::string(300, 'l'), missing, false), E_INVALIDARG);
}

TEST(ShellUtils, TextHelpers) {
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {{"C:", "C:\\"}, {"C:\\", "C:\\"}, {"", ""}, {"dir", "dir\\"}};
    for (const auto& c : cases)
        EXPECT_EQ(AppendCharIfMissing(c.text, '\\'), c.result) << c.text;
    std::string target;
    int pos = 2;
    // The position counts from 1: pos 2 copies 'b' and then advances to 3.
    CopyCharAt("abc", pos, target);
    EXPECT_EQ(target, "b");
    EXPECT_EQ(pos, 3);
    EXPECT_TRUE(IsWinNT());
}
