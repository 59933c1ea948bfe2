#include "forms/Application.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "rtl/Exceptions.h"
#include "forms/Forms.h"
#include "forms/FormsInstance.h"
#include "forms/Menus.h"
#include "forms/FormsMessages.h"
#include "forms/Guard.h"

namespace {
const char kAppClass[] = "TApplication";
std::mutex gOffThreadMutex;  // serialises handlers run off the main thread

// At the end of the program the components the application owns (the forms
// made by CreateForm) are freed, so their destructors run (a notification-area
// icon is removed, files are closed). Not in a DLL: windows must not be
// destroyed while the DLL is being unloaded.
void FreeApplicationComponents() {
    if (!Application || GetCurrentThreadId() != MainThreadID) return;
    while (Application->ComponentCount() > 0)
        delete Application->Components(Application->ComponentCount() - 1);
}

TApplication* MakeApplication() {
    auto* app = new TApplication(nullptr);
    if (FormsInstance() == GetModuleHandleA(nullptr)) std::atexit(FreeApplicationComponents);
    return app;
}
}  // namespace

DWORD MainThreadID = GetCurrentThreadId();
TApplication* Application = MakeApplication();

void HandleCallbackException(TObject* sender) noexcept {
    if (Application) Application->HandleException(sender);
}

TApplication::TApplication(TComponent* owner) : TComponent(owner) {
}

TApplication::~TApplication() {
    Destroying();
    DetachHandle();
    if (handle_) {
        SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
}

LRESULT CALLBACK TApplication::AppWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* app = reinterpret_cast<TApplication*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    if (!app) return DefWindowProcA(wnd, msg, wp, lp);
    TMessage m{msg, wp, lp, 0};
    return GuardCallback(
        [&] {
            app->WndProc(m);
            return m.Result;
        },
        LRESULT(0));
}

LRESULT CALLBACK TApplication::AttachedWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    TApplication* app = Application;
    if (!app || app->handle_ != wnd || !app->attachedProc_) return DefWindowProcA(wnd, msg, wp, lp);
    TMessage m{msg, wp, lp, 0};
    return GuardCallback(
        [&] {
            app->WndProc(m);
            return m.Result;
        },
        LRESULT(0));
}

void TApplication::AttachHandle(HWND wnd) {
    if (handle_ || !wnd || !IsWindow(wnd)) return;
    handle_ = wnd;
    attachedProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TApplication::AttachedWndProc)));
}

void TApplication::DetachHandle() {
    if (!attachedProc_) return;
    if (IsWindow(handle_)) SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(attachedProc_));
    attachedProc_ = nullptr;
    handle_ = nullptr;
}

HICON TApplication::Icon() {
    if (!icon_) {
        HMODULE exe = GetModuleHandleA(nullptr);
        icon_ = LoadIconA(exe, "MAINICON");
        if (!icon_) icon_ = LoadIconA(exe, MAKEINTRESOURCEA(1));
        if (!icon_) icon_ = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    }
    return icon_;
}

int TApplication::HookMainWindow(TWindowHook hook) {
    int id = nextHookId_++;
    hooks_.emplace_back(id, std::make_shared<TWindowHook>(std::move(hook)));
    return id;
}

void TApplication::UnhookMainWindow(int id) {
    for (auto it = hooks_.begin(); it != hooks_.end(); ++it)
        if (it->first == id) {
            hooks_.erase(it);
            return;
        }
}

void TApplication::WndProc(TMessage& m) {
    // A copy: a hook may unhook itself (or others) while it runs.
    auto hooks = hooks_;
    for (auto& h : hooks)
        if ((*h.second)(m)) return;
    switch (m.Msg) {
        case QM_HANDLEEXCEPTION: {
            std::unique_ptr<std::exception_ptr> e(reinterpret_cast<std::exception_ptr*>(m.WParam));
            try {
                std::rethrow_exception(*e);
            } catch (...) {
                HandleException(nullptr);
            }
            return;
        }
        case QM_SYNCHRONIZE: {
            auto* fn = reinterpret_cast<std::function<void()>*>(m.WParam);
            (*fn)();  // the sender catches what it throws
            return;
        }
        case WM_QUERYENDSESSION:
            if (!attachedProc_) {
                m.Result = TRUE;
                return;
            }
            [[fallthrough]];
        default:
            m.Result = attachedProc_ ? CallWindowProcA(attachedProc_, handle_, m.Msg, m.WParam, m.LParam)
                                     : DefWindowProcA(handle_, m.Msg, m.WParam, m.LParam);
    }
}

HWND TApplication::Handle() {
    if (!handle_ && GetCurrentThreadId() == MainThreadID) {
        HINSTANCE inst = FormsInstance();
        RegisterFormsClass(kAppClass, AppWndProc, 0, nullptr, Icon());
        handle_ = CreateWindowExA(0, kAppClass, Title.c_str(),
                                  WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0,
                                  nullptr, nullptr, inst, nullptr);
        if (handle_) SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    return handle_;
}

void TApplication::Initialize() {
    Handle();
}

namespace {
// A key press that is the shortcut of a menu item of the form it happened on.
bool IsMenuShortCut(const MSG& msg) {
    HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    auto* form = dynamic_cast<TForm*>(TWinControl::FindControl(top));
    if (!form || !form->Menu()) return false;
    TShortCut sc = static_cast<TShortCut>(msg.wParam & 0xFF);
    if (GetKeyState(VK_SHIFT) < 0) sc |= scShift;
    if (GetKeyState(VK_CONTROL) < 0) sc |= scCtrl;
    if (GetKeyState(VK_MENU) < 0 || msg.message == WM_SYSKEYDOWN) sc |= scAlt;
    return form->IsShortCut(sc);
}
}  // namespace

bool TApplication::ProcessMessage(MSG& msg) {
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        terminated_ = true;
        return true;
    }
    bool handled = false;
    if (OnMessage) GuardCallback([&] { OnMessage(msg, handled); });
    if (!handled && (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN))
        handled = GuardCallback([&] { return IsMenuShortCut(msg); }, false);
    if (!handled) {
        // Dialog keys (Tab, arrows, Enter, Escape) inside our modal dialogs and forms.
        HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
        if (top && (GetWindowLongA(top, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) && IsDialogMessageA(top, &msg)) return true;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

void TApplication::ProcessMessages() {
    MSG msg;
    while (ProcessMessage(msg)) {}
}

void TApplication::HandleMessage() {
    MSG msg;
    if (!ProcessMessage(msg)) WaitMessage();
}

void TApplication::Run() {
    Handle();
    if (MainForm && !MainForm->Visible()) MainForm->Show();
    while (!terminated_)
        HandleMessage();
}

void TApplication::Terminate() {
    terminated_ = true;
    PostQuitMessage(0);
}

void TApplication::HandleException(TObject* sender) noexcept {
    std::exception_ptr e = std::current_exception();
    if (!e) return;
    try {
        if (GetCurrentThreadId() != MainThreadID) {
            // The main thread shows the box or runs OnException: post it there.
            if (handle_) {
                auto* copy = new std::exception_ptr(e);
                if (PostMessageA(handle_, QM_HANDLEEXCEPTION, reinterpret_cast<WPARAM>(copy), 0)) return;
                delete copy;
            }
            // No application window to post to: handle it here, one at a time.
            std::lock_guard<std::mutex> lock(gOffThreadMutex);
            if (OnException)
                OnException(e);
            else
                ShowException(e);
            return;
        }
        if (OnException)
            OnException(e);
        else
            ShowException(e);
    } catch (...) {
        // A failing handler must not carry the exception across the boundary.
    }
}

void TApplication::ShowException(const std::exception_ptr& e) {
    std::string msg;
    try {
        std::rethrow_exception(e);
    } catch (const EAbort&) {
        return;
    } catch (const std::exception& x) {
        msg = x.what();
    } catch (...) {
        msg = "Unknown exception";
    }
    if (!msg.empty() && static_cast<unsigned char>(msg.back()) > '.') msg += '.';
    MessageBox(msg, Title, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, UINT flags) {
    if (MessageBoxHook) return MessageBoxHook(text, caption, flags);
    HWND owner = GetActiveWindow();
    if (!owner) owner = Handle();
    const std::string& title = caption.empty() ? Title : caption;
    int answer = ::MessageBoxA(owner, text.c_str(), title.c_str(), flags);
    // No box could be shown (no desktop to show it on, for one): the text is not
    // lost, it goes to the standard error stream for whoever started the program.
    // A shown box answers with a button's id, which is never zero or negative.
    if (answer <= 0) std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    return answer;
}
