// The editor options dialog.
#include "editor/SyntaxEdOptionsDlg.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>

#include "forms/Menus.h"

// Maps a string id to its dialog text. An unknown id gives an empty string.
const char* OptionsResString(int id) {
    switch (id) {
        case optstr::kCaption: return "Editor Options";
        case optstr::kOptionsPage: return "Options";
        case optstr::kHighlightPage: return "Highlighting";
        case optstr::kKeysPage: return "Key assignments";
        case optstr::kSelectedText: return "Selected text";
        case optstr::kMarginRange: return "0-199 only";
        default: return "";
    }
}

namespace {

// One option check box: its component name, the option bit it sets (kept in the box's Tag) and its
// caption.
struct TOptionBoxDef {
    const char* name;
    uint32_t bit;
    const char* caption;
};
// The order sets the layout: BuildOptionsSheet puts entries 0..8 in the left column and the other
// eight in the right. smoProcessDroppedFiles has no entry.
const TOptionBoxDef kOptionBoxes[] = {
    {"PrnSynHighlightBox", smoSyntaxHighlight, "Print with syntax highlighting"},
    {"WrapLineBox", smoPrintWrap, "Wrap long lines when printing"},
    {"LineNosBox", smoPrintLineNos, "Print line numbers"},
    {"FileNamBox", smoPrintFilename, "Print the file name"},
    {"DateBox", smoPrintDate, "Print the date"},
    {"PageNosBox", smoPrintPageNos, "Print page numbers"},
    {"DispWrapBox", smoWordWrap, "Word wrap"},
    {"AutoIndentBox", smoAutoIndent, "Auto indent"},
    {"TabColBox", smoTabToColumn, "Tab to the next column (smart tabs)"},
    {"WrapOverrideBox", smoWrapOverride, "Wrap at the override characters"},
    {"WordSelectBox", smoWordSelect, "Double-click selects a word"},
    {"VisRMarginBox", smoShowRMargin, "Show the right margin"},
    {"VisGutterBox", smoShowGutter, "Show the gutter"},
    {"ShowWrapColumnBox", smoShowWrapColumn, "Show the wrap column"},
    {"TitleAsFilenameBox", smoTitleAsFilename, "Title is the file name"},
    {"BlockCursorBox", smoBlockOverwriteCursor, "Block cursor when overwriting"},
    {"MarkWrapBox", smoShowWrapGlyph, "Mark wrapped lines"},
};

// A whole decimal number, nothing else.
bool ParseInt(const std::string& text, int& value) {
    // from_chars takes an optional leading minus but no plus or blanks. The end check rejects
    // trailing text such as "12a", and an overflowing number gives an error code, so both return
    // false.
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Font enumeration callback: adds each face name to the set passed as data, skipping names that
// begin with '@'. Returning 1 keeps the enumeration going.
int CALLBACK AddFontName(const LOGFONTA* lf, const TEXTMETRICA*, DWORD, LPARAM data) {
    if (lf->lfFaceName[0] != '@') reinterpret_cast<std::set<std::string>*>(data)->insert(lf->lfFaceName);
    return 1;
}

// With DEFAULT_CHARSET a family can be reported once per character set. The set drops those
// duplicates and sorts the names.
std::vector<std::string> ScreenFonts() {
    std::set<std::string> names;
    HDC dc = GetDC(nullptr);
    LOGFONTA lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExA(dc, &lf, AddFontName, LPARAM(&names), 0);
    ReleaseDC(nullptr, dc);
    return {names.begin(), names.end()};
}

// Creates a control owned by owner, places it in parent and sets its bounds.
template <class T>
T* Make(TComponent* owner, TWinControl* parent, int x, int y, int w, int h) {
    T* c = new T(owner);
    c->SetParent(parent);
    c->SetBounds(x, y, w, h);
    return c;
}

// State shared with FindMnemonic through the LPARAM: the letter sought and whether a window showed
// it.
struct TMnemonicSearch {
    char letter;  // lower case
    bool found;
};
// Child-window callback. It skips hidden or disabled windows and looks for '&' followed by the
// letter, with case folded by | 0x20. Returning FALSE stops the enumeration once a match is found.
BOOL CALLBACK FindMnemonic(HWND w, LPARAM p) {
    auto& s = *reinterpret_cast<TMnemonicSearch*>(p);
    if (!IsWindowVisible(w) || !IsWindowEnabled(w)) return TRUE;
    char text[128];
    int n = GetWindowTextA(w, text, sizeof text);
    // i + 1 < n keeps text[i + 1] inside the characters read, so a trailing '&' is ignored.
    for (int i = 0; i + 1 < n; ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&' && (text[i + 1] | 0x20) == s.letter) {
            s.found = true;
            return FALSE;
        }
        // Skipping the character after '&' means the second '&' of "&&x" is never read as the
        // start of a mnemonic for x.
        ++i;  // "&&" is a plain ampersand
    }
    return TRUE;
}
// True when a visible, enabled window inside dialog shows letter as its mnemonic ("&x").
bool IsDialogMnemonic(HWND dialog, char letter) {
    // | 0x20 lower-cases 'A'..'Z', the only letters FormKeyDown passes.
    TMnemonicSearch search{char(letter | 0x20), false};
    EnumChildWindows(dialog, FindMnemonic, LPARAM(&search));
    return search.found;
}

// The label is created 3 pixels below y and is 16 pixels high, set against the 21-pixel edit boxes
// that the builders create at the same y.
TLabel* MakeLabel(TComponent* owner, TWinControl* parent, int x, int y, int w, const std::string& text) {
    TLabel* l = Make<TLabel>(owner, parent, x, y + 3, w, 16);
    l->SetCaption(text);
    return l;
}

}  // namespace

// Construction only builds the controls. Execute attaches the parser to the example, and FormShow
// fills the controls when the modal dialog appears.
TOptionsDialog::TOptionsDialog(TComponent* owner, TCustomCodeMemoParser* parser) : TForm(owner), parser_(parser) {
    FormCreate();
}

// ---- building ------------------------------------------------------------------

void TOptionsDialog::FormCreate() {
    SetBorderStyle(bsDialog);
    BorderIcons = biSystemMenu;
    Position = poScreenCenter;
    SetCaption(OptionsResString(optstr::kCaption));
    SetClientSize(500, 430);
    // With KeyPreview the form sees key events before the focused control, so FormKeyDown and
    // FormKeyPress can act on keys aimed at the hot-key boxes.
    KeyPreview = true;
    OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { FormKeyDown(s, k, sh); };
    OnKeyPress = [this](TObject* s, char& k) { FormKeyPress(s, k); };
    OnShow = [this](TObject* s) { FormShow(s); };

    Pages = Make<TPageControl>(this, this, 8, 8, 484, 380);
    auto sheet = [&](int id) {
        auto* t = new TTabSheet(this);
        t->SetCaption(OptionsResString(id));
        t->SetPageControl(Pages);
        return t;
    };
    OptionsSheet = sheet(optstr::kOptionsPage);
    HighlightSheet = sheet(optstr::kHighlightPage);
    KeysSheet = sheet(optstr::kKeysPage);
    Pages->OnChange = [this](TObject*) { Invalidate(); };

    OkButton = Make<TButton>(this, this, 336, 396, 75, 25);
    OkButton->SetCaption("OK");
    // mrOK ends ShowModal, and Execute then keeps the edits. Default and Cancel tie Enter to OK
    // and Esc to Cancel.
    OkButton->ModalResult = mrOK;
    OkButton->Default = true;
    CancelButton = Make<TButton>(this, this, 417, 396, 75, 25);
    CancelButton->SetCaption("Cancel");
    CancelButton->ModalResult = mrCancel;
    CancelButton->Cancel = true;

    // The sheets are created above, before these builders place controls on them.
    BuildOptionsSheet();
    BuildHighlightSheet();
    BuildKeysSheet();
}

void TOptionsDialog::BuildOptionsSheet() {
    int i = 0;
    for (const TOptionBoxDef& d : kOptionBoxes) {
        // Entries 0..8 fill the left column and the rest the right, at 21 pixels per row. Entry 12
        // (the gutter box) lands in column 1, row 3, at x = 8 + 232 = 240 and y = 8 + 63 = 71.
        int col = i < 9 ? 0 : 1, row = i < 9 ? i : i - 9;
        auto* box = Make<TCheckBox>(this, OptionsSheet, 8 + col * 232, 8 + row * 21, 226, 19);
        box->SetName(d.name);
        box->SetCaption(d.caption);
        // The Tag holds the option bit, which SHIFTSelectBoxClick and OptionBox read back.
        box->Tag = intptr_t(d.bit);
        box->OnClick = [this](TObject* s) { SHIFTSelectBoxClick(s); };
        OptionBoxes.push_back(box);
        ++i;
    }
    // Digits and editing keys only in the number boxes.
    auto digitsOnly = [](TObject*, char& k) {
        // Setting the character to 0 drops it. Backspace and TAB still pass.
        if (!(k >= '0' && k <= '9') && k != '\b' && k != '\t') k = 0;
    };
    int y = 208;
    MakeLabel(this, OptionsSheet, 8, y, 110, "&Wrap column:");
    WrapColumnBox = Make<TEdit>(this, OptionsSheet, 120, y, 56, 21);
    WrapColumnBox->OnKeyPress = digitsOnly;
    WrapColumnBox->OnExit = [this](TObject* s) { WrapColumnBoxExit(s); };
    MakeLabel(this, OptionsSheet, 240, y, 110, "&Indent step:");
    IndentStepBox = Make<TEdit>(this, OptionsSheet, 352, y, 56, 21);
    IndentStepBox->OnKeyPress = digitsOnly;
    IndentStepBox->OnExit = [this](TObject* s) { IndentStepBoxExit(s); };

    y += 32;
    MakeLabel(this, OptionsSheet, 8, y, 110, "&Tab columns:");
    TabColumnsBox = Make<TEdit>(this, OptionsSheet, 120, y, 110, 21);
    // The text on entry is kept so TabColumnsBoxExit can put it back when the new list is refused.
    TabColumnsBox->OnEnter = [this](TObject*) { tabColumnsBefore_ = TabColumnsBox->Text(); };
    TabColumnsBox->OnExit = [this](TObject* s) { TabColumnsBoxExit(s); };
    MakeLabel(this, OptionsSheet, 240, y, 110, "&Default tab:");
    DeftabBox = Make<TEdit>(this, OptionsSheet, 352, y, 56, 21);
    DeftabBox->OnKeyPress = digitsOnly;
    DeftabBox->OnEnter = [this](TObject*) { deftabBefore_ = DeftabBox->Text(); };
    DeftabBox->OnExit = [this](TObject* s) { DeftabBoxExit(s); };

    y += 32;
    MakeLabel(this, OptionsSheet, 8, y, 110, "&Gutter width:");
    LeftBorderWidthBox = Make<TEdit>(this, OptionsSheet, 120, y, 40, 21);
    GutterSpin = Make<TSpinButton>(this, OptionsSheet, 161, y - 2, 16, 25);
    MakeLabel(this, OptionsSheet, 240, y, 110, "&Right margin:");
    RightMarginWidthBox = Make<TEdit>(this, OptionsSheet, 352, y, 40, 21);
    MarginSpin = Make<TSpinButton>(this, OptionsSheet, 393, y - 2, 16, 25);
    // Both margin boxes share their handlers and are told apart by Tag: 1 for the gutter, 2 for
    // the right margin. MaxLength 3 limits typing to 999, and the change handler narrows that to
    // 0..199.
    for (TEdit* box : {LeftBorderWidthBox, RightMarginWidthBox}) {
        box->MaxLength = 3;
        box->OnKeyPress = digitsOnly;
        box->OnChange = [this](TObject* s) { LeftBorderWidthBoxChange(s); };
        box->OnExit = [this](TObject* s) { LeftBorderWidthBoxExit(s); };
    }
    // The spin buttons carry the same tags, so the spin handlers can find their edit box through
    // MarginBox.
    LeftBorderWidthBox->Tag = GutterSpin->Tag = 1;
    RightMarginWidthBox->Tag = MarginSpin->Tag = 2;
    GutterSpin->FocusControl = LeftBorderWidthBox;
    MarginSpin->FocusControl = RightMarginWidthBox;
    for (TSpinButton* spin : {GutterSpin, MarginSpin}) {
        spin->OnUpClick = [this](TObject* s) { ParaSpinButtonUpClick(s); };
        spin->OnDownClick = [this](TObject* s) { ParaSpinButtonDownClick(s); };
    }
}

void TOptionsDialog::BuildHighlightSheet() {
    MakeLabel(this, HighlightSheet, 8, 8, 70, "&Language:");
    LangNameBox = Make<TEdit>(this, HighlightSheet, 80, 8, 200, 21);
    LangNameBox->SetReadOnly(true);
    SynElementsBox = Make<TListBox>(this, HighlightSheet, 8, 38, 150, 136);
    SynElementsBox->OnClick = [this](TObject* s) { SynElementsBoxClick(s); };
    // The grid sits centred between the element list and the text attributes.
    const int attrLeft = 330, listRight = 158;
    // The left edge is (158 + 330) / 2 - 62 = 182, so the 124-pixel grid spans 182..306.
    ColorGrid = Make<TsyColorGrid>(this, HighlightSheet, (listRight + attrLeft) / 2 - 62, 44, 124, 124);
    ColorGrid->ClickEnablesColor = true;
    ColorGrid->OnChange = [this](TObject* s) { ColorGridChange(s); };
    UseBoldBox = Make<TCheckBox>(this, HighlightSheet, attrLeft, 40, 130, 19);
    UseBoldBox->SetCaption("Bold");
    UseItalicBox = Make<TCheckBox>(this, HighlightSheet, attrLeft, 62, 130, 19);
    UseItalicBox->SetCaption("Italic");
    UseUnderlineBox = Make<TCheckBox>(this, HighlightSheet, attrLeft, 84, 130, 19);
    UseUnderlineBox->SetCaption("Underline");
    // Tags 1, 2 and 3 for bold, italic and underline. UseBoldBoxClick turns tag 3 into bit 4.
    intptr_t tag = 1;
    for (TCheckBox* b : {UseBoldBox, UseItalicBox, UseUnderlineBox}) {
        b->Tag = tag++;
        b->OnClick = [this](TObject* s) { UseBoldBoxClick(s); };
    }
    FontNameBox = Make<TComboBox>(this, HighlightSheet, attrLeft, 114, 138, 21);
    FontNameBox->Sorted = true;
    FontNameBox->DropDownCount = 12;
    // The face names are read once, when the sheet is built.
    for (const std::string& name : ScreenFonts())
        FontNameBox->Items.Add(name);
    FontNameBox->OnChange = [this](TObject* s) { FontNameBoxChange(s); };
    FontSizeBox = Make<TComboBox>(this, HighlightSheet, attrLeft, 144, 60, 21);
    // Preset sizes only. FontSizeBoxChange also accepts a size typed into the box.
    for (const char* s : {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "30"})
        FontSizeBox->Items.Add(s);
    FontSizeBox->OnChange = [this](TObject* s) { FontSizeBoxChange(s); };

    ExamplePanel = Make<TPanel>(this, HighlightSheet, 8, 184, 460, 160);
    ExamplePanel->BevelOuter = bvLowered;
    // The read-only preview whose look follows the edited settings. ApplyParserToExample refreshes
    // it from the parser.
    Example = new TCodeMemo(this);
    Example->SetParent(ExamplePanel);
    Example->SetAlign(alClient);
    Example->ReadOnly = true;
    Example->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { ExampleMouseMove(s, sh, x, y); };
}

void TOptionsDialog::BuildKeysSheet() {
    MakeLabel(this, KeysSheet, 8, 5, 100, "&Commands:");
    KeyList = Make<TTabListbox>(this, KeysSheet, 8, 26, 460, 232);
    KeyList->ParentFont = false;
    KeyList->Font.SetName("Arial");
    KeyList->Font.SetSize(9);
    KeyList->Font.SetStyle(fsBold);
    KeyList->OnClick = [this](TObject* s) { KeyListClick(s); };
    CurrentCommand = Make<TLabel>(this, KeysSheet, 8, 266, 460, 18);
    MakeLabel(this, KeysSheet, 8, 292, 100, "&First key:");
    ccHotKey1 = Make<THotKey>(this, KeysSheet, 110, 292, 130, 21);
    MakeLabel(this, KeysSheet, 250, 292, 90, "&Second key:");
    ccHotKey2 = Make<THotKey>(this, KeysSheet, 340, 292, 128, 21);
    for (THotKey* h : {ccHotKey1, ccHotKey2}) {
        h->OnExit = [this](TObject* s) { ccHotKey1Exit(s); };
        h->WantTab = true;  // FormKeyDown assigns TAB
    }
}

// Returns the check box whose Tag equals bit, or null when none does. This is the case for
// smoProcessDroppedFiles, which has no box.
TCheckBox* TOptionsDialog::OptionBox(uint32_t bit) const {
    for (TCheckBox* b : OptionBoxes)
        if (uint32_t(b->Tag) == bit) return b;
    return nullptr;
}

// ---- running -------------------------------------------------------------------

bool RunOptionsDialog(TCustomCodeMemoParser* parser) {
    // Without a parser nothing is shown and the answer is false.
    if (!parser) return false;
    bool ok = false;
    {
        TOptionsDialog dlg(nullptr, parser);
        ok = dlg.Execute();
    }
    // Only an accepted dialog refreshes the parser's clients. On cancel, Execute has already put
    // the saved values back.
    if (ok) parser->RefreshClients();
    return ok;
}

bool TOptionsDialog::Execute() {
    // The example uses the edited parser through its slot 1, so every change the handlers make to
    // the parser shows in the preview.
    Example->SetParser(1, parser_);
    Example->SetActiveParser(1);
    const std::string savedFont = parser_->FontName();
    const int savedSize = parser_->FontSize();
    // The handlers write straight into the parser's 256 styles, language record and font, so these
    // are copied before showing and copied back on cancel. Keys are edited in the copy keys_
    // instead, which is written back only on OK.
    std::vector<TCodeMemoStyle> savedStyles(parser_->Styles, parser_->Styles + 256);
    const TLanguageRecord savedLanguage = parser_->Language;
    keys_ = parser_->Keys;
    FillKeyList();

    if (ShowModal() == mrOK) {
        parser_->Keys = keys_;
        // The font is taken from the example, because the font boxes change only the example's
        // font.
        parser_->SetFontName(Example->Font.Name());
        parser_->SetFontSize(Example->Font.Size());
        return true;
    }
    std::copy(savedStyles.begin(), savedStyles.end(), parser_->Styles);
    parser_->Language = savedLanguage;
    parser_->SetFontName(savedFont);
    parser_->SetFontSize(savedSize);
    return false;
}

std::string TOptionsDialog::KeyLine(int command) const {
    // One list row: name, first key and second key, separated by TABs that SetKeyTabs aligns.
    const TKeyRecord& k = keys_[size_t(command)];
    return k.Name + "\t" + ShortCutToText(k.Key1) + "\t" + ShortCutToText(k.Key2);
}

void TOptionsDialog::FillKeyList() {
    KeyList->Items.Clear();
    for (int i = 0; i < int(keys_.size()); ++i)
        KeyList->Items.Add(KeyLine(i));
}

// The first stop after the widest name (and a quarter), the second halfway to the edge.
void TOptionsDialog::SetKeyTabs() {
    HDC dc = GetDC(KeyList->Handle());
    // The list's font is selected into the DC so the widths match the drawn text. The old object
    // is selected back before the DC is released.
    HGDIOBJ old = SelectObject(dc, KeyList->Font.Handle());
    int widest = 0;
    for (const TKeyRecord& k : keys_) {
        SIZE sz{};
        GetTextExtentPoint32A(dc, k.Name.c_str(), int(k.Name.size()), &sz);
        widest = std::max<int>(widest, sz.cx);
    }
    SelectObject(dc, old);
    ReleaseDC(KeyList->Handle(), dc);
    int first = widest * 5 / 4;
    // Example: a widest name of 120 pixels gives a first stop at 150. With a client width of 456,
    // the second stop is 150 + (456 - 150) / 2 = 303.
    KeyList->SetTabStops({first, first + (KeyList->ClientWidth() - first) / 2});
}

void TOptionsDialog::FormShow(TObject*) {
    // While settingUp_ is true, the change and click handlers return at once, so filling the
    // controls writes nothing back into the parser.
    settingUp_ = true;
    TLanguageRecord& L = parser_->Language;
    LangNameBox->SetText(L.GetShort(L.LanguageName, sizeof L.LanguageName));
    LeftBorderWidthBox->SetText(std::to_string(L.GutterWidth));
    RightMarginWidthBox->SetText(std::to_string(L.RightMargin));
    // The values at opening. LeftBorderWidthBoxChange sends them when a margin box is emptied.
    gutterOpened_ = L.GutterWidth;
    marginOpened_ = L.RightMargin;
    SendMessageA(Example->Handle(), SEM_OPTIONS, 1, LPARAM(uint32_t(L.Options)));
    Example->SetText(L.GetShort(L.ExampleText, sizeof L.ExampleText));
    Example->Select(0, 0);

    SynElementsBox->Items.Clear();
    elements_.clear();
    // EditableStyles holds 25 slots of 27 bytes each: a 26-byte name and then a style number in
    // byte 26. Slots with an empty name are skipped, so elements_[i] is always the style of list
    // item i.
    for (int slot = 0; slot < 25; ++slot) {
        const uint8_t* p = L.EditableStyles + slot * 27;
        std::string name = L.GetShort(p, 26);
        if (name.empty()) continue;
        SynElementsBox->Items.Add(name);
        elements_.push_back(p[26]);
    }
    // The last list item stands for the selection colours and maps to kSelectedTextElement.
    SynElementsBox->Items.Add(OptionsResString(optstr::kSelectedText));
    elements_.push_back(kSelectedTextElement);

    uint32_t options = uint32_t(L.Options);
    for (TCheckBox* b : OptionBoxes)
        b->SetChecked((options & uint32_t(b->Tag)) != 0);
    // Tab-to-column stays disabled while word wrap is on. SHIFTSelectBoxClick keeps the same rule
    // when the boxes change.
    OptionBox(smoTabToColumn)->SetEnabled(!(options & smoWordWrap));
    ApplyParserToExample();
    IndentStepBox->SetText(std::to_string(Example->IndentStep()));
    WrapColumnBox->SetText(std::to_string(Example->WrapAtColumn()));
    SynElementsBox->SetItemIndex(0);
    settingUp_ = false;
    // ShowElement sets settingUp_ itself while it fills the attribute controls, then restores the
    // value it found.
    ShowElement(0);
    settingUp_ = true;

    // A font name or size not in the lists is shown as typed text, with no item selected.
    int fi = FontNameBox->Items.IndexOf(parser_->FontName());
    FontNameBox->SetItemIndex(fi);
    if (fi < 0) FontNameBox->SetText(parser_->FontName());
    int si = FontSizeBox->Items.IndexOf(std::to_string(parser_->FontSize()));
    FontSizeBox->SetItemIndex(si);
    if (si < 0) FontSizeBox->SetText(std::to_string(parser_->FontSize()));
    SetKeyTabs();
    // When there are commands, the first one is selected and its keys are shown.
    if (!keys_.empty()) {
        KeyList->SetItemIndex(0);
        KeyListClick(KeyList);
    }
    TabColumnsBox->SetText(Example->TabColumns());
    DeftabBox->SetText(std::to_string(Example->TabDefault()));
    // The entry values are taken after the boxes are filled, so the exit handlers first fall back
    // to what the dialog showed.
    tabColumnsBefore_ = TabColumnsBox->Text();
    deftabBefore_ = DeftabBox->Text();
    settingUp_ = false;
}

void TOptionsDialog::ApplyParserToExample() {
    SendMessageA(Example->Handle(), SEM_APPLYPARSER, 0, 0);
}

// ---- options sheet ---------------------------------------------------------------

void TOptionsDialog::SHIFTSelectBoxClick(TObject* sender) {
    // The bit is changed in the example's current option word, and the result goes to both the
    // example and the language record.
    if (settingUp_) return;
    auto* box = static_cast<TCheckBox*>(sender);
    uint32_t bit = uint32_t(box->Tag);
    uint32_t options = Example->Options();
    options = box->Checked() ? options | bit : options & ~bit;
    Example->SetOptions(options);
    parser_->Language.Options = int32_t(options);
    OptionBox(smoTabToColumn)->SetEnabled(!(options & smoWordWrap));
}

void TOptionsDialog::ShowMarginValue(TEdit* box) {
    // The box shows the value the example really holds. The guard keeps the change handler from
    // parsing that text again, and the old guard state is restored, so calls made while settingUp_
    // is already set keep it set.
    bool was = settingUp_;
    settingUp_ = true;
    box->SetText(std::to_string(box->Tag == 1 ? Example->Gutter() : Example->RightMargin()));
    settingUp_ = was;
}

// A margin value 0..199 goes to the example and the language record; the record
// keeps what the example accepted (it refuses some gutter widths). An emptied box
// stands for the value the dialog opened with, which leaving the box shows again (so a
// value typed on the way and erased is never kept). Out of range, the box shows "1" and
// 1 is taken, so that what it shows is what is kept. While the user types the text
// stays as typed.
void TOptionsDialog::LeftBorderWidthBoxChange(TObject* sender) {
    if (settingUp_) return;
    auto* box = static_cast<TEdit*>(sender);
    // v starts as the value at opening, so an empty box sends that value.
    int v = box->Tag == 1 ? gutterOpened_ : marginOpened_;
    try {
        // A non-number or a value outside 0..199 throws, and the catch puts "1" in the box. For
        // example, typing 2, 5, 0 sends 2 and 25, then shows "1" and sends 1.
        if (!box->Text().empty() && (!ParseInt(box->Text(), v) || v < 0 || v > 199))
            throw Exception(OptionsResString(optstr::kMarginRange));
    } catch (const Exception&) {
        settingUp_ = true;
        box->SetText("1");
        box->SetSelStart(1);  // typing goes on after it
        settingUp_ = false;
        v = 1;
    }
    TLanguageRecord& L = parser_->Language;
    if (box->Tag == 1) {
        Example->SetGutter(v);
        L.GutterWidth = Example->Gutter();
    } else {
        Example->SetRightMargin(v);
        L.RightMargin = Example->RightMargin();
    }
    // While the box has focus the typed text stays. Otherwise the box shows the value the example
    // kept.
    if (!box->Focused()) ShowMarginValue(box);
}

void TOptionsDialog::LeftBorderWidthBoxExit(TObject* sender) {
    ShowMarginValue(static_cast<TEdit*>(sender));
}

void TOptionsDialog::ParaSpinButtonDownClick(TObject* sender) {
    TEdit* box = MarginBox(static_cast<TSpinButton*>(sender)->Tag);
    int v = 0;
    // A non-number becomes "1". Otherwise the value steps down by one, never below 0.
    // ShowMarginValue then shows what the example holds.
    box->SetText(ParseInt(box->Text(), v) ? std::to_string(std::max(v - 1, 0)) : "1");
    ShowMarginValue(box);
}

void TOptionsDialog::ParaSpinButtonUpClick(TObject* sender) {
    TEdit* box = MarginBox(static_cast<TSpinButton*>(sender)->Tag);
    int v = 0;
    // The value steps up by one, never above 199.
    box->SetText(ParseInt(box->Text(), v) ? std::to_string(std::min(v + 1, 199)) : "1");
    ShowMarginValue(box);
}

void TOptionsDialog::WrapColumnBoxExit(TObject*) {
    int v = 0;
    // A non-number leaves the example's wrap column unchanged. The box and the record then take
    // the example's value, whatever was typed.
    if (ParseInt(WrapColumnBox->Text(), v)) Example->SetWrapAtColumn(v);
    WrapColumnBox->SetText(std::to_string(Example->WrapAtColumn()));
    parser_->Language.WrapColumn = Example->WrapAtColumn();
}

// The example takes 1..19, which the scheme compiler and the stored form accept too.
void TOptionsDialog::IndentStepBoxExit(TObject*) {
    int v = 0;
    // Same pattern as the wrap column: the box and the record take what the example kept.
    if (ParseInt(IndentStepBox->Text(), v)) Example->SetIndentStep(v);
    IndentStepBox->SetText(std::to_string(Example->IndentStep()));
    parser_->Language.IndentStep = Example->IndentStep();
}

void TOptionsDialog::TabColumnsBoxExit(TObject*) {
    try {
        // SetTabColumns throws TCodeMemoException on a bad list. The box then goes back to the
        // text it had on entry, or to the last accepted list.
        Example->SetTabColumns(TabColumnsBox->Text());
        tabColumnsBefore_ = TabColumnsBox->Text();
    } catch (const TCodeMemoException&) {
        TabColumnsBox->SetText(tabColumnsBefore_);
    }
}

// The default tab width: 1..255 as the stored form keeps it, else the previous value.
void TOptionsDialog::DeftabBoxExit(TObject*) {
    int v = 0;
    // For example, "0" or "300" puts the previous text back and changes nothing.
    if (!ParseInt(DeftabBox->Text(), v) || v < 1 || v > 255) {
        DeftabBox->SetText(deftabBefore_);
        return;
    }
    Example->SetTabDefault(v);
    parser_->Language.TabDefault = Example->TabDefault();
    deftabBefore_ = DeftabBox->Text();
}

// ---- highlighting sheet ----------------------------------------------------------

void TOptionsDialog::ShowElement(int item) {
    int style = ElementStyle(item);
    // A negative style leaves the controls as they are.
    if (style < 0) return;
    bool was = settingUp_;
    settingUp_ = true;
    // Both grid sides are enabled so their indexes can be set. A side is then disabled when its
    // colour is negative (a system colour) or its index is below 0.
    auto show = [&](int32_t fg, int32_t bg) {
        int fi = TsyColorGrid::ColorToIndex(COLORREF(fg)), bi = TsyColorGrid::ColorToIndex(COLORREF(bg));
        if (fg < 0) fi = -1;  // system colours are not in the grid
        if (bg < 0) bi = -1;
        ColorGrid->SetForegroundEnabled(true);
        ColorGrid->SetBackgroundEnabled(true);
        if (fi >= 0) ColorGrid->SetForegroundIndex(fi);
        if (bi >= 0) ColorGrid->SetBackgroundIndex(bi);
        ColorGrid->SetForegroundEnabled(fi >= 0);
        ColorGrid->SetBackgroundEnabled(bi >= 0);
    };
    bool selected = style == kSelectedTextElement;
    if (selected) {
        show(parser_->Language.SelTextColor, parser_->Language.SelTextBack);
    } else {
        // style & 255 keeps the index inside the 256 styles. FontBits uses 1 for bold, 2 for
        // italic and 4 for underline.
        const TCodeMemoStyle& s = parser_->Styles[style & 255];
        UseBoldBox->SetChecked(s.FontBits & 1);
        UseItalicBox->SetChecked(s.FontBits & 2);
        UseUnderlineBox->SetChecked(s.FontBits & 4);
        show(s.Foreground, s.Background);
    }
    // The selected-text element has only colours, so the font-style boxes are disabled for it.
    for (TCheckBox* b : {UseBoldBox, UseItalicBox, UseUnderlineBox})
        b->SetEnabled(!selected);
    settingUp_ = was;
}

void TOptionsDialog::SynElementsBoxClick(TObject*) {
    ShowElement(SynElementsBox->ItemIndex());
}

void TOptionsDialog::UseBoldBoxClick(TObject* sender) {
    if (settingUp_) return;
    int style = ElementStyle(SynElementsBox->ItemIndex());
    if (style < 0 || style == kSelectedTextElement) return;
    auto* box = static_cast<TCheckBox*>(sender);
    // Tag 3 (underline) becomes bit 4; tags 1 and 2 are their bits already.
    uint8_t bit = uint8_t(box->Tag == 3 ? 4 : box->Tag);
    TCodeMemoStyle& s = parser_->Styles[style & 255];
    s.FontBits = box->Checked() ? (s.FontBits | bit) : (s.FontBits & ~bit);
    // Editing an attribute marks the style as in use.
    s.InUse = 1;
    ApplyParserToExample();
}

void TOptionsDialog::ColorGridChange(TObject*) {
    if (settingUp_) return;
    int style = ElementStyle(SynElementsBox->ItemIndex());
    if (style < 0) return;
    // Only the enabled grid sides are written. A disabled side keeps the element's current colour.
    int32_t fg = int32_t(TsyColorGrid::ColorOf(ColorGrid->ForegroundIndex()));
    int32_t bg = int32_t(TsyColorGrid::ColorOf(ColorGrid->BackgroundIndex()));
    if (style == kSelectedTextElement) {
        if (ColorGrid->ForegroundEnabled()) parser_->Language.SelTextColor = fg;
        if (ColorGrid->BackgroundEnabled()) parser_->Language.SelTextBack = bg;
        // The selection colours go to the example directly, and the other styles reach it through
        // ApplyParserToExample.
        Example->SetSelTextColor(TColor(parser_->Language.SelTextColor));
        Example->SetSelTextBack(TColor(parser_->Language.SelTextBack));
    } else {
        TCodeMemoStyle& s = parser_->Styles[style & 255];
        if (ColorGrid->ForegroundEnabled()) s.Foreground = fg;
        if (ColorGrid->BackgroundEnabled()) s.Background = bg;
    }
    ApplyParserToExample();
}

// The element under the mouse in the example is selected in the list.
void TOptionsDialog::ExampleMouseMove(TObject*, TShiftState, int x, int y) {
    // A move of 5 pixels or less on both axes from the last handled point is ignored.
    if (std::abs(x - lastMouse_.x) <= 5 && std::abs(y - lastMouse_.y) <= 5) return;
    lastMouse_ = POINT{x, y};
    POINT pt{x, y};
    int32_t pos = int32_t(SendMessageA(Example->Handle(), EM_CHARFROMPOS, 0, LPARAM(&pt)));
    // A negative position means no character is under the mouse.
    if (pos < 0) return;
    Example->Select(pos, pos);
    int32_t idx = 0, start = 0;
    TMemoRow* row = Example->Store().FindRow(pos, &idx, &start);
    // Nothing is selected for a row without attributes, or for a position at or past the row's
    // length.
    if (!row || !row->Attrs || pos - start >= row->Length) return;
    // The class byte is mapped to a style, and the list item with that style is selected. A style
    // with no item changes nothing.
    int style = Example->StyleOfClass(row->Attrs[pos - start]);
    for (int i = 0; i < int(elements_.size()); ++i)
        if (elements_[size_t(i)] == style) {
            SynElementsBox->SetItemIndex(i);
            ShowElement(i);
            return;
        }
}

void TOptionsDialog::FontNameBoxChange(TObject*) {
    if (settingUp_) return;
    // A listed name is taken from the items, otherwise the typed text. An empty name is ignored.
    std::string name =
        FontNameBox->ItemIndex() >= 0 ? FontNameBox->Items.Get(FontNameBox->ItemIndex()) : FontNameBox->Text();
    if (!name.empty()) Example->Font.SetName(name);
}

void TOptionsDialog::FontSizeBoxChange(TObject*) {
    if (settingUp_) return;
    std::string text =
        FontSizeBox->ItemIndex() >= 0 ? FontSizeBox->Items.Get(FontSizeBox->ItemIndex()) : FontSizeBox->Text();
    int v = 0;
    // Only sizes 1..199 are taken. Any other text leaves the example's size as it was.
    if (ParseInt(text, v) && v > 0 && v < 200) Example->Font.SetSize(v);
}

// ---- key assignments ---------------------------------------------------------------

void TOptionsDialog::KeyListClick(TObject*) {
    int i = KeyList->ItemIndex();
    // No selected command, or an index past keys_, leaves the boxes as they are.
    if (i < 0 || i >= int(keys_.size())) return;
    CurrentCommand->SetCaption(keys_[size_t(i)].Name);
    ccHotKey1->SetHotKey(keys_[size_t(i)].Key1);
    ccHotKey2->SetHotKey(keys_[size_t(i)].Key2);
}

// The second key of a chord is looked up without shift state, so it is kept as a
// plain key code; without a first key there is no chord.
void TOptionsDialog::ccHotKey1Exit(TObject*) {
    int i = KeyList->ItemIndex();
    if (i < 0 || i >= int(keys_.size())) return;
    TKeyRecord& k = keys_[size_t(i)];
    k.Key1 = uint16_t(ccHotKey1->HotKey());
    // & 0xFF keeps only the key code and drops the shift bits, so a second key of Ctrl+K is stored
    // as K.
    k.Key2 = k.Key1 ? uint16_t(ccHotKey2->HotKey() & 0xFF) : 0;
    ccHotKey2->SetHotKey(k.Key2);
    // The row is rebuilt from the new keys and selected again, so the same command stays current.
    KeyList->Items.Delete(i);
    KeyList->Items.Insert(i, KeyLine(i));
    KeyList->SetItemIndex(i);
}

// Backspace, TAB and Del are keys like any other in the hot-key boxes. The keyboard
// leaves a box by the labels' mnemonics: Alt and a letter that one of them underlines
// is left to the dialog manager (it moves the focus) and is not taken for a key.
void TOptionsDialog::FormKeyDown(TObject*, WORD& key, TShiftState shift) {
    THotKey* box = ccHotKey1->Focused() ? ccHotKey1 : ccHotKey2->Focused() ? ccHotKey2 : nullptr;
    // Once a modifier is pressed, the box shows it alone, so the shortcut it held is saved first.
    // A value with a key code, or an empty box, is saved; a value with only modifiers is not.
    if (box && (key == VK_MENU || key == VK_SHIFT || key == VK_CONTROL)) {
        // The box shows a modifier alone once it is pressed: keep the key it held.
        const TShortCut now = box->HotKey();
        if ((now & 0xFF) || now == 0) keyBeforeModifier_ = now;
    }
    if (box && (shift & ssAlt) && !(shift & (ssCtrl | ssShift)) && key >= 'A' && key <= 'Z' &&
        IsDialogMnemonic(Handle(), char(key))) {
        box->SetHotKey(keyBeforeModifier_);
        key = 0;
        return;
    }
    // Only backspace, TAB and Del are assigned here. The shift state is added as scShift, scCtrl
    // and scAlt bits, so Ctrl+Del becomes scCtrl | VK_DELETE.
    if (!box || (key != VK_BACK && key != VK_TAB && key != VK_DELETE)) return;
    TShortCut s = key;
    if (shift & ssShift) s |= scShift;
    if (shift & ssCtrl) s |= scCtrl;
    if (shift & ssAlt) s |= scAlt;
    box->SetHotKey(s);
    key = 0;
    // The character message that follows such a key is dropped in FormKeyPress.
    swallowKeyPress_ = true;
}

void TOptionsDialog::FormKeyPress(TObject*, char& key) {
    // Drops only the one character that follows a key assigned in FormKeyDown, then clears the
    // flag.
    if (swallowKeyPress_) {
        key = 0;
        swallowKeyPress_ = false;
    }
}
