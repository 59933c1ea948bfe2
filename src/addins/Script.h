// TScriptForm: the script editor of the add-in manager. A highlighting editor
// with a small toolbar (import a .qrs file, cut, copy, paste) and the buttons
// that end it: "&Save and exit" (result 1) and "&Exit without saving" (result 2).
#pragma once
#include <functional>
#include <string>

#include "forms/Forms.h"

class TPanel;
class TButton;
class TCodeMemo;
class DOruvizOzevIzavov;
class TCustomCodeMemoParser;
class TDock;
class TToolbar;
class TToolbarButton;
class TToolbarSep;
class TOpenDialog;

class TScriptForm : public TForm {
public:
    explicit TScriptForm(TComponent* owner);

    TPanel* Panel1;
    TButton* Button1;
    TButton* Button2;
    TCodeMemo* Memo;
    TDock* Dock1;
    TToolbar* Toolbar1;
    TToolbarButton *ToolbarButton8, *ToolbarButton7, *ToolbarButton6, *ToolbarButton5;
    TToolbarSep* ToolbarSep1;
    TOpenDialog* OpenDialog;
    // The highlighting parser of the scripts; its compiled scheme is the module's
    // resource "SCRIPTEDITORPARSER", read while the form loads.
    DOruvizOzevIzavov* CodeMemoParser1;
    // Puts another parser in the editor's active slot instead (nullptr: its own).
    void SetParser(TCustomCodeMemoParser* parser);

    // Stores the text the user saves; raises when it could not be stored.
    using TSaveScript = std::function<void(const std::string& text)>;
    // Edits script under the caption; true (and the new text in script) when the
    // user chose "&Save and exit" and save stored the text. A save that raises
    // shows its error and keeps the editor open with the text, until a save
    // succeeds or the user leaves without saving. Without save the script is
    // shown read-only.
    bool Edit(const std::string& caption, std::string& script, const TSaveScript& save);

    void FormShow(TObject* sender);
    void FormCloseQuery(TObject* sender, bool& canClose);
    void Panel1Resize(TObject* sender);
    void ImportClick(TObject* sender);

    const char* ClassName() const override { return "TScriptForm"; }

private:
    TSaveScript save_;
};
