#include "ShellTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shellctl/ShellIdListArray.h"

void WriteFileText(const std::string& path, const std::string& text) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    if (!text.empty()) WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(h);
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {
void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = fd.cFileName;
            if (n == "." || n == "..") continue;
            std::string p = dir + "\\" + n;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(p);
            else {
                SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(p.c_str());
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}
}  // namespace

std::string MakeShellFixture(const std::string& name) {
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    std::string dir = std::string(cwd) + "\\" + name;
    RemoveTree(dir);
    CreateDirectoryA(dir.c_str(), nullptr);
    WriteFileText(dir + "\\a.txt", "x");
    WriteFileText(dir + "\\empty.dat", "");
    CreateDirectoryA((dir + "\\sub").c_str(), nullptr);
    WriteFileText(dir + "\\sub\\inner.txt", "inner");
    return dir;
}

TPidlRef PidlOf(const std::string& path) {
    TPidlRef p;
    HRESULT hr = PathToPidl(path, *p.Out());
    EXPECT_TRUE(SUCCEEDED(hr) && p) << path << " " << std::hex << hr;
    return p;
}

TPidlRef LastItemOf(LPCITEMIDLIST absolute) {
    TQIdListArray a(absolute);
    return TPidlRef(CopyPidl(nullptr, a.Item(a.Count() - 1)));
}

std::vector<std::string> FolderItemNames(const std::string& path) {
    std::vector<std::string> names;
    TPidlRef pidl = PidlOf(path);
    TComRef<IShellFolder> folder;
    if (FAILED(GetShellFolder(pidl.Get(), *folder.Out()))) return names;
    TComRef<IEnumIDList> e;
    if (folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, e.Out()) != S_OK)
        return names;
    LPITEMIDLIST item = nullptr;
    while (e->Next(1, &item, nullptr) == S_OK) {
        TPidlRef own(item);
        names.push_back(GetDisplayName(folder.Get(), item, nkForParsing));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string LocaleModifiedText(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d);
    FILETIME local{};
    SYSTEMTIME st{};
    FileTimeToLocalFileTime(&d.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &st);
    char date[80] = {}, time[80] = {};
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, sizeof date);
    GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, time, sizeof time);
    return std::string(date) + " " + time;
}
