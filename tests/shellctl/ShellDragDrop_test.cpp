/*
 * Exercises the shell drag-and-drop pieces through their COM calls. A data object for two fixture
 * files serves an item id list array, a file drop block and plain text, and its format enumerator
 * is tested too. The drop source decides between continuing, dropping and cancelling, and a drop
 * target forwards each call to a handler until it is detached. The same data object is then handed
 * to the shell's own folder drop target to show the shell accepts its blocks.
 */
#include "shellctl/ShellDragDrop.h"

#include <gtest/gtest.h>

#include "ShellTestUtil.h"
#include "shellctl/IdListBytes.h"
#include "shellctl/ShellDataBlocks.h"
#include "shellctl/ShellMenus.h"

namespace {
// A data object for a.txt and empty.dat of a fixture, with one reference.
TComRef<IDataObject> FixtureData(const std::string& dir) {
    // The parent is the folder's full id list, and each item is only its last record, since the
    // array block stores items relative to the parent.
    TPidlRef parent = PidlOf(dir);
    TPidlRef a = LastItemOf(PidlOf(dir + "\\a.txt").Get()), e = LastItemOf(PidlOf(dir + "\\empty.dat").Get());
    auto* obj = new TQShellDataObject(parent.Get(), {a.Get(), e.Get()}, {dir + "\\a.txt", dir + "\\empty.dat"});
    obj->AddRef();
    return TComRef<IDataObject>(obj);
}

// Asks for the format as content in global memory and copies out the whole allocation; a failed
// request returns no bytes and, when result is given, its code.
std::vector<uint8_t> Fetch(IDataObject* data, CLIPFORMAT cf, HRESULT* result = nullptr) {
    FORMATETC f{cf, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    HRESULT hr = data->GetData(&f, &m);
    if (result) *result = hr;
    std::vector<uint8_t> bytes;
    if (FAILED(hr)) return bytes;
    auto* p = static_cast<uint8_t*>(GlobalLock(m.hGlobal));
    bytes.assign(p, p + GlobalSize(m.hGlobal));
    GlobalUnlock(m.hGlobal);
    // The medium is released here, so callers hold only the copy.
    ReleaseStgMedium(&m);
    return bytes;
}

// Records each call as text; DragEnter narrows the offered effects to copy, and Drop reports what
// CommonDropEffects finds for the data.
class RecordingHandler : public TQDropHandler {
public:
    std::vector<std::string> calls;
    HRESULT DragEnter(IDataObject*, DWORD keys, POINTL pt, DWORD* effect) override {
        calls.push_back("enter " + std::to_string(keys) + " " + std::to_string(pt.x));
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINTL, DWORD*) override {
        calls.push_back("over");
        return S_OK;
    }
    HRESULT DragLeave() override {
        calls.push_back("leave");
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        calls.push_back("drop");
        *effect = CommonDropEffects(data);
        return S_OK;
    }
};
}  // namespace

TEST(ShellDataObject, GivesTheThreeFormatsAsCopies) {
    std::string dir = MakeShellFixture("dataobj");
    TComRef<IDataObject> data = FixtureData(dir);
    CLIPFORMAT cida = CLIPFORMAT(ShellState().CidaFormat);

    auto block = Fetch(data.Get(), cida);
    TIdListArrayView view;
    ASSERT_TRUE(ReadIdListArray(block.data(), block.size(), view));
    ASSERT_EQ(view.Items.size(), 2u);
    // Two items give three offsets: 4 + 3 * 4 = 16.
    EXPECT_EQ(ReadDWordLE(block.data() + 4), 16u);  // parent just past three offsets
    EXPECT_EQ(PidlToPath(reinterpret_cast<LPCITEMIDLIST>(view.Parent.Data)), dir);

    // The file drop block read by the system's own reader.
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    ASSERT_EQ(data->GetData(&f, &m), S_OK);
    HDROP drop = HDROP(m.hGlobal);
    // 0xFFFFFFFF asks DragQueryFileA for the number of names.
    ASSERT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    char name[MAX_PATH];
    DragQueryFileA(drop, 1, name, MAX_PATH);
    EXPECT_EQ(std::string(name), dir + "\\empty.dat");
    ReleaseStgMedium(&m);
    auto hdrop = Fetch(data.Get(), CF_HDROP);
    // The header is 20 bytes. Each path takes its length plus its NUL: dir + "\a.txt" is
    // dir.size() + 7, and dir + "\empty.dat" is dir.size() + 11. One closing NUL ends the list.
    EXPECT_EQ(hdrop.size(), 20 + (dir.size() + 7) + (dir.size() + 11) + 1);

    auto text = Fetch(data.Get(), CF_TEXT);
    // Each path ends with CR LF, and reading it as a C string stops at the block's NUL.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data())), dir + "\\a.txt\r\n" + dir + "\\empty.dat\r\n");

    // Requests it cannot serve.
    struct Case {
        CLIPFORMAT cf;
        DWORD aspect, tymed;
        HRESULT result;
    } cases[] = {{CF_TEXT, DVASPECT_CONTENT, TYMED_ISTREAM, DV_E_TYMED},
                 {CF_BITMAP, DVASPECT_CONTENT, TYMED_HGLOBAL, DV_E_FORMATETC},
                 {CF_TEXT, DVASPECT_ICON, TYMED_HGLOBAL, DV_E_FORMATETC},
                 {CF_HDROP, DVASPECT_CONTENT, TYMED_HGLOBAL | TYMED_ISTREAM, S_OK}};
    // Text over a stream fails on the medium, while a bitmap or an icon aspect fails on the
    // format; a medium mask that includes global memory is served. GetData is tried only where the
    // query fails, and must fail the same way.
    for (const auto& c : cases) {
        FORMATETC q{c.cf, nullptr, c.aspect, -1, c.tymed};
        EXPECT_EQ(data->QueryGetData(&q), c.result) << c.cf;
        STGMEDIUM none{};
        if (c.result != S_OK) {
            EXPECT_EQ(data->GetData(&q, &none), c.result);
        }
    }
    STGMEDIUM none{};
    // Writing, in-place reads and advise sinks are not offered.
    EXPECT_EQ(data->GetDataHere(&f, &none), E_NOTIMPL);
    EXPECT_EQ(data->SetData(&f, &none, FALSE), E_NOTIMPL);
    EXPECT_EQ(data->DAdvise(&f, 0, nullptr, nullptr), OLE_E_ADVISENOTSUPPORTED);
    // The out pointer starts non-null so the test sees the failed QueryInterface set it to null,
    // as COM requires.
    IUnknown* other = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(data->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST(ShellDataObject, EnumeratorListsThreeFormatsAndOutlivesItsObject) {
    std::string dir = MakeShellFixture("enumfmt");
    TComRef<IEnumFORMATETC> e;
    {
        TComRef<IDataObject> data = FixtureData(dir);
        // Only readable formats are listed; asking for settable ones fails and leaves e empty.
        EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, e.Out()), E_NOTIMPL);
        EXPECT_FALSE(e);
        ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, e.Out()), S_OK);
    }  // the caller's reference to the data object is gone; the enumerator keeps it
    FORMATETC got[4]{};
    ULONG n = 0;
    // Four asked for, three given: S_FALSE with n = 3, in the order array, file drop, text.
    EXPECT_EQ(e->Next(4, got, &n), S_FALSE);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(got[0].cfFormat, CLIPFORMAT(ShellState().CidaFormat));
    EXPECT_EQ(got[1].cfFormat, CF_HDROP);
    EXPECT_EQ(got[2].cfFormat, CF_TEXT);
    EXPECT_EQ(e->Reset(), S_OK);
    // After Reset and Skip(2) the position is the third format, and the clone copies it. The
    // original's Skip(2), with one format left, returns S_FALSE and does not move the clone, whose
    // next format is CF_TEXT.
    EXPECT_EQ(e->Skip(2), S_OK);
    TComRef<IEnumFORMATETC> clone;
    ASSERT_EQ(e->Clone(clone.Out()), S_OK);
    EXPECT_EQ(e->Skip(2), S_FALSE);
    EXPECT_EQ(clone->Next(1, got, &n), S_OK);
    EXPECT_EQ(got[0].cfFormat, CF_TEXT);
}

TEST(ShellDropSource, ContinuesDropsOrCancelsByButtons) {
    struct Case {
        DWORD button;
        BOOL escape;
        DWORD keys;
        HRESULT result;
    } cases[] = {
        {MK_LBUTTON, FALSE, MK_LBUTTON, S_OK},
        {MK_LBUTTON, FALSE, 0, DRAGDROP_S_DROP},
        {MK_LBUTTON, FALSE, MK_LBUTTON | MK_RBUTTON, DRAGDROP_S_CANCEL},
        {MK_LBUTTON, TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
        {MK_RBUTTON, FALSE, MK_RBUTTON | MK_SHIFT, S_OK},
        {MK_RBUTTON, FALSE, MK_RBUTTON | MK_MBUTTON, DRAGDROP_S_CANCEL},
        {MK_MBUTTON, FALSE, MK_CONTROL, DRAGDROP_S_DROP},
    };
    // The dragging button still down continues the drag, and releasing it drops. Another mouse
    // button joining, or Escape, cancels. Shift or Ctrl alone neither cancels nor drops.
    for (const auto& c : cases) {
        auto* s = new TDropSource_shlvtv(c.button);
        s->AddRef();
        EXPECT_EQ(s->QueryContinueDrag(c.escape, c.keys), c.result) << c.button << " " << c.keys;
        EXPECT_EQ(s->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
        s->Release();
    }
}

TEST(ShellDropTarget, PassesCallsToItsControlAndShellTargetsTakeTheData) {
    std::string dir = MakeShellFixture("droptarget");
    TComRef<IDataObject> data = FixtureData(dir);
    RecordingHandler handler;
    auto* t = new TQDropTarget(&handler);
    TComRef<IDropTarget> target;
    ASSERT_EQ(t->QueryInterface(IID_IDropTarget, target.OutVoid()), S_OK);
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target->DragEnter(data.Get(), MK_LBUTTON, POINTL{7, 8}, &effect), S_OK);
    // The handler narrowed copy or move down to copy.
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    EXPECT_EQ(target->DragOver(MK_LBUTTON, POINTL{7, 9}, &effect), S_OK);
    EXPECT_EQ(target->DragLeave(), S_OK);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    EXPECT_EQ(target->Drop(data.Get(), MK_LBUTTON, POINTL{7, 9}, &effect), S_OK);
    // Fixture files allow copying, moving and linking.
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK));
    // In "enter 1 7", 1 is MK_LBUTTON and 7 is the point's x.
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"enter 1 7", "over", "leave", "drop"}));
    t->Detach();
    // Once detached, the target forwards nothing and answers E_UNEXPECTED.
    EXPECT_EQ(target->DragLeave(), E_UNEXPECTED);

    // The shell's own drop target of a folder accepts our data through the same
    // calls (some shells copy nothing here: the files are not required).
    TComRef<IDropTarget> shellTarget;
    TPidlRef subDir = PidlOf(dir + "\\sub");
    // The shell's drop target for the sub folder, asked for through its id list.
    ASSERT_EQ(GetUIObjectOfPidl(subDir.Get(), IID_IDropTarget, shellTarget.OutVoid()), S_OK);
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(shellTarget->DragEnter(data.Get(), MK_LBUTTON, POINTL{0, 0}, &effect), S_OK);
    EXPECT_EQ(shellTarget->DragOver(MK_LBUTTON, POINTL{0, 0}, &effect), S_OK);
    EXPECT_TRUE(SUCCEEDED(shellTarget->Drop(data.Get(), MK_LBUTTON, POINTL{0, 0}, &effect)));
    // When the shell did copy, both files must have arrived, not only the first.
    if (FileExists(dir + "\\sub\\a.txt")) {
        EXPECT_TRUE(FileExists(dir + "\\sub\\empty.dat"));
    }
    // The desktop's target exists too.
    IDropTarget* desktop = nullptr;
    // DesktopDropTarget fills its out pointer, which is released only if set.
    EXPECT_EQ(DesktopDropTarget(desktop), S_OK);
    if (desktop) desktop->Release();
}
