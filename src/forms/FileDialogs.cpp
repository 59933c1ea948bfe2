#include "forms/FileDialogs.h"

#include "forms/Win32.h"
#include <commdlg.h>

#include <vector>

#include "forms/Modal.h"

std::function<bool(TOpenDialog&, bool)> TOpenDialog::ExecuteHook;

bool TOpenDialog::Execute() {
    return Run(false);
}

bool TOpenDialog::Run(bool save) {
    if (ExecuteHook) return ExecuteHook(*this, save);
    // "a|b|c|d" becomes "a\0b\0c\0d\0\0".
    std::string filter = Filter;
    for (char& c : filter)
        if (c == '|') c = '\0';
    filter.append(2, '\0');
    std::vector<char> file(MAX_PATH * 4, '\0');
    FileName.copy(file.data(), file.size() - 1);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = ModalOwner();
    ofn.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = static_cast<DWORD>(FilterIndex);
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
    ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
    ofn.lpstrDefExt = DefaultExt.empty() ? nullptr : DefaultExt.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING;
    if (Options & ofReadOnly) ofn.Flags |= OFN_READONLY;
    if (Options & ofOverwritePrompt) ofn.Flags |= OFN_OVERWRITEPROMPT;
    if (Options & ofHideReadOnly) ofn.Flags |= OFN_HIDEREADONLY;
    if (Options & ofNoChangeDir) ofn.Flags |= OFN_NOCHANGEDIR;
    if (Options & ofPathMustExist) ofn.Flags |= OFN_PATHMUSTEXIST;
    if (Options & ofFileMustExist) ofn.Flags |= OFN_FILEMUSTEXIST;
    if (Options & ofCreatePrompt) ofn.Flags |= OFN_CREATEPROMPT;
    if (Options & ofNoReadOnlyReturn) ofn.Flags |= OFN_NOREADONLYRETURN;
    // The dialog disables only its owner: the thread's other windows (a form's
    // floating tool windows among them) are disabled meanwhile as well, so that
    // nothing starts a second dialog or changes the form under this one. The owner
    // stays for the dialog to disable and enable, so it is active again after.
    BOOL ok;
    {
        TTaskWindowsDisabler disabler(ofn.hwndOwner);
        ok = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    }
    if (!ok) return false;
    FileName = file.data();
    FilterIndex = static_cast<int>(ofn.nFilterIndex);
    return true;
}
