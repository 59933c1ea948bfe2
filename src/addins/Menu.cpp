#include "addins/Menu.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "addins/AddMan.h"
#include "dav/DAV.h"
#include "dav/DavPlatform.h"
#include "forms/Dialogs.h"
#include "forms/Menus.h"
#include "forms/Screen.h"
#include "forms/TreeView.h"
#include "rtl/Files.h"
#include "rtl/StringList.h"
#include "rtl/Strings.h"
#include "rtl/UpdateScope.h"

namespace {
// Children from which a node is opened once at load (see LoadMenus).
constexpr int kOpenAtLoad = 1000;
const char kNewItemsSpent[] = "No more menu items can be added: all 65535 item numbers are in use.";
const char kNoIdsAbove[] =
    "No more menu items can be added under this item: every item number above its own is in use.";
}  // namespace

// A database call: while it runs (it may let messages run), StoreBusy holds.
class TStoreCall {
public:
    explicit TStoreCall(TMenuForm& form) : form_(form) { ++form_.storeBusy_; }
    ~TStoreCall() { --form_.storeBusy_; }
    TStoreCall(const TStoreCall&) = delete;
    TStoreCall& operator=(const TStoreCall&) = delete;

private:
    TMenuForm& form_;
};

TMenuForm::TMenuForm(TComponent* owner) : TForm(owner) {
    SetCaption("Quorin Pro Add-in Manager");
    SetBorderStyle(bsToolWindow);
    BorderIcons = biMinimize;
    SetClientSize(562, 20);
    MainMenu = new TMainMenu(this);
    SetMenu(MainMenu);
    Addins = new TDavStore(this);
    Addins->SetCacheSize(65536);
    Addins->SaveOnClose = true;
    Addins->ExpandedFileNames = true;
    Addins->AggressiveUpdate = false;
    Addins->Compression = false;
    Addins->SetReadOnly(false);
    Addins->SetUseGrepMatch(false);
    Addins->BeforeOverWrite = [this](TObject* s, bool& ok) { AddinsBeforeOverWrite(s, ok); };
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    OnCloseQuery = [this](TObject* s, bool& canClose) { FormCloseQuery(s, canClose); };
}

TMenuForm::~TMenuForm() {
    // The menu items (owned by this form) go before the menu that shows them.
    Destroying();
    items_.clear();
}

std::string TMenuForm::DatabaseFileName() {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    return ExtractFilePath(std::string(buf, n)) + "DATA\\ADDINS.DAV";
}

void TMenuForm::FormCreate(TObject*) {
    try {
        const std::string file = DatabaseFileName();
        const std::string folder = ExcludeTrailingPathDelimiter(ExtractFilePath(file));
        // The host owns the folder: a missing one is reported, never made here.
        if (!DirectoryExists(folder)) throw EAddinFolderMissing("The add-in folder \"" + folder + "\" does not exist.");
        TStoreCall call(*this);
        Addins->SetFileName(file);
        // A file that cannot be saved is not changed at all: the user hears it now,
        // not after the work is done. The folder must take the new file that
        // replaces the old one when the manager closes.
        const std::string probe = MakeTempFileName("QDD", ExtractFilePath(file));
        if (!probe.empty()) DavPlatform().Remove(probe);
        writable_ = !Addins->ReadOnly() && !probe.empty();
        if (!writable_) {
            Addins->SetReadOnly(true);
            Application->MessageBox(ReadOnlyText() + " The menu is shown, but it cannot be changed.", Caption(),
                                    MB_OK | MB_ICONWARNING);
        }
    } catch (...) {
        Application->HandleException(this);
    }
}

std::string TMenuForm::ReadOnlyText() const {
    return "\"" + Addins->FileName() + "\" cannot be written: the file or its folder is read-only.";
}

void TMenuForm::CheckWritable() const {
    if (!writable_) throw EAddinReadOnly(ReadOnlyText());
}

void TMenuForm::FormCloseQuery(TObject*, bool& canClose) {
    if (StoreBusy()) {
        canClose = false;
        return;
    }
    if (!Addins->Ready()) return;
    for (;;) {
        try {
            TStoreCall call(*this);
            Addins->SetFileName("");  // saves; a failure leaves the file open with every change
            return;
        } catch (const EAddinSaveCancelled&) {
            canClose = false;
            return;
        } catch (const std::exception& e) {
            const int answer = MessageDlg("The add-in menu could not be saved.\n\n" + std::string(e.what()) +
                                              "\n\nYour changes are kept while the manager stays open. Try again?\n"
                                              "Yes: save again.\nNo: leave without saving the changes.\n"
                                              "Cancel: go back to the manager.",
                                          mtError, mbYesNoCancel);
            if (answer == mrYes) continue;
            if (answer == mrNo) {
                TStoreCall call(*this);
                Addins->SaveOnClose = false;
                Addins->SetFileName("");
                return;
            }
            canClose = false;
            return;
        }
    }
}

void TMenuForm::AddinsBeforeOverWrite(TObject*, bool& ok) {
    const std::string file = Addins->FileName();
    // Where the database puts this menu when it does not overwrite the file.
    std::string beside = file;
    do
        beside = ExtractFilePath(beside) + "1." + ExtractFileName(beside);
    while (FileExists(beside));
    const int answer = MessageDlg("\"" + file +
                                      "\" was changed by another program since the add-in manager opened it.\n\n"
                                      "Yes: replace it with this menu (the other program's changes are lost).\n"
                                      "No: keep both: this menu is saved as \"" +
                                      beside +
                                      "\", which the manager does not read.\n"
                                      "Cancel: go back to the manager.",
                                  mtWarning, mbYesNoCancel);
    if (answer == mrCancel) throw EAddinSaveCancelled("Saving was cancelled.");
    ok = answer == mrYes;
}

void TMenuForm::FormShow(TObject*) {
    ids_.Reset();
    SetLeft(Screen->Width() / 2 - Width() / 2);
    SetTop(Screen->Height() / 20);
    if (Designer) {
        SetWidth(Designer->Width());
        Designer->SetTop(Top() + Height() + 2);
        Designer->SetLeft(Left());
        LoadMenus(*Designer->Tree);
        Designer->Show();
    }
}

TMenuItem* TMenuForm::NewMenuItem(intptr_t tag, const std::string& caption) {
    auto* item = new TMenuItem(this);
    item->Tag = tag;
    item->SetCaption(caption);
    items_[IdOf(tag)] = item;
    return item;
}

TMenuItem* TMenuForm::ItemOfId(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

void TMenuForm::ForgetItem(TMenuItem* item) {
    auto it = items_.find(IdOf(item->Tag));
    if (it != items_.end() && it->second == item) items_.erase(it);
}

void TMenuForm::LoadMenus(TTreeView& tree) {
    TUpdateScope<TMenu> menuUpdate(*MainMenu);
    // Items of an earlier load go first (their records are read again).
    while (MainMenu->Items()->Count() > 0)
        FreeItemTree(MainMenu->Items()->Items(0));
    tree.Clear();

    storedChildren_.clear();
    std::vector<TAddinMenuEntry> records;
    int unreadable = 0, repeated = 0;
    if (Addins->Ready()) {
        TStringList keys;
        {
            TStoreCall call(*this);
            Addins->ListKeys(keys);
        }
        records.reserve(size_t(keys.Count()));
        std::vector<bool> seen(kMaxAddinId + 1);
        for (int i = 0; i < keys.Count(); ++i) {
            int id;
            // Keys of another kind are no menu items; they stay in the file.
            if (!ParseAddinKey(keys[i], id)) continue;
            // A key stored twice reads as its first record: the others are counted.
            if (seen[size_t(id)]) {
                ++repeated;
                continue;
            }
            seen[size_t(id)] = true;
            ids_.Saw(id);
            TAddinMenuEntry e;
            e.Id = id;
            // A record that does not add up is counted and left as it is.
            if (!ReadItemHeader(id, e.ParentId, e.Caption)) {
                ++unreadable;
                continue;
            }
            storedChildren_[e.ParentId].push_back(id);
            records.push_back(std::move(e));
        }
    }
    int tooDeep = 0, orphans = 0;
    std::vector<TAddinMenuEntry> menu = BuildAddinMenu(std::move(records), &tooDeep, &orphans);
    // Every item takes one of the process's menu command numbers: what does not
    // fit is not shown (parents come before their children, so the items kept
    // keep their parents).
    const size_t room = size_t(std::max(0, TMenuItem::FreeCommands()));
    const size_t tooMany = menu.size() > room ? menu.size() - room : 0;
    menu.resize(menu.size() - tooMany);

    std::vector<TMenuItem*> made(menu.size());
    std::vector<TTreeNode*> nodes(menu.size());
    std::vector<int> children(menu.size());
    {
        TUpdateScope<TCustomTreeView> treeUpdate(tree);
        for (size_t i = 0; i < menu.size(); ++i) {
            const TAddinMenuEntry& e = menu[i];
            TMenuItem* item = NewMenuItem(intptr_t(e.ParentId) << 16 | e.Id, e.Caption);
            item->OnClick = [this](TObject* s) { MenuItemClick(s); };
            made[i] = item;
            TMenuItem* parent = e.Parent < 0 ? MainMenu->Items() : made[size_t(e.Parent)];
            if (e.Parent >= 0) {
                parent->OnClick = nullptr;  // only leaves open the script editor
                ++children[size_t(e.Parent)];
            }
            parent->Add(item);
            nodes[i] = tree.AddChild(e.Parent < 0 ? nullptr : nodes[size_t(e.Parent)], e.Caption);
            nodes[i]->Data = item;
        }
    }
    // A tree view may measure all of a node's children when it first opens the node
    // (Wine's does: about 0.25 s for 65 000 children), and an add opens the parent to
    // show the new node. Nodes with many children are opened and shut once here, while
    // the tree is built and not yet shown, so that cost is part of the load. The window
    // is made for it (with all nodes in it) now rather than when the designer shows.
    for (size_t i = 0; i < menu.size(); ++i)
        if (children[i] >= kOpenAtLoad) {
            tree.HandleNeeded();
            nodes[i]->Expand();
            nodes[i]->Collapse();
        }
    // What the file holds but the menu does not show, in one message.
    std::string hidden;
    auto line = [&](int count, const std::string& text) {
        if (count > 0) hidden += (hidden.empty() ? "" : "\n") + IntToStr(count) + text;
    };
    line(unreadable, " menu item record(s) cannot be read and are not shown, nor is anything below them.");
    line(repeated, " record(s) repeat the key of another record; only the first of each is shown.");
    line(orphans, " menu item(s) belong under an item that is missing or cannot be read, and are not shown.");
    line(tooDeep, " menu item(s) lie deeper than " + IntToStr(kMaxAddinDepth) + " levels and are not shown.");
    line(int(tooMany), " menu item(s) are not shown: the menus hold at most " + IntToStr(int(menu.size())) + " items.");
    if (!hidden.empty())
        Application->MessageBox(hidden + "\nThey stay in the file as they are.", Caption(), MB_OK | MB_ICONWARNING);
}

int TMenuForm::DepthOf(const TMenuItem* item) const {
    int depth = 0;
    for (; item && item != MainMenu->Items(); item = item->Parent())
        ++depth;
    return depth;
}

void TMenuForm::MenuItemClick(TObject* sender) {
    auto* item = dynamic_cast<TMenuItem*>(sender);
    if (!item || StoreBusy()) return;
    const int id = IdOf(item->Tag);
    std::string script;
    if (!ReadItemScript(id, script)) {
        // A damaged record is not opened: saving would overwrite what is left of it.
        Application->MessageBox("The script of \"" + item->Caption() + "\" cannot be read.", Caption(),
                                MB_OK | MB_ICONERROR);
        return;
    }
    if (!OnEditScript) return;
    TSaveScript save;
    if (writable_) {
        save = [this, id](const std::string& text) {
            if (!WriteItemScript(id, text)) throw EAddinRecordUnreadable("The menu item's record cannot be read.");
        };
    } else {
        Application->MessageBox(ReadOnlyText() + " The script is shown, but it cannot be changed.", Caption(),
                                MB_OK | MB_ICONWARNING);
    }
    OnEditScript("Script to run when user selects \"" + item->Caption() + "\"", script, save);
}

void TMenuForm::WriteItemRecord(int id, int parentId, const std::string& caption, const std::string& script) {
    CheckWritable();
    TStoreCall call(*this);
    const std::string key = FormatAddinKey(id);
    const std::string bytes = EncodeAddinRecord(parentId, caption, script);
    TMemoryStream stream;
    stream.Write(bytes.data(), int64_t(bytes.size()));
    // All or nothing: when the pack fails, the old record is back and the new
    // bytes are gone.
    TDavChangeSet changes(*Addins);
    const bool replaced = Addins->LocateKey(key);
    if (replaced) Addins->RemoveCurrent();
    Addins->StoreItem(stream, key);
    // Only a replaced record leaves dead bytes: a new one is appended and the
    // pack, which rewrites the whole data file, would make an add cost the size
    // of the menu.
    if (replaced) Addins->PackData();
    changes.Commit();
}

bool TMenuForm::ReadItemHeader(int id, int& parentId, std::string& caption) {
    TStoreCall call(*this);
    if (!Addins->Ready() || !Addins->LocateKey(FormatAddinKey(id))) return false;
    TMemoryStream stream;
    try {
        Addins->FetchCurrent(stream);
    } catch (const EDavError&) {
        return false;  // a damaged item: the rest of the menu still loads
    }
    return DecodeAddinHeader(std::string_view(static_cast<const char*>(stream.Memory()), size_t(stream.Size())),
                             parentId, caption);
}

bool TMenuForm::ReadItemScript(int id, std::string& script) {
    TStoreCall call(*this);
    if (!Addins->Ready() || !Addins->LocateKey(FormatAddinKey(id))) {
        script.clear();
        return true;  // no record: an empty script, nothing stored
    }
    TMemoryStream stream;
    try {
        Addins->FetchCurrent(stream);
    } catch (const EDavError&) {
        return false;
    }
    return DecodeAddinScript(std::string_view(static_cast<const char*>(stream.Memory()), size_t(stream.Size())),
                             script);
}

bool TMenuForm::WriteItemScript(int id, const std::string& script) {
    int parentId;
    std::string caption;
    // A missing record is not created.
    if (!ReadItemHeader(id, parentId, caption)) return false;
    WriteItemRecord(id, parentId, caption, script);
    return true;
}

void TMenuForm::DeleteItemRecord(int id) {
    DeleteItemRecords({id});
}

void TMenuForm::DeleteItemRecords(const std::vector<int>& ids) {
    CheckWritable();
    TStoreCall call(*this);
    TDavChangeSet changes(*Addins);
    bool removed = false;
    for (int id : ids) {
        if (!Addins->Ready() || !Addins->LocateKey(FormatAddinKey(id))) continue;
        Addins->RemoveCurrent();
        removed = true;
    }
    if (removed) Addins->PackData();
    changes.Commit();
}

void TMenuForm::SaveMenuItem(TMenuItem* item) {
    WriteItemRecord(IdOf(item->Tag), ParentIdOf(item->Tag), item->Caption());
}

intptr_t TMenuForm::NewItemTag(int parentId) {
    TStoreCall call(*this);
    const bool ready = Addins->Ready();
    auto used = [&](int candidate) {
        return ItemOfId(candidate) || storedChildren_.count(candidate) ||
               (ready && Addins->LocateKey(FormatAddinKey(candidate)));
    };
    const int id = ids_.Next(parentId, used);
    if (id == 0) {
        // Every id above the parent's is taken; say so only when all of them are.
        for (int below = 1; below <= parentId; ++below)
            if (!used(below)) throw EAddinIdsSpent(kNoIdsAbove);
        throw EAddinIdsSpent(kNewItemsSpent);
    }
    return intptr_t(parentId) << 16 | id;
}

intptr_t TMenuForm::StoreNewItem(int parentId, const std::string& caption) {
    const TAddinIds counter = ids_;
    try {
        const intptr_t tag = NewItemTag(parentId);
        // The item must be shown too: nothing is stored for one that cannot be.
        if (TMenuItem::FreeCommands() <= 0)
            throw EAddinIdsSpent("No more menu items can be added: the menus hold no more items.");
        WriteItemRecord(IdOf(tag), parentId, caption);
        storedChildren_[parentId].push_back(IdOf(tag));
        return tag;
    } catch (...) {
        ids_ = counter;  // a failed add takes no id
        throw;
    }
}

void TMenuForm::FreeItemTree(TMenuItem* item) {
    TUpdateScope<TMenu> menuUpdate(*MainMenu);
    // Deepest first, without recursion: a menu can be deeper than the stack.
    std::vector<TMenuItem*> pending{item};
    while (!pending.empty()) {
        TMenuItem* top = pending.back();
        if (top->Count() > 0) {
            pending.push_back(top->Items(top->Count() - 1));
            continue;
        }
        pending.pop_back();
        ForgetItem(top);
        delete top;
    }
}

void TMenuForm::DeleteItemTree(TMenuItem* item) {
    // The records of the item and all its stored descendants (shown or not) go in
    // one write; only when it succeeded are the items freed. A failed write
    // changes nothing.
    std::vector<int> ids{IdOf(item->Tag)};
    std::unordered_set<int> taken{ids[0]};
    for (size_t i = 0; i < ids.size(); ++i) {
        auto it = storedChildren_.find(ids[i]);
        if (it == storedChildren_.end()) continue;
        for (int child : it->second)
            if (taken.insert(child).second) ids.push_back(child);
    }
    DeleteItemRecords(ids);
    for (int id : ids)
        storedChildren_.erase(id);
    auto& siblings = storedChildren_[ParentIdOf(item->Tag)];
    siblings.erase(std::remove(siblings.begin(), siblings.end(), IdOf(item->Tag)), siblings.end());
    FreeItemTree(item);
}
