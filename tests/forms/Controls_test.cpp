// Controls under Wine: creation, alignment, text, clicks by message, the
// window procedure as an exception boundary, destruction.
#include <gtest/gtest.h>

#include "forms/Button.h"
#include "forms/CheckBox.h"
#include "forms/Edit.h"
#include "rtl/Exceptions.h"
#include "forms/Forms.h"
#include "FormsTestUtil.h"
#include "forms/Label.h"
#include "forms/ListBox.h"
#include "forms/ListView.h"
#include "forms/Memo.h"
#include "forms/Panel.h"

namespace {
class TTestForm : public TForm {
public:
    using TForm::TForm;
    const char* ClassName() const override { return "TTestForm"; }
};

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = new TTestForm(nullptr);
        form->SetCaption("Controls");
        form->SetClientSize(400, 300);
    }
    void TearDown() override {
        // A screenshot can be taken only while the form still has a window.
        if (form->HandleAllocated()) ScreenshotIfFailed(form->Handle());
        // Add makes the form the owner of every control, so deleting the form frees them all.
        delete form;
    }
    template <class T>
    T* Add(TWinControl* parent = nullptr) {
        // The owner is always the form; the parent defaults to the form but may be a nested
        // container.
        T* c = new T(form);
        c->SetParent(parent ? parent : form);
        return c;
    }
    TTestForm* form = nullptr;
};

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Formats a rectangle as "left,top,right,bottom" for failure messages.
std::string Str(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}
}  // namespace

TEST_F(ControlsTest, AlignLaysOutChildrenAndFollowsResize) {
    auto* top = Add<TPanel>();
    top->SetHeight(40);
    top->SetAlign(alTop);
    top->SetCaption("top");
    auto* bottom = Add<TPanel>();
    bottom->SetHeight(20);
    bottom->SetAlign(alBottom);
    auto* left = Add<TListBox>();
    left->SetWidth(100);
    left->SetAlign(alLeft);
    auto* right = Add<TPanel>();
    right->SetWidth(50);
    right->SetAlign(alRight);
    auto* client = Add<TMemo>();
    client->SetAlign(alClient);
    // Top takes rows 0 to 40 and bottom takes 280 to 300 of the 300-high client. Left takes
    // columns 0 to 100 and right takes 350 to 400 between them, and the memo fills what is left:
    // 100 to 350 by 40 to 280.
    form->Show();
    PumpFor(50);

    struct Case {
        TControl* c;
        RECT r;
    } cases[] = {
        {top, {0, 0, 400, 40}},       {bottom, {0, 280, 400, 300}},  {left, {0, 40, 100, 280}},
        {right, {350, 40, 400, 280}}, {client, {100, 40, 350, 280}},
    };
    for (const Case& c : cases) {
        // First the control's own bounds are checked, then the real window at 490-493.
        EXPECT_TRUE(SameRect(c.c->BoundsRect(), c.r)) << c.c->ClassName() << " " << Str(c.c->BoundsRect());
        RECT actual;
        HWND wnd = static_cast<TWinControl*>(c.c)->Handle();
        GetWindowRect(wnd, &actual);
        // GetWindowRect gives screen coordinates; mapping the RECT as two POINTs turns them into
        // the form's client coordinates, comparable with the expected bounds.
        MapWindowPoints(HWND_DESKTOP, form->Handle(), reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_TRUE(SameRect(actual, c.r)) << "window " << Str(actual);
    }
    // The top panel's caption is drawn inside its bevel.
    RECT caption = ClientOnScreen(top->Handle());
    // Shrinking by 3 pixels keeps the sampled area inside the panel's bevel, so only the caption
    // can leave ink there.
    InflateRect(&caption, -3, -3);
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(form->Handle(), "aligned-form.png", caption), 15)) << "no caption drawn";

    // The user makes the window larger; hiding the top panel gives its room away.
    form->SetClientSize(500, 400);
    top->Hide();
    // In the new 500 by 400 client, bottom is 380 to 400, and with top hidden the side controls
    // start at 0. The right panel sits at 450 to 500, so the memo spans 100 to 450 by 0 to 380.
    EXPECT_TRUE(SameRect(client->BoundsRect(), RECT{100, 0, 450, 380})) << Str(client->BoundsRect());
    EXPECT_TRUE(SameRect(bottom->BoundsRect(), RECT{0, 380, 500, 400})) << Str(bottom->BoundsRect());
    EXPECT_FALSE(IsWindowVisible(top->Handle()));
}

TEST_F(ControlsTest, TextSetBeforeAndAfterTheWindowExists) {
    auto* edit = Add<TEdit>();
    int changes = 0;
    edit->OnChange = [&](TObject*) { ++changes; };
    // The text is set while no window exists and must be handed to the window once it is created.
    edit->SetText("before");
    auto* label = Add<TLabel>();
    label->SetCaption("Port:");
    form->Show();
    char buf[64];
    GetWindowTextA(edit->Handle(), buf, sizeof buf);
    EXPECT_STREQ(buf, "before");
    GetWindowTextA(label->Handle(), buf, sizeof buf);
    EXPECT_STREQ(buf, "Port:");
    // Typing arrives as window text changes.
    SendMessageA(edit->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("typed"));
    EXPECT_EQ(edit->Text(), "typed");
    EXPECT_GE(changes, 1);
    form->SetCaption("New caption");
    GetWindowTextA(form->Handle(), buf, sizeof buf);
    EXPECT_STREQ(buf, "New caption");
    // Text survives a new window.
    edit->SetText("kept");
    // RecreateWnd destroys and recreates the form's windows; the edit's text must survive the new
    // window.
    form->RecreateWnd();
    EXPECT_EQ(edit->Text(), "kept");
    GetWindowTextA(edit->Handle(), buf, sizeof buf);
    EXPECT_STREQ(buf, "kept");
}

TEST_F(ControlsTest, MemoLinesAndListItemsWithAndWithoutWindow) {
    auto* memo = Add<TMemo>();
    memo->Lines.Add("one");
    memo->Lines.Add("two");
    auto* list = Add<TListBox>();
    list->Items.Add("alpha");
    list->Items.Add("beta");
    list->SetItemIndex(1);
    form->Show();
    EXPECT_EQ(memo->Lines.Count(), 2);
    // Text() ends every line, the last included, with CR LF.
    EXPECT_EQ(memo->Lines.Text(), "one\r\ntwo\r\n");
    memo->Lines.Add("three");
    memo->Lines.Insert(0, "zero");
    // The lines are one, two, three, then zero, one, two, three after the insert; deleting index 2
    // removes "two".
    memo->Lines.Delete(2);
    ASSERT_EQ(memo->Lines.Count(), 3);
    EXPECT_EQ(memo->Lines[0], "zero");
    EXPECT_EQ(memo->Lines[1], "one");
    EXPECT_EQ(memo->Lines[2], "three");
    // A bare LF also separates lines, and the final line has no line break.
    memo->Lines.SetText("a\nb");
    EXPECT_EQ(memo->Lines.Count(), 2);
    EXPECT_EQ(memo->Lines[1], "b");
    memo->Lines.Add("c");  // after a last line without a line break
    EXPECT_EQ(memo->Lines.Text(), "a\r\nb\r\nc\r\n");
    // Index 5 is past the last line and throws instead of returning a value.
    EXPECT_THROW(memo->Lines.Get(5), EStringListError);
    memo->SetSelStart(static_cast<int>(memo->Text().size()));
    // Text() is "a\r\nb\r\nc\r\n", 9 characters, so inserting at offset 9 adds "d" as a fourth
    // line.
    memo->SetSelText("d");
    EXPECT_EQ(memo->Lines.Count(), 4);
    // Offsets 0 to 2 are "a" and its CR LF, so offset 3 selects the "b".
    memo->SetSelStart(3);
    memo->SetSelLength(1);
    EXPECT_EQ(memo->SelText(), "b");
    // The lines go back to a, b and c, which the count at 575 checks after the window is remade.
    memo->Lines.Delete(3);

    EXPECT_EQ(list->Items.Count(), 2);
    // The item index set before the window existed is applied to the created list box.
    EXPECT_EQ(list->ItemIndex(), 1);
    EXPECT_EQ(list->Items[1], "beta");
    list->Items.Delete(0);
    EXPECT_EQ(list->Items[0], "beta");
    form->RecreateWnd();
    EXPECT_EQ(list->Items.Count(), 1);
    EXPECT_EQ(memo->Lines.Count(), 3);
}

// An item added with its texts and image shows them in the window, before and
// after the window is remade.
TEST_F(ControlsTest, ListViewItemAddedWithItsTextsReachesTheWindow) {
    auto* view = Add<TListView>();
    view->SetViewStyle(vsReport);
    view->AddColumn("Name", 80);
    view->AddColumn("Size", 40);
    form->Show();
    // The item is added after the window exists, with its caption, one subitem text and image
    // index 2.
    view->AddItem("first", {"1"}, 2);
    // The second pass reads the same data after the RecreateWnd at the end of the first pass.
    for (int pass = 0; pass < 2; ++pass) {
        char text[32] = "";
        LVITEMA it{};
        it.mask = LVIF_TEXT | LVIF_IMAGE;
        it.pszText = text;
        it.cchTextMax = sizeof text;
        ASSERT_TRUE(SendMessageA(view->Handle(), LVM_GETITEMA, 0, LPARAM(&it)));
        EXPECT_STREQ(text, "first");
        EXPECT_EQ(it.iImage, 2);
        // With iSubItem set to 1, LVM_GETITEMTEXTA reads the "Size" column into the same buffer.
        it.iSubItem = 1;
        SendMessageA(view->Handle(), LVM_GETITEMTEXTA, 0, LPARAM(&it));
        EXPECT_STREQ(text, "1");
        view->RecreateWnd();
    }
}

TEST_F(ControlsTest, ButtonClickByMessageAndThrowingHandlerIsContained) {
    TExceptionRecorder rec;
    auto* button = Add<TButton>();
    button->SetCaption("OK");
    auto* check = Add<TCheckBox>();
    check->SetTop(40);
    int clicks = 0, checkClicks = 0;
    button->OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, button);
        // Only the second click throws; the third click at 624 shows the button still works
        // afterwards.
        if (++clicks == 2) throw EInvalidOperation("click failed");
    };
    check->OnClick = [&](TObject*) { ++checkClicks; };
    form->Show();
    // The test expects the button's window to be found as a child of the form under the window
    // class "TButton" with its caption as text.
    EXPECT_TRUE(FindWindowExA(form->Handle(), nullptr, "TButton", "OK"));
    SendMessageA(button->Handle(), BM_CLICK, 0, 0);
    // A click as the parent sees it, through the message queue this time.
    PostMessageA(form->Handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button->Handle()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button->Handle()));
    ASSERT_TRUE(PumpUntil([&] { return clicks == 2; }));
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Entries[0].Message, "click failed");
    SendMessageA(button->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 3);  // still working

    SendMessageA(check->Handle(), BM_CLICK, 0, 0);
    EXPECT_TRUE(check->Checked());
    EXPECT_EQ(SendMessageA(check->Handle(), BM_GETCHECK, 0, 0), BST_CHECKED);
    // Changing Checked in code fires OnClick as well, which makes the second count.
    check->SetChecked(false);
    EXPECT_EQ(checkClicks, 2);
}

TEST_F(ControlsTest, EnabledVisibleAndFontReachTheWindow) {
    auto* edit = Add<TEdit>();
    form->Show();
    edit->SetEnabled(false);
    EXPECT_FALSE(IsWindowEnabled(edit->Handle()));
    edit->Hide();
    EXPECT_FALSE(IsWindowVisible(edit->Handle()));
    edit->Show();
    edit->SetEnabled(true);
    EXPECT_TRUE(IsWindowVisible(edit->Handle()));
    EXPECT_TRUE(IsWindowEnabled(edit->Handle()));
    edit->Font.SetStyle(fsBold);
    LOGFONTA lf{};
    // The HFONT the window uses must carry the bold weight set through the control's Font.
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(edit->Handle(), WM_GETFONT, 0, 0)), sizeof lf, &lf);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    // Controls follow the parent's font until their own is changed.
    auto* plain = Add<TEdit>();
    form->Font.SetName("Courier New");
    auto* later = Add<TEdit>();
    EXPECT_EQ(later->Font.Name(), "Courier New");
    EXPECT_EQ(plain->Font.Name(), "Courier New");
    // Changing the edit's style gave it a font of its own, which clears ParentFont, so the form's
    // new name does not reach it.
    EXPECT_NE(edit->Font.Name(), "Courier New");  // it has a font of its own
    EXPECT_FALSE(edit->ParentFont);
    // A control added to a form that is already shown is expected to get its window at once.
    EXPECT_TRUE(later->HandleAllocated());
}

TEST(ControlsLifetime, FreeingTheFormFreesChildrenAndWindows) {
    // destroyed is static so that the local struct's destructor can reach it.
    static int destroyed = 0;
    struct Counted : TEdit {
        using TEdit::TEdit;
        ~Counted() override { ++destroyed; }
    };
    auto* form = new TForm(nullptr);
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    // inner has no owner, so only the panel, its parent, can free it; owned is freed by the form
    // as owner. The two make the count of 2 at 677.
    auto* inner = new Counted(nullptr);  // no owner: the parent frees it
    inner->SetParent(panel);
    auto* owned = new Counted(form);
    owned->SetParent(form);
    form->Show();
    HWND innerWnd = inner->Handle(), formWnd = form->Handle();
    EXPECT_EQ(TWinControl::FindControl(innerWnd), inner);
    delete form;
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(IsWindow(innerWnd));
    EXPECT_FALSE(IsWindow(formWnd));
    // After the delete, the old handle no longer maps to any control.
    EXPECT_EQ(TWinControl::FindControl(innerWnd), nullptr);
}
