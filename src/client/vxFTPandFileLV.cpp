/*
 * Implements the local-folder list view: it draws its row images, builds four columns and a popup
 * menu whose entries call its virtual actions, and fills itself from LocalFileRows for the current
 * directory, mask and attributes. Clip list, delete, rename and drag between views build their
 * paths through LocalPath, so each name taken from a row or an edit first passes IsSafeRemoteName.
 * FillList always ends with a resort, while the sort commands only reorder the rows already there.
 */
#include "client/vxFTPandFileLV.h"

#include <memory>

#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "rtl/Files.h"
#include "client/GetDragDropConfirm.h"
#include "forms/Label.h"
#include "forms/Menus.h"
#include "rtl/Strings.h"
#include "rtl/UpdateScope.h"
#include "client/vxFTPPaths.h"
#include "client/vxGetStringDlg.h"
#include "client/vxRegFileTypes.h"

namespace {

// The three row images (file, folder, up-directory), drawn on 16x16 bitmaps.
HIMAGELIST MakeRowImages() {
    // Three 24-bit 16x16 images, added in loop order: 0 a white page with three lines, 1 a yellow
    // folder, 2 the folder with an arrow.
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24, 3, 0);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    for (int kind = 0; kind < 3; ++kind) {
        HBITMAP bmp = CreateCompatibleBitmap(screen, 16, 16);
        HGDIOBJ old = SelectObject(dc, bmp);
        RECT all{0, 0, 16, 16};
        FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
        HBRUSH fill = CreateSolidBrush(kind == 0 ? RGB(255, 255, 255) : RGB(240, 200, 80));
        HGDIOBJ oldBrush = SelectObject(dc, fill);
        if (kind == 0) {
            Rectangle(dc, 3, 1, 13, 15);
            for (int y = 4; y < 13; y += 3) {
                MoveToEx(dc, 5, y, nullptr);
                LineTo(dc, 11, y);
            }
        } else {
            Rectangle(dc, 1, 4, 15, 14);
            Rectangle(dc, 1, 2, 7, 5);
            if (kind == 2) {
                POINT arrow[] = {{8, 6}, {5, 10}, {11, 10}};
                Polygon(dc, arrow, 3);
            }
        }
        // Brush and bitmap are deselected before they are deleted, since a GDI object still
        // selected into a DC is not freed; ImageList_Add copies the bitmap, so it can go right
        // after.
        SelectObject(dc, oldBrush);
        DeleteObject(fill);
        SelectObject(dc, old);
        ImageList_Add(list, bmp, nullptr);
        DeleteObject(bmp);
    }
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return list;
}

void InfoBox(const std::string& text, const std::string& caption) {
    Application->MessageBox(text, caption, MB_ICONINFORMATION | MB_OK);
}

// Local paths of this view: Directory + "\" + name, "" when refused.
std::string LocalPath(const std::string& dir, const std::string& name) {
    return JoinLocalPath(dir, name);
}

}  // namespace

TvxCustomFileListView::TvxCustomFileListView(TComponent* owner)
    : TCustomListView(owner), fileTypes_(new TvxRegFileTypes(this)) {
    images_ = MakeRowImages();
    SetSmallImages(images_);
    directory_ = GetCurrentDir();
    // Every item comparison goes through CompareItems, so sorting follows fileSortType_.
    OnCompare = [this](TObject*, TListItem* a, TListItem* b, int, int& c) { c = CompareItems(a, b); };
    DragMode = dmAutomatic;
    SetMultiSelect(true);
    SortType = stData;
    SetViewStyle(vsReport);
    SetBounds(left_, top_, 400, 150);
    OnColumnClick = [this](TObject*, int column) {
        // Needs at least three columns; the clicked caption and all captions pick the sort type,
        // and only a resort follows, no refill.
        if (ColumnCount() < 3) return;
        std::vector<std::string> caps;
        for (int i = 0; i < ColumnCount(); ++i)
            caps.push_back(Column(i).Caption);
        fileSortType_ = SortTypeForColumn(Column(column).Caption, caps);
        Resort();
    };
    OnEdited = [this](TObject*, TListItem* item, std::string& text) { Edited(item, text); };
    OnDragOver = [](TObject*, TObject* source, int, int, bool& accept) {
        // Any file list view, FTP ones included, may be dropped here; other sources are refused.
        accept = dynamic_cast<TvxCustomFileListView*>(source) != nullptr;
    };
    OnDragDrop = [this](TObject*, TObject* source, int, int) {
        if (auto* s = dynamic_cast<TvxCustomFileListView*>(source)) DragDropFrom(s);
    };
    BuildPopupMenu();
}

TvxCustomFileListView::~TvxCustomFileListView() {
    // The window handle goes first, so the image list it shows is destroyed only after the window
    // is gone.
    Destroying();
    DestroyHandle();
    if (images_) ImageList_Destroy(images_);
}

void TvxCustomFileListView::SetParent(TWinControl* parent) {
    TCustomListView::SetParent(parent);
    // Columns and the first fill happen the first time a parent is given; columnsBuilt_ keeps
    // later re-parenting from rebuilding them.
    if (parent && !columnsBuilt_) {
        BuildColumns();
        SetRowSelect(true);
        FillList();
    }
}

std::string TvxCustomFileListView::FileName() const {
    TListItem* it = Selected();
    return it ? it->Caption() : std::string();
}

void TvxCustomFileListView::SetDirectory(const std::string& dir) {
    directory_ = dir;
    FillList();
    // OnDirChange fires after the refill, so a handler sees the new rows.
    if (OnDirChange) OnDirChange(this);
}

void TvxCustomFileListView::SetFileSortType(TFileSortType t) {
    fileSortType_ = t;
    FillList();
}

void TvxCustomFileListView::SetFileAttributes(TFileAttributes a) {
    fileAttributes_ = a;
    FillList();
}

void TvxCustomFileListView::SetFileMask(const std::string& mask) {
    fileMask_ = mask;
    FillList();
}

void TvxCustomFileListView::SetVisibleMenus(TVisibleMenus m) {
    visibleMenus_ = m;
    TMenuItem* root = popup_->Items();
    for (int i = 0; i < root->Count(); ++i)
        root->Items(i)->SetVisible(PopupTagVisible(int(root->Items(i)->Tag), m));
}

void TvxCustomFileListView::SetVisibleColumns(TVisibleColumns c) {
    visibleColumns_ = c;
    // Before all four columns exist only the value is stored.
    if (ColumnCount() < 4) return;
    TColumnWidths w = ColumnWidthsFor(c);
    SetColumnWidth(0, w.Name);
    SetColumnWidth(1, w.Size);
    SetColumnWidth(2, w.Date);
    SetColumnWidth(3, w.Type);
}

void TvxCustomFileListView::BuildColumns() {
    ClearColumns();
    AddColumn("Filename", 110);
    AddColumn("Size", 65, taRightJustify);
    AddColumn("Date", 75);
    AddColumn("Type", 160);
    columnsBuilt_ = true;
}

void TvxCustomFileListView::BuildPopupMenu() {
    // Rebuilding replaces the whole menu; popup_ starts null, and deleting null does nothing.
    delete popup_;
    popup_ = new TPopupMenu(this);
    struct Entry {
        const char* caption;
        void (TvxCustomFileListView::*action)();
        int tag;
        bool shown;
    };
    const TVisibleMenus m = visibleMenus_;
    // Entry order matters: PopupOpened reaches Paste as item 2. Tags group entries for
    // SetVisibleMenus; shown reflects visibleMenus_ at build time only.
    const Entry entries[] = {
        {"Cu&t", &TvxCustomFileListView::CutToClipList, 1, (m & vmCutCopyPasteDel) != 0},
        {"&Copy", &TvxCustomFileListView::CopyToClipList, 1, (m & vmCutCopyPasteDel) != 0},
        {"&Paste", &TvxCustomFileListView::PasteFromClipList, 1, (m & vmCutCopyPasteDel) != 0},
        {"&Delete", &TvxCustomFileListView::DeleteSelected, 1, (m & vmCutCopyPasteDel) != 0},
        {"-", nullptr, 1, (m & vmCutCopyPasteDel) != 0},
        {"Set File&Mask..", &TvxCustomFileListView::SelectFileMask, 2, (m & vmFileMask) != 0},
        {"&Refresh", &TvxCustomFileListView::RefreshAndSort, 4, (m & vmRefresh) != 0},
        {"-", nullptr, 0, (m & (vmFileMask | vmRefresh)) != 0},
        {"Sort by &Filename", &TvxCustomFileListView::SortByName, 0, (m & vmSortBy) != 0},
        {"Sort by File &Extension", &TvxCustomFileListView::SortByExtension, 0, (m & vmSortBy) != 0},
        {"Sort by File &Size", &TvxCustomFileListView::SortBySize, 0, (m & vmSortBy) != 0},
        {"Sort by File D&ate", &TvxCustomFileListView::SortByDate, 0, (m & vmSortBy) != 0},
        {"Sort by File Ty&pe", &TvxCustomFileListView::SortByType, 0, (m & vmSortBy) != 0},
        {"-", nullptr, 3, (m & vmSortBy) != 0},
        {"Show File D&ate", &TvxCustomFileListView::ShowDateOnly, 3, (m & vmDateOptions) != 0},
        {"Show File Date/T&ime", &TvxCustomFileListView::ShowDateTime, 3, (m & vmDateOptions) != 0},
        {"-", nullptr, 5, (m & vmClipboard) != 0},
        {"Copy &List To Clipboard", &TvxCustomFileListView::CopyListToClipboard, 5, (m & vmClipboard) != 0},
    };
    for (const Entry& e : entries) {
        auto* item = new TMenuItem(popup_);
        item->SetCaption(e.caption);
        item->Tag = e.tag;
        item->SetVisible(e.shown);
        if (e.action) {
            auto action = e.action;
            // The member pointer is called through this, so an override in a derived view runs.
            item->OnClick = [this, action](TObject*) { (this->*action)(); };
        }
        popup_->Items()->Add(item);
    }
    popup_->OnPopup = [this](TObject* s) { PopupOpened(s); };
    PopupMenu = popup_;
}

void TvxCustomFileListView::PopupOpened(TObject*) {
    // Paste is shown only while the clip list holds paths.
    popup_->Items()->Items(2)->SetVisible(ClipList.Count() > 0);
}

void TvxCustomFileListView::AddRow(const TFileRow& row) {
    AddItem(row.Caption, row.SubItems, RowImageIndex(row));
}

std::vector<TFileRow> TvxCustomFileListView::Rows() const {
    std::vector<TFileRow> rows;
    for (int i = 0; i < ItemCount(); ++i)
        rows.push_back({Item(i)->Caption(), Item(i)->SubItems()});
    return rows;
}

int TvxCustomFileListView::CompareItems(TListItem* a, TListItem* b) const {
    // The last argument tells whether the aDirectory bit is set in fileAttributes_.
    return CompareFileRows({a->Caption(), a->SubItems()}, {b->Caption(), b->SubItems()}, fileSortType_,
                           (fileAttributes_ & aDirectory) != 0);
}

void TvxCustomFileListView::FillList() {
    // SortAtEnd is declared before update, so it is destroyed after it: the resort runs once the
    // update scope has closed, on every way out of FillList.
    struct SortAtEnd {
        TvxCustomFileListView* v;
        ~SortAtEnd() { v->Resort(); }
    } sortAtEnd{this};
    TUpdateScope update(*this);
    ClearItems();
    for (const TFileRow& r : LocalFileRows(directory_, fileMask_, fileAttributes_, dateFormat_, *fileTypes_))
        AddRow(r);
}

void TvxCustomFileListView::CopyToClipList() {
    // Copy starts a fresh list and clears CutPending, which is why CutToClipList sets it only
    // afterwards.
    CutPending = false;
    ClipList.Clear();
    for (TListItem* it : SelectedItems()) {
        std::string p = LocalPath(directory_, it->Caption());
        // Names that LocalPath refuses are left out without a message.
        if (!p.empty()) ClipList.Add(p);
    }
}

void TvxCustomFileListView::CutToClipList() {
    CopyToClipList();
    CutPending = true;
}

void TvxCustomFileListView::PasteFromClipList() {
    for (int i = 0; i < ClipList.Count(); ++i) {
        std::string source = ClipList[i];
        // FreeCopyName gets the directory, the source's file name and a test of whether a path is
        // taken by a file or a folder.
        std::string name = FreeCopyName(directory_, ExtractFileName(source),
                                        [](const std::string& p) { return FileExists(p) || DirectoryExists(p); });
        std::string target = LocalPath(directory_, name);
        // CopyFileA with FALSE overwrites an existing target; the first failure is reported and
        // ends the paste, leaving later entries untouched.
        if (target.empty() || !CopyFileA(source.c_str(), target.c_str(), FALSE)) {
            InfoBox(name, "Paste File Failed:");
            break;
        }
        // A cut deletes the source only after its copy succeeded.
        if (CutPending) DeleteFileA(source.c_str());
    }
    FillList();
}

void TvxCustomFileListView::DeleteSelected() {
    for (TListItem* it : SelectedItems()) {
        std::string p = LocalPath(directory_, it->Caption());
        if (p.empty() || !DeleteFileA(p.c_str()))
            InfoBox(p.empty() ? directory_ + "\\" + it->Caption() : p, "Delete File Failed:");
    }
    FillList();
}

void TvxCustomFileListView::SelectFileMask() {
    TvxGetStringDlg dlg;
    dlg.LabelCaption = "File Mask:";
    dlg.WindowCaption = "Select A File Mask";
    dlg.EditText = fileMask_;
    // The mask is at most 20 characters; SetFileMask is virtual, so the FTP view's version runs
    // there.
    dlg.MaxLength = 20;
    if (dlg.Execute()) SetFileMask(dlg.EditText);
}

void TvxCustomFileListView::SortByName() {
    // The sort commands only reorder the current rows; the comma chains both statements.
    fileSortType_ = byName, Resort();
}
void TvxCustomFileListView::SortByExtension() {
    fileSortType_ = byExtension, Resort();
}
void TvxCustomFileListView::SortBySize() {
    fileSortType_ = bySize, Resort();
}
void TvxCustomFileListView::SortByDate() {
    fileSortType_ = byDate, Resort();
}
void TvxCustomFileListView::SortByType() {
    fileSortType_ = byType, Resort();
}

void TvxCustomFileListView::ShowDateOnly() {
    dateFormat_ = dfDateOnly;
    FillList();
    Resort();
}

void TvxCustomFileListView::ShowDateTime() {
    dateFormat_ = dfDateTime;
    FillList();
    Resort();
}

void TvxCustomFileListView::RefreshAndSort() {
    FillList();
    Resort();
}

void TvxCustomFileListView::CopyListToClipboard() {
    std::string text = FileListClipboardText(Rows());
    if (!OpenClipboard(Handle())) return;
    EmptyClipboard();
    // One byte more than the text, for the terminating zero that CF_TEXT needs.
    if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1)) {
        memcpy(GlobalLock(mem), text.c_str(), text.size() + 1);
        GlobalUnlock(mem);
        // Only when the clipboard refuses the block does it stay ours to free; once accepted, the
        // system owns it.
        if (!SetClipboardData(CF_TEXT, mem)) GlobalFree(mem);
    }
    CloseClipboard();
}

void TvxCustomFileListView::Edited(TListItem* item, std::string& text) {
    const std::string old = item->Caption();
    // Without the cut/copy/paste/delete menus renaming is not allowed: restoring text undoes the
    // edit.
    if (!(visibleMenus_ & vmCutCopyPasteDel)) {
        text = old;
        return;
    }
    std::string from = LocalPath(directory_, old), to = LocalPath(directory_, text);
    if (!from.empty() && !to.empty() && MoveFileA(from.c_str(), to.c_str())) {
        // Sub-item 2 is the Type column, refreshed for the new extension.
        item->SetSubItem(2, fileTypes_->GetFileType(ExtractFileExt(text)));
        return;
    }
    InfoBox("Illegal filename.", "File Rename Failed:");
    // Any refused name or MoveFileA failure restores the old caption.
    text = old;
}

void TvxCustomFileListView::DragDropFrom(TvxCustomFileListView* source) {
    // Same folder, compared without regard to case, means nothing to do.
    if (SameText(source->Directory(), directory_)) return;
    bool move = false;
    {
        std::unique_ptr<TfrmGetDragDropConfirm> dlg(new TfrmGetDragDropConfirm(nullptr));
        dlg->lblPrompt->SetCaption("Move or Copy the selected file(s)?");
        // The dialog is freed at the end of this block, before any file is touched; anything but
        // OK cancels.
        if (dlg->ShowModal() != mrOK) return;
        move = dlg->Move;
    }
    for (TListItem* it : source->SelectedItems()) {
        std::string from = LocalPath(source->Directory(), it->Caption());
        std::string to = LocalPath(directory_, it->Caption());
        if (from.empty() || to.empty() || !CopyFileA(from.c_str(), to.c_str(), FALSE)) {
            MessageDlg("Unable to copy " + source->Directory() + "\\" + it->Caption() + " to " + directory_ + "\\" +
                           it->Caption(),
                       mtError, mbOK);
            // A failed item is reported and skipped; the rest still go.
            continue;
        }
        // A move deletes the source only after its copy succeeded.
        if (move) DeleteFileA(from.c_str());
    }
    RefreshAndSort();
}
