/*
 * Checks the extended tree and list views. A custom-draw wrapper is tested directly against a
 * memory DC and a hand-filled notification, and a fixture form with three tree children and three
 * report-style list items drives real painting and keyboard menu keys through the message pump.
 * ShiftHeld rewrites the thread's keyboard state for the span of one sent key message, so the
 * control sees Shift up or down as requested. Each fixture test ends by expecting the fixture's
 * exception recorder to hold nothing.
 */
#include <gtest/gtest.h>

#include "FormsTestUtil.h"
#include "forms/Forms.h"
#include "forms/Menus.h"
#include "shellctl/QCustomListView.h"
#include "shellctl/QCustomTreeView.h"

namespace {
// Holds the keyboard state with Shift down (or not) while alive.
struct ShiftHeld {
    BYTE saved[256];
    explicit ShiftHeld(bool shift) {
        // The original state is saved so the destructor can restore it even if the key handler
        // throws.
        GetKeyboardState(saved);
        BYTE s[256];
        memcpy(s, saved, sizeof s);
        // The high bit marks a key as down in this array; Control and Alt are cleared so that only
        // Shift varies.
        s[VK_SHIFT] = shift ? 0x80 : 0;
        s[VK_CONTROL] = s[VK_MENU] = 0;
        SetKeyboardState(s);
    }
    ~ShiftHeld() { SetKeyboardState(saved); }
};

void PressKey(HWND w, WORD vk, bool shift) {
    ShiftHeld held(shift);
    // SendMessage runs the handler before returning, while the modified keyboard state is still in
    // place.
    SendMessageA(w, WM_KEYDOWN, vk, 1);
}

// The menu runs a modal loop, so this timer ends it; the timer is killed first so it fires only
// once.
VOID CALLBACK CloseMenu(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    EndMenu();
}

class CustomViews : public ::testing::Test {
protected:
    void SetUp() override {
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 520, 320);
        form->SetCaption("Extended tree and list views");
        tree = new TQCustomTreeView(form);
        tree->SetBounds(0, 0, 250, 280);
        tree->SetParent(form);
        list = new TQCustomListView(form);
        list->SetBounds(255, 0, 250, 280);
        list->SetViewStyle(vsReport);
        list->SetParent(form);
        list->AddColumn("Name", 120);
        for (const char* n : {"one", "two", "three"})
            list->AddItem(n, {});
        TTreeNode* root = tree->AddChild(nullptr, "Root");
        for (const char* n : {"Alpha", "Beta", "Gamma"})
            tree->AddChild(root, n);
        form->Show();
        // The root is expanded after the form is shown, so its children are visible for painting
        // and DisplayRect.
        root->Expand();
    }
    void TearDown() override { delete form; }
    TTreeNode* Child(int i) { return tree->GetFirstNode()->Item(i); }

    TForm* form = nullptr;
    TQCustomTreeView* tree = nullptr;
    TQCustomListView* list = nullptr;
    TExceptionRecorder exceptions;
};
}  // namespace

TEST(QCustomDraw, ApplyWritesColoursFontAndResult) {
    HDC dc = CreateCompatibleDC(nullptr);
    // The DC's initial font is kept so that each case starts from it and can tell whether Apply
    // selected another font.
    HFONT original = HFONT(GetCurrentObject(dc, OBJ_FONT));
    TFont controlFont;
    struct Case {
        const char* what;
        DWORD stage;
        std::function<void(TQCustomDraw&)> handler;
        LRESULT result;
        COLORREF text, back;
        bool fontSelected;
    } cases[] = {
        {"brush only", CDDS_ITEMPREPAINT, [](TQCustomDraw& d) { d.Brush()->SetColor(clRed); }, 0, 1, RGB(255, 0, 0),
         false},
        {"skip default", CDDS_ITEMPREPAINT,
         [](TQCustomDraw& d) {
             d.SkipDefault = true;
             d.Font()->SetStyle(fsBold);
         },
         CDRF_SKIPDEFAULT, 1, 2, false},
        {"font colour", CDDS_ITEMPREPAINT, [](TQCustomDraw& d) { d.Font()->SetColor(clBlue); }, CDRF_NEWFONT,
         RGB(0, 0, 255), 2, true},
        {"prepaint asks for items", CDDS_PREPAINT, [](TQCustomDraw& d) { d.NotifyItemDraw = true; },
         CDRF_NOTIFYITEMDRAW, 1, 2, false},
        {"postpaint", CDDS_POSTPAINT, [](TQCustomDraw& d) { d.NotifyItemDraw = true; }, 0, 1, 2, false},
    };
    // Cases: a brush colour becomes the background colour; SkipDefault yields CDRF_SKIPDEFAULT,
    // and a style change alone selects no font; a font colour sets the text colour and
    // CDRF_NEWFONT; NotifyItemDraw counts only at CDDS_PREPAINT.
    for (const auto& c : cases) {
        SelectObject(dc, original);
        NMTVCUSTOMDRAW nm{};
        nm.nmcd.hdc = dc;
        nm.nmcd.dwDrawStage = c.stage;
        // Distinct marker colours show which fields Apply left unchanged.
        nm.clrText = 1;
        nm.clrTextBk = 2;
        // The result starts at 99, so a case expecting 0 proves that Apply wrote it.
        LRESULT result = 99;
        TQTvCustomDraw d(&nm.nmcd, &controlFont, &result);
        c.handler(d);
        d.Apply();
        EXPECT_EQ(result, c.result) << c.what;
        d.Apply();  // as when a control's own and its shell events are both assigned
        EXPECT_EQ(result, c.result) << c.what << ", applied twice";
        EXPECT_EQ(nm.clrText, c.text) << c.what;
        EXPECT_EQ(nm.clrTextBk, c.back) << c.what;
        EXPECT_EQ(HFONT(GetCurrentObject(dc, OBJ_FONT)) != original, c.fontSelected) << c.what;
    }
    SelectObject(dc, original);
    DeleteDC(dc);
    // Item post-paint has its own stage, and pre-erase maps to no stage.
    EXPECT_EQ(DrawStageOf(CDDS_ITEMPOSTPAINT), dsItemPostPaint);
    EXPECT_EQ(DrawStageOf(CDDS_PREERASE), dsNone);
}

TEST_F(CustomViews, CustomDrawEventsSeeNodesAndItems) {
    std::vector<std::string> treeItems, listItems;
    int treeStages = 0;
    // The extended event sees every stage, including prepaint with no node, while OnCustomDraw
    // gets only item stages with a node, so it is called fewer times.
    tree->OnCustomDrawEx = [&](TObject*, TQCustomDraw* d, TTreeNode* node) {
        ++treeStages;
        if (d->DrawStage() == dsPrePaint) {
            EXPECT_EQ(node, nullptr);
        }
    };
    tree->OnCustomDraw = [&](TObject*, TQCustomDraw* d, TTreeNode* node) {
        ASSERT_TRUE(node);
        treeItems.push_back(node->Text());
        if (node->Text() == "Beta") d->Brush()->SetColor(clYellow);
    };
    list->OnCustomDraw = [&](TObject*, TQCustomDraw* d, TListItem* item) {
        ASSERT_TRUE(item);
        listItems.push_back(item->Caption());
        if (item->Caption() == "two") d->Font()->SetColor(clRed);
    };
    InvalidateRect(tree->Handle(), nullptr, TRUE);
    InvalidateRect(list->Handle(), nullptr, TRUE);
    // Messages are processed for 300 ms so that both invalidated controls repaint and fire their
    // events.
    PumpFor(300);
    EXPECT_NE(std::find(treeItems.begin(), treeItems.end(), "Beta"), treeItems.end());
    EXPECT_NE(std::find(listItems.begin(), listItems.end(), "two"), listItems.end());
    EXPECT_GT(treeStages, int(treeItems.size()));
    {
        // The tree's and the list's rows are drawn.
        TScreenPixels shot;
        EXPECT_TRUE(
            ShowsInk(CheckedScreenshot(form->Handle(), "custom-views.png", ClientOnScreen(tree->Handle()), &shot), 150))
            << "the tree shows no rows";
        EXPECT_TRUE(ShowsInk(AreaInk(shot, ClientOnScreen(list->Handle())), 100)) << "the list shows no rows";
    }
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(CustomViews, KeyboardMenusOpenAtTheSelection) {
    tree->SetSelected(Child(1));
    std::vector<POINT> at;
    std::vector<TTreeNode*> nodes;
    tree->OnNodePopup = [&](TObject*, TTreeNode* node, POINT pt, TPopupMenu*& popup) {
        nodes.push_back(node);
        at.push_back(pt);
        popup = nullptr;  // show nothing
    };
    // Shift+F10 and the Apps key each raise the node popup, so the three presses record two calls.
    PressKey(tree->Handle(), VK_F10, true);
    PressKey(tree->Handle(), VK_APPS, false);
    PressKey(tree->Handle(), VK_F10, false);  // plain F10 is no menu key
    ASSERT_EQ(at.size(), 2u);
    RECT r = Child(1)->DisplayRect(true);
    // The keyboard menu opens at the centre of the selected node's text rectangle.
    EXPECT_EQ(at[0].x, (r.left + r.right) / 2);
    EXPECT_EQ(at[0].y, (r.top + r.bottom) / 2);
    EXPECT_EQ(nodes[1], Child(1));
    // The keyboard's WM_CONTEXTMENU is left alone while a node is selected.
    SendMessageA(tree->Handle(), WM_CONTEXTMENU, WPARAM(tree->Handle()), -1);
    // The count stays at 2.
    EXPECT_EQ(at.size(), 2u);

    // No selection: the attached menu at the control's top-left corner.
    auto* menu = new TPopupMenu(form);
    auto* item = new TMenuItem(menu);
    item->SetCaption("Item");
    menu->Items()->Add(item);
    int shown = 0;
    menu->OnPopup = [&](TObject*) {
        ++shown;
        // The timer closes the menu after 100 ms so that KeyboardPopup can return.
        SetTimer(nullptr, 0, 100, CloseMenu);
    };
    tree->PopupMenu = menu;
    // The selection is cleared through the platform's own macro, bypassing the control's setter.
    TreeView_SelectItem(tree->Handle(), nullptr);
    ASSERT_EQ(tree->Selected(), nullptr);
    tree->KeyboardPopup();
    EXPECT_EQ(shown, 1);
    // The attached menu is shown with the tree recorded as the component that opened it.
    EXPECT_EQ(menu->PopupComponent, tree);

    // The list: the first selected item's icon centre.
    std::vector<POINT> listAt;
    list->OnItemPopup = [&](TObject*, TListItem* it, POINT pt, TPopupMenu*& popup) {
        EXPECT_EQ(it, list->Item(2));
        listAt.push_back(pt);
        popup = nullptr;
    };
    list->Item(2)->SetSelected(true);
    PressKey(list->Handle(), VK_APPS, false);
    ASSERT_EQ(listAt.size(), 1u);
    // LVM_GETITEMRECT reads which part to measure from the rectangle's left field, so LVIR_ICON is
    // placed there.
    RECT icon{LVIR_ICON, 0, 0, 0};
    SendMessageA(list->Handle(), LVM_GETITEMRECT, 2, LPARAM(&icon));
    // Only the vertical centre of the icon is compared.
    EXPECT_EQ(listAt[0].y, (icon.top + icon.bottom) / 2);
    EXPECT_EQ(exceptions.Count(), 0u);
}
