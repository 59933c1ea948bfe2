// Helpers for GUI tests: an exception recorder on Application->OnException,
// message pumping with a time limit, answers for message boxes and dialogs,
// and screenshots written as PNG files.
#pragma once
#include "forms/Win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <source_location>
#include <string>
#include <vector>

#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "forms/Forms.h"

// Installs itself as Application->OnException for its lifetime and keeps the
// class name and message of every exception handed to it.
class TExceptionRecorder {
public:
    TExceptionRecorder();
    ~TExceptionRecorder();
    TExceptionRecorder(const TExceptionRecorder&) = delete;
    TExceptionRecorder& operator=(const TExceptionRecorder&) = delete;

    struct Entry {
        std::string ClassName;  // Exception::ClassName(), "std::exception" or "unknown"
        std::string Message;
    };
    std::vector<Entry> Entries;
    size_t Count() const { return Entries.size(); }

private:
    std::function<void(const std::exception_ptr&)> saved_;
};

// Answers every Application->MessageBox and MessageDlg with fixed values for its
// lifetime and keeps the texts asked.
class TDialogAnswerer {
public:
    explicit TDialogAnswerer(int boxAnswer = IDOK, int dlgAnswer = mrOK);
    ~TDialogAnswerer();
    TDialogAnswerer(const TDialogAnswerer&) = delete;
    TDialogAnswerer& operator=(const TDialogAnswerer&) = delete;

    int BoxAnswer, DlgAnswer;
    std::vector<std::string> Texts;     // box and dialog texts in order
    std::vector<std::string> Captions;  // box captions (dialogs add "")
    // How many boxes and dialogs were answered: another thread may wait on it.
    std::atomic<int> Answered{0};

private:
    std::function<int(const std::string&, const std::string&, UINT)> savedBox_;
    std::function<int(const std::string&, TMsgDlgType, unsigned)> savedDlg_;
};

// Runs Application->ProcessMessages until done() holds or timeoutMs passes;
// returns done()'s last value.
bool PumpUntil(const std::function<bool()>& done, unsigned timeoutMs = 5000,
               std::source_location where = std::source_location::current());
// Processes messages for ms milliseconds.
void PumpFor(unsigned ms);

// Presses a key the way a user does: SendInput from a helper thread, with the modifier
// keys (VK_SHIFT, VK_CONTROL, VK_MENU) held around it; then processes messages until
// the input has been handled.
void PressKey(WORD vk, std::initializer_list<WORD> modifiers = {}, bool extended = false,
              std::source_location where = std::source_location::current());

// A visible top-level window of the calling thread with the class name (nullptr
// when none). Tests use it instead of FindWindow: other test programs may show
// windows of the same class on the same display at the same time.
HWND FindThreadWindow(const char* className);
// A visible top-level window of another process with the class name, waited for
// up to timeoutMs (nullptr when none came).
HWND WaitProcessWindow(DWORD processId, const char* className, unsigned timeoutMs = 15000);
// A top-level window of another process with the class name, hidden ones too (nullptr when none).
HWND AnyProcessWindow(DWORD processId, const char* className);

// Moves the mouse to a screen point: real input, sent from a helper thread.
void MoveMouseTo(POINT screen);
// A press and release of mouse buttons (down, up: MOUSEEVENTF_* flags) at a point of
// the screen, the position carried by the inputs themselves: under Wine a move sent
// apart may not have reached the pointer when the press is taken.
void SendMouseAt(POINT screen, DWORD down, DWORD up);
// Puts the mouse back where it was when the scope began (tests that follow may
// depend on where it rests).
struct TMouseRestore {
    TMouseRestore() { GetCursorPos(&at); }
    ~TMouseRestore() { MoveMouseTo(at); }
    POINT at{};
};
// The hint the form's tooltip shows now ("" while it shows none).
std::string ShownHint(TForm* form);

// What a person sees of a window (with its frame), or of the screen for a null
// window: the pixels copied from the screen, the window put on top for the copy.
struct TScreenPixels {
    int Width = 0, Height = 0;
    RECT Bounds{};                    // on the screen
    std::vector<unsigned char> Rgb;   // 3 bytes a pixel, rows top-down
    COLORREF At(int x, int y) const;  // screen coordinates inside Bounds
};
bool CaptureScreen(HWND wnd, TScreenPixels& out);
// A screen rectangle of a picture: its most frequent colour (the background), how
// many pixels differ from it (text, lines, pictures drawn on it), and how many stand
// out from it as text does (their grey at least half the range away: not a
// selection's tint, a margin line or a shaded gutter).
struct TAreaInk {
    COLORREF Background = 0;
    int Ink = 0, Pixels = 0, Contrast = 0;
    bool LightBackground() const;
};
TAreaInk AreaInk(const TScreenPixels& shot, RECT area);
// The window's client area in screen coordinates, from client x left on.
RECT ClientOnScreen(HWND wnd, int left = 0);
// The first visible window of the class among the window's children, at any depth
// (nullptr when none); it finds controls in another process's windows too.
HWND FindChildWindow(HWND parent, const char* className);

// A screenshot that is checked: waits until the window's painting has settled (two
// copies alike), saves what a person sees of it (the screen for a null window) as
// fileName, and returns what is drawn in area (screen coordinates; the whole picture
// when area is empty). A failed copy fails the running test. kept, when given,
// receives the picture for checks of further areas.
TAreaInk CheckedScreenshot(HWND wnd, const std::string& fileName, RECT area = {}, TScreenPixels* kept = nullptr);
// The area shows what a person must see there: at least minInk pixels drawn on a
// background that is not black (a window painted black or not at all fails).
::testing::AssertionResult ShowsInk(const TAreaInk& seen, int minInk);
// The area shows text: at least minText pixels that stand out from a background
// that is not black (see TAreaInk::Contrast).
::testing::AssertionResult ShowsText(const TAreaInk& seen, int minText);
// A checked screenshot of the screen while the form's tooltip shows: what is drawn
// in the tip (nothing when no tip shows).
TAreaInk CheckedHintScreenshot(TForm* form, const std::string& fileName);

// Saves the window (with its frame) as a PNG file; a null window saves the screen.
// Returns false when the picture could not be taken or written.
bool SaveScreenshot(HWND wnd, const std::string& fileName);
bool SaveScreenshot(const TScreenPixels& shot, const std::string& fileName);
// In a test's TearDown: when the running test has failed, saves the window (when it
// still exists) as "failed-<test name>.png".
void ScreenshotIfFailed(HWND wnd);
// The PNG encoder used by SaveScreenshot: 24-bit RGB rows, top-down, stored
// deflate blocks. rgb holds width*height*3 bytes.
std::string EncodePng(int width, int height, const std::vector<unsigned char>& rgb);
