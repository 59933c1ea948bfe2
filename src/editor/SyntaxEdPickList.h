// The code-template pick list: an owner-drawn list box that the editor shows under
// its caret when Ctrl+J finds no template for the typed word. Each item is
// "description TAB keyword", drawn in two columns, the keyword in bold.
#pragma once
#include "forms/ListBox.h"

class TCodeMemo;

class TTemplatePickList : public TListBox {
public:
    explicit TTemplatePickList(TCodeMemo* editor);
    ~TTemplatePickList() override;
    const char* ClassName() const override { return "TTemplatePickList"; }

    // Fills the list from the editor's templates, places it at the caret and gives it
    // the focus.
    void Popup();
    // Inserts the selected item's template and gives the focus back to the editor.
    void Choose();

    // Drawing, for the editor's WM_MEASUREITEM and WM_DRAWITEM.
    int ItemHeight() const { return itemHeight_; }
    void DrawItem(const DRAWITEMSTRUCT& d);

protected:
    void CreateParams(TCreateParams& params) override;
    void WndProc(TMessage& m) override;
    void KeyDown(WORD& key, TShiftState shift) override;
    void DblClick() override;
    void DoExit() override;

private:
    void MakeFonts();
    TCodeMemo* editor_;
    HFONT normal_ = nullptr, bold_ = nullptr;
    int widestDescription_ = 0, widestKeyword_ = 0;
    int itemHeight_ = 16;
};
