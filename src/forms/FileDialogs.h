// Open and save file dialogs over the common dialogs. ExecuteHook answers them in tests.
#pragma once
#include <functional>
#include <string>

#include "rtl/Component.h"

enum TOpenOption : unsigned {
    ofReadOnly = 1,
    ofOverwritePrompt = 2,
    ofHideReadOnly = 4,
    ofNoChangeDir = 8,
    ofPathMustExist = 16,
    ofFileMustExist = 32,
    ofCreatePrompt = 64,
    ofNoReadOnlyReturn = 128,
};

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner = nullptr) : TComponent(owner) {}
    // Shows the dialog; true when the user chose a file (FileName holds it).
    virtual bool Execute();
    std::string FileName;
    std::string Filter;  // "Text files|*.txt|All files|*.*"
    int FilterIndex = 1;
    std::string DefaultExt;  // without the dot
    std::string InitialDir;
    std::string Title;
    unsigned Options = ofHideReadOnly;
    const char* ClassName() const override { return "TOpenDialog"; }

    // When assigned, answers every Execute: may set FileName, returns the answer.
    static std::function<bool(TOpenDialog& dialog, bool save)> ExecuteHook;

protected:
    bool Run(bool save);
};

class TSaveDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;
    bool Execute() override { return Run(true); }
    const char* ClassName() const override { return "TSaveDialog"; }
};
