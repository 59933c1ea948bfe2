// Remote listing lines as a server could make them: split, turned into rows,
// looked up, sorted, checked as local names and read as hosts with a port.
// Nothing may crash or throw.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/StringList.h"
#include "client/vxFTPListing.h"
#include "client/vxFTPPaths.h"
#include "client/vxFTPandFileLVRows.h"
#include "client/vxRegFileTypes.h"

namespace {
class NoRegistry : public TClassesRegistry {
public:
    bool RootSubKeys(std::vector<std::string>& names) override {
        names = {".txt"};
        return true;
    }
    bool DefaultValue(const std::string& key, std::string& value) override {
        value = key == ".txt" ? "txtfile" : "Text";
        return true;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TvxRegFileTypes types(nullptr, std::make_unique<NoRegistry>());
    std::string text(reinterpret_cast<const char*>(data), size);
    TStringList listing;
    listing.SetText(text);
    std::vector<TFileRow> rows;
    for (int i = 0; i < listing.Count(); ++i) {
        rows.push_back(RowFromListingLine(listing[i], types));
        const std::string& name = rows.back().Caption;
        // A name read as a host with a port: a host is never empty and holds no blank,
        // a port never past 65535; a text refused is always said to be.
        std::string host;
        unsigned port = 0;
        const std::string why = ParseHostText(name, host, port);
        if (why.empty() && (host.empty() || host.find_first_of(" \t") != std::string::npos || port > 65535))
            __builtin_trap();
        if (SplitHostPort(name, host, port) != why.empty()) __builtin_trap();
        std::string local = JoinLocalPath("C:\\in", name);
        if (!local.empty() && (local.find("..") == 0 || local.substr(6).find_first_of("\\/:") != std::string::npos))
            __builtin_trap();
        int64_t sz;
        TDateTime dt;
        if (!FindListedFile(listing, name, sz, dt)) __builtin_trap();
    }
    for (TFileSortType s : {byName, byExtension, byDate, bySize, byType})
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const TFileRow& a, const TFileRow& b) { return CompareFileRows(a, b, s, true) < 0; });
    FileListClipboardText(rows);
    return 0;
}
