/*
 * Opens a shell link file through the shell's link object, loads it read-only and resolves it,
 * then copies its fields into the caller's record one getter at a time. The first failing call
 * ends the read with that call's result.
 */
#include "shellctl/ShellLink.h"

#include "shellctl/ShellCom.h"
#include "shellctl/ShellUtils.h"

HRESULT ReadShellLink(const std::string& fileName, TQShellLinkInfo& info, bool wantIdList) {
    ShellState();
    WCHAR wide[MAX_PATH];
    if (!ToShellWide(fileName, wide, MAX_PATH)) return E_INVALIDARG;
    TComRef<IShellLinkA> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.OutVoid());
    if (FAILED(hr)) return hr;
    TComRef<IPersistFile> file;
    if (FAILED(hr = link->QueryInterface(IID_IPersistFile, file.OutVoid()))) return hr;
    if (FAILED(hr = file->Load(wide, STGM_READ))) return hr;
    // Resolving before the getters lets them read the link as the shell's search for a moved
    // target found it; SLR_NO_UI keeps that search from showing a dialog.
    if (FAILED(hr = link->Resolve(nullptr, SLR_ANY_MATCH | SLR_NO_UI))) return hr;
    char buf[MAX_PATH + 1];
    // Clearing buf after each copy means a getter that succeeds without writing leaves its field
    // empty, not the previous field's text.
    auto text = [&](std::string& out) {
        out = buf;
        buf[0] = 0;
    };
    buf[0] = 0;
    if (FAILED(hr = link->GetPath(buf, sizeof buf, &info.FindData, 0))) return hr;
    text(info.Path);
    if (FAILED(hr = link->GetArguments(buf, sizeof buf))) return hr;
    text(info.Arguments);
    if (FAILED(hr = link->GetDescription(buf, sizeof buf))) return hr;
    text(info.Description);
    if (FAILED(hr = link->GetIconLocation(buf, sizeof buf, &info.IconIndex))) return hr;
    text(info.IconLocation);
    if (FAILED(hr = link->GetWorkingDirectory(buf, sizeof buf))) return hr;
    text(info.WorkingDirectory);
    if (FAILED(hr = link->GetShowCmd(&info.ShowCmd))) return hr;
    if (FAILED(hr = link->GetHotkey(&info.HotKey))) return hr;
    // Cleared first so that, without wantIdList, the caller sees null and has nothing to free.
    info.IdList = nullptr;
    if (wantIdList && FAILED(hr = link->GetIDList(&info.IdList))) return hr;
    return S_OK;
}
