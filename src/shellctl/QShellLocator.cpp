/*
 * Keeps which shell folder a locator designates: either its own copy of an item list, or a
 * special-folder number whose list is looked up on the first Pidl call and then cached in pidl_.
 * Each setter compares the new designation with the old one and calls Changed, which runs
 * OnChange, only when they differ. Assign copies another locator's kind and its list or number the
 * same way.
 */
#include "shellctl/QShellLocator.h"

#include "forms/Application.h"
#include "shellctl/ShellUtils.h"

LPCITEMIDLIST TQShellLocator::Pidl() {
    if (kind_ == lkIdList) return pidl_.Get();
    if (kind_ == lkSpecialFolder) {
        // The list is looked up once and cached; SetSpecialFolder empties the cache so that a new
        // number is looked up again.
        if (!pidl_) SpecialFolderPidl(Application->Handle(), csidl_, *pidl_.Out());
        return pidl_.Get();
    }
    return nullptr;
}

void TQShellLocator::SetPidl(LPCITEMIDLIST pidl) {
    TKind oldKind = kind_;
    // The old list is moved out before pidl_ is refilled so the two can be compared afterwards; a
    // null pidl, or one whose first item has size zero, leaves pidl_ empty.
    TPidlRef old = std::move(pidl_);
    kind_ = lkIdList;
    if (pidl && pidl->mkid.cb != 0) pidl_.Reset(CopyPidl(nullptr, pidl));
    bool changed;
    if (oldKind != lkIdList) {
        changed = true;
    } else if (old) {
        int c = ComparePidls(old.Get(), pidl_.Get());
        // A comparison that returns ComparePidlsFailed is not counted as a change.
        changed = c != 0 && c != ComparePidlsFailed;
        // A list that went away entirely is a change too.
        if (!pidl_) changed = true;
    } else {
        changed = pidl_.Get() != nullptr;
    }
    if (changed) Changed();
}

void TQShellLocator::SetSpecialFolder(int csidl) {
    if (kind_ == lkSpecialFolder && csidl_ == csidl) return;
    pidl_.Reset();
    kind_ = lkSpecialFolder;
    csidl_ = csidl;
    Changed();
}

std::string TQShellLocator::Path() {
    return PidlToPath(Pidl());
}

void TQShellLocator::SetPath(const std::string& path) {
    TPidlRef parsed;
    if (FAILED(PathToPidl(path, *parsed.Out())))
        SetPidl(nullptr);
    else
        SetPidl(parsed.Get());
}

bool TQShellLocator::Equals(const TQShellLocator* other) {
    if (!other || other->kind_ != kind_) return false;
    if (other == this) return true;
    if (kind_ == lkIdList) return ComparePidls(pidl_.Get(), other->pidl_.Get()) == 0;
    return csidl_ == other->csidl_;
}

void TQShellLocator::Assign(const TQShellLocator* source) {
    if (!source) {
        if (pidl_) {
            pidl_.Reset();
            kind_ = lkIdList;
            Changed();
        }
        return;
    }
    if (Equals(source)) return;
    pidl_.Reset();
    kind_ = source->kind_;
    if (kind_ == lkSpecialFolder)
        csidl_ = source->csidl_;
    else if (source->pidl_)
        pidl_.Reset(CopyPidl(nullptr, source->pidl_.Get()));
    Changed();
}

void TQShellLocator::Assign(TPersistent* source) {
    if (!source) return Assign(static_cast<const TQShellLocator*>(nullptr));
    if (auto* l = dynamic_cast<TQShellLocator*>(source)) return Assign(static_cast<const TQShellLocator*>(l));
    TPersistent::Assign(source);
}
