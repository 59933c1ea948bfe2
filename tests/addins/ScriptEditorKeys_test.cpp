// The script editor's keys as a user presses them: real key input from a helper
// thread, taken by the program's message loop, which offers every key to the dialog
// manager before the editor sees it. Enter, Escape, Alt keys, F10, the template hot
// key, Ctrl+A and chords must all reach the editor; keys it does not use stay the
// dialog's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

#include "FormsTestUtil.h"
#include "TestTimeLimit.h"
#include "addins/Script.h"
#include "editor/EdTestParser.h"
#include "editor/SyntaxEdControl.h"
#include "editor/SyntaxEdPickList.h"
#include "toolbar/Toolbar.h"
#include "toolbar/ToolbarButton.h"
#include "forms/Button.h"

namespace {

// A hang (a dialog nobody answers, a key never taken) ends the run naming its wait.
const bool limited = LimitEachTest(120);

void SendMouse(DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    std::thread([&] { SendInput(1, &in, sizeof in); }).join();
}

class ScriptEditorKeys : public ::testing::Test {
protected:
    void SetUp() override {
        form = new TScriptForm(nullptr);
        form->SetCaption("Script keys");
        form->SetBounds(60, 60, 520, 320);
        form->Button2->OnClick = [this](TObject*) { ++exitClicks; };
        form->Show();
        SetForegroundWindow(form->Handle());
        memo()->SetFocus();
        PumpUntil([&] { return GetFocus() == memo()->Handle(); }, 3000);
        PumpFor(100);
    }
    void TearDown() override {
        if (form->HandleAllocated()) ScreenshotIfFailed(form->Handle());
        form->Memo->SetModified(false);
        delete form;
        delete parser;
    }
    TCodeMemo* memo() { return form->Memo; }
    std::string Text() { return memo()->Store().Text(); }
    void SetText(const char* text, int32_t caret) {
        memo()->SetText(text);
        memo()->Select(caret, caret);
    }
    // Letters and digits as typed (letters come out in lower case).
    static void Type(const char* keys) {
        for (const char* k = keys; *k; ++k)
            PressKey(WORD(*k));
    }
    // A parser whose key table is the default one with changes.
    void UseKeys(std::initializer_list<std::pair<int, uint16_t>> changes) {
        parser = new TTestParser();
        parser->Keys = DefaultKeyTable();
        for (auto [command, key] : changes)
            parser->Keys[size_t(command)].Key1 = key;
        form->SetParser(parser);
    }
    TScriptForm* form = nullptr;
    TTestParser* parser = nullptr;
    int exitClicks = 0;
};

TEST_F(ScriptEditorKeys, EnterBreaksLinesEveryWay) {
    ASSERT_EQ(GetFocus(), memo()->Handle());
    SetText("// note", 7);
    PressKey(VK_RETURN);
    Type("A");
    PressKey(VK_RETURN, {}, true);  // the keypad's Enter
    Type("B");
    PressKey(VK_RETURN, {VK_SHIFT});
    Type("C");
    PressKey('M', {VK_CONTROL});
    EXPECT_EQ(Text(), "// note\ra\rb\rc\r");
    // Without WantReturns, Enter is the dialog's again and Ctrl+Enter breaks the line.
    memo()->WantReturns = false;
    PressKey(VK_RETURN);
    EXPECT_EQ(Text(), "// note\ra\rb\rc\r");
    PressKey(VK_RETURN, {VK_CONTROL});
    EXPECT_EQ(Text(), "// note\ra\rb\rc\r\r");
    EXPECT_TRUE(ShowsText(CheckedScreenshot(form->Handle(), "script-editor-keys.png",
                                            ClientOnScreen(memo()->Handle(), memo()->TextLeft())),
                          80))
        << "the typed lines are not drawn";
}

TEST_F(ScriptEditorKeys, EscapeAltKeysAndF10RunWhatTheKeyTableBinds) {
    // Escape is the Exit button's until the key table binds it.
    PressKey(VK_ESCAPE);
    EXPECT_EQ(exitClicks, 1);
    exitClicks = 0;
    form->ModalResult = mrNone;
    UseKeys({{ecDocStart, VK_ESCAPE}, {ecDocEnd, uint16_t(kKeyAlt | 'E')}, {ecLineStart, VK_F10}});
    SetText("abc\rdef", 5);
    PressKey('E', {VK_MENU});  // also the Exit button's mnemonic: the editor's binding wins
    EXPECT_EQ(memo()->Store().Caret(), 7);
    PressKey(VK_F10);
    EXPECT_EQ(memo()->Store().Caret(), 4);
    PressKey(VK_ESCAPE);
    EXPECT_EQ(memo()->Store().Caret(), 0);
    EXPECT_EQ(exitClicks, 0);
    // No menu mode was left behind: typing still types.
    Type("X");
    EXPECT_EQ(Text(), "xabc\rdef");
    // Alt let go before the letter: still no menu. (An open window menu would hold this
    // thread in its loop: a helper closes it with Escape and says so.)
    INPUT in[4] = {};
    for (INPUT& i : in)
        i.type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[2].ki.wVk = VK_MENU;
    in[1].ki.wVk = in[3].ki.wVk = 'E';
    in[2].ki.dwFlags = in[3].ki.dwFlags = KEYEVENTF_KEYUP;
    const DWORD self = GetCurrentThreadId();
    std::atomic<bool> menuOpened{false};
    std::thread helper([&] {
        SendInput(4, in, sizeof(INPUT));
        for (int i = 0; i < 20; ++i) {
            Sleep(50);
            GUITHREADINFO gi{};
            gi.cbSize = sizeof gi;
            if (GetGUIThreadInfo(self, &gi) && (gi.flags & GUI_INMENUMODE)) {
                menuOpened = true;
                INPUT esc[4] = {};
                for (INPUT& e : esc) {
                    e.type = INPUT_KEYBOARD;
                    e.ki.wVk = VK_ESCAPE;
                }
                esc[1].ki.dwFlags = esc[3].ki.dwFlags = KEYEVENTF_KEYUP;
                SendInput(4, esc, sizeof(INPUT));
                return;
            }
        }
    });
    PumpFor(1200);
    helper.join();
    EXPECT_FALSE(menuOpened);
    EXPECT_EQ(memo()->Store().Caret(), 8);
    Type("Y");
    EXPECT_EQ(Text(), "xabc\rdefy");
    // An Alt key the table does not bind is still the button's mnemonic.
    parser->Keys[ecDocEnd].Key1 = DefaultKeyTable()[ecDocEnd].Key1;
    PressKey('E', {VK_MENU});
    EXPECT_EQ(exitClicks, 1);
}

// Every key a key table binds reaches the editor (its OnKeyDown sees it), none is taken
// by the dialog manager or a button: the default table, and one that binds dialog keys.
TEST_F(ScriptEditorKeys, EveryKeyOfTheTableReachesTheEditor) {
    std::vector<WORD> seen;
    TWinControl& control = *memo();  // the framework's key event, which sees every key that arrives
    control.OnKeyDown = [&](TObject*, WORD& key, TShiftState) { seen.push_back(key); };
    auto press = [&](uint16_t key) {
        std::vector<WORD> mods;
        if (key & kKeyShift) mods.push_back(VK_SHIFT);
        if (key & kKeyCtrl) mods.push_back(VK_CONTROL);
        if (key & kKeyAlt) mods.push_back(VK_MENU);
        const WORD vk = WORD(key & 0xFF);
        seen.clear();
        switch (mods.size()) {
            case 0: PressKey(vk); break;
            case 1: PressKey(vk, {mods[0]}); break;
            case 2: PressKey(vk, {mods[0], mods[1]}); break;
            default: PressKey(vk, {mods[0], mods[1], mods[2]}); break;
        }
        return std::find(seen.begin(), seen.end(), vk) != seen.end();
    };
    auto checkTable = [&](const std::vector<TKeyRecord>& table) {
        for (const TKeyRecord& k : table) {
            SetText("one two\rthree four\rfive", 9);
            if (k.Key1) EXPECT_TRUE(press(k.Key1)) << k.Name << ": first key " << std::hex << k.Key1;
            if (k.Key2) EXPECT_TRUE(press(k.Key2)) << k.Name << ": second key " << std::hex << k.Key2;
            EXPECT_EQ(GetFocus(), memo()->Handle()) << k.Name;
        }
    };
    checkTable(DefaultKeyTable());
    UseKeys({{ecLeft, VK_ESCAPE},
             {ecRight, uint16_t(kKeyCtrl | VK_RETURN)},
             {ecUp, uint16_t(kKeyShift | VK_TAB)},
             {ecDown, uint16_t(kKeyAlt | 'S')},
             {ecPageUp, VK_F10},
             {ecDeleteLine, uint16_t(kKeyCtrl | VK_TAB)}});
    memo()->WantTab = false;
    checkTable(parser->Keys);
    EXPECT_EQ(exitClicks, 0);
    EXPECT_EQ(form->ModalResult, 0);
    control.OnKeyDown = nullptr;
}

TEST_F(ScriptEditorKeys, TemplateHotKeyExpandsTheTypedWord) {
    memo()->Templates().AddTemplate("ifb", "if block", "if (|) {\n}");
    SetText("", 0);
    Type("IFB");
    PressKey('J', {VK_CONTROL});
    EXPECT_EQ(Text(), "if () {\r}");
    EXPECT_EQ(memo()->Store().Caret(), 4);
    // A word that was typed and then left is not expanded where the caret went.
    SetText("", 0);
    Type("IFB");
    PressKey(VK_LEFT);
    PressKey('J', {VK_CONTROL});
    EXPECT_EQ(Text().substr(0, 3), "ifb");
    // No template named: the pick list, where Enter chooses (and Escape closes it).
    memo()->Templates().AddTemplate("wh", "while loop", "while | do");
    SetText("", 0);
    PressKey('J', {VK_CONTROL});
    ASSERT_TRUE(memo()->PickList() && PumpUntil([&] { return GetFocus() == memo()->PickList()->Handle(); }, 3000));
    EXPECT_TRUE(ShowsInk(CheckedScreenshot(form->Handle(), "script-editor-template-list.png",
                                           ClientOnScreen(memo()->PickList()->Handle())),
                         100))
        << "the template list shows no rows";
    PressKey(VK_RETURN);
    EXPECT_EQ(Text(), "if () {\r}");
    EXPECT_EQ(GetFocus(), memo()->Handle());
    PressKey('J', {VK_CONTROL});
    PressKey(VK_ESCAPE);
    EXPECT_EQ(GetFocus(), memo()->Handle());
    EXPECT_EQ(exitClicks, 0);
}

// Text pasted with the toolbar after a typed word is not the word: the hot key must not
// take the pasted characters for it.
TEST_F(ScriptEditorKeys, TemplateHotKeyAfterAToolbarPasteKeepsThePastedText) {
    TMouseRestore mouse;
    memo()->Templates().AddTemplate("ifb", "if block", "if (|) {\n}");
    ASSERT_TRUE(OpenClipboard(form->Handle()));
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    memcpy(GlobalLock(h), "xyz", 4);
    GlobalUnlock(h);
    SetClipboardData(CF_TEXT, h);
    CloseClipboard();
    SetText("", 0);
    Type("IFB");
    POINT p{form->ToolbarButton5->Left() + 11, form->ToolbarButton5->Top() + 11};
    ClientToScreen(form->Toolbar1->Handle(), &p);
    MoveMouseTo(p);
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    SendMouse(MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(PumpUntil([&] { return Text() == "ifbxyz"; }, 3000)) << Text();
    memo()->SetFocus();
    PressKey('J', {VK_CONTROL});
    PumpFor(100);
    EXPECT_EQ(Text(), "ifbxyz");
    if (memo()->PickList() && GetFocus() == memo()->PickList()->Handle()) PressKey(VK_ESCAPE);
    // The word typed again right before the caret expands as usual.
    Type("IFB");
    PressKey('J', {VK_CONTROL});
    EXPECT_EQ(Text(), "ifbxyzif () {\r      }");  // the second line indented to the word
}

TEST_F(ScriptEditorKeys, CtrlASelectsEverything) {
    SetText("one\rtwo", 2);
    PressKey('A', {VK_CONTROL});
    EXPECT_EQ(memo()->SelStart(), 0);
    EXPECT_EQ(memo()->SelLength(), 7);
    Type("X");
    EXPECT_EQ(Text(), "x");
}

TEST_F(ScriptEditorKeys, ChordsWaitThroughModifiersAndKeysEndPanning) {
    SetText("ab\rcd", 0);
    memo()->Select(0, 5);
    // Ctrl+K, Ctrl let go, then Ctrl+I: the indent chord, not a typed TAB.
    PressKey('K', {VK_CONTROL});
    PressKey('I', {VK_CONTROL});
    EXPECT_EQ(Text(), " ab\r cd");
    // A key while panning ends the panning and does nothing else.
    SetText("ab\rcd", 1);
    POINT pt{40, 20};
    ClientToScreen(memo()->Handle(), &pt);
    SetCursorPos(pt.x, pt.y);
    SendMouse(MOUSEEVENTF_MIDDLEDOWN);
    SendMouse(MOUSEEVENTF_MIDDLEUP);
    ASSERT_TRUE(PumpUntil([&] { return memo()->Panning(); }, 3000));
    PressKey(VK_RIGHT);
    EXPECT_FALSE(memo()->Panning());
    EXPECT_EQ(memo()->Store().Caret(), 1);
}

}  // namespace
