// Add-in record reader: never reads outside the bytes; whatever decodes encodes
// back to a prefix-equal record. The same bytes read as (id, parent) pairs build a
// menu whose parents come first and that nests no deeper than the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "addins/AddinRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    int parent = 0, id = 0;
    std::string caption, script;
    const bool header = DecodeAddinHeader(bytes, parent, caption);
    const bool whole = DecodeAddinScript(bytes, script);
    if (whole && !header) std::abort();
    if (whole) {
        std::string again = EncodeAddinRecord(parent, caption, script);
        // The encoder writes the header as read; a record with S <= 0 keeps its own S.
        if (again.compare(0, 8 + caption.size(), bytes.substr(0, 8 + caption.size())) != 0) std::abort();
    }
    if (ParseAddinKey(bytes, id) && FormatAddinKey(id) != bytes) std::abort();

    std::vector<TAddinMenuEntry> records;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        TAddinMenuEntry e;
        e.Id = 1 + (data[i] | data[i + 1] << 8) % kMaxAddinId;
        e.ParentId = data[i + 2] | data[i + 3] << 8;
        records.push_back(e);
    }
    int tooDeep = -1;
    const std::vector<TAddinMenuEntry> menu = BuildAddinMenu(records, &tooDeep);
    if (tooDeep < 0 || menu.size() + size_t(tooDeep) > records.size()) std::abort();
    for (size_t i = 0; i < menu.size(); ++i) {
        const TAddinMenuEntry& e = menu[i];
        if (i > 0 && e.Id < menu[i - 1].Id) std::abort();
        if (e.Depth < 1 || e.Depth > kMaxAddinDepth) std::abort();
        if (e.ParentId == 0) {
            if (e.Parent != -1 || e.Depth != 1) std::abort();
        } else {
            if (e.Parent < 0 || size_t(e.Parent) >= i) std::abort();
            const TAddinMenuEntry& parent = menu[size_t(e.Parent)];
            if (parent.Id != e.ParentId || e.Depth != parent.Depth + 1) std::abort();
        }
    }
    return 0;
}
