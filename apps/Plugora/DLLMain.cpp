// Plugora.dll: the add-in manager that the terminal host loads. Its one export,
// PlugoraRun, shows the manager over the host's "DATA\ADDINS.DAV" and returns
// when the user closes it.
#include <windows.h>

#include <memory>

#include "addins/AddMan.h"
#include "addins/Menu.h"
#include "addins/Script.h"
#include "editor/SyntaxEdOptionsDlg.h"
#include "forms/Application.h"
#include "forms/Guard.h"
#include "synparse/SynParse.h"

namespace {

// One run of the manager: the forms live from its start to its end, whatever
// happens in between; the menu form goes first, so the database is closed (and
// its index saved) before the others.
void RunForms();

void RunManager(HWND host) {
    Application->AttachHandle(host);
    struct Detach {
        ~Detach() { Application->DetachHandle(); }
    } detach;
    // An error that ends the run is shown here, while the host's window is still
    // the application's: shown after the detach, its box would make a window of
    // this library that outlives the unload.
    try {
        RunForms();
    } catch (...) {
        HandleCallbackException();
    }
}

void RunForms() {
    std::unique_ptr<TAddinForm> designer(new TAddinForm(nullptr));
    std::unique_ptr<TMenuForm> menu(new TMenuForm(nullptr));
    std::unique_ptr<TScriptForm> script(new TScriptForm(nullptr));
    DOruvizOzevIzavov::OptionsDialog = [](DOruvizOzevIzavov* parser) {
        TOptionsDialog dialog(nullptr, parser);
        return dialog.Execute();
    };
    designer->MenuForm = menu.get();
    menu->Designer = designer.get();
    menu->OnEditScript = [form = script.get()](const std::string& caption, std::string& text,
                                               const TScriptForm::TSaveScript& save) {
        return form->Edit(caption, text, save);
    };
    menu->DoCreate();
    menu->ShowModal();
    menu.reset();
    designer.reset();
    script.reset();
}

}  // namespace

// The host passes its application window handle in EAX (one register argument).
extern "C" __declspec(dllexport) __attribute__((regparm(1))) void PlugoraRun(HWND host) {
    // Nothing may reach the host: an exception is shown, then the run ends.
    GuardCallback([&] { RunManager(host); });
}
