/*
 * Helpers for the shell tests: fixture folders on disk, item-list lookups, scripts run as native
 * processes, and real keyboard and mouse input. The input helpers call SendInput from a helper
 * thread while the calling thread keeps dispatching messages, so windows owned by the calling
 * thread react as the input arrives. RunOutside learns that its script has ended from a marker
 * file the script writes last, and polls for it while pumping.
 */
#include "ShellTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "FormsTestUtil.h"
#include "util/UnixProcess.h"

#include "shellctl/ShellIdListArray.h"

// CREATE_ALWAYS truncates an existing file, and empty text leaves a 0-byte file. The ASSERT
// returns only from this function, so callers keep going after a failed create.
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
// In UTF-16: names another process made may lie outside the code page.
void RemoveTree(const std::wstring& dir) {
    // The removal is depth-first, so each subfolder is emptied before its own RemoveDirectoryW.
    // The continue inside the do-while still runs FindNextFileW in the loop condition.
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring n = fd.cFileName;
            if (n == L"." || n == L"..") continue;
            std::wstring p = dir + L"\\" + n;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(p);
            else {
                // Attributes are reset before deleting, because DeleteFileW fails on read-only
                // files.
                SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(p.c_str());
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}
}  // namespace

// Any earlier tree of the same name is removed first, so every run starts from the same four
// items.
std::string MakeShellFixture(const std::string& name) {
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    std::string dir = std::string(cwd) + "\\" + name;
    WCHAR wide[MAX_PATH];
    // The path is widened through the ANSI code page to match the narrow path used by
    // CreateDirectoryA.
    MultiByteToWideChar(CP_ACP, 0, dir.c_str(), -1, wide, MAX_PATH);
    RemoveTree(wide);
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
    // EXPECT does not stop the test, so a path that fails to parse returns an empty reference.
    EXPECT_TRUE(SUCCEEDED(hr) && p) << path << " " << std::hex << hr;
    return p;
}

TPidlRef LastItemOf(LPCITEMIDLIST absolute) {
    TQIdListArray a(absolute);
    // Count() - 1 is the last item, and CopyPidl copies it alone into a list held by the returned
    // reference.
    return TPidlRef(CopyPidl(nullptr, a.Item(a.Count() - 1)));
}

// The result is empty when the folder can't be bound or enumerated. Each item list is handed to a
// TPidlRef for its own iteration. Parsing names are full paths for file-system items and are
// returned sorted.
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

// The path is wrapped in single quotes, and each embedded quote becomes '\'' (close the quote, an
// escaped quote, reopen), so /a'b becomes '/a'\''b'.
std::string ShellQuoted(const std::string& unixPath) {
    std::string r = "'";
    for (char c : unixPath)
        r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

bool RunOutside(const std::string& script, unsigned timeoutMs) {
    // The script sits inside the double-quoted -c argument, so it must not contain a double quote.
    EXPECT_EQ(script.find('"'), std::string::npos) << script;
    // Wine does not signal the end of a Unix process: the script notes its exit
    // code in a file outside the folders under test.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id and a call counter make each marker name unique across runs and calls.
    static int n = 0;
    std::string done =
        std::string(temp) + "quorin-outside-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++n);
    DeleteFileA(done.c_str());
    std::string mark = ShellQuoted(UnixPath(done));
    // The exit code goes to a .tmp file that is then renamed, so the marker appears only once it
    // is complete and the poll never reads a half-written code.
    std::string line =
        "/bin/sh -c \"(" + script + "); echo $? > " + mark + ".tmp && mv " + mark + ".tmp " + mark + "\"";
    if (!StartUnixProcess(line)) {
        ADD_FAILURE() << "cannot start: " << line;
        return false;
    }
    bool ended = PumpUntil([&] { return FileExists(done); }, timeoutMs);
    std::string code;
    if (ended) {
        HANDLE h = CreateFileA(done.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        char buf[16] = "";
        DWORD got = 0;
        ReadFile(h, buf, sizeof buf - 1, &got, nullptr);
        CloseHandle(h);
        code.assign(buf, got);
        DeleteFileA(done.c_str());
    }
    // echo writes the code and a newline, so "0\n" passes, while "10\n" or a missing file fails.
    bool ok = ended && code.rfind("0", 0) == 0 && code.size() <= 2;
    EXPECT_TRUE(ok) << line << " exit " << code;
    return ok;
}

namespace {
// Runs steps on a new thread while this thread dispatches messages for up to 15 s, then joins it.
// steps is captured by reference, which the join keeps valid. The 50 ms before done and the final
// 30 ms pump let the last input be handled before the caller checks results.
void RunOnHelper(const std::function<void()>& steps) {
    std::atomic<bool> done{false};
    std::thread helper([&] {
        steps();
        Sleep(50);
        done = true;
    });
    PumpUntil([&] { return done.load(); }, 15000);
    helper.join();
    PumpFor(30);
}

void SendOne(INPUT in) {
    SendInput(1, &in, sizeof in);
    // A 20 ms pause after each event gives the target time to handle the events in order.
    Sleep(20);
}

void SendKey(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    if (up) in.ki.dwFlags = KEYEVENTF_KEYUP;
    SendOne(in);
}

void SendKeys(const std::vector<WORD>& keys) {
    for (WORD vk : keys) {
        SendKey(vk, false);
        SendKey(vk, true);
    }
}

INPUT MouseAt(POINT screen) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    // Absolute mouse coordinates run from 0 to 65535 across the primary screen, rounded to
    // nearest. On a 1920-pixel screen, x 0 maps to 0 and x 1919 maps to 65535.
    in.mi.dx = (screen.x * 65535 + GetSystemMetrics(SM_CXSCREEN) / 2) / (GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = (screen.y * 65535 + GetSystemMetrics(SM_CYSCREEN) / 2) / (GetSystemMetrics(SM_CYSCREEN) - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return in;
}

// Stops the enumeration at the first visible top-level window of this process whose class is the
// standard dialog class #32770, storing it through found.
BOOL CALLBACK NoteDialog(HWND w, LPARAM found) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[16] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(w) || strcmp(cls, "#32770") != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = w;
    return FALSE;
}

HWND DialogOfThisProcess() {
    HWND found = nullptr;
    EnumWindows(NoteDialog, LPARAM(&found));
    return found;
}
}  // namespace

void PressKeys(const std::vector<WORD>& keys) {
    RunOnHelper([&] { SendKeys(keys); });
}

bool PressKeysAnswering(const std::vector<WORD>& keys, const std::vector<WORD>& answer) {
    std::atomic<bool> answered{false};
    RunOnHelper([&] {
        SendKeys(keys);
        // The helper checks for a dialog every 50 ms, up to 200 times, which is about 10 s after
        // the keys. answered stays false if none appears.
        for (int i = 0; i < 200; ++i) {
            if (HWND dialog = DialogOfThisProcess()) {
                Sleep(300);  // let it take the focus
                SetForegroundWindow(dialog);
                SendKeys(answer);
                answered = true;
                return;
            }
            Sleep(50);
        }
    });
    return answered;
}

void ClickAt(POINT screen, WORD held) {
    RunOnHelper([&] {
        // The pointer there first, then the key: as a person holds Shift over the row.
        INPUT in = MouseAt(screen);
        SendOne(in);
        // The 100 ms pause lets the pointer move be handled before the key goes down.
        if (held) {
            Sleep(100);
            SendKey(held, false);
        }
        in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        SendOne(in);
        in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendOne(in);
        if (held) SendKey(held, true);
    });
}

void DragWithMouse(POINT from, POINT to, WORD held, const std::function<void()>& overTarget) {
    RunOnHelper([&] {
        INPUT in = MouseAt(from);
        SendOne(in);
        in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        SendOne(in);
        const int steps = 20;
        for (int i = 1; i <= steps; ++i) {
            // When i equals steps the step lands exactly on to. For example, x from 0 to 100 goes
            // 5, 10, … up to 100.
            INPUT move = MouseAt(POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
            SendOne(move);
            Sleep(30);
        }
        // Over the target the key goes down, as a person presses Ctrl before letting go.
        if (held) SendKey(held, false);
        Sleep(300);
        if (overTarget) overTarget();
        in = MouseAt(to);
        SendOne(in);
        in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendOne(in);
        // The 300 ms pause after release lets the drop finish before the held key comes up.
        Sleep(300);
        if (held) SendKey(held, true);
    });
}

std::string LocaleModifiedText(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    // The UTC last-write time is turned into local time and formatted with the user's locale, so
    // the comparison doesn't depend on a fixed date format.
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
