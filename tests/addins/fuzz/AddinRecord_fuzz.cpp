// Add-in record reader: never reads outside the bytes; whatever decodes encodes
// back to a prefix-equal record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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
    return 0;
}
