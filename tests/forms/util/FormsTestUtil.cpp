/*
 * Helpers that GUI tests build on: scoped objects that swap the application's exception and dialog
 * hooks for recording ones and put the saved hooks back on destruction, a message pump bounded by
 * time, and real keyboard and mouse input made with SendInput. The window searches enumerate
 * top-level or child windows and stop at the first visible match of a class name. PressKey and the
 * waits rely on PumpUntil, which is the one place the test thread runs the application's message
 * processing while it waits.
 */
#include "FormsTestUtil.h"

#include <gtest/gtest.h>

#include "rtl/Exceptions.h"

#include <cstdio>
#include <thread>

#include "TestTimeLimit.h"

#include "forms/Forms.h"

// The previous handler is kept and put back by the destructor; each exception is rethrown inside a
// catch ladder: a framework Exception keeps its class name and message, a std::exception becomes
// "std::exception" with what(), anything else "unknown" with no message.
TExceptionRecorder::TExceptionRecorder() : saved_(Application->OnException) {
    Application->OnException = [this](const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const Exception& x) {
            Entries.push_back({x.ClassName(), x.Message});
        } catch (const std::exception& x) {
            Entries.push_back({"std::exception", x.what()});
        } catch (...) {
            Entries.push_back({"unknown", ""});
        }
    };
}

TExceptionRecorder::~TExceptionRecorder() {
    Application->OnException = saved_;
}

// Both hooks append to the same Texts; dialogs add "" as their caption so Texts[i] and Captions[i]
// stay paired, and Answered is raised only after both are stored.
TDialogAnswerer::TDialogAnswerer(int boxAnswer, int dlgAnswer)
    : BoxAnswer(boxAnswer), DlgAnswer(dlgAnswer), savedBox_(Application->MessageBoxHook), savedDlg_(MessageDlgHook) {
    Application->MessageBoxHook = [this](const std::string& text, const std::string& caption, UINT) {
        Texts.push_back(text);
        Captions.push_back(caption);
        ++Answered;
        return BoxAnswer;
    };
    MessageDlgHook = [this](const std::string& text, TMsgDlgType, unsigned) {
        Texts.push_back(text);
        Captions.push_back("");
        ++Answered;
        return DlgAnswer;
    };
}

TDialogAnswerer::~TDialogAnswerer() {
    Application->MessageBoxHook = savedBox_;
    MessageDlgHook = savedDlg_;
}

// Each round pumps, checks done, checks the time, then waits up to 10 ms for new input; unsigned
// tick subtraction stays right across a GetTickCount wrap, and with timeoutMs 0 done() is still
// checked once.
bool PumpUntil(const std::function<bool()>& done, unsigned timeoutMs, std::source_location where) {
    TWaitingFor waiting("a condition (PumpUntil, " + std::to_string(timeoutMs) + " ms)", where);
    DWORD start = GetTickCount();
    for (;;) {
        Application->ProcessMessages();
        if (done()) return true;
        if (GetTickCount() - start >= timeoutMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// done never holds, so this always returns after the full time.
void PumpFor(unsigned ms) {
    PumpUntil([] { return false; }, ms);
}

// The order for Ctrl+Shift+S: Ctrl down, Shift down, S down, S up, Shift up, Ctrl up.
void PressKey(WORD vk, std::initializer_list<WORD> modifiers, bool extended, std::source_location where) {
    char what[64];
    std::snprintf(what, sizeof what, "the key 0x%02X to be taken (PressKey)", unsigned(vk));
    TWaitingFor waiting(what, where);
    auto input = [](WORD key, bool up, bool ext) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = key;
        in.ki.wScan = WORD(MapVirtualKeyA(key, 0));
        in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (ext ? KEYEVENTF_EXTENDEDKEY : 0);
        return in;
    };
    std::vector<INPUT> in;
    for (WORD m : modifiers)
        in.push_back(input(m, false, false));
    in.push_back(input(vk, false, extended));
    in.push_back(input(vk, true, extended));
    // Walks the modifiers backwards so they are released in the reverse of their press order.
    for (auto m = modifiers.end(); m != modifiers.begin();)
        in.push_back(input(*--m, true, false));
    // The helper thread is joined, so every input has been sent before pumping starts.
    std::thread([&] { SendInput(UINT(in.size()), in.data(), sizeof(INPUT)); }).join();
    PumpFor(30);
    // Waits, for at most 3 s, until no input messages are left in this thread's queue, with short
    // pumps before and after.
    PumpUntil([] { return HIWORD(GetQueueStatus(QS_INPUT)) == 0; }, 3000);
    PumpFor(60);
}

namespace {
struct FindState {
    const char* className;
    HWND found;
};
// Takes the first visible window whose class matches without regard to case; returning FALSE ends
// the enumeration there.
BOOL CALLBACK FindOne(HWND wnd, LPARAM param) {
    auto* st = reinterpret_cast<FindState*>(param);
    char cls[128] = "";
    GetClassNameA(wnd, cls, sizeof cls);
    if (IsWindowVisible(wnd) && lstrcmpiA(cls, st->className) == 0) {
        st->found = wnd;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

HWND FindThreadWindow(const char* className) {
    FindState st{className, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), FindOne, reinterpret_cast<LPARAM>(&st));
    return st.found;
}

namespace {
struct ProcessFindState {
    DWORD pid;
    const char* cls;
    HWND found;
    bool hiddenToo = false;
};

// The class compare here is case-sensitive, unlike FindOne; hiddenToo skips the visibility test.
BOOL CALLBACK FindProcessOne(HWND w, LPARAM lp) {
    auto* st = reinterpret_cast<ProcessFindState*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[128] = {};
    GetClassNameA(w, cls, sizeof cls);
    if (pid == st->pid && (st->hiddenToo || IsWindowVisible(w)) && std::string(cls) == st->cls) {
        st->found = w;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

HWND AnyProcessWindow(DWORD processId, const char* className) {
    ProcessFindState st{processId, className, nullptr, true};
    EnumWindows(FindProcessOne, reinterpret_cast<LPARAM>(&st));
    return st.found;
}

// hiddenToo keeps its default false, so only visible windows count; polls every 20 ms, and one
// search runs even when timeoutMs is 0.
HWND WaitProcessWindow(DWORD processId, const char* className, unsigned timeoutMs) {
    ProcessFindState st{processId, className, nullptr};
    for (DWORD start = GetTickCount();; Sleep(20)) {
        EnumWindows(FindProcessOne, reinterpret_cast<LPARAM>(&st));
        if (st.found || GetTickCount() - start >= timeoutMs) return st.found;
    }
}

// Absolute input spans 0..65535 across the screen: on a 1024-wide screen x 1023 gives
// (1023*65535+512)/1023 = 65535 and x 0 gives 0.
void MoveMouseTo(POINT screen) {
    std::thread([screen] {
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dx = (screen.x * 65535 + GetSystemMetrics(SM_CXSCREEN) / 2) / (GetSystemMetrics(SM_CXSCREEN) - 1);
        in.mi.dy = (screen.y * 65535 + GetSystemMetrics(SM_CYSCREEN) / 2) / (GetSystemMetrics(SM_CYSCREEN) - 1);
        in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        SendInput(1, &in, sizeof in);
    }).join();
}

// All three inputs carry the same absolute position; the plain move is sent alone and given 30 ms,
// then the press and release go together.
void SendMouseAt(POINT screen, DWORD down, DWORD up) {
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in[3] = {};
    for (INPUT& i : in) {
        i.type = INPUT_MOUSE;
        i.mi.dx = (screen.x * 65535 + w / 2) / (w - 1);
        i.mi.dy = (screen.y * 65535 + h / 2) / (h - 1);
        i.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    }
    in[1].mi.dwFlags |= down;
    in[2].mi.dwFlags |= up;
    SendInput(1, &in[0], sizeof(INPUT));
    Sleep(30);
    SendInput(2, &in[1], sizeof(INPUT));
    Sleep(30);
}

// Reads at most 1023 characters of the tip's text.
std::string ShownHint(TForm* form) {
    HWND tip = form->HintWindow();
    if (!tip || !IsWindowVisible(tip)) return "";
    char text[1024] = {};
    GetWindowTextA(tip, text, sizeof text);
    return text;
}

// Takes nothing when the test has passed or the window is gone; the file is named after the
// running test.
void ScreenshotIfFailed(HWND wnd) {
    if (!::testing::Test::HasFailure() || !wnd || !IsWindow(wnd)) return;
    SaveScreenshot(wnd,
                   std::string("failed-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
}
