// Opens arbitrary bytes as a .DAV file, lists, fetches every item (read with a call
// and through a map of the data, alike) and closes. What opens must hold together:
// the listed keys are Count() many, in order, and each is found again by LocateKey;
// with SaveOnClose off the file is byte for byte what it was, and no work file is
// left behind.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "dav/DAV.h"
#include "dav/DavLists.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace {

void Check(bool ok, const char* what, const std::string& detail = "") {
    if (ok) return;
    std::fprintf(stderr, "%s %s\n", what, detail.c_str());
    std::abort();
}

std::string ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in the folder other than the input itself.
std::string OtherFiles(const std::string& dir) {
    std::string names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != ".." && n != "input.DAV") names += n + " ";
        }
        closedir(d);
    }
    return names;
}

// The current item's bytes; false when it cannot be read.
bool Fetch(TDavStore& store, std::string& bytes) {
    TMemoryStream m;
    try {
        store.FetchCurrent(m);
    } catch (const EDavError&) {
        return false;
    }
    bytes.assign(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        std::string d = GetTempDir() + "davfuzz" + std::to_string(::getpid());
        ForceDirectories(d);
        return IncludeTrailingPathDelimiter(d);
    }();
    DavTempFolder = dir;
    const std::string name = dir + "input.DAV";
    const std::string original(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(original.data(), static_cast<std::streamsize>(original.size()));
    }
    {
        // The same file opened twice: one store reads its items with a read call each,
        // the other through a map of its data work file; both must read alike.
        TDavStore store, mapped;
        const int64_t least = DavMapLeast;
        DavMapLeast = INT64_MAX;  // no map for the first store
        auto open = [&](TDavStore& s) {
            s.SaveOnClose = false;
            s.OnDemandPassword = [](TObject*, TPassword& pw) { pw = "fuzz"; };
            try {
                s.SetFileName(name);
            } catch (const EDavError&) {
                return false;
            }
            return true;
        };
        const bool opened = open(store);
        Check(open(mapped) == opened, "the file opened once only");
        if (opened) {
            TStringList keys;
            store.ListKeys(keys);
            Check(keys.Count() == store.Count(), "listed keys differ from Count()");
            // Keys that compare equal (a file may hold such) stand together; a
            // lookup lands on the first of them.
            int first = 0;
            for (int i = 0; i < keys.Count(); ++i) {
                const int order = i > 0 ? DavCompareKeys(keys[i - 1], keys[i], store.CaseSensitive()) : -1;
                if (order > 0) Check(false, "keys out of order:", keys[i - 1] + " / " + keys[i]);
                if (order < 0) first = i;
                Check(store.LocateKey(keys[i]), "a listed key is not located:", keys[i]);
                // The item found is the one at that position, before and after its
                // position is asked for.
                std::string found, atIndex;
                const bool foundOk = Fetch(store, found);
                Check(store.CurrentIndex() == first && store.CurrentKey() == keys[first], "located the wrong item for",
                      keys[i]);
                store.GoToIndex(first);
                Check(Fetch(store, atIndex) == foundOk && found == atIndex, "located item's bytes differ for", keys[i]);
                std::string viaMap;
                DavMapLeast = 0;
                Check(mapped.LocateKey(keys[i]), "a listed key is not located through the map:", keys[i]);
                const bool mapOk = Fetch(mapped, viaMap);
                DavMapLeast = INT64_MAX;
                Check(mapOk == foundOk && viaMap == found, "bytes read through a map differ for", keys[i]);
            }
            for (int i = 0; i < store.Count(); ++i) {
                store.GoToIndex(i);
                TMemoryStream m;
                try {
                    store.FetchCurrent(m);
                } catch (const EDavError&) {}
            }
            if (store.AdminKeyExists("DAVCaseSensitive")) {
                TMemoryStream m;
                try {
                    store.FetchCurrentAdmin(m);
                } catch (const EDavError&) {}
            }
            store.SetFileName("");
            mapped.SetFileName("");
        }
        DavMapLeast = least;
    }
    Check(ReadAll(name) == original, "the file changed although nothing was saved");
    Check(OtherFiles(dir).empty(), "work files left behind:", OtherFiles(dir));
    return 0;
}
