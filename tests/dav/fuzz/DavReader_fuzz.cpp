// Opens arbitrary bytes as a .DAV file, lists, fetches every item and closes.
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

#include "dav/DAV.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        std::string d = GetTempDir() + "davfuzz" + std::to_string(::getpid());
        ForceDirectories(d);
        return IncludeTrailingPathDelimiter(d);
    }();
    DavTempFolder = dir;
    const std::string name = dir + "input.DAV";
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    TDavStore store;
    store.SaveOnClose = false;
    store.OnDemandPassword = [](TObject*, TPassword& pw) { pw = "fuzz"; };
    try {
        store.SetFileName(name);
    } catch (const EDavError&) {
        return 0;
    }
    TStringList keys;
    store.ListKeys(keys);
    for (int i = 0; i < store.Count(); ++i) {
        store.GoToIndex(i);
        TMemoryStream m;
        try {
            store.FetchCurrent(m);
        } catch (const EDavError&) {
        }
    }
    if (store.AdminKeyExists("DAVCaseSensitive")) {
        TMemoryStream m;
        try {
            store.FetchCurrentAdmin(m);
        } catch (const EDavError&) {
        }
    }
    store.SetFileName("");
    return 0;
}
