/*
 * Parses the default-key texts into shortcuts and looks them up. Parsing strips any modifier
 * prefixes, then matches the remaining key name against DefKeyName for each code from 8 to 597.
 * Every shortcut starts at 0, so FindDefaultKey finds nothing until LoadDefaultKeys has run.
 */
#include "shellctl/ShellDefKeys.h"

#include "rtl/Strings.h"

TQShellControlDefKeyRec QShellControlDefKeys[dkCount] = {
    {"Ctrl+A", 0}, {"Del", 0}, {"Ctrl+C", 0}, {"Ctrl+X", 0}, {"Ctrl+V", 0}, {"F5", 0}, {"F2", 0},
};

namespace {
bool keysLoaded = false;
// The modifier bits lie above every key code searched (597 < 0x2000), so OR-ing them never
// collides with a code.
constexpr unsigned kShift = 0x2000, kCtrl = 0x4000, kAlt = 0x8000;
}  // namespace

std::string DefKeyName(unsigned code) {
    static const char* const names32[] = {"Space", "PgUp", "PgDn", "End", "Home", "Left", "Up", "Right", "Down"};
    switch (code) {
        case 8: return "BkSp";
        case 9: return "Tab";
        case 13: return "Enter";
        case 27: return "Esc";
        case 45: return "Ins";
        case 46: return "Del";
    }
    if (code >= 32 && code <= 40) return names32[code - 32];
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) return std::string(1, char(code));
    // Numpad codes 96 to 105 share their names with '0' to '9', and the search runs upward, so the
    // text "5" always yields code 53.
    if (code >= 96 && code <= 105) return std::string(1, char('0' + code - 96));
    // Codes 112 to 135 are named F1 to F24.
    if (code >= 112 && code <= 135) return "F" + std::to_string(code - 111);
    return "#" + std::to_string(code);
}

unsigned TextToDefShortCut(const std::string& text) {
    static const struct {
        const char* prefix;
        unsigned bit;
    } prefixes[] = {{"Shift+", kShift}, {"^", kCtrl}, {"Ctrl+", kCtrl}, {"Alt+", kAlt}};
    std::string rest = text;
    unsigned mods = 0;
    for (bool again = true; again;) {
        again = false;
        for (const auto& p : prefixes) {
            std::string pre = p.prefix;
            // The length check keeps a key name after the prefix: "Ctrl+" alone is not stripped
            // and so matches no key. For example, "Ctrl+Shift+F5" gives 116 | 0x4000 | 0x2000 =
            // 0x6074.
            if (rest.size() > pre.size() && StartsText(pre, rest)) {
                mods |= p.bit;
                rest.erase(0, pre.size());
                again = true;
            }
        }
    }
    if (rest.empty()) return 0;
    // The first code whose name matches wins.
    for (unsigned code = 8; code <= 597; ++code)
        if (SameText(DefKeyName(code), rest)) return code | mods;
    return 0;
}

void LoadDefaultKeys() {
    if (keysLoaded) return;
    for (auto& k : QShellControlDefKeys)
        k.ShortCut = TextToDefShortCut(k.KeyText);
    keysLoaded = true;
}

int FindDefaultKey(unsigned shortCut) {
    // A shortcut of 0 means none, so table entries that are unloaded or failed to parse never
    // match.
    if (shortCut == 0) return -1;
    for (int i = 0; i < dkCount; ++i)
        if (QShellControlDefKeys[i].ShortCut == shortCut) return i;
    return -1;
}
