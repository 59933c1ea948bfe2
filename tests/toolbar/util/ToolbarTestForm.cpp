/*
 * Builds a test window with docks on its top, bottom and left edges and a toolbar docked at the
 * top, then pumps messages until it is shown. The helpers turn control points into screen points,
 * paint glyph strips and build scripted input steps. RunInput plays the steps through SendInput on
 * a helper thread while the calling thread pumps messages. A watchdog on that thread sends Escape
 * and a button release whenever the pump has not returned within the timeout, and the run then
 * counts as failed.
 */
#include "ToolbarTestForm.h"

#include <atomic>
#include <thread>

#include "FormsTestUtil.h"

// Every control is created with Form as its owner; the destructor deletes only Form.
TToolbarTestForm::TToolbarTestForm() {
    Form = new TForm(nullptr);
    Form->SetBounds(150, 120, 600, 400);
    Form->SetCaption("Toolbar test");
    Top = new TDock(Form);
    Top->SetParent(Form);
    Bottom = new TDock(Form);
    Bottom->SetPosition(dpBottom);
    Bottom->SetParent(Form);
    Left = new TDock(Form);
    Left->SetPosition(dpLeft);
    Left->SetParent(Form);
    Bar = new TToolbar(Form);
    Bar->SetCaption("Tools");
    Bar->SetDockedTo(Top);
    for (int i = 0; i < 5; ++i) {
        // The separator is made just before the fourth button, so creation order is three buttons,
        // the separator, then two more.
        if (i == 3) {
            Sep = new TToolbarSep(Form);
            Sep->SetParent(Bar);
        }
        auto* b = new TToolbarButton(Form);
        TBitmap g;
        MakeGlyph(g);
        b->SetGlyph(g);
        b->SetParent(Bar);
        Buttons.push_back(b);
    }
    Form->Show();
    // Gives the shown form 150 ms of message processing before a test inspects it.
    PumpFor(150);
}

TToolbarTestForm::~TToolbarTestForm() {
    delete Form;
    // Processes the messages left by the windows that were just destroyed.
    PumpFor(20);
}

RECT TToolbarTestForm::ScreenRect(HWND wnd) {
    RECT r;
    GetWindowRect(wnd, &r);
    return r;
}

// A windowed control converts from its own client area; any other control sits in its parent's
// client coordinates, so its offset is added first: at Left 30, point (2, 2) becomes (32, 2) on
// the parent.
POINT TToolbarTestForm::ScreenPoint(TControl* c, int x, int y) {
    POINT p{x, y};
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
        ClientToScreen(w->Handle(), &p);
    } else {
        p.x += c->Left();
        p.y += c->Top();
        ClientToScreen(c->Parent()->Handle(), &p);
    }
    return p;
}

// Each image is 16 pixels wide: its square covers x and y 4 to 11, and image k's dot lands at x =
// 16k + k, so with n = 3 image 2 has it at x = 34.
void MakeGlyph(TBitmap& b, int n) {
    b.SetSize(16 * n, 16, clSilver);
    for (int k = 0; k < n; ++k) {
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x)
                b.SetPixel(16 * k + x, y, RGB(0, 0, 0));
        b.SetPixel(16 * k + k, 0, RGB(255, 255, 255));
    }
    b.Changed();
}

TInputStep MoveTo(int x, int y) {
    return {TInputStep::Move, x, y};
}
TInputStep MoveTo(POINT p) {
    return {TInputStep::Move, p.x, p.y};
}
TInputStep LeftDown() {
    return {TInputStep::Down};
}
TInputStep LeftUp() {
    return {TInputStep::Up};
}
TInputStep Key(WORD vk, bool down) {
    return {down ? TInputStep::KeyDown : TInputStep::KeyUp, vk};
}
TInputStep WaitMs(int ms) {
    return {TInputStep::Wait, ms};
}
TInputStep ScreenshotStep(const char* fileName, const char* className, int minInk) {
    // Runs on the helper thread, so it can look at the screen while the GUI thread is held in a
    // modal loop; EXPECT failures are recorded rather than thrown.
    return {TInputStep::Call, 0, 0, [=] {
                HWND shown = FindWindowA(className, nullptr);
                EXPECT_TRUE(shown && IsWindowVisible(shown)) << "no " << className << " on " << fileName;
                RECT r{};
                if (shown) GetWindowRect(shown, &r);
                EXPECT_TRUE(ShowsInk(CheckedScreenshot(nullptr, fileName, r), minInk)) << fileName;
            }};
}

std::vector<TInputStep> DragSteps(POINT from, POINT to, std::vector<TInputStep> whileDown) {
    // The wait keeps the press from pairing with the previous one into a double click.
    std::vector<TInputStep> s{WaitMs(static_cast<int>(GetDoubleClickTime()) + 50), MoveTo(from), WaitMs(50),
                              LeftDown()};
    // Six intermediate moves at sixths of the way with integer division: from x 0 to 100 they go
    // 16, 33, 50, 66, 83, 100, so the last lands exactly on `to`.
    for (int i = 1; i <= 6; ++i)
        s.push_back(MoveTo(from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6));
    // Extra steps come after the final move and before the release, while the button is held.
    s.insert(s.end(), whileDown.begin(), whileDown.end());
    s.push_back(LeftUp());
    return s;
}

namespace {
void Send(const TInputStep& s) {
    INPUT in{};
    switch (s.What) {
        case TInputStep::Move: {
            // Absolute coordinates: relative moves are accelerated.
            in.type = INPUT_MOUSE;
            // Absolute input is in 0 to 65535 across the primary screen, rounded: on a 1920-wide
            // screen x 1919 gives (1919 × 65535 + 960) / 1919 = 65535 and x 0 gives 0.
            in.mi.dx = (s.X * 65535 + GetSystemMetrics(SM_CXSCREEN) / 2) / (GetSystemMetrics(SM_CXSCREEN) - 1);
            in.mi.dy = (s.Y * 65535 + GetSystemMetrics(SM_CYSCREEN) / 2) / (GetSystemMetrics(SM_CYSCREEN) - 1);
            in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
            break;
        }
        case TInputStep::Down:
        case TInputStep::Up:
            in.type = INPUT_MOUSE;
            in.mi.dwFlags = s.What == TInputStep::Down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
            break;
        case TInputStep::KeyDown:
        case TInputStep::KeyUp:
            in.type = INPUT_KEYBOARD;
            in.ki.wVk = static_cast<WORD>(s.X);
            in.ki.dwFlags = s.What == TInputStep::KeyUp ? KEYEVENTF_KEYUP : 0;
            break;
        // Wait and Call return before SendInput, since they leave the INPUT unfilled.
        case TInputStep::Wait: Sleep(static_cast<DWORD>(s.X)); return;
        case TInputStep::Call: s.Action(); return;
    }
    SendInput(1, &in, sizeof in);
}
}  // namespace

bool RunInput(const std::vector<TInputStep>& steps, unsigned timeoutMs) {
    // done ends the pump; returned tells the watchdog the pump is back; rescued records that the
    // watchdog had to step in.
    std::atomic<bool> done{false}, returned{false}, rescued{false};
    std::thread t([&] {
        for (const auto& s : steps) {
            Send(s);
            Sleep(30);
        }
        Sleep(50);
        done = true;
        // A modal loop that the input left open (a button release lost on a busy
        // display) keeps the pump from returning: end it, and fail, instead of hanging.
        for (DWORD start = GetTickCount(); !returned; Sleep(20)) {
            if (GetTickCount() - start < timeoutMs) continue;
            rescued = true;
            for (const TInputStep& end : {Key(VK_ESCAPE, true), Key(VK_ESCAPE, false), LeftUp()})
                Send(end);
            // Restarting the clock gives the pump another full timeout after each rescue before
            // the keys are sent again.
            start = GetTickCount();
        }
    });
    // The lambda reads done, which the helper sets only after all steps plus 50 ms.
    bool ok = PumpUntil([&] { return done.load(); }, timeoutMs);
    returned = true;
    // Joining before returning keeps the thread from outliving the locals it captured by
    // reference.
    t.join();
    PumpFor(50);
    // Succeeds only when the steps ran out within the timeout and no rescue was needed.
    return ok && !rescued;
}
