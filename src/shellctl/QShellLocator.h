// TQShellLocator designates a shell folder: by item list (kind 0; none is the
// desktop) or by special-folder number (kind 1, resolved on first use). Its
// change callback fires when what it designates changes.
#pragma once
#include "forms/Win32.h"
#include <shlobj.h>

#include <functional>
#include <string>

#include "rtl/Component.h"
#include "shellctl/ShellCom.h"

class TQShellLocator : public TPersistent {
public:
    enum TKind : uint8_t { lkIdList = 0, lkSpecialFolder = 1 };

    TKind Kind() const { return kind_; }
    int SpecialFolder() const { return csidl_; }
    // The designated list (nullptr: the desktop or nothing).
    LPCITEMIDLIST Pidl();
    // Kind 0 with a copy of pidl (null or empty: none); fires the change when
    // the kind or the list changed.
    void SetPidl(LPCITEMIDLIST pidl);
    void SetSpecialFolder(int csidl);
    void Clear() { SetPidl(nullptr); }
    std::string Path();
    // Parses the path; one that does not parse leaves the locator empty.
    void SetPath(const std::string& path);
    bool Equals(const TQShellLocator* other);
    void Assign(const TQShellLocator* source);
    void Assign(TPersistent* source) override;
    void Changed() {
        if (OnChange) OnChange();
    }

    std::function<void()> OnChange;

    const char* ClassName() const override { return "TQShellLocator"; }

private:
    TKind kind_ = lkIdList;
    TPidlRef pidl_;
    int csidl_ = 0;
};
