/*
 * Checks how key texts become shortcut numbers: a key code plus 0x2000 for Shift, 0x4000 for Ctrl
 * and 0x8000 for Alt. Also checks lookups in the default key table after it is loaded.
 */
#include "shellctl/ShellDefKeys.h"

#include <gtest/gtest.h>

TEST(ShellDefKeys, KeyTextsToShortCuts) {
    struct Case {
        const char* text;
        unsigned shortCut;
    } cases[] = {
        {"Ctrl+A", 0x4000 | 'A'},
        {"^A", 0x4000 | 'A'},
        {"ctrl+a", 0x4000 | 'A'},
        {"Del", 46},
        {"F5", 116},
        {"F2", 113},
        {"F24", 135},
        {"BkSp", 8},
        {"PgDn", 34},
        {"Shift+Alt+Ins", 0x2000 | 0x8000 | 45},
        {"Alt+Shift+Ins", 0x2000 | 0x8000 | 45},
        {"Ctrl+Ctrl+X", 0x4000 | 'X'},
        {"#186", 186},
        {"7", '7'},
        {"Banana", 0},
        {"Ctrl+", 0},
        {"", 0},
    };
    // Modifiers match in any order and case, "^" stands for Ctrl, and a repeated modifier counts
    // once. "#" takes a decimal key code. An unknown name, a modifier with no key, or empty text
    // gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(TextToDefShortCut(c.text), c.shortCut) << c.text;
}

TEST(ShellDefKeys, TableLoadsOnceWithTheDefaults) {
    LoadDefaultKeys();
    EXPECT_EQ(QShellControlDefKeys[dkSelectAll].ShortCut, 0x4000u | 'A');
    EXPECT_EQ(QShellControlDefKeys[dkDelete].ShortCut, 46u);
    EXPECT_EQ(QShellControlDefKeys[dkPaste].ShortCut, 0x4000u | 'V');
    EXPECT_EQ(QShellControlDefKeys[dkRefresh].ShortCut, 116u);
    EXPECT_EQ(QShellControlDefKeys[dkRename].ShortCut, 113u);
    EXPECT_EQ(FindDefaultKey(0x4000u | 'C'), int(dkCopy));
    // A shortcut with no entry, and zero, which unreadable text yields, both give -1.
    EXPECT_EQ(FindDefaultKey(0x4000u | 'Q'), -1);
    EXPECT_EQ(FindDefaultKey(0), -1);
}
