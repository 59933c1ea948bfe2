// The file list views and the small dialogs under Wine, driven by messages.
#include "client/vxFTPandFileLV.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "forms/Button.h"
#include "forms/Edit.h"
#include "rtl/Files.h"
#include "forms/Forms.h"
#include "FormsTestUtil.h"
#include "FtpTestServers.h"
#include "client/GetDragDropConfirm.h"
#include "client/GetString.h"
#include "forms/Label.h"
#include "forms/MaskEdit.h"
#include "forms/Menus.h"
#include "client/vxFTP.h"
#include "client/vxGetStringDlg.h"

namespace {

// Item captions in the view's current order.
std::vector<std::string> Captions(const TvxCustomFileListView& v) {
    std::vector<std::string> r;
    for (int i = 0; i < v.ItemCount(); ++i)
        r.push_back(v.Item(i)->Caption());
    return r;
}

// Runs action inside the message loop of the next modal form (posted now; it
// waits, a bounded number of rounds, for the form to become active).
void WhenModal(std::function<void(TForm*)> action) {
    // Owned by the posted message: the pointer travels in WParam and is taken back by a unique_ptr
    // in the handler.
    struct Job {
        std::function<void(TForm*)> action;
        int rounds = 0;
    };
    // A hidden window made once and shared by every call. Posting, rather than sending, lets the
    // caller go on into its blocking Execute or drop, and the modal loop that call runs is what
    // dispatches the message.
    static HWND wnd = AllocateHWnd([](TMessage& m) {
        if (m.Msg != WM_USER + 7) {
            m.Result = DefWindowProcA(nullptr, m.Msg, m.WParam, m.LParam);
            return;
        }
        std::unique_ptr<Job> job(reinterpret_cast<Job*>(m.WParam));
        auto* form = dynamic_cast<TForm*>(TWinControl::FindControl(GetActiveWindow()));
        // While no modal TForm is active, the job sleeps 1 ms and reposts itself, giving up
        // ownership to the new message. After 5000 rounds it stops waiting.
        if ((!form || !form->Modal()) && ++job->rounds < 5000) {
            Sleep(1);
            PostMessageA(wnd, WM_USER + 7, WPARAM(job.release()), 0);
            return;
        }
        // Once the rounds run out, the action runs on whatever form is active, modal or not. With
        // no form at all the job is freed unrun, and the test's later checks report the failure.
        if (form) job->action(form);
    });
    PostMessageA(wnd, WM_USER + 7, WPARAM(new Job{std::move(action)}), 0);
}

void EmptyFolder(const std::string& dir) {
    TSearchRec rec;
    std::vector<std::string> names;
    // Names are gathered first and deleted only after FindClose, so the search never runs over
    // files being removed. Subfolders are skipped.
    if (FindFirst(dir + "\\*", faAnyFile, rec) == 0) {
        do {
            if (!(rec.Attr & faDirectory)) names.push_back(dir + "\\" + rec.Name);
        } while (FindNext(rec) == 0);
    }
    FindClose(rec);
    for (const std::string& n : names) {
        // Attributes are cleared so a read-only file left by an earlier run can be deleted.
        FileSetAttr(n, 0);
        RemoveFile(n);
    }
}

// Each test gets a 600x400 form and its own folders under the current directory, named after the
// test. dirB starts empty. dirA holds three files whose sizes (zeta 1, mid 3, alpha 5) and dates
// (zeta 2020, mid 2021, alpha 2022) give different orders by name, size and date.
class FileListViews : public ::testing::Test {
protected:
    void SetUp() override {
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 600, 400);
        form->SetCaption("File list views");
        // Folders of this test's own.
        std::string base = GetCurrentDir() + "\\" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dirA = base + "\\a";
        dirB = base + "\\b";
        for (const std::string& d : {dirA, dirB}) {
            ASSERT_TRUE(ForceDirectories(d));
            EmptyFolder(d);  // what an earlier run left
        }
        WriteWholeFile(dirA + "\\zeta.txt", "1");
        WriteWholeFile(dirA + "\\alpha.htm", "12345");
        WriteWholeFile(dirA + "\\mid.zip", "123");
        FileSetDate(dirA + "\\zeta.txt", EncodeDate(2020, 1, 1));
        FileSetDate(dirA + "\\alpha.htm", EncodeDate(2022, 1, 1));
        FileSetDate(dirA + "\\mid.zip", EncodeDate(2021, 1, 1));
    }
    // Views are created with the form as owner and are not deleted on their own.
    void TearDown() override { delete form; }

    // Gives a local view its bounds, puts it on the fixture's form and points it at dir. A left of
    // 300 puts a second view beside the first.
    TvxCustomFileListView* LocalView(const std::string& dir, int left = 0) {
        auto* v = new TvxCustomFileListView(form);
        v->SetBounds(left, 0, 290, 300);
        v->SetParent(form);
        v->SetDirectory(dir);
        return v;
    }

    TForm* form = nullptr;
    std::string dirA, dirB;
    // The tests that check it expect no exception to be recorded while they run.
    TExceptionRecorder exceptions;
};

}  // namespace

// Clicks a button of the move-or-copy confirmation; any other dialog is a failure
// (a job left over from a failed test must not crash the next one).
template <class Button>
void ClickConfirm(TForm* f, Button TfrmGetDragDropConfirm::*button) {
    // Leaves the dialog open when it is not the drop confirmation, and the test fails instead.
    auto* dlg = dynamic_cast<TfrmGetDragDropConfirm*>(f);
    if (!dlg) return ADD_FAILURE() << "another dialog came up";
    (dlg->*button)->Click();
}

TEST_F(FileListViews, LocalRowsColumnsAndSorting) {
    auto* v = LocalView(dirA);
    form->Show();
    ASSERT_EQ(v->ColumnCount(), 4);
    EXPECT_EQ(v->Column(0).Caption, "Filename");
    EXPECT_EQ(v->Column(1).Alignment, taRightJustify);
    // The default order is by name. The first row, alpha.htm, shows 5 bytes, its date only, and
    // the file image.
    EXPECT_EQ(Captions(*v), (std::vector<std::string>{"alpha.htm", "mid.zip", "zeta.txt"}));
    EXPECT_EQ(v->Item(0)->SubItems()[0], "5");
    EXPECT_EQ(v->Item(0)->SubItems()[1], "01/01/2022");
    EXPECT_EQ(v->Item(0)->ImageIndex(), 0);
    // Header clicks: Size, Date, then back to Filename.
    v->OnColumnClick(v, 1);
    // Size, ascending: 1, 3, 5 bytes.
    EXPECT_EQ(Captions(*v), (std::vector<std::string>{"zeta.txt", "mid.zip", "alpha.htm"}));
    v->OnColumnClick(v, 2);
    // The date order happens to match the size order, since zeta.txt is oldest and alpha.htm
    // newest.
    EXPECT_EQ(Captions(*v), (std::vector<std::string>{"zeta.txt", "mid.zip", "alpha.htm"}));
    v->OnColumnClick(v, 3);
    EXPECT_EQ(v->FileSortType(), byType);
    v->OnColumnClick(v, 0);
    EXPECT_EQ(Captions(*v), (std::vector<std::string>{"alpha.htm", "mid.zip", "zeta.txt"}));
    // The native control shows the same order.
    char text[64];
    LVITEMA it{};
    it.pszText = text;
    it.cchTextMax = sizeof text;
    // Reads item 2, sub-item 0, straight from the native control to check it was reordered as
    // well.
    SendMessageA(v->Handle(), LVM_GETITEMTEXTA, 2, LPARAM(&it));
    EXPECT_STREQ(text, "zeta.txt");
    // Hiding every column but the date gives the same widths as ColumnWidthsFor(vcFileDate), and
    // the native control agrees.
    v->SetVisibleColumns(vcFileDate);
    EXPECT_EQ(v->Column(0).Width, 110);
    EXPECT_EQ(v->Column(1).Width, 0);
    EXPECT_EQ(ListView_GetColumnWidth(v->Handle(), 2), 75);
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(FileListViews, PopupMenuItemsAndVisibility) {
    auto* v = LocalView(dirA);
    TMenuItem* root = v->Popup()->Items();
    std::vector<std::string> caps;
    for (int i = 0; i < root->Count(); ++i)
        caps.push_back(root->Items(i)->Caption());
    // The indexes used below follow this order: 0 Cut, 2 Paste, 8 and 10 sort entries, 14 and 15
    // date formats, 17 the clipboard copy.
    EXPECT_EQ(caps, (std::vector<std::string>{"Cu&t", "&Copy", "&Paste", "&Delete", "-", "Set File&Mask..", "&Refresh",
                                              "-", "Sort by &Filename", "Sort by File &Extension", "Sort by File &Size",
                                              "Sort by File D&ate", "Sort by File Ty&pe", "-", "Show File D&ate",
                                              "Show File Date/T&ime", "-", "Copy &List To Clipboard"}));
    // The clip list is empty, so opening the menu hides Paste.
    v->PopupOpened(v->Popup());
    EXPECT_FALSE(root->Items(2)->Visible());
    // Only the sort and clipboard groups stay visible. Cut and the date-format items are hidden.
    v->SetVisibleMenus(vmSortBy | vmClipboard);
    EXPECT_FALSE(root->Items(0)->Visible());
    EXPECT_TRUE(root->Items(8)->Visible());
    EXPECT_TRUE(root->Items(17)->Visible());
    EXPECT_FALSE(root->Items(14)->Visible());
    root->Items(10)->Click();  // Sort by File Size
    EXPECT_EQ(Captions(*v), (std::vector<std::string>{"zeta.txt", "mid.zip", "alpha.htm"}));
    root->Items(15)->Click();  // Show File Date/Time
    EXPECT_EQ(v->FileDateFormat(), dfDateTime);
    // The dates were set without a time, so the time shows as midnight.
    EXPECT_EQ(v->Item(0)->SubItems()[1], "01/01/2020 00:00:00");
}

TEST_F(FileListViews, ClipListPasteDeleteAndClipboard) {
    auto* v = LocalView(dirA);
    form->Show();
    // Records any message box. The empty Texts at the end shows that no dialog came up.
    TDialogAnswerer answers;
    v->Item(2)->SetSelected(true);  // zeta.txt
    v->CopyToClipList();
    EXPECT_EQ(v->ClipList.Count(), 1);
    // The clip list holds full paths.
    EXPECT_EQ(v->ClipList[0], dirA + "\\zeta.txt");
    v->PopupOpened(v->Popup());
    EXPECT_TRUE(v->Popup()->Items()->Items(2)->Visible());
    // Pasting twice into the same folder grows the prefix, so the second copy gets "Copy of Copy
    // of". That leaves five rows.
    v->PasteFromClipList();
    v->PasteFromClipList();
    EXPECT_TRUE(FileExists(dirA + "\\Copy of zeta.txt"));
    EXPECT_TRUE(FileExists(dirA + "\\Copy of Copy of zeta.txt"));
    EXPECT_EQ(v->ItemCount(), 5);

    v->CopyListToClipboard();
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The same clipboard handle is fetched twice, once to lock it and once to unlock it.
    std::string clip = static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT)));
    GlobalUnlock(GetClipboardData(CF_TEXT));
    CloseClipboard();
    EXPECT_EQ(clip.substr(0, 8), "FILENAME");
    // alpha.htm takes 9 characters plus 22 spaces to reach 31, and "5" plus 10 spaces reaches 42,
    // matching the layout the row helpers produce.
    EXPECT_NE(clip.find("alpha.htm                      5          01/01/2022"), std::string::npos) << clip;

    for (int i = 0; i < v->ItemCount(); ++i)
        v->Item(i)->SetSelected(v->Item(i)->Caption().rfind("Copy of", 0) == 0);
    v->DeleteSelected();
    EXPECT_FALSE(FileExists(dirA + "\\Copy of zeta.txt"));
    EXPECT_EQ(Captions(*v), (std::vector<std::string>{"alpha.htm", "mid.zip", "zeta.txt"}));
    EXPECT_TRUE(answers.Texts.empty());
}

TEST_F(FileListViews, RenameInPlace) {
    auto* v = LocalView(dirA);
    form->Show();
    TDialogAnswerer answers;
    // Opens the in-place editor, types the text and commits it with Enter. It then pumps messages
    // for 50 ms so the end-of-edit notification is handled. The ASSERT inside returns only from
    // this lambda.
    auto edit = [&](int row, const char* text) {
        v->EditCaption(v->Item(row));
        HWND e = ListView_GetEditControl(v->Handle());
        ASSERT_TRUE(e);
        SetWindowTextA(e, text);
        SendMessageA(e, WM_KEYDOWN, VK_RETURN, 0);
        PumpFor(50);
    };
    edit(0, "renamed.txt");  // alpha.htm
    EXPECT_TRUE(FileExists(dirA + "\\renamed.txt"));
    EXPECT_FALSE(FileExists(dirA + "\\alpha.htm"));
    TListItem* r = v->Item(0);
    EXPECT_EQ(r->Caption(), "renamed.txt");
    // The type column is worked out again from the new extension.
    EXPECT_EQ(r->SubItems()[2], ".txt File");
    // A name that is taken fails and the old caption comes back.
    edit(0, "mid.zip");
    EXPECT_EQ(v->Item(0)->Caption(), "renamed.txt");
    // A refused rename shows one message box, which has this text and caption.
    EXPECT_EQ(answers.Texts, (std::vector<std::string>{"Illegal filename."}));
    EXPECT_EQ(answers.Captions, (std::vector<std::string>{"File Rename Failed:"}));
    // Path-like names are refused too: nothing lands beside the folder, the caption
    // comes back and the user is told.
    RemoveFile(dirA + "\\..\\out.txt");  // what an earlier run left
    // Both separator styles are tried, and each must be refused with the same message.
    for (const char* name : {"..\\out.txt", "../out.txt"}) {
        answers.Texts.clear();
        edit(0, name);
        EXPECT_FALSE(FileExists(dirA + "\\..\\out.txt")) << name;
        EXPECT_TRUE(FileExists(dirA + "\\renamed.txt")) << name;
        EXPECT_EQ(v->Item(0)->Caption(), "renamed.txt") << name;
        EXPECT_EQ(answers.Texts, (std::vector<std::string>{"Illegal filename."})) << name;
    }
}

TEST_F(FileListViews, DragBetweenViewsMovesOrCopies) {
    auto* a = LocalView(dirA);
    auto* b = LocalView(dirB, 300);
    form->Show();
    bool accept = false;
    // Only another file list view is accepted as a drag source, not the form.
    b->OnDragOver(b, a, 0, 0, accept);
    EXPECT_TRUE(accept);
    b->OnDragOver(b, form, 0, 0, accept);
    EXPECT_FALSE(accept);

    a->Item(2)->SetSelected(true);  // zeta.txt
    WhenModal([](TForm* f) {
        auto* dlg = dynamic_cast<TfrmGetDragDropConfirm*>(f);
        ASSERT_TRUE(dlg);
        EXPECT_EQ(dlg->Caption(), "Confirmation");
        // Copy leaves the source file in place. Afterwards b lists just the copied file.
        dlg->bitbtnCopy->Click();
    });
    b->OnDragDrop(b, a, 0, 0);
    EXPECT_TRUE(FileExists(dirB + "\\zeta.txt"));
    EXPECT_TRUE(FileExists(dirA + "\\zeta.txt"));
    EXPECT_EQ(Captions(*b), (std::vector<std::string>{"zeta.txt"}));

    a->Item(0)->SetSelected(true);  // alpha.htm too
    // zeta.txt is still selected in a alongside alpha.htm. Both move, even though dirB already
    // holds a zeta.txt.
    WhenModal([](TForm* f) { ClickConfirm(f, &TfrmGetDragDropConfirm::bitbtnMove); });
    b->OnDragDrop(b, a, 0, 0);
    EXPECT_TRUE(FileExists(dirB + "\\alpha.htm"));
    EXPECT_FALSE(FileExists(dirA + "\\alpha.htm"));
    EXPECT_FALSE(FileExists(dirA + "\\zeta.txt"));

    WhenModal([](TForm* f) { ClickConfirm(f, &TfrmGetDragDropConfirm::bitbtnCancel); });
    b->Item(0)->SetSelected(true);
    // Cancel leaves both folders as they were, so alpha.htm does not come back to dirA.
    a->OnDragDrop(a, b, 0, 0);
    EXPECT_FALSE(FileExists(dirA + "\\alpha.htm"));
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(FileListViews, MouseDragDropsOnTheViewUnderTheCursor) {
    auto* a = LocalView(dirA);
    auto* b = LocalView(dirB, 300);
    form->Show();
    PumpFor(50);
    a->Item(1)->SetSelected(true);  // mid.zip
    // The list view reports a drag start; the mouse then goes up over the other view.
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = a->Handle();
    nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID(a->Handle()));
    nm.hdr.code = LVN_BEGINDRAG;
    SendMessageA(form->Handle(), WM_NOTIFY, nm.hdr.idFrom, LPARAM(&nm));
    ASSERT_TRUE(a->Dragging());
    RECT r;
    GetWindowRect(b->Handle(), &r);
    // The drop target is picked from the cursor position when the button goes up, not from the
    // window that gets the message.
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    std::string prompt;
    WhenModal([&](TForm* f) {
        auto* dlg = dynamic_cast<TfrmGetDragDropConfirm*>(f);
        if (!dlg) return ADD_FAILURE() << "another dialog came up";
        prompt = dlg->lblPrompt->Caption();
        EXPECT_TRUE(
            ShowsInk(CheckedScreenshot(dlg->Handle(), "drop-confirm-dialog.png", ClientOnScreen(dlg->Handle())), 500))
            << "the question and its buttons are not drawn";
        dlg->bitbtnCopy->Click();
    });
    SendMessageA(a->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(a->Dragging());
    EXPECT_EQ(prompt, "Move or Copy the selected file(s)?");
    EXPECT_TRUE(FileExists(dirB + "\\mid.zip"));
    EXPECT_TRUE(FileExists(dirA + "\\mid.zip"));
    // Dropped on its own view: nothing happens.
    SendMessageA(form->Handle(), WM_NOTIFY, nm.hdr.idFrom, LPARAM(&nm));
    GetWindowRect(a->Handle(), &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageA(a->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(a->Dragging());
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(FileListViews, RemoteListOnAFormHidesCopyOnceTheFormIsComplete) {
    // Built in a form's constructor as the FTP window builds its lists.
    struct TListsForm : public TForm {
        // The views are made and parented inside the constructor, before the form has finished
        // loading.
        explicit TListsForm(TComponent* owner) : TForm(owner) {
            remote = new TvxFTPListView(this);
            remote->SetParent(this);
            local = new TvxCustomFileListView(this);
            local->SetParent(this);
        }
        TvxFTPListView* remote;
        TvxCustomFileListView* local;
    } lists(nullptr);
    lists.Show();
    // After Show, the remote view's "&Copy" item (index 1) is hidden, while the local view keeps
    // it.
    EXPECT_FALSE(lists.remote->Popup()->Items()->Items(1)->Visible());  // "&Copy"
    EXPECT_TRUE(lists.local->Popup()->Items()->Items(1)->Visible());
    // Empty lists still show their column headers.
    TScreenPixels shot;
    // Both lists are empty, so the only ink expected in their areas is the header row.
    EXPECT_TRUE(ShowsInk(
        CheckedScreenshot(lists.Handle(), "ftp-lists-loaded.png", ClientOnScreen(lists.remote->Handle()), &shot), 40))
        << "the remote list shows no headers";
    EXPECT_TRUE(ShowsInk(AreaInk(shot, ClientOnScreen(lists.local->Handle())), 40))
        << "the local list shows no headers";
    EXPECT_EQ(exceptions.Count(), 0u);
}

TEST_F(FileListViews, RemoteViewBindingAndLoading) {
    TvxFTP* ftp = new TvxFTP(form);
    auto* v = new TvxFTPListView(form);
    {
        // Parenting and binding happen inside a loading scope. Once the scope ends, the view hides
        // "&Copy".
        TLoadingScope loading(form);
        v->SetParent(form);
        v->SetFTPsource(ftp);
    }
    EXPECT_FALSE(v->Popup()->Items()->Items(1)->Visible());  // "&Copy" hidden after loading
    EXPECT_TRUE(v->ReadOnly());
    v->SetFileMask("*.txt");
    // The file mask is passed on to the bound FTP component, and binding installs its ViewNotify
    // callback.
    EXPECT_EQ(ftp->FileMask, "*.txt");
    EXPECT_TRUE(bool(ftp->ViewNotify));
    delete ftp;  // the view hears of it
    EXPECT_EQ(v->FTPsource(), nullptr);
    // With no FTP source left, a refresh leaves the view empty.
    v->RefreshAndSort();  // unbound: nothing to list
    EXPECT_EQ(v->ItemCount(), 0);
}

TEST_F(FileListViews, InputDialogLayoutAndResult) {
    TvxGetStringDlg dlg;
    dlg.LabelCaption = "File Mask:";
    dlg.WindowCaption = "Select A File Mask";
    dlg.EditText = "*.*";
    int editWidth = 0;
    std::string caption;
    WhenModal([&](TForm* f) {
        auto* g = dynamic_cast<TfrmGetString*>(f);
        ASSERT_TRUE(g);
        // FormActivate is called directly, which runs the dialog's layout before the edit's width
        // is read.
        g->FormActivate(g);
        editWidth = g->editString->Width();
        caption = g->Caption();
        g->editString->SetText("*.txt");
        g->bitbtnOk->Click();
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(dlg.EditText, "*.txt");
    EXPECT_EQ(editWidth, 200);
    EXPECT_EQ(caption, "Select A File Mask");
    // Cancel returns false and leaves EditText as it was.
    WhenModal([&](TForm* f) { dynamic_cast<TfrmGetString*>(f)->bitbtnCancel->Click(); });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_EQ(dlg.EditText, "*.txt");
}

TEST_F(FileListViews, InputDialogAppliesItsEditMask) {
    TvxGetStringDlg dlg;
    dlg.LabelCaption = "Number:";
    dlg.WindowCaption = "Enter A Number";
    // With this mask, six digit positions are split by a literal '-', and '_' marks an empty
    // position.
    dlg.EditMask = "000-000;0;_";
    dlg.EditText = "12";
    std::string shown, typed;
    bool refused = false;
    TDialogAnswerer answers;
    WhenModal([&](TForm* f) {
        auto* g = dynamic_cast<TfrmGetString*>(f);
        ASSERT_TRUE(g);
        HWND edit = g->editString->Handle();
        auto windowText = [edit] {
            char buf[64] = {};
            GetWindowTextA(edit, buf, sizeof buf);
            return std::string(buf);
        };
        shown = windowText();
        // The caret is put after "12". '3' fills position 2, 'x' is refused because a digit is
        // required there, and '4' skips the literal into position 4.
        SendMessageA(edit, EM_SETSEL, 2, 2);
        for (char ch : std::string("3x4"))
            SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(ch), 0);
        typed = windowText();
        EXPECT_TRUE(ShowsInk(CheckedScreenshot(g->Handle(), "input-dialog-mask.png", ClientOnScreen(edit)), 30))
            << "the masked text is not shown";
        // OK while positions are empty: refused, the dialog stays.
        g->ModalResult = mrOK;
        // OK with empty positions makes CloseQuery return false and show IncompleteText once.
        // ModalResult is then reset so the dialog stays open.
        refused = !g->CloseQuery();
        g->ModalResult = mrNone;
        for (char ch : std::string("56"))
            SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(ch), 0);
        g->bitbtnOk->Click();
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(shown, "12_-___");
    EXPECT_EQ(typed, "123-4__");  // 'x' refused, the literal stepped over
    EXPECT_TRUE(refused);
    ASSERT_EQ(answers.Texts.size(), 1u);
    EXPECT_EQ(answers.Texts[0], TfrmGetString::IncompleteText);
    // Filling the last two positions completes the mask, so OK goes through. The result leaves out
    // the literal: "123-456" becomes "123456".
    EXPECT_EQ(dlg.EditText, "123456");  // without the literals, as the mask says
}

TEST_F(FileListViews, RemoteViewFromServer) {
    const TTestServers& srv = TestServers();
    // Files are placed under the test server's root folder, which the server lists as "/".
    CreateDir(srv.Py.Root + "\\docs");
    WriteWholeFile(srv.Py.Root + "\\readme.txt", "hello");
    WriteWholeFile(srv.Py.Root + "\\index.html", "<p>");
    TvxFTP ftp;
    ftp.sServer = "127.0.0.1";
    ftp.Port = uint16_t(srv.Py.Port);
    ftp.sUserID = "quorin";
    ftp.sPassword = "secret";
    auto* v = new TvxFTPListView(form);
    v->SetBounds(0, 0, 580, 300);
    v->SetParent(form);
    v->SetFileAttributes(DefaultFileAttributes | aDirectory);
    // The view is bound before connecting, so the connection itself fills it.
    v->SetFTPsource(&ftp);
    form->Show();
    ASSERT_TRUE(ftp.Connect());
    std::vector<std::string> caps = Captions(*v);
    ASSERT_GE(caps.size(), 4u);
    EXPECT_EQ(caps[0], "...");
    EXPECT_EQ(caps[1], "docs");  // directories first
    EXPECT_EQ(v->Item(0)->ImageIndex(), 2);
    EXPECT_EQ(v->Item(1)->ImageIndex(), 1);
    EXPECT_EQ(v->Item(1)->SubItems()[2], "DIRECTORY");
    for (auto sort : {&TvxCustomFileListView::SortBySize, &TvxCustomFileListView::SortByDate,
                      &TvxCustomFileListView::SortByType, &TvxCustomFileListView::SortByExtension}) {
        (v->*sort)();
        EXPECT_EQ(v->Item(0)->Caption(), "...");
    }
    v->SortByName();
    // A repaint with the background erased, then the screen as a person sees it
    // (a repaint without erasing is answered by Wine's list view with empty rows).
    RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpFor(100);
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(form->Handle(), "remote-list-view.png", ClientOnScreen(v->Handle())), 300))
        << "the listing's rows are not drawn";

    // Cut and paste moves inside the server; paste after copy does nothing.
    int readme = -1;
    for (int i = 0; i < v->ItemCount(); ++i)
        if (v->Item(i)->Caption() == "readme.txt") readme = i;
    ASSERT_GE(readme, 0);
    v->Item(readme)->SetSelected(true);
    v->CopyToClipList();
    // A remote clip entry is a server path, not a local one.
    EXPECT_EQ(v->ClipList[0], "/readme.txt");
    ASSERT_TRUE(ftp.ChangeDir("docs"));
    v->PasteFromClipList();
    EXPECT_FALSE(FileExists(srv.Py.Root + "\\docs\\readme.txt"));
    ASSERT_TRUE(ftp.ChangeDir("/"));
    v->Item(readme)->SetSelected(true);
    v->CutToClipList();
    ASSERT_TRUE(ftp.ChangeDir("docs"));
    v->PasteFromClipList();
    EXPECT_TRUE(FileExists(srv.Py.Root + "\\docs\\readme.txt"));
    // After the move, the view lists docs, which now holds only the up-entry and readme.txt.
    EXPECT_EQ(Captions(*v), (std::vector<std::string>{"...", "readme.txt"}));

    // Row 1 is readme.txt, since "..." is row 0.
    v->Item(1)->SetSelected(true);
    v->DeleteSelected();
    EXPECT_EQ(v->StatusMsg(), "File readme.txt deleted successfully.");
    EXPECT_FALSE(FileExists(srv.Py.Root + "\\docs\\readme.txt"));
    ftp.Disconnect();
    EXPECT_EQ(exceptions.Count(), 0u);
}

// A directory change lists the new directory once, through the bound view.
class TCountingFTPListView : public TvxFTPListView {
public:
    using TvxFTPListView::TvxFTPListView;
    int Fills = 0;
    // Counts only fills that happen while connected, so that a fill which cannot list anything is
    // left out.
    void FillList() override {
        if (FTPsource() && FTPsource()->Connected()) ++Fills;  // a fill that lists
        TvxFTPListView::FillList();
    }
};

TEST_F(FileListViews, DirectoryChangeListsOnce) {
    const TTestServers& srv = TestServers();
    CreateDir(srv.Py.Root + "\\once");
    WriteWholeFile(srv.Py.Root + "\\once\\inner.txt", "x");
    TvxFTP ftp;
    ftp.sServer = "127.0.0.1";
    ftp.Port = uint16_t(srv.Py.Port);
    ftp.sUserID = "quorin";
    ftp.sPassword = "secret";
    auto* v = new TCountingFTPListView(form);
    v->SetParent(form);
    v->SetFTPsource(&ftp);
    ASSERT_TRUE(ftp.Connect());
    // Connecting lists once. Each change of directory, down or up, adds exactly one more fill.
    EXPECT_EQ(v->Fills, 1);
    ASSERT_TRUE(ftp.ChangeDir("once"));
    EXPECT_EQ(v->Fills, 2);
    EXPECT_EQ(Captions(*v), (std::vector<std::string>{"...", "inner.txt"}));
    int64_t size;
    TDateTime date;
    // The component can find the file in its own listing, the one the view was filled from.
    EXPECT_TRUE(ftp.FindListedFile("inner.txt", size, date));  // the view's listing is the component's
    ASSERT_TRUE(ftp.ChangeDirUp());
    EXPECT_EQ(v->Fills, 3);
    ftp.Disconnect();
}
