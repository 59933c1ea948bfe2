/*
 * Builds a sizable editor window in code, with a bottom panel holding two buttons with modal
 * results, a docked toolbar whose pictures are drawn with GDI, and a code memo whose highlighting
 * parser reads its scheme from a module resource. Edit fills the memo, keeps the save callback for
 * the length of ShowModal and hands back the memo text only when the modal result is 1. The saving
 * itself happens in FormCloseQuery: result 1 calls the kept callback and keeps the window open if
 * it throws, and any other result asks before changed text is thrown away.
 */
#include "addins/Script.h"

#include "editor/SyntaxEdControl.h"
#include "forms/Application.h"
#include "forms/Bitmap.h"
#include "forms/Button.h"
#include "forms/Dialogs.h"
#include "forms/FileDialogs.h"
#include "forms/FormsInstance.h"
#include "forms/Panel.h"
#include "toolbar/Dock.h"
#include "toolbar/Toolbar.h"
#include "toolbar/ToolbarButton.h"
#include "toolbar/ToolbarSep.h"
#include "rtl/Streams.h"
#include "synparse/SynParse.h"

namespace {

// The toolbar's small pictures, drawn here (16 x 16, the corner pixel is the
// transparent colour).
enum class TGlyph { Import, Cut, Copy, Paste };

// Fills the 16 x 16 bitmap with the transparent colour, then draws with a black pen over a white
// or yellow brush. The old pen and brush are put back before the created ones are deleted, because
// GDI objects must not be deleted while they are still selected into a device context.
void DrawGlyph(TBitmap& b, TGlyph kind) {
    b.SetSize(16, 16, TColor(0x008080));
    HDC dc = b.Canvas();
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 128));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, white);
    switch (kind) {
        case TGlyph::Import:  // an open folder
            SelectObject(dc, yellow);
            Rectangle(dc, 1, 4, 14, 14);
            MoveToEx(dc, 1, 4, nullptr);
            LineTo(dc, 4, 2);
            LineTo(dc, 7, 2);
            LineTo(dc, 8, 4);
            break;
        case TGlyph::Cut:  // scissors
            Ellipse(dc, 2, 10, 7, 15);
            Ellipse(dc, 9, 10, 14, 15);
            MoveToEx(dc, 5, 10, nullptr);
            LineTo(dc, 11, 1);
            MoveToEx(dc, 11, 10, nullptr);
            LineTo(dc, 5, 1);
            break;
        case TGlyph::Copy:  // two pages
            Rectangle(dc, 1, 1, 10, 12);
            Rectangle(dc, 6, 4, 15, 15);
            break;
        case TGlyph::Paste:  // a board with a page
            SelectObject(dc, yellow);
            Rectangle(dc, 2, 2, 12, 15);
            SelectObject(dc, white);
            Rectangle(dc, 7, 6, 15, 15);
            break;
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(white);
    DeleteObject(yellow);
    DeleteObject(pen);
    b.Dormant();
}

// The script editor's scheme, stored in this module as a resource.
void LoadScriptScheme(DOruvizOzevIzavov& parser) {
    HMODULE module = FormsInstance();
    // If the resource is missing, each later step sees a null value and the function returns, so
    // the parser keeps no scheme.
    HRSRC res = FindResourceA(module, "SCRIPTEDITORPARSER", MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    HGLOBAL data = res ? LoadResource(module, res) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) return;  // no highlighting, the editor still works
    TMemoryStream stream;
    // The resource bytes are copied into a stream and rewound to position 0 so that ReadParserData
    // reads from the start. Without the rewind, the stream would sit at its end.
    stream.Write(bytes, SizeofResource(module, res));
    stream.SetPosition(0);
    parser.ReadParserData(stream);
}

}  // namespace

TScriptForm::TScriptForm(TComponent* owner) : TForm(owner) {
    SetBorderStyle(bsSizeToolWin);
    Position = poScreenCenter;
    SetBounds(0, 0, 406, 275);

    Panel1 = new TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetAlign(alBottom);
    Panel1->SetHeight(34);
    Panel1->BevelOuter = bvNone;
    // Every button is placed at left 0. Panel1Resize moves them to the right-hand edge once the
    // panel has a width.
    auto button = [this](const char* caption, int result) {
        auto* b = new TButton(this);
        b->SetParent(Panel1);
        b->SetCaption(caption);
        b->SetBounds(0, 5, 115, 25);
        b->ModalResult = result;
        return b;
    };
    // Edit treats only result 1 as saved. Button2's Cancel flag makes Escape give result 2.
    Button1 = button("&Save and exit", 1);
    Button2 = button("&Exit without saving", 2);
    Button2->Cancel = true;
    // For a 400-pixel panel and 115-pixel buttons, Button2 goes to 400 - 115 - 5 = 280 and Button1
    // to 280 - 115 - 5 = 160.
    Panel1->OnResize = [this](TObject* s) { Panel1Resize(s); };

    Dock1 = new TDock(this);
    Dock1->SetParent(this);
    Toolbar1 = new TToolbar(this);
    Toolbar1->SetDockedTo(Dock1);
    auto tool = [this](const char* hint, TGlyph glyph) {
        auto* b = new TToolbarButton(this);
        b->SetParent(Toolbar1);
        TBitmap picture;
        DrawGlyph(picture, glyph);
        b->SetGlyph(picture);
        b->SetCaption(hint);
        b->Hint = hint;
        b->SetDisplayMode(dmGlyphOnly);
        return b;
    };
    ToolbarButton8 = tool("Import script from file", TGlyph::Import);
    ToolbarSep1 = new TToolbarSep(this);
    ToolbarSep1->SetParent(Toolbar1);
    ToolbarButton7 = tool("Cut", TGlyph::Cut);
    ToolbarButton6 = tool("Copy", TGlyph::Copy);
    ToolbarButton5 = tool("Paste", TGlyph::Paste);

    Memo = new TCodeMemo(this);
    Memo->SetParent(this);
    Memo->SetAlign(alClient);
    Memo->Font.SetName("Courier New");
    Memo->Font.SetSize(10);  // 13-pixel characters
    Memo->ParentFont = false;
    Memo->SetRightMargin(80);
    Memo->SetTabDefault(4);
    // The form owns the parser. If the resource cannot be read, the load leaves it without a
    // scheme, and slot 1 still holds it.
    CodeMemoParser1 = new DOruvizOzevIzavov(this);
    CodeMemoParser1->SetName("CodeMemoParser1");
    LoadScriptScheme(*CodeMemoParser1);
    Memo->SetParser(1, CodeMemoParser1);
    Memo->SetActiveParser(1);

    OpenDialog = new TOpenDialog(this);
    OpenDialog->DefaultExt = "qrs";
    OpenDialog->Filter = "Quorin Pro script|*.qrs|All files|*.*";
    OpenDialog->Title = "Select script to import";

    // The cut, copy and paste buttons only forward to the memo's clipboard calls.
    ToolbarButton8->OnClick = [this](TObject* s) { ImportClick(s); };
    ToolbarButton7->OnClick = [this](TObject*) { Memo->CutToClipboard(); };
    ToolbarButton6->OnClick = [this](TObject*) { Memo->CopyToClipboard(); };
    ToolbarButton5->OnClick = [this](TObject*) { Memo->PasteFromClipboard(); };
    OnShow = [this](TObject* s) { FormShow(s); };
    OnCloseQuery = [this](TObject* s, bool& canClose) { FormCloseQuery(s, canClose); };
    ActiveControl = Memo;
}

// nullptr puts the form's own parser back. Either way slot 1 is filled again and made active, so a
// parser from an earlier call is replaced.
void TScriptForm::SetParser(TCustomCodeMemoParser* parser) {
    Memo->SetParser(1, parser ? parser : CodeMemoParser1);
    Memo->SetActiveParser(1);
}

// Without save the memo is read-only and "&Save and exit" is disabled, so the dialog can end only
// through a result other than 1. The Forget guard clears save_ on every way out of Edit,
// exceptions from ShowModal included, so a later close query never calls a callback from an Edit
// that has finished.
bool TScriptForm::Edit(const std::string& caption, std::string& script, const TSaveScript& save) {
    SetCaption(caption);
    Memo->SetText(script);
    Memo->SetModified(false);
    Memo->ReadOnly = !save;
    Button1->SetEnabled(bool(save));
    save_ = save;
    struct Forget {
        TSaveScript& save;
        ~Forget() { save = nullptr; }
    } forget{save_};
    // On any result but 1, script is left as it was passed in.
    if (ShowModal() != 1) return false;
    script = Memo->Text();
    return true;
}

void TScriptForm::FormShow(TObject*) {
    // Focus is moved to the memo only once the window is actually visible.
    if (IsWindowVisible(Handle())) Memo->SetFocus();
}

void TScriptForm::FormCloseQuery(TObject*, bool& canClose) {
    if (ModalResult == 1) {
        // The editor closes only once the text is stored: a failed save (a full
        // disk) is shown and the text stays for another try.
        if (!save_) return;
        // A save that throws sets canClose to false and reports the error. Together with the text
        // staying in the memo, this lets the user try again or leave without saving.
        try {
            save_(Memo->Text());
        } catch (...) {
            canClose = false;
            Application->HandleException(this);
        }
        return;
    }
    // Leaving without saving (Escape, the close box, "&Exit without saving")
    // asks first when the text was changed.
    if (!Memo->Modified()) return;
    // Answering No keeps the editor open with its text.
    canClose = MessageDlg("The script has been changed. Discard the changes?", mtConfirmation, mbYes | mbNo) == mrYes;
}

// Right-aligns both buttons with 5-pixel gaps, Button2 at the edge and Button1 just to its left.
void TScriptForm::Panel1Resize(TObject*) {
    Button2->SetLeft(Panel1->Width() - Button2->Width() - 5);
    Button1->SetLeft(Button2->Left() - Button1->Width() - 5);
}

// If the user cancels the file dialog, the memo text is left as it was.
void TScriptForm::ImportClick(TObject*) {
    if (!OpenDialog->Execute()) return;
    // The file replaces the text only when it could be read whole: a failed
    // import raises with the current text untouched.
    Memo->LoadFromFile(OpenDialog->FileName);
}
