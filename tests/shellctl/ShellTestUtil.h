// Fixture folders on disk and item-list helpers for the shell tests under Wine.
#pragma once
#include <string>
#include <vector>

#include "shellctl/ShellUtils.h"

// A fresh folder below the test's working folder: name\a.txt (1 byte),
// name\empty.dat (0 bytes), name\sub\ (a folder with one file). Returns its
// absolute path without trailing backslash.
std::string MakeShellFixture(const std::string& name);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

// An absolute list for a path (test failure when it cannot be parsed).
TPidlRef PidlOf(const std::string& path);
// The last item of an absolute list, as a new relative list.
TPidlRef LastItemOf(LPCITEMIDLIST absolute);
// The in-folder names of a folder's items (folders and files, hidden included).
std::vector<std::string> FolderItemNames(const std::string& path);

// A file's last-write time as the Modified column shows it: the user's short date,
// a blank and the short time.
std::string LocaleModifiedText(const std::string& path);
