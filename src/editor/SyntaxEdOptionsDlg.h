// The editor options dialog: edits a highlighting parser's language record (editor
// options, margins, indent step, wrap column, tabs), its font, the styles of its
// editable elements and its key table, with a live example in a read-only editor.
// OK keeps the changes (the key table is copied back then); Cancel puts back
// everything the dialog changed in the parser.
#pragma once
#include <string>
#include <vector>

#include "editor/SyntaxEdControl.h"
#include "forms/Button.h"
#include "forms/CheckBox.h"
#include "forms/ColorGrid.h"
#include "forms/Edit.h"
#include "forms/Forms.h"
#include "forms/HotKey.h"
#include "forms/Label.h"
#include "forms/ListBox.h"
#include "forms/PageControl.h"
#include "forms/Panel.h"
#include "forms/SpinButton.h"
#include "forms/TabListBox.h"

// Texts of the dialog by their string-table numbers.
namespace optstr {
constexpr int kCaption = 4246;        // "Editor Options"
constexpr int kOptionsPage = 4247;    // "Options"
constexpr int kHighlightPage = 4248;  // "Highlighting"
constexpr int kKeysPage = 4249;       // "Key assignments"
constexpr int kSelectedText = 4250;   // "Selected text"
constexpr int kMarginRange = 4251;    // "0-199 only"
}  // namespace optstr
const char* OptionsResString(int id);

// The element list's marker for the selection colours (instead of a style number).
constexpr int kSelectedTextElement = 0x4000;

// Runs the dialog over a parser (its ModifyProperties handler); on OK the parser's
// editors take its tables again. True when closed with OK.
bool RunOptionsDialog(TCustomCodeMemoParser* parser);

class TOptionsDialog : public TForm {
public:
    TOptionsDialog(TComponent* owner, TCustomCodeMemoParser* parser);
    const char* ClassName() const override { return "TOptionsDialog"; }

    // Runs the dialog modally; true when closed with OK.
    bool Execute();

    // ---- the controls (tests drive them) ----
    TButton* OkButton;
    TButton* CancelButton;
    TPageControl* Pages;
    TTabSheet* OptionsSheet;
    TTabSheet* HighlightSheet;
    TTabSheet* KeysSheet;
    // Options sheet: one check box per option bit (the bit in its Tag).
    std::vector<TCheckBox*> OptionBoxes;
    TCheckBox* OptionBox(uint32_t bit) const;
    TEdit* WrapColumnBox;
    TEdit* IndentStepBox;
    TEdit* TabColumnsBox;
    TEdit* DeftabBox;
    TEdit* LeftBorderWidthBox;   // gutter width, tag 1
    TEdit* RightMarginWidthBox;  // right margin, tag 2
    TSpinButton* GutterSpin;
    TSpinButton* MarginSpin;
    // Highlighting sheet.
    TEdit* LangNameBox;
    TListBox* SynElementsBox;
    TsyColorGrid* ColorGrid;
    TCheckBox* UseBoldBox;
    TCheckBox* UseItalicBox;
    TCheckBox* UseUnderlineBox;
    TComboBox* FontNameBox;
    TComboBox* FontSizeBox;
    TPanel* ExamplePanel;
    TCodeMemo* Example;
    // Key assignments sheet.
    TTabListbox* KeyList;
    TLabel* CurrentCommand;
    THotKey* ccHotKey1;
    THotKey* ccHotKey2;

    // The working key table (copied into the parser on OK).
    const std::vector<TKeyRecord>& WorkingKeys() const { return keys_; }
    // The element list's style number (or kSelectedTextElement) of an item.
    int ElementStyle(int item) const {
        return item >= 0 && item < int(elements_.size()) ? elements_[size_t(item)] : -1;
    }

    // Handlers (public so that tests can run them as the user's actions would).
    void SHIFTSelectBoxClick(TObject* sender);
    void LeftBorderWidthBoxChange(TObject* sender);
    void LeftBorderWidthBoxExit(TObject* sender);
    void ParaSpinButtonDownClick(TObject* sender);
    void ParaSpinButtonUpClick(TObject* sender);
    void WrapColumnBoxExit(TObject* sender);
    void IndentStepBoxExit(TObject* sender);
    void TabColumnsBoxExit(TObject* sender);
    void DeftabBoxExit(TObject* sender);
    void SynElementsBoxClick(TObject* sender);
    void UseBoldBoxClick(TObject* sender);
    void ColorGridChange(TObject* sender);
    void ExampleMouseMove(TObject* sender, TShiftState shift, int x, int y);
    void FontNameBoxChange(TObject* sender);
    void FontSizeBoxChange(TObject* sender);
    void KeyListClick(TObject* sender);
    void ccHotKey1Exit(TObject* sender);
    void FormShow(TObject* sender);
    void FormKeyDown(TObject* sender, WORD& key, TShiftState shift);
    void FormKeyPress(TObject* sender, char& key);

private:
    void FormCreate();
    void BuildOptionsSheet();
    void BuildHighlightSheet();
    void BuildKeysSheet();
    std::string KeyLine(int command) const;
    void FillKeyList();
    void SetKeyTabs();
    void ShowElement(int item);
    void ApplyParserToExample();
    TEdit* MarginBox(intptr_t tag) const { return tag == 1 ? LeftBorderWidthBox : RightMarginWidthBox; }
    void ShowMarginValue(TEdit* box);

    TCustomCodeMemoParser* parser_;
    std::vector<TKeyRecord> keys_;
    std::vector<int> elements_;
    POINT lastMouse_{-100, -100};
    bool settingUp_ = false;
    bool swallowKeyPress_ = false;
    std::string tabColumnsBefore_, deftabBefore_;
    int gutterOpened_ = 0, marginOpened_ = 0;
    TShortCut keyBeforeModifier_ = 0;  // a hot-key box's key before Alt, Shift or Ctrl went down  // what the margin
                                       // boxes showed when the dialog opened
};
