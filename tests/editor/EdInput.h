// Real input for the editor's GUI tests: keys and mouse events through SendInput, as
// a person's hands make them, sent from a helper thread while the test's message
// loop runs.
#pragma once
#include <windows.h>

#include <initializer_list>
#include <iterator>
#include <vector>

// Presses and releases each key in turn (call from a helper thread).
inline void SendKeys(const std::vector<WORD>& keys) {
    for (WORD vk : keys) {
        INPUT in[2] = {};
        in[0].type = in[1].type = INPUT_KEYBOARD;
        in[0].ki.wVk = in[1].ki.wVk = vk;
        in[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, in, sizeof(INPUT));
        Sleep(40);
    }
}

// Holds modifier keys (VK_MENU, VK_SHIFT, VK_CONTROL) around one key press.
inline void SendChord(std::initializer_list<WORD> modifiers, WORD vk) {
    std::vector<INPUT> in;
    auto key = [&](WORD k, DWORD flags) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = k;
        i.ki.dwFlags = flags;
        in.push_back(i);
    };
    for (WORD m : modifiers)
        key(m, 0);
    key(vk, 0);
    key(vk, KEYEVENTF_KEYUP);
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m)
        key(*m, KEYEVENTF_KEYUP);
    for (INPUT& i : in) {
        SendInput(1, &i, sizeof(INPUT));
        Sleep(30);
    }
}

// Puts the mouse at a screen point and sends one mouse event there.
inline void MouseAt(POINT screen, DWORD flags) {
    SetCursorPos(screen.x, screen.y);
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
}
