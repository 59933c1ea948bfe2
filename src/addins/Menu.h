// TMenuForm: the add-in manager's main form. Its menu bar shows the designed
// add-in menu live, and it owns the database "DATA\ADDINS.DAV" that holds one
// record per menu item (layout in addins/AddinRecords.h). The designer form
// (TAddinForm) edits the menu through the record operations here.
#pragma once
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "addins/AddinRecords.h"
#include "forms/Forms.h"
#include "rtl/Exceptions.h"

class TMainMenu;
class TMenuItem;
class TDavStore;
class TTreeView;
class TAddinForm;

class TMenuForm : public TForm {
public:
    explicit TMenuForm(TComponent* owner);
    ~TMenuForm() override;

    TMainMenu* MainMenu;
    TDavStore* Addins;
    TAddinForm* Designer = nullptr;  // set by the one who makes the forms

    // Stores a script the user saved; raises when it could not be stored.
    using TSaveScript = std::function<void(const std::string& text)>;
    // Shows the script editor for a leaf item: caption is the editor's caption,
    // script the text to edit, save what stores it (empty: the file cannot be
    // changed, the script is only shown); true when the user saved.
    std::function<bool(const std::string& caption, std::string& script, const TSaveScript& save)> OnEditScript;

    // The database file: the host program's folder + "DATA\ADDINS.DAV".
    static std::string DatabaseFileName();

    void FormCreate(TObject* sender);
    void FormShow(TObject* sender);
    // Leaving saves the database; when that fails the user is told and chooses:
    // save again, leave without saving, or go back to the manager with the work.
    void FormCloseQuery(TObject* sender, bool& canClose);
    // Asked when the file changed on the disk since it was opened (another
    // manager saved it): overwrite it, or keep both (this menu goes beside it).
    void AddinsBeforeOverWrite(TObject* sender, bool& ok);
    // False when the file or its folder cannot be written: every change is refused.
    bool Writable() const { return writable_; }
    void MenuItemClick(TObject* sender);

    // Record operations. A write that replaces or deletes records ends with a
    // pack, so the data file holds only live records (a new record is appended).
    // Reads answer false for a missing or unreadable record.
    void WriteItemRecord(int id, int parentId, const std::string& caption, const std::string& script = {});
    bool ReadItemHeader(int id, int& parentId, std::string& caption);
    bool WriteItemScript(int id, const std::string& script);
    bool ReadItemScript(int id, std::string& script);
    void DeleteItemRecord(int id);
    // Deletes the records of the ids in one write: all of them, or none when it fails.
    void DeleteItemRecords(const std::vector<int>& ids);
    void SaveMenuItem(TMenuItem* item);
    // The Tag of a new item under parentId: parent << 16 | id, with an id above
    // every id in the database that no record uses, or past 65535 the lowest free
    // id above the parent's. Raises EAddinIdsSpent when there is none.
    intptr_t NewItemTag(int parentId);
    // Stores a new item's record under parentId and returns its Tag; a failure
    // raises and takes no id.
    intptr_t StoreNewItem(int parentId, const std::string& caption);

    // Rebuilds the menu bar from the database and fills the designer's tree.
    void LoadMenus(TTreeView& designerTree);
    // 1 for an item on the menu bar, 2 for its children and so on.
    int DepthOf(const TMenuItem* item) const;
    // The menu item with the id (nullptr when none).
    TMenuItem* ItemOfId(int id) const;
    // Deletes the records of an item and its descendants, then frees them; when
    // the write fails it raises with records, items and menu as they were.
    void DeleteItemTree(TMenuItem* item);
    // Makes a menu item owned by this form and known by its id.
    TMenuItem* NewMenuItem(intptr_t tag, const std::string& caption);
    // True while a database call runs: handlers that the call's message
    // processing runs must not start another one.
    bool StoreBusy() const { return storeBusy_ > 0; }

    const char* ClassName() const override { return "TMenuForm"; }

    static int IdOf(intptr_t tag) { return int(tag & 0xFFFF); }
    static int ParentIdOf(intptr_t tag) { return int((tag >> 16) & 0xFFFF); }

private:
    friend class TStoreCall;
    void ForgetItem(TMenuItem* item);
    // Frees an item and its descendants (deepest first); records stay.
    void FreeItemTree(TMenuItem* item);

    // Raises EAddinReadOnly when the file cannot be changed.
    void CheckWritable() const;
    std::string ReadOnlyText() const;

    // Every readable record's id under its parent's id, shown or not: a delete
    // takes all stored descendants, and an id that records name as their parent
    // is never given to a new item (it would adopt them at the next start).
    std::unordered_map<int, std::vector<int>> storedChildren_;
    TAddinIds ids_;
    bool writable_ = true;
    bool closed_ = false;                        // the database was saved and closed (or left on purpose)
    std::unordered_map<int, TMenuItem*> items_;  // every live item by id
    int storeBusy_ = 0;
};

// Raised when a new menu item would need an id past 65535.
QUORIN_EXCEPTION(EAddinIdsSpent, Exception);
// Raised when a new item would lie deeper than kMaxAddinDepth levels.
QUORIN_EXCEPTION(EAddinTooDeep, Exception);
// Raised when a record that should be there cannot be read.
QUORIN_EXCEPTION(EAddinRecordUnreadable, Exception);
// Raised when a change is asked of a file that cannot be written.
QUORIN_EXCEPTION(EAddinReadOnly, Exception);
// Raised when the user goes back to the manager instead of saving over a file
// that another manager changed.
QUORIN_EXCEPTION(EAddinSaveCancelled, Exception);
// Raised when the folder of the database does not exist (it is not created).
QUORIN_EXCEPTION(EAddinFolderMissing, Exception);
