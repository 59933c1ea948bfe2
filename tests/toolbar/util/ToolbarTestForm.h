// A form with docks on three edges and one toolbar (three buttons, a separator,
// two buttons) docked at the top; real mouse and keyboard input from a helper
// thread for the drag tests; glyph bitmaps.
#pragma once
#include "forms/Win32.h"

#include <functional>
#include <vector>

#include "forms/Forms.h"
#include "toolbar/Toolbar.h"
#include "toolbar/ToolbarButton.h"
#include "toolbar/ToolbarSep.h"

struct TToolbarTestForm {
    TToolbarTestForm();
    ~TToolbarTestForm();
    TForm* Form;
    TDock *Top, *Bottom, *Left;
    TToolbar* Bar;
    std::vector<TToolbarButton*> Buttons;
    TToolbarSep* Sep;
    // Screen rectangle of a window, and the screen point of a control's client point.
    static RECT ScreenRect(HWND wnd);
    static POINT ScreenPoint(TControl* c, int x, int y);
};

// A 16-pixel-high glyph strip of n images: silver ground (the bottom-left pixel),
// a black 8 x 8 square at (4, 4) in each, image k with a white dot at (k, 0).
void MakeGlyph(TBitmap& b, int n = 1);

// One step of scripted input, run on a helper thread.
struct TInputStep {
    enum Kind { Move, Down, Up, KeyDown, KeyUp, Wait, Call } What;
    int X = 0, Y = 0;                        // screen point (Move) or virtual key (Key*) or ms (Wait)
    std::function<void()> Action = nullptr;  // Call: runs on the helper thread
};
TInputStep MoveTo(int x, int y);
TInputStep MoveTo(POINT p);
TInputStep LeftDown();
TInputStep LeftUp();
TInputStep Key(WORD vk, bool down);
TInputStep WaitMs(int ms);
// A screenshot of the whole screen taken from the helper thread (while the GUI
// thread sits in a modal loop, a menu's for instance); the window of the class
// (a menu: "#32768") must be on it, with at least minInk pixels drawn.
TInputStep ScreenshotStep(const char* fileName, const char* className, int minInk);
// Runs the steps on a helper thread (absolute moves, 30 ms apart) while this
// thread pumps messages; true when the script finished in time.
bool RunInput(const std::vector<TInputStep>& steps, unsigned timeoutMs = 15000);
// A straight drag with the left button from `from` to `to` in several moves;
// extra steps run while the button is still down.
std::vector<TInputStep> DragSteps(POINT from, POINT to, std::vector<TInputStep> whileDown = {});
