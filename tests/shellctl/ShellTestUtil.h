// Fixture folders on disk and item-list helpers for the shell tests under Wine.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "shellctl/ShellUtils.h"
#include "util/UnixPath.h"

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

// A quoted form of a path for a /bin/sh script.
std::string ShellQuoted(const std::string& unixPath);
// Runs script with /bin/sh in a native process, pumping messages until it ends;
// false when it could not start, failed or took longer than timeoutMs.
bool RunOutside(const std::string& script, unsigned timeoutMs = 60000);

// Real input (SendInput from a helper thread while this thread pumps messages):
// each key pressed and released in turn, and a left click at a screen point.
void PressKeys(const std::vector<WORD>& keys);
void ClickAt(POINT screen, WORD held = 0);  // held: a key (VK_SHIFT, or 0) down around the click
// Presses keys, then waits (up to 10 s) for a dialog of this process to come up
// and answers it with the answer keys; false when none came.
bool PressKeysAnswering(const std::vector<WORD>& keys, const std::vector<WORD>& answer);
// A left-button drag from one screen point to another in small steps; a key
// (VK_CONTROL, or 0) goes down over the target and up after the release.
// overTarget runs on the input thread while the pointer rests over the target,
// before the button is let go.
void DragWithMouse(POINT from, POINT to, WORD held = 0, const std::function<void()>& overTarget = {});

// A file's last-write time as the Modified column shows it: the user's short date,
// a blank and the short time.
std::string LocaleModifiedText(const std::string& path);
