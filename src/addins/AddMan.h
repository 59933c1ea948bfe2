// TAddinForm: the menu designer. A tree of the add-in menu whose nodes carry
// their menu items; its buttons add, delete and rename items, each change stored
// in the database at once through the main form's record operations.
#pragma once
#include "forms/Forms.h"

class TTreeView;
class TTreeNode;
class TButton;
class TMenuForm;
class TMenuItem;

class TAddinForm : public TForm {
public:
    explicit TAddinForm(TComponent* owner);

    TTreeView* Tree;
    TButton* Button1;
    TButton* DeleteBtn;
    TButton* SiblingBtn;
    TButton* AddBtn;
    TMenuForm* MenuForm = nullptr;  // set by the one who makes the forms

    void AddBtnClick(TObject* sender);
    void SiblingBtnClick(TObject* sender);
    void DeleteBtnClick(TObject* sender);
    void TreeEdited(TObject* sender, TTreeNode* node, std::string& text);
    void Button1Click(TObject* sender);

    const char* ClassName() const override { return "TAddinForm"; }

private:
    // A new item "New menu item" under parent (nullptr: the menu bar), stored,
    // with a node under parentNode (nullptr: a root node) that is then selected.
    void AddItem(TMenuItem* parent, TTreeNode* parentNode);
    void FocusTree();
};
