// The editor options dialog under Wine, driven by messages from inside its modal
// loop: the parser's tables and key table after OK, untouched after Cancel; the
// margin boxes, option boxes, colour grid and hot-key boxes; a picture of each page.
// The small controls it is built from (spin button, colour grid, tab list) too.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "EdInput.h"
#include "EdTestParser.h"
#include "FormsTestUtil.h"
#include "editor/SyntaxEdOptionsDlg.h"
#include "forms/Menus.h"
#include "forms/Timer.h"
#include "rtl/Streams.h"
#include "synparse/SynParse.h"

#include <commctrl.h>

namespace {

// A parser with a language record and a key table as a compiled scheme has them.
struct TDialogParser : TTestParser {
    TDialogParser() {
        TLanguageRecord& L = Language;
        TLanguageRecord::SetShort(L.LanguageName, sizeof L.LanguageName, "Test language");
        TLanguageRecord::SetShort(L.ExampleText, sizeof L.ExampleText, "word 123 {comment}\r\nmore words 42");
        const char* names[] = {"Words", "Numbers", "Comments"};
        for (int i = 0; i < 3; ++i) {
            TLanguageRecord::SetShort(L.EditableStyles + i * 27, 26, names[i]);
            L.EditableStyles[i * 27 + 26] = uint8_t(i + 1);
        }
        for (int i = 0; i < kKeyCommands; ++i)
            Keys.push_back(TKeyRecord{"Command " + std::to_string(i), 0, 0});
        Keys[0].Key1 = uint16_t(VK_LEFT);
        Keys[5].Key1 = uint16_t(scCtrl | 'K');
        Keys[5].Key2 = uint16_t('1');
    }
    bool ModifyProperties() override { return false; }
};

// Runs action once the dialog's window is visible (from a timer inside the modal loop).
struct WhenShown {
    TTimer timer;
    WhenShown(TForm* form, std::function<void()> action) {
        timer.SetInterval(30);
        timer.OnTimer = [this, form, action](TObject*) {
            if (form->HandleAllocated() && IsWindowVisible(form->Handle())) {
                timer.SetEnabled(false);
                action();
            }
        };
    }
};

void Type(TWinControl* c, const std::string& text) {
    SendMessageA(c->Handle(), WM_SETTEXT, 0, LPARAM(text.c_str()));
}
void Click(TWinControl* c) {
    SendMessageA(c->Handle(), BM_CLICK, 0, 0);
}
void Choose(TListBox* list, int index) {
    SendMessageA(list->Handle(), LB_SETCURSEL, index, 0);
    SendMessageA(GetParent(list->Handle()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list->Handle()), LBN_SELCHANGE),
                 LPARAM(list->Handle()));
}
// Focus into a box and out again (its exit handler runs).
void EnterAndLeave(TWinControl* box, TWinControl* next) {
    box->SetFocus();
    next->SetFocus();
}
void ClickCell(TsyColorGrid* grid, int index, bool right = false) {
    int x = (index % 4) * grid->Width() / 4 + 5, y = (index / 4) * grid->Height() / 4 + 5;
    UINT down = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, up = right ? WM_RBUTTONUP : WM_LBUTTONUP;
    SendMessageA(grid->Handle(), down, right ? MK_RBUTTON : MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageA(grid->Handle(), up, 0, MAKELPARAM(x, y));
}

struct TSnapshot {
    std::vector<uint8_t> styles, language;
    std::vector<TKeyRecord> keys;
    std::string font;
    int size;
    explicit TSnapshot(const TCustomCodeMemoParser& p)
        : styles(reinterpret_cast<const uint8_t*>(p.Styles), reinterpret_cast<const uint8_t*>(p.Styles + 256)),
          language(reinterpret_cast<const uint8_t*>(&p.Language),
                   reinterpret_cast<const uint8_t*>(&p.Language) + sizeof p.Language),
          keys(p.Keys),
          font(p.FontName()),
          size(p.FontSize()) {}
    bool operator==(const TSnapshot& o) const {
        bool sameKeys = keys.size() == o.keys.size();
        for (size_t i = 0; sameKeys && i < keys.size(); ++i)
            sameKeys =
                keys[i].Name == o.keys[i].Name && keys[i].Key1 == o.keys[i].Key1 && keys[i].Key2 == o.keys[i].Key2;
        return styles == o.styles && language == o.language && sameKeys && font == o.font && size == o.size;
    }
};

// The changes both tests make: margins, options, a colour, bold, a font and a key.
void MakeChanges(TOptionsDialog& d) {
    Type(d.LeftBorderWidthBox, "50");
    Click(d.OptionBox(smoWordWrap));
    Choose(d.SynElementsBox, 0);
    ClickCell(d.ColorGrid, 9);
    Click(d.UseBoldBox);
    d.FontSizeBox->SetItemIndex(d.FontSizeBox->Items.IndexOf("14"));
    d.FontSizeBoxChange(d.FontSizeBox);
    d.Pages->SetActivePageIndex(2);
    Choose(d.KeyList, 2);
    d.ccHotKey1->SetFocus();
    d.ccHotKey1->SetHotKey(scCtrl | 'Q');
    d.ccHotKey2->SetHotKey(scCtrl | scShift | 'B');
    d.KeyList->SetFocus();
}

TEST(OptionsDialog, OkKeepsTheChangesInTheParser) {
    TExceptionRecorder errors;
    TDialogParser parser;
    TOptionsDialog dlg(nullptr, &parser);
    WhenShown driver(&dlg, [&] {
        // What the dialog shows first.
        EXPECT_EQ(dlg.LangNameBox->Text(), "Test language");
        EXPECT_EQ(dlg.LeftBorderWidthBox->Text(), "34");
        EXPECT_EQ(dlg.SynElementsBox->Items.Count(), 4);
        EXPECT_EQ(dlg.ElementStyle(3), kSelectedTextElement);
        EXPECT_EQ(dlg.KeyList->Items.Get(5), "Command 5\tCtrl+K\t1");
        for (int page = 0; page < 3; ++page) {
            dlg.Pages->SetActivePageIndex(page);
            PumpFor(60);
            // Each page shows its labels, boxes and lists.
            const std::string file = "options-dialog-page" + std::to_string(page + 1) + ".png";
            EXPECT_TRUE(ShowsInk(CheckedScreenshot(dlg.Handle(), file, ClientOnScreen(dlg.Pages->Handle())), 1500))
                << file;
        }
        dlg.Pages->SetActivePageIndex(0);

        // Margin boxes: out of range shows "1"; the record keeps what the example took.
        struct Case {
            const char* typed;
            const char* shown;
            int gutter;
        } cases[] = {{"250", "1", 34}, {"x", "1", 34}, {"60", "60", 60}, {"20", "20", 60}};
        dlg.LeftBorderWidthBox->SetFocus();
        for (const Case& c : cases) {
            Type(dlg.LeftBorderWidthBox, c.typed);
            EXPECT_EQ(dlg.LeftBorderWidthBox->Text(), c.shown) << c.typed;
            EXPECT_EQ(dlg.Example->Gutter(), c.gutter) << c.typed;
            EXPECT_EQ(parser.Language.GutterWidth, c.gutter) << c.typed;
        }
        dlg.RightMarginWidthBox->SetFocus();  // leaving shows the accepted width
        EXPECT_EQ(dlg.LeftBorderWidthBox->Text(), "60");
        SendMessageA(dlg.MarginSpin->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 3));
        SendMessageA(dlg.MarginSpin->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 3));
        EXPECT_EQ(dlg.RightMarginWidthBox->Text(), "81");
        EXPECT_EQ(parser.Language.RightMargin, 81);

        // Word wrap on turns smart tabs off.
        EXPECT_TRUE(dlg.OptionBox(smoTabToColumn)->Enabled());
        Click(dlg.OptionBox(smoWordWrap));
        EXPECT_FALSE(dlg.OptionBox(smoTabToColumn)->Enabled());
        EXPECT_TRUE(parser.Language.Options & smoWordWrap);

        // Indent step: what the example accepts, within what the compiler takes.
        Type(dlg.IndentStepBox, "25");
        EnterAndLeave(dlg.IndentStepBox, dlg.WrapColumnBox);
        EXPECT_EQ(dlg.IndentStepBox->Text(), "1");
        Type(dlg.IndentStepBox, "4");
        EnterAndLeave(dlg.IndentStepBox, dlg.WrapColumnBox);
        EXPECT_EQ(parser.Language.IndentStep, 4);
        dlg.DeftabBox->SetFocus();
        Type(dlg.DeftabBox, "0");
        dlg.WrapColumnBox->SetFocus();
        EXPECT_EQ(dlg.DeftabBox->Text(), "4");

        // Numbers: red on yellow, bold.
        dlg.Pages->SetActivePageIndex(1);
        Choose(dlg.SynElementsBox, 1);
        ClickCell(dlg.ColorGrid, 9);
        ClickCell(dlg.ColorGrid, 11, true);
        Click(dlg.UseBoldBox);
        // Selected text takes grid colours into the language record.
        Choose(dlg.SynElementsBox, 3);
        EXPECT_FALSE(dlg.UseBoldBox->Enabled());
        ClickCell(dlg.ColorGrid, 4);

        // A chord: its second key is kept as a plain key code.
        dlg.Pages->SetActivePageIndex(2);
        Choose(dlg.KeyList, 7);
        EXPECT_EQ(dlg.CurrentCommand->Caption(), "Command 7");
        dlg.ccHotKey1->SetFocus();
        dlg.ccHotKey1->SetHotKey(scCtrl | 'Q');
        dlg.ccHotKey2->SetHotKey(scCtrl | scShift | 'B');
        dlg.KeyList->SetFocus();
        EXPECT_EQ(dlg.KeyList->Items.Get(7), "Command 7\tCtrl+Q\tB");
        PostMessageA(dlg.OkButton->Handle(), BM_CLICK, 0, 0);
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(parser.Language.GutterWidth, 60);
    EXPECT_EQ(parser.Language.RightMargin, 81);
    EXPECT_EQ(parser.Styles[2].Foreground, 0x0000FF);
    EXPECT_EQ(parser.Styles[2].Background, 0x00FFFF);
    EXPECT_EQ(parser.Styles[2].FontBits & 1, 1);
    EXPECT_EQ(parser.Language.SelTextColor, 0x800000);
    EXPECT_EQ(parser.Keys[7].Key1, scCtrl | 'Q');
    EXPECT_EQ(parser.Keys[7].Key2, 'B');
    EXPECT_EQ(parser.Keys[5].Key2, '1');
    EXPECT_EQ(errors.Count(), 0u);
}

// Typed with real keys: a margin box emptied on the way keeps what it then shows; one
// left empty when Enter ends the dialog keeps the margin the dialog opened with; TAB in a
// hot-key box is the key assigned, not a move to the next control.
TEST(OptionsDialog, TypedMarginAndTabHotKeyAreKept) {
    TExceptionRecorder errors;
    struct Case {
        const char* what;
        std::function<void(TOptionsDialog&)> setUp;  // on the dialog's thread
        std::vector<WORD> keys;
    } cases[] = {
        {"margin",
         [](TOptionsDialog& d) {
             d.RightMarginWidthBox->SetFocus();
             d.RightMarginWidthBox->SelectAll();
         },
         {'3', '4', VK_BACK, VK_BACK, '8', '0'}},
        {"emptied margin",
         [](TOptionsDialog& d) {
             d.RightMarginWidthBox->SetFocus();
             d.RightMarginWidthBox->SelectAll();
         },
         {'3', '4', VK_BACK, VK_BACK, VK_RETURN}},
        {"hot key",
         [](TOptionsDialog& d) {
             d.Pages->SetActivePageIndex(2);
             Choose(d.KeyList, 7);
             d.ccHotKey1->SetFocus();
         },
         {VK_TAB}},
    };
    for (const Case& c : cases) {
        TDialogParser parser;
        TOptionsDialog dlg(nullptr, &parser);
        std::thread typist;
        char marginShown[16] = {};
        LRESULT hotKey = 0;
        HWND focusAfter = nullptr;
        DWORD uiThread = GetCurrentThreadId();
        WhenShown driver(&dlg, [&] {
            SetForegroundWindow(dlg.Handle());
            c.setUp(dlg);
            HWND box = dlg.RightMarginWidthBox->Handle(), hot = dlg.ccHotKey1->Handle(), ok = dlg.OkButton->Handle();
            typist = std::thread([&, box, hot, ok] {
                Sleep(100);
                SendKeys(c.keys);
                if (c.keys.back() == VK_RETURN) return;  // Enter ended the dialog
                Sleep(100);
                GetWindowTextA(box, marginShown, sizeof marginShown);
                hotKey = SendMessageA(hot, HKM_GETHOTKEY, 0, 0);
                GUITHREADINFO gui{};
                gui.cbSize = sizeof gui;
                GetGUIThreadInfo(uiThread, &gui);
                focusAfter = gui.hwndFocus;
                PostMessageA(ok, BM_CLICK, 0, 0);
            });
        });
        ASSERT_TRUE(dlg.Execute()) << c.what;
        typist.join();
        if (std::string(c.what) == "margin") {
            EXPECT_STREQ(marginShown, "80");
            EXPECT_EQ(parser.Language.RightMargin, 80);
        } else if (std::string(c.what) == "emptied margin") {
            EXPECT_EQ(parser.Language.RightMargin, 80) << "the box showed nothing; the margin it opened with stays";
        } else {
            EXPECT_EQ(hotKey & 0xFF, VK_TAB);
            EXPECT_EQ(focusAfter, dlg.ccHotKey1->Handle()) << "TAB moved the focus";
            EXPECT_EQ(parser.Keys[7].Key1, VK_TAB);
        }
    }
    EXPECT_EQ(errors.Count(), 0u);
}

// TAB and Shift+TAB are keys to assign in a hot-key box; the keyboard leaves it by the
// labels' mnemonics (Alt+S: second key, Alt+F: first key, Alt+C: the command list),
// which are not taken for keys to assign.
TEST(OptionsDialog, MnemonicsLeaveTheHotKeyBoxes) {
    TExceptionRecorder errors;
    TDialogParser parser;
    TOptionsDialog dlg(nullptr, &parser);
    std::thread typist;
    std::vector<HWND> focus;
    const DWORD uiThread = GetCurrentThreadId();
    WhenShown driver(&dlg, [&] {
        SetForegroundWindow(dlg.Handle());
        dlg.Pages->SetActivePageIndex(2);
        Choose(dlg.KeyList, 7);
        dlg.ccHotKey1->SetFocus();
        HWND ok = dlg.OkButton->Handle();
        typist = std::thread([&, ok] {
            auto focused = [&] {
                Sleep(100);
                GUITHREADINFO gui{};
                gui.cbSize = sizeof gui;
                GetGUIThreadInfo(uiThread, &gui);
                focus.push_back(gui.hwndFocus);
            };
            Sleep(100);
            SendKeys({VK_TAB});
            SendChord({VK_MENU}, 'S');
            focused();
            SendChord({VK_SHIFT}, VK_TAB);
            SendChord({VK_MENU}, 'F');
            focused();
            SendChord({VK_MENU}, 'C');
            focused();
            PostMessageA(ok, BM_CLICK, 0, 0);
        });
    });
    ASSERT_TRUE(dlg.Execute());
    typist.join();
    ASSERT_EQ(focus.size(), 3u);
    EXPECT_EQ(focus[0], dlg.ccHotKey2->Handle()) << "Alt+S";
    EXPECT_EQ(focus[1], dlg.ccHotKey1->Handle()) << "Alt+F";
    EXPECT_EQ(focus[2], dlg.KeyList->Handle()) << "Alt+C";
    EXPECT_EQ(parser.Keys[7].Key1, VK_TAB);
    EXPECT_EQ(parser.Keys[7].Key2, VK_TAB);  // a chord's second key is kept without its shift state
    EXPECT_EQ(errors.Count(), 0u);
}

TEST(OptionsDialog, CancelLeavesTheParserAsItWas) {
    TExceptionRecorder errors;
    TDialogParser parser;
    TSnapshot before(parser);
    TOptionsDialog dlg(nullptr, &parser);
    WhenShown driver(&dlg, [&] {
        MakeChanges(dlg);
        EXPECT_FALSE(TSnapshot(parser) == before);  // the dialog works on the parser itself
        PostMessageA(dlg.CancelButton->Handle(), BM_CLICK, 0, 0);
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_TRUE(TSnapshot(parser) == before);
    EXPECT_EQ(errors.Count(), 0u);
}

// The script editor's compiled parser, read from its stored form.
void LoadScriptEditorParser(DOruvizOzevIzavov& p) {
    FILE* f =
        std::fopen((std::string(QUORIN_TEST_DATA) + "/../../src/synparse/schemes/ScriptEditor.parser").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string data;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        data.append(buf, n);
    std::fclose(f);
    TMemoryStream in;
    in.Write(data.data(), int64_t(data.size()));
    in.Seek(0, soBeginning);
    p.ReadParserData(in);
}

// The compiled parser's own dialog: OK copies the key table and refreshes the
// parser's editors; Cancel leaves every table as it was.
TEST(OptionsDialog, CompiledParserThroughModifyProperties) {
    TExceptionRecorder errors;
    DOruvizOzevIzavov parser;
    LoadScriptEditorParser(parser);
    ASSERT_EQ(parser.Keys.size(), size_t(kKeyCommands));
    ASSERT_GT(parser.Language.EditableStyles[0], 0);  // at least one editable element
    bool ran = false, okResult = false;
    parser.OnModifyProperties = [&](DOruvizOzevIzavov* p) {
        ran = true;
        okResult = RunOptionsDialog(p);
    };
    TForm host(nullptr);
    auto* memo = new TCodeMemo(&host);
    memo->SetParent(&host);
    memo->SetParser(1, &parser);
    host.Show();

    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        TSnapshot before(parser);
        int style = parser.Language.EditableStyles[26];
        TTimer finder;
        finder.SetInterval(30);
        finder.OnTimer = [&](TObject*) {
            HWND w = FindThreadWindow("TOptionsDialog");
            auto* d = dynamic_cast<TOptionsDialog*>(TWinControl::FindControl(w));
            if (!d) return;
            finder.SetEnabled(false);
            MakeChanges(*d);
            Choose(d->SynElementsBox, 0);
            ClickCell(d->ColorGrid, 12);  // blue
            PostMessageA((ok ? d->OkButton : d->CancelButton)->Handle(), BM_CLICK, 0, 0);
        };
        parser.ModifyProperties();
        EXPECT_TRUE(ran);
        EXPECT_EQ(okResult, ok);
        if (ok) {
            EXPECT_EQ(parser.Keys[2].Key1, scCtrl | 'Q');
            EXPECT_EQ(parser.Keys[2].Key2, 'B');
            EXPECT_EQ(parser.Styles[style].Foreground, 0xFF0000);
            EXPECT_EQ(parser.FontSize(), 14);
            EXPECT_EQ(memo->Style(style).Foreground, 0xFF0000);  // the editors took the tables again
        } else {
            EXPECT_TRUE(TSnapshot(parser) == before);
        }
    }
    EXPECT_EQ(errors.Count(), 0u);
}

TEST(OptionsDialogControls, ColorGridPicksAndMarks) {
    TForm form(nullptr);
    form.SetClientSize(200, 200);
    auto* grid = new TsyColorGrid(&form);
    grid->SetParent(&form);
    grid->SetBounds(10, 10, 124, 124);
    int changes = 0;
    grid->OnChange = [&](TObject*) { ++changes; };
    form.Show();
    PumpFor(30);
    EXPECT_EQ(TsyColorGrid::ColorToIndex(RGB(255, 0, 0)), 9);
    EXPECT_EQ(TsyColorGrid::ColorToIndex(RGB(1, 2, 3)), -1);
    ClickCell(grid, 5);
    ClickCell(grid, 5, true);  // both marks on one cell
    EXPECT_EQ(grid->ForegroundIndex(), 5);
    EXPECT_EQ(grid->BackgroundIndex(), 5);
    EXPECT_EQ(changes, 2);
    PumpFor(30);
    // Sixteen coloured cells: most of the grid differs from any one colour.
    EXPECT_TRUE(
        ShowsInk(CheckedScreenshot(form.Handle(), "color-grid.png", ClientOnScreen(grid->Handle())), 124 * 124 / 2))
        << "the colour cells are not drawn";
    grid->SetForegroundIndex(5);  // unchanged: nothing
    grid->SetForegroundEnabled(false);
    grid->SetForegroundIndex(6);  // disabled: nothing
    EXPECT_EQ(changes, 2);
    grid->SetFocus();
    SendMessageA(grid->Handle(), WM_KEYDOWN, VK_END, 0);
    SendMessageA(grid->Handle(), WM_CHAR, 'b', 0);
    EXPECT_EQ(grid->BackgroundIndex(), 15);
    grid->ClickEnablesColor = true;
    ClickCell(grid, 2);
    EXPECT_TRUE(grid->ForegroundEnabled());
    EXPECT_EQ(grid->ForegroundIndex(), 2);
}

TEST(OptionsDialogControls, SpinButtonRepeatsWhileHeldAndTabListMeasures) {
    TForm form(nullptr);
    form.SetClientSize(300, 200);
    auto* spin = new TSpinButton(&form);
    spin->SetParent(&form);
    spin->SetBounds(10, 10, 10, 40);
    EXPECT_EQ(spin->Width(), 15);
    int ups = 0, downs = 0;
    spin->OnUpClick = [&](TObject*) { ++ups; };
    spin->OnDownClick = [&](TObject*) { ++downs; };
    auto* list = new TTabListbox(&form);
    list->SetParent(&form);
    list->SetBounds(40, 10, 120, 100);
    form.Show();
    PumpFor(30);
    EXPECT_EQ(spin->UpButton()->Height() + spin->DownButton()->Height(), 41);  // one pixel shared

    // Held down for 700 ms: one click at once... then repeats from 400 ms every 100 ms.
    SendMessageA(spin->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 30));
    PumpFor(700);
    SendMessageA(spin->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 30));
    EXPECT_GE(downs, 3);
    int held = downs;
    PumpFor(300);
    EXPECT_EQ(downs, held);  // released: no more
    spin->SetFocus();
    SendMessageA(spin->Handle(), WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(ups, 1);

    list->Items.Add("short");
    int small = list->WidestItem();
    list->Items.Add("a much longer item\twith a column");
    EXPECT_GT(list->WidestItem(), small);
    list->Items.Delete(1);
    EXPECT_EQ(list->WidestItem(), small);
    list->SetTabStops({40, 80});
    EXPECT_EQ(list->TabStops().size(), 2u);
}

}  // namespace
