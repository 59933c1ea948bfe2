// Any file content: reading must not fail, and writing one key must leave every
// other value as it was and read back itself.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "rtl/Files.h"
#include "rtl/IniFiles.h"
#include "rtl/StringList.h"
#include "rtl/Strings.h"

namespace {
// One scratch file per process, removed at exit (kept alive for the exit handler).
const std::string& FileName() {
    // The name is allocated and never freed, so it still exists when the exit handler calls
    // FileName during shutdown; the static initializer creates the file and registers the handler
    // once per process.
    static const std::string* name = [] {
        auto* n = new std::string(CreateUniqueFile(GetTempDir(), "inifuzz", ".ini"));
        std::atexit([] { RemoveFile(FileName()); });
        return n;
    }();
    return *name;
}

using Snapshot = std::map<std::pair<std::string, std::string>, std::string>;

// Keys each value by the upper-cased section and key, so names that differ only in case collapse
// into one entry, and the first spelling read supplies the value.
Snapshot Take(const TIniFile& ini) {
    Snapshot snap;
    TStringList sections, keys;
    ini.ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i) {
        std::string s = AnsiUpperCase(sections[i]);
        ini.ReadSection(sections[i], keys);
        for (int k = 0; k < keys.Count(); ++k) {
            auto id = std::make_pair(s, AnsiUpperCase(keys[k]));
            if (!snap.count(id)) snap[id] = ini.ReadString(sections[i], keys[k], "<none>");
        }
    }
    return snap;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs over 4096 bytes are skipped without a check.
    if (size > 4096) return 0;
    const std::string name = FileName();
    THandle h = FileCreate(name);
    if (h == INVALID_FILE_HANDLE) std::abort();
    FileWrite(h, data, static_cast<int>(size));
    FileClose(h);

    TIniFile ini(name);
    Snapshot before = Take(ini);
    TStringList sections;
    ini.ReadSections(sections);
    std::string section = sections.Count() ? sections[0] : "New";
    // The first section is reused only if trimming leaves its name unchanged and it has no line
    // break; otherwise the key goes to "New".
    if (Trim(section) != section || section.find_first_of("\r\n") != std::string::npos) section = "New";
    ini.WriteString(section, "FuzzKey", " written value ");
    // The value is written with blanks around it, and reading it back must give it without them.
    if (ini.ReadString(section, "FuzzKey", "") != "written value") std::abort();
    Snapshot after = Take(ini);
    // The written key is removed from both snapshots, so any other value that appears, vanishes or
    // changes aborts the run.
    after.erase({AnsiUpperCase(section), "FUZZKEY"});
    before.erase({AnsiUpperCase(section), "FUZZKEY"});
    if (before != after) std::abort();
    return 0;
}
