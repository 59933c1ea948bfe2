// The shell controls' default keys: a table of seven commands, each with its
// key text and the shortcut read from it (virtual-key code in the low byte,
// Shift 0x2000, Ctrl 0x4000, Alt 0x8000).
#pragma once
#include <string>

enum TQShellDefKey { dkSelectAll, dkDelete, dkCopy, dkCut, dkPaste, dkRefresh, dkRename, dkCount };

struct TQShellControlDefKeyRec {
    const char* KeyText;
    unsigned ShortCut;
};

// The table; its shortcuts are 0 until LoadDefaultKeys has run.
extern TQShellControlDefKeyRec QShellControlDefKeys[dkCount];
// Fills the shortcuts from the key texts once; later calls return at once.
void LoadDefaultKeys();
// The default key whose shortcut is this one, or -1.
int FindDefaultKey(unsigned shortCut);

// The name of key code 8 to 597 as key texts spell it ("BkSp", "F5", "#300").
std::string DefKeyName(unsigned code);
// "Shift+", "^" or "Ctrl+", "Alt+" (any order, repeated, any case) followed by a
// key name; 0 when the rest names no key.
unsigned TextToDefShortCut(const std::string& text);
