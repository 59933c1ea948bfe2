#include "addins/AddMan.h"

#include "addins/Menu.h"
#include "forms/Button.h"
#include "forms/Menus.h"
#include "forms/TreeView.h"
#include "rtl/Strings.h"

namespace {
const char kNewItemCaption[] = "New menu item";

TMenuItem* ItemOf(TTreeNode* node) {
    return node ? static_cast<TMenuItem*>(node->Data) : nullptr;
}
}  // namespace

TAddinForm::TAddinForm(TComponent* owner) : TForm(owner) {
    SetCaption("Menu designer");
    SetBorderStyle(bsToolWindow);
    BorderIcons = 0;
    SetClientSize(423, 311);
    Tree = new TTreeView(this);
    Tree->SetParent(this);
    Tree->SetBounds(4, 4, 285, 301);
    Tree->SetIndent(19);
    Tree->OnEdited = [this](TObject* s, TTreeNode* n, std::string& t) { TreeEdited(s, n, t); };
    auto button = [this](const char* caption, int top) {
        auto* b = new TButton(this);
        b->SetParent(this);
        b->SetCaption(caption);
        b->SetBounds(296, top, 123, 25);
        return b;
    };
    Button1 = button("Sa&ve changes and exit", 4);
    DeleteBtn = button("&Delete menu item", 220);
    SiblingBtn = button("Add &sibling menu item", 250);
    AddBtn = button("Add &child menu item", 280);
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    DeleteBtn->OnClick = [this](TObject* s) { DeleteBtnClick(s); };
    SiblingBtn->OnClick = [this](TObject* s) { SiblingBtnClick(s); };
    AddBtn->OnClick = [this](TObject* s) { AddBtnClick(s); };
}

void TAddinForm::FocusTree() {
    if (Tree->HandleAllocated() && IsWindowVisible(Tree->Handle())) Tree->SetFocus();
}

void TAddinForm::AddItem(TMenuItem* parent, TTreeNode* parentNode) {
    const int parentId = parent ? TMenuForm::IdOf(parent->Tag) : 0;
    if (parent && MenuForm->DepthOf(parent) >= kMaxAddinDepth)
        throw EAddinTooDeep("Menu items cannot be nested deeper than " + IntToStr(kMaxAddinDepth) + " levels.");
    // The record is stored before anything shows the item: a refused id or a
    // failed write leaves menu and tree as they were.
    const intptr_t tag = MenuForm->StoreNewItem(parentId, kNewItemCaption);
    TMenuItem* item = MenuForm->NewMenuItem(tag, kNewItemCaption);
    // Items under another item are leaves that open the script editor; a new
    // top-level item opens nothing until the next run.
    if (parent) {
        item->OnClick = [form = MenuForm](TObject* s) { form->MenuItemClick(s); };
        parent->OnClick = nullptr;  // it has a child now
        parent->Add(item);
    } else {
        MenuForm->MainMenu->Items()->Add(item);
    }
    TTreeNode* node = Tree->AddChild(parentNode, kNewItemCaption);
    node->Data = item;
    Tree->SetSelected(node);
}

void TAddinForm::AddBtnClick(TObject*) {
    if (MenuForm->StoreBusy()) return;
    TTreeNode* selected = Tree->Selected();
    AddItem(ItemOf(selected), selected);
    FocusTree();
}

void TAddinForm::SiblingBtnClick(TObject*) {
    if (MenuForm->StoreBusy()) return;
    TTreeNode* selected = Tree->Selected();
    TTreeNode* parentNode = selected ? selected->Parent() : nullptr;
    AddItem(ItemOf(parentNode), parentNode);
    FocusTree();
}

void TAddinForm::DeleteBtnClick(TObject*) {
    if (MenuForm->StoreBusy()) return;
    if (TTreeNode* selected = Tree->Selected()) {
        // The node and its items stay as they are until the records are gone.
        if (TMenuItem* item = ItemOf(selected)) MenuForm->DeleteItemTree(item);
        selected->Delete();
    }
    FocusTree();
}

void TAddinForm::TreeEdited(TObject*, TTreeNode* node, std::string& text) {
    TMenuItem* item = ItemOf(node);
    if (!item || MenuForm->StoreBusy()) {
        text = node->Text();
        return;
    }
    const int id = TMenuForm::IdOf(item->Tag);
    const std::string old = item->Caption();
    try {
        // The record keeps its parent and its script; only the caption changes.
        std::string script;
        if (!MenuForm->ReadItemScript(id, script))
            throw EAddinRecordUnreadable("The menu item's record cannot be read.");
        MenuForm->WriteItemRecord(id, TMenuForm::ParentIdOf(item->Tag), text, script);
    } catch (...) {
        text = old;  // the node keeps the name the database holds
        throw;
    }
    item->SetCaption(text);
}

void TAddinForm::Button1Click(TObject*) {
    MenuForm->Close();
}
