// The application object: hidden application window, message loop, the
// handler every exception that reaches a callback boundary ends in, and the
// injectable message box.
#pragma once
#include "forms/Win32.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rtl/Component.h"

struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

class TForm;

class TApplication : public TComponent {
public:
    explicit TApplication(TComponent* owner = nullptr);
    ~TApplication() override;

    // The hidden application window, made on first use (on the main thread).
    HWND Handle();
    // Makes the application window; programs call it first thing.
    void Initialize();
    // A library's application takes its host program's window as the application
    // window when it has made none of its own and the window differs: the window's
    // messages then pass this object first (hooks, framework messages), then go to
    // the host's own procedure. DetachHandle gives the window back untouched.
    void AttachHandle(HWND wnd);
    void DetachHandle();
    // Message loop until Terminate (the main form's closing terminates).
    void Run();
    // Dispatches every pending message, then returns.
    void ProcessMessages();
    // Waits for one message and dispatches it.
    void HandleMessage();
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Sees every message the loop takes from the queue before it is dispatched;
    // setting handled skips the dispatch.
    std::function<void(MSG& msg, bool& handled)> OnMessage;

    // Call inside a catch block: the current exception goes to OnException when
    // assigned, else to ShowException. From another thread it is posted to the
    // main thread and handled there by the message loop. Never throws.
    void HandleException(TObject* sender) noexcept;
    std::function<void(const std::exception_ptr&)> OnException;
    // Default reaction: a message box with the exception's message (EAbort is silent).
    void ShowException(const std::exception_ptr& e);

    // Message box over the active window; MessageBoxHook answers it when assigned.
    int MessageBox(const std::string& text, const std::string& caption, UINT flags);
    std::function<int(const std::string& text, const std::string& caption, UINT flags)> MessageBoxHook;

    std::string Title = "Quorin Pro";
    // The hint of what the mouse or the menu selection rests on ("" for none).
    std::string Hint;
    // The program's icon: set by the program, else the exe's first icon
    // resource ("MAINICON" or the first one), else the system's application icon.
    HICON Icon();
    void SetIcon(HICON icon) { icon_ = icon; }

    // Hooks on the application window's messages: a hook that returns true has
    // handled the message (its Result stands) and the rest are skipped.
    // HookMainWindow returns an id for UnhookMainWindow.
    using TWindowHook = std::function<bool(TMessage& m)>;
    int HookMainWindow(TWindowHook hook);
    void UnhookMainWindow(int id);
    // The first form made through CreateForm; closing it ends Run.
    TForm* MainForm = nullptr;

    const char* ClassName() const override { return "TApplication"; }

private:
    bool ProcessMessage(MSG& msg);
    void WndProc(TMessage& m);
    static LRESULT CALLBACK AppWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);

    static LRESULT CALLBACK AttachedWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);

    HWND handle_ = nullptr;
    WNDPROC attachedProc_ = nullptr;  // the host window's own procedure while attached
    bool terminated_ = false;
    HICON icon_ = nullptr;
    std::vector<std::pair<int, std::shared_ptr<TWindowHook>>> hooks_;
    int nextHookId_ = 1;
};

// Exists from program start. In a program (not a DLL) the components it owns
// (forms made by CreateForm) are freed when the program ends.
extern TApplication* Application;
// The thread that loaded the program (the user-interface thread).
extern DWORD MainThreadID;

// Hidden utility window for a component: every message goes to handler, which
// runs guarded (an exception goes to Application->HandleException and the
// message's result is then 0). Result starts at 0; for messages it does not take
// the handler calls DefWindowProc itself, as a window procedure does.
// Windows belong to the calling thread; DeallocateHWnd may run inside the handler.
HWND AllocateHWnd(std::function<void(TMessage&)> handler);
void DeallocateHWnd(HWND wnd);
