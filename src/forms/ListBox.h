// List box and combo box with their items as a TStrings (Items). Items live in
// the window while it exists and in a string list otherwise.
#pragma once
#include "forms/Controls.h"
#include "rtl/StringList.h"

// Items of a list box or combo box: the messages differ only in their numbers.
class TListItems : public TStrings {
public:
    struct Messages {
        UINT count, getTextLen, getText, insert, del, reset, getData, setData;
    };
    TListItems(TWinControl* control, const Messages& msgs) : control_(control), msgs_(msgs) {}
    int Count() const override;
    std::string Get(int index) const override;
    TObject* GetObject(int index) const override;
    void PutObject(int index, TObject* obj) override;
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;

    // Moves the items into a new window, and back before the window goes.
    void LoadInto(HWND wnd);
    void SaveFrom(HWND wnd);

private:
    HWND Wnd() const;
    void Check(int index) const;
    TWinControl* control_;
    Messages msgs_;
    TStringList stored_;
};

class TListBox : public TWinControl {
public:
    explicit TListBox(TComponent* owner);
    TListItems Items;
    int ItemIndex() const;  // -1: none
    void SetItemIndex(int index);
    bool Sorted = false;
    const char* ClassName() const override { return "TListBox"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void CommandNotify(WORD code) override;

private:
    int itemIndex_ = -1;
};

enum TComboBoxStyle { csDropDown, csDropDownList, csSimple };

class TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* owner);
    TListItems Items;
    int ItemIndex() const;
    void SetItemIndex(int index);
    TComboBoxStyle Style = csDropDown;
    bool Sorted = false;
    int DropDownCount = 8;
    int MaxLength = 0;      // characters the edit part takes; 0: no limit
    TNotifyEvent OnChange;  // the text changed (typing or choosing an item)
    const char* ClassName() const override { return "TComboBox"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void CommandNotify(WORD code) override;
    void BoundsChanged() override;

private:
    int itemIndex_ = -1;
};
