/*
 * Builds native menus from a tree of TMenuItem. Each item holds a WM_COMMAND number in a global
 * map from construction to destruction, so a command from any menu leads back to its item. A
 * change to an item walks up to the root and makes its TMenu rebuild the native menu, or wait
 * while updates are open. A visible leaf appended at the end is added directly instead. Large
 * sub-menus stay empty in UnfilledPopups until FillOpeningPopup fills them by handle.
 */
#include "forms/Menus.h"

#include <algorithm>
#include <map>

#include "forms/Application.h"
#include "rtl/Exceptions.h"

namespace {
std::map<UINT, TMenuItem*>& Commands() {
    // Allocated and never freed, so the map stays usable however late an item is destroyed.
    static auto* map = new std::map<UINT, TMenuItem*>;
    return *map;
}
// Sub-menus built but not filled yet, by handle.
std::map<HMENU, TMenuItem*>& UnfilledPopups() {
    static auto* map = new std::map<HMENU, TMenuItem*>;
    return *map;
}
// Commands are numbered from 0x100 up to the largest value a 16-bit WM_COMMAND id can hold.
constexpr UINT kFirstCommand = 0x100, kLastCommand = 0xFFFF;
UINT gNextCommand = kFirstCommand;

UINT AllocateCommand(TMenuItem* item) {
    // Command numbers are 16 bits in WM_COMMAND; reuse freed ones after wrapping.
    for (int tries = 0; tries < 0x10000; ++tries) {
        UINT id = gNextCommand++;
        // After 0xFFFF is handed out the counter wraps to 0x100, and numbers still in use are
        // skipped.
        if (gNextCommand > kLastCommand) gNextCommand = kFirstCommand;
        if (!Commands().count(id)) {
            Commands()[id] = item;
            return id;
        }
    }
    // Reached only after a full cycle of tries found every number taken.
    throw EOutOfMemory("Out of menu command numbers");
}

std::string KeyName(unsigned vk) {
    // Letters and digits name themselves, and VK_F5 becomes "F5". Any other key missing from the
    // switch gives "", and ShortCutToText then gives no text.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
    if (vk >= VK_F1 && vk <= VK_F24) return "F" + std::to_string(vk - VK_F1 + 1);
    switch (vk) {
        case VK_BACK: return "BkSp";
        case VK_TAB: return "Tab";
        case VK_RETURN: return "Enter";
        case VK_ESCAPE: return "Esc";
        case VK_SPACE: return "Space";
        case VK_PRIOR: return "PgUp";
        case VK_NEXT: return "PgDn";
        case VK_END: return "End";
        case VK_HOME: return "Home";
        case VK_LEFT: return "Left";
        case VK_UP: return "Up";
        case VK_RIGHT: return "Right";
        case VK_DOWN: return "Down";
        case VK_INSERT: return "Ins";
        case VK_DELETE: return "Del";
    }
    return "";
}
}  // namespace

std::string ShortCutToText(TShortCut sc) {
    // The key is in the low byte and the modifiers are flag bits. Ctrl and Shift with S gives
    // "Shift+Ctrl+S".
    std::string key = KeyName(sc & 0xFF);
    if (key.empty()) return "";
    std::string s;
    if (sc & scShift) s += "Shift+";
    if (sc & scCtrl) s += "Ctrl+";
    if (sc & scAlt) s += "Alt+";
    return s + key;
}

// ---- TMenuItem ----

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), command_(AllocateCommand(this)) {
}

TMenuItem::~TMenuItem() {
    // Marked first so that the children's Remove calls below skip Changed and rebuild nothing.
    Destroying();
    if (popup_ && !popupFilled_) UnfilledPopups().erase(popup_);
    while (!items_.empty())
        delete items_.back();  // removes itself
    Commands().erase(command_);
    // Detaching from the parent makes the parent's menu rebuild without this item.
    if (parent_) parent_->Remove(this);
}

void TMenuItem::SetCaption(const std::string& caption) {
    // Only a real change calls Changed, so setting the same value rebuilds nothing.
    if (caption != caption_) {
        caption_ = caption;
        Changed();
    }
}
void TMenuItem::SetChecked(bool checked) {
    if (checked != checked_) {
        checked_ = checked;
        Changed();
    }
}
void TMenuItem::SetEnabled(bool enabled) {
    if (enabled != enabled_) {
        enabled_ = enabled;
        Changed();
    }
}
void TMenuItem::SetVisible(bool visible) {
    if (visible != visible_) {
        visible_ = visible;
        Changed();
    }
}
void TMenuItem::SetDefault(bool isDefault) {
    if (isDefault != default_) {
        default_ = isDefault;
        Changed();
    }
}
void TMenuItem::SetShortCut(TShortCut shortCut) {
    if (shortCut != shortCut_) {
        shortCut_ = shortCut;
        Changed();
    }
}

void TMenuItem::Add(TMenuItem* item) {
    Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item) {
    if (item->parent_) throw EInvalidOperation("Menu inserted twice");
    if (index < 0 || index > Count()) throw EListError("Menu index out of bounds");
    items_.insert(items_.begin() + index, item);
    item->parent_ = this;
    // A direct append avoids a full rebuild. When it cannot be done, the whole menu is rebuilt.
    if (!AppendBuilt(item)) Changed();
}

TMenu* TMenuItem::RootMenu() {
    TMenuItem* root = this;
    while (root->parent_)
        root = root->parent_;
    return root->menu_;
}

bool TMenuItem::AppendBuilt(TMenuItem* item) {
    // Only a visible leaf placed last can be appended. Anything else changes entries in the middle
    // or makes a sub-menu.
    if (items_.back() != item || !item->items_.empty() || !item->visible_) return false;
    TMenu* menu = RootMenu();
    // Without a built handle, or while updates are open, the later build or the rebuild at
    // EndUpdate will show the item.
    if (!menu || menu->IsDestroying() || !menu->handle_ || menu->updateCount_ > 0) return false;
    const bool onBar = this == menu->items_;
    HMENU target = onBar ? menu->handle_ : popup_;
    if (!target) return false;                 // a leaf until now: its entry becomes a sub-menu
    // A popup still waiting in UnfilledPopups is filled from items_ when it opens, so that fill
    // includes this item.
    if (!onBar && !popupFilled_) return true;  // it gets its entries when it opens
    AppendEntry(target, item, menu->FillsPopupsOnOpening());
    if (onBar && menu->WindowHandle && IsWindow(menu->WindowHandle)) DrawMenuBar(menu->WindowHandle);
    return true;
}

void TMenuItem::FillOpeningPopup(HMENU popup) {
    auto it = UnfilledPopups().find(popup);
    // Handles that are unknown or already filled are ignored, so each sub-menu is filled once.
    if (it == UnfilledPopups().end()) return;
    TMenuItem* item = it->second;
    UnfilledPopups().erase(it);
    item->popupFilled_ = true;
    item->Fill(popup, true);
}

void TMenuItem::Remove(TMenuItem* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    items_.erase(it);
    item->parent_ = nullptr;
    // Skipped during destruction, when the whole tree is going away anyway.
    if (!IsDestroying()) Changed();
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TMenuItem::Click() {
    if (enabled_ && OnClick) OnClick(this);
}

int TMenuItem::FreeCommands() {
    // The range holds 0xFFFF − 0x100 + 1 numbers; those in the map are taken.
    return int(kLastCommand - kFirstCommand + 1) - int(Commands().size());
}

TMenuItem* TMenuItem::FindCommand(UINT command) {
    auto it = Commands().find(command);
    return it == Commands().end() ? nullptr : it->second;
}

TMenuItem* TMenuItem::FindShortCut(TShortCut sc) {
    for (TMenuItem* item : items_) {
        // Hidden or disabled items are skipped together with their sub-menus, so their shortcuts
        // do nothing.
        if (!item->visible_ || !item->enabled_) continue;
        // Only leaves match, depth-first; the first match in item order wins.
        if (item->shortCut_ == sc && item->items_.empty()) return item;
        if (TMenuItem* found = item->FindShortCut(sc)) return found;
    }
    return nullptr;
}

void TMenuItem::Changed() {
    TMenuItem* root = this;
    while (root->parent_)
        root = root->parent_;
    // Items whose root belongs to no TMenu have no native menu to update.
    if (root->menu_ && !root->menu_->IsDestroying()) root->menu_->Rebuild();
}

void TMenuItem::Fill(HMENU menu, bool lazy) {
    for (TMenuItem* item : items_)
        if (item->visible_) AppendEntry(menu, item, lazy);
}

void TMenuItem::AppendEntry(HMENU menu, TMenuItem* item, bool lazy) {
    if (item->caption_ == "-") {
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        return;
    }
    std::string text = item->caption_;
    std::string sc = ShortCutToText(item->shortCut_);
    if (!sc.empty()) text += "\t" + sc;
    UINT flags = MF_STRING | (item->checked_ ? MF_CHECKED : 0) | (item->enabled_ ? 0 : MF_GRAYED);
    if (!item->items_.empty()) {
        // A sub-menu of a few items is filled at once, so that it can be read
        // before it opens; only a large one waits for its opening.
        constexpr size_t kFilledAtOnce = 64;
        // With lazy filling, 64 children are filled at once and 65 wait for the opening.
        const bool later = lazy && item->items_.size() > kFilledAtOnce;
        HMENU sub = CreatePopupMenu();
        item->popup_ = sub;
        item->popupFilled_ = !later;
        if (later)
            UnfilledPopups()[sub] = item;
        else
            item->Fill(sub, lazy);
        AppendMenuA(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
    } else {
        AppendMenuA(menu, flags, item->command_, text.c_str());
        // A leaf's entry id is its command number, which is how WM_COMMAND and FindCommand find
        // it.
        if (item->default_) SetMenuDefaultItem(menu, item->command_, FALSE);
    }
}

void TMenuItem::ForgetPopups() {
    // Without recursion: a menu can be deeper than the stack.
    std::vector<TMenuItem*> pending{this};
    while (!pending.empty()) {
        TMenuItem* item = pending.back();
        pending.pop_back();
        // The handles were freed with their entries. Forgetting them keeps FillOpeningPopup from
        // matching a stale handle.
        if (item->popup_ && !item->popupFilled_) UnfilledPopups().erase(item->popup_);
        item->popup_ = nullptr;
        pending.insert(pending.end(), item->items_.begin(), item->items_.end());
    }
}

// ---- TMenu ----

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) {
    // The link lets Changed and RootMenu find this menu from any item in the tree.
    items_->menu_ = this;
}

TMenu::~TMenu() {
    // Marked first, so deleting the items does not trigger Rebuild.
    Destroying();
    delete items_;
    if (handle_) {
        // Taken off its window first if it is that window's menu, so the window does not keep a
        // destroyed handle.
        if (WindowHandle && IsWindow(WindowHandle) && GetMenu(WindowHandle) == handle_) SetMenu(WindowHandle, nullptr);
        DestroyMenu(handle_);
    }
}

HMENU TMenu::Handle() {
    if (!handle_) {
        handle_ = MakeHandle();
        // The native menu is made and filled on first request; until then, changes have nothing to
        // rebuild.
        items_->Fill(handle_, FillsPopupsOnOpening());
    }
    return handle_;
}

void TMenu::EndUpdate() {
    // Only the outermost EndUpdate rebuilds, and only when a change came in meanwhile.
    if (updateCount_ > 0 && --updateCount_ == 0 && rebuildPending_) {
        rebuildPending_ = false;
        Rebuild();
    }
}

void TMenu::Rebuild() {
    if (!handle_) return;
    if (updateCount_ > 0) {
        rebuildPending_ = true;
        return;
    }
    while (GetMenuItemCount(handle_) > 0)
        DeleteMenu(handle_, 0, MF_BYPOSITION);  // frees sub-menus too
    items_->ForgetPopups();
    items_->Fill(handle_, FillsPopupsOnOpening());
    if (WindowHandle && IsWindow(WindowHandle)) DrawMenuBar(WindowHandle);
}

bool TMenu::IsShortCut(TShortCut sc) {
    if (TMenuItem* item = items_->FindShortCut(sc)) {
        // FindShortCut has already skipped disabled items, so this click reaches OnClick when one
        // is set.
        item->Click();
        return true;
    }
    return false;
}

// ---- TPopupMenu ----

void TPopupMenu::Popup(int x, int y) {
    // Runs before the handle is used, so the handler can still change the items.
    if (OnPopup) OnPopup(this);
    HWND owner = Application->Handle();
    // Bringing the owner forward and posting WM_NULL afterwards lets the menu close when the user
    // clicks elsewhere.
    SetForegroundWindow(owner);
    // With TPM_RETURNCMD the chosen command is returned instead of posted, and 0 means nothing was
    // chosen.
    UINT cmd = static_cast<UINT>(
        TrackPopupMenu(Handle(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, x, y, 0, owner, nullptr));
    PostMessageA(owner, WM_NULL, 0, 0);
    if (cmd)
        if (TMenuItem* item = TMenuItem::FindCommand(cmd)) item->Click();
}
