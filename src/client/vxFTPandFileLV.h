// The file list views: TvxCustomFileListView lists a local folder;
// TvxFTPListView lists the remote directory of a bound TvxFTP. Both have the
// built-in popup menu, sorting, the clip list, and drag between views.
#pragma once
#include <string>

#include "forms/ListView.h"
#include "rtl/StringList.h"
#include "client/vxFTPandFileLVRows.h"

class TPopupMenu;
class TvxRegFileTypes;
class TvxFTP;

// Shows the files of directory_ that match fileMask_ and fileAttributes_; SetDirectory,
// SetFileSortType, SetFileAttributes and SetFileMask refill it at once.
class TvxCustomFileListView : public TCustomListView {
public:
    explicit TvxCustomFileListView(TComponent* owner);
    ~TvxCustomFileListView() override;

    const std::string& Directory() const { return directory_; }
    void SetDirectory(const std::string& dir);
    // Caption of the selected row, "" when none.
    std::string FileName() const;
    TFileSortType FileSortType() const { return fileSortType_; }
    void SetFileSortType(TFileSortType t);
    TFileAttributes FileAttributes() const { return fileAttributes_; }
    void SetFileAttributes(TFileAttributes a);
    const std::string& FileMask() const { return fileMask_; }
    TDateFormat FileDateFormat() const { return dateFormat_; }
    // Stores the format only; rows show it after the next FillList.
    void SetFileDateFormat(TDateFormat f) { dateFormat_ = f; }
    TVisibleMenus VisibleMenus() const { return visibleMenus_; }
    void SetVisibleMenus(TVisibleMenus m);
    TVisibleColumns VisibleColumns() const { return visibleColumns_; }
    void SetVisibleColumns(TVisibleColumns c);
    TvxRegFileTypes& FileTypes() { return *fileTypes_; }
    TPopupMenu* Popup() const { return popup_; }

    // Full local paths built by CopyToClipList; PasteFromClipList copies from them.
    TStringList ClipList;
    // True after a cut: paste then deletes each source it copied.
    bool CutPending = false;
    // Called by SetDirectory after the refill.
    TNotifyEvent OnDirChange;

    void SetParent(TWinControl* parent) override;

    // Each popup entry calls one of these through a member pointer, so overrides receive the
    // menu's clicks.
    virtual void PopupOpened(TObject* sender);
    virtual void SetFileMask(const std::string& mask);
    virtual void FillList();
    virtual void CopyToClipList();
    virtual void CutToClipList();
    virtual void PasteFromClipList();
    virtual void SelectFileMask();
    virtual void SortByName();
    virtual void SortByExtension();
    virtual void SortBySize();
    virtual void SortByDate();
    virtual void SortByType();
    virtual void ShowDateOnly();
    virtual void ShowDateTime();
    virtual void BuildPopupMenu();
    virtual void BuildColumns();
    virtual void DeleteSelected();
    virtual void RefreshAndSort();
    virtual void CopyListToClipboard();

    // The view's sort handler.
    int CompareItems(TListItem* a, TListItem* b) const;
    // The rows as shown, in order.
    std::vector<TFileRow> Rows() const;

    const char* ClassName() const override { return "TvxCustomFileListView"; }

protected:
    void AddRow(const TFileRow& row);
    // Reorders the present rows only; it never rereads the folder.
    void Resort() { AlphaSort(); }
    // In-place rename of a local file.
    virtual void Edited(TListItem* item, std::string& text);
    // Copies or moves the source view's selected files into directory_ after a confirm dialog,
    // then refreshes.
    void DragDropFrom(TvxCustomFileListView* source);

    // Set to the current directory on construction.
    std::string directory_;
    TFileSortType fileSortType_ = byName;
    TFileAttributes fileAttributes_ = DefaultFileAttributes;
    std::string fileMask_ = "*.*";
    TDateFormat dateFormat_ = dfDateOnly;
    TVisibleMenus visibleMenus_ = AllVisibleMenus;
    TVisibleColumns visibleColumns_ = AllVisibleColumns;
    // Created with this view as its owner; gives the Type column its text after a rename.
    TvxRegFileTypes* fileTypes_;
    // Replaced wholesale by BuildPopupMenu and set as the view's PopupMenu.
    TPopupMenu* popup_ = nullptr;
    // Destroyed by the destructor after the window handle.
    HIMAGELIST images_ = nullptr;
    // Set by BuildColumns; SetParent builds and fills only while it is false.
    bool columnsBuilt_ = false;
};

// A file list view for the remote directory of the TvxFTP in ftp_; it overrides the filling, mask,
// clip list, paste and delete actions.
class TvxFTPListView : public TvxCustomFileListView {
public:
    explicit TvxFTPListView(TComponent* owner);
    ~TvxFTPListView() override;

    TvxFTP* FTPsource() const { return ftp_; }
    void SetFTPsource(TvxFTP* ftp);
    const std::string& StatusMsg() const { return statusMsg_; }
    TNotifyEvent OnStatusMsg;

    void SetFileMask(const std::string& mask) override;
    void FillList() override;
    void CopyToClipList() override;
    void CutToClipList() override;
    void PasteFromClipList() override;
    void DeleteSelected() override;

    const char* ClassName() const override { return "TvxFTPListView"; }

protected:
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;
    void SetStatusMsg(const std::string& text);

private:
    TvxFTP* ftp_ = nullptr;
    std::string statusMsg_;
};
