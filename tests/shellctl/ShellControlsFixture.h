// The shell folder tree and list on a fixture folder in a form, and the helpers
// their tests share: what the list shows, read through its window, and real
// clicks on its rows and headers.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FormsTestUtil.h"
#include "ShellTestUtil.h"
#include "forms/Forms.h"
#include "shellctl/QShellList.h"
#include "shellctl/QShellTree.h"

// base\alpha\deep\, base\alpha\inner.txt, base\beta\, base\gamma.txt (3 bytes),
// base\big.bin (3000 bytes), base\a.dat (1 byte), base\notes.txt.
inline std::string MakeTreeFixture(const std::string& name) {
    std::string base = MakeShellFixture(name);
    for (const char* f : {"\\a.txt", "\\empty.dat", "\\sub\\inner.txt"})
        DeleteFileA((base + f).c_str());
    RemoveDirectoryA((base + "\\sub").c_str());
    CreateDirectoryA((base + "\\alpha").c_str(), nullptr);
    CreateDirectoryA((base + "\\alpha\\deep").c_str(), nullptr);
    CreateDirectoryA((base + "\\beta").c_str(), nullptr);
    WriteFileText(base + "\\alpha\\inner.txt", "i");
    WriteFileText(base + "\\gamma.txt", "ggg");
    WriteFileText(base + "\\big.bin", std::string(3000, 'b'));
    WriteFileText(base + "\\a.dat", "a");
    WriteFileText(base + "\\notes.txt", "");
    return base;
}

inline std::vector<std::string> ChildTexts(TTreeNode* node) {
    std::vector<std::string> r;
    for (int i = 0; i < node->Count(); ++i)
        r.push_back(node->Item(i)->Text());
    return r;
}

// The texts the list shows (asked for through the window, as when drawn).
inline std::string ShownText(TQCustomShellList* list, int row, int column) {
    char buf[260] = "";
    LVITEMA it{};
    it.iSubItem = column;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    SendMessageA(list->Handle(), LVM_GETITEMTEXTA, WPARAM(row), LPARAM(&it));
    return buf;
}

inline std::vector<std::string> ShownNames(TQCustomShellList* list) {
    std::vector<std::string> r;
    int n = int(SendMessageA(list->Handle(), LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        r.push_back(ShownText(list, i, 0));
    return r;
}

inline void ClickColumn(TQCustomShellList* list, int column) {
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = list->Handle();
    nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID(list->Handle()));
    nm.hdr.code = LVN_COLUMNCLICK;
    nm.iItem = -1;
    nm.iSubItem = column;
    SendMessageA(GetParent(list->Handle()), WM_NOTIFY, nm.hdr.idFrom, LPARAM(&nm));
}

inline int RowOf(TQCustomShellList* list, const std::string& name) {
    auto names = ShownNames(list);
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : int(it - names.begin());
}

// The form in front with the control focused, so that real input reaches it.
inline void FocusForInput(TForm* form, TWinControl* control) {
    SetForegroundWindow(form->Handle());
    control->SetFocus();
    PumpFor(50);
}

class ShellControls : public ::testing::Test {
protected:
    void SetUp() override {
        base = MakeTreeFixture(::testing::UnitTest::GetInstance()->current_test_info()->name());
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 640, 360);
        form->SetCaption("Shell folder tree and list");
    }
    void TearDown() override { delete form; }

    TQShellTree* MakeTree() {
        tree = new TQShellTree(form);
        tree->SetBounds(0, 0, 220, 320);
        tree->BaseFolder()->SetPath(base);
        tree->SetParent(form);
        return tree;
    }
    // Tree and list linked, the tree focused for real input.
    void ShowLinkedForInput() {
        MakeTree();
        MakeList();
        tree->SetShellList(list);
        form->Show();
        PumpFor(100);
        FocusForInput(form, tree);
    }
    // The list alone on the base folder, focused for real input.
    void ShowListForInput() {
        MakeList(0);
        list->Folder()->SetPath(base);
        form->Show();
        FocusForInput(form, list);
    }
    // Both shown, the list on the base folder of its own.
    void ShowUnlinkedTreeAndList() {
        MakeTree();
        MakeList();
        form->Show();
        list->Folder()->SetPath(base);
        PumpFor(100);
    }
    TQShellList* MakeList(int left = 225) {
        list = new TQShellList(form);
        list->SetBounds(left, 0, 400, 320);
        list->SetViewStyle(vsReport);
        list->SetMultiSelect(true);
        list->SetRowSelect(true);
        list->SetParent(form);
        return list;
    }

    std::string base;
    TForm* form = nullptr;
    TQShellTree* tree = nullptr;
    TQShellList* list = nullptr;
    TExceptionRecorder exceptions;
};

inline std::string Outside(const std::string& path) {
    return ShellQuoted(UnixPath(path));
}

inline POINT ScreenCentre(HWND wnd, RECT r) {
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(wnd, &p);
    return p;
}

inline void ClickRow(TQCustomShellList* list, int row) {
    RECT r{};
    r.left = LVIR_LABEL;
    SendMessageA(list->Handle(), LVM_GETITEMRECT, WPARAM(row), LPARAM(&r));
    // The first click on a window just made may go to its activation: a person clicks again.
    for (int i = 0; i < 3 && !list->ItemAtNative(row)->Selected(); ++i) {
        ClickAt(ScreenCentre(list->Handle(), r));
        PumpFor(600);  // not a double click, nor a slow second click's edit
    }
}

inline void ClickHeader(TQCustomShellList* list, int column) {
    HWND header = HWND(SendMessageA(list->Handle(), LVM_GETHEADER, 0, 0));
    RECT r{};
    SendMessageA(header, HDM_GETITEMRECT, WPARAM(column), LPARAM(&r));
    r.right = r.left + 24;  // near its left edge: the last column may reach past the view
    ClickAt(ScreenCentre(header, r));
    PumpFor(600);  // two clicks in a row on one spot would make a double click
}

inline std::vector<std::string> Column(TQCustomShellList* list, int column) {
    std::vector<std::string> r;
    int n = int(SendMessageA(list->Handle(), LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        r.push_back(ShownText(list, i, column));
    return r;
}

// The centre of a node's text on the screen (the node made visible first).
inline POINT NodeCentre(TQCustomShellTree* tree, TTreeNode* node) {
    node->MakeVisible();
    RECT r{};
    *reinterpret_cast<HTREEITEM*>(&r) = node->ItemId();
    SendMessageA(tree->Handle(), TVM_GETITEMRECT, TRUE, LPARAM(&r));
    return ScreenCentre(tree->Handle(), r);
}

inline void ClickNode(TQCustomShellTree* tree, TTreeNode* node) {
    ClickAt(NodeCentre(tree, node));
    PumpFor(600);  // not a double click
}

// The child of a node with that text, or nullptr.
inline TTreeNode* ChildNamed(TTreeNode* node, const std::string& text) {
    for (int i = 0; node && i < node->Count(); ++i)
        if (node->Item(i)->Text() == text) return node->Item(i);
    return nullptr;
}
