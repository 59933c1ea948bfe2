/*
 * Writes column widths as a count-prefixed little-endian stream and reads them back, clamped both
 * to the stream's length and to the caller's column count. It also parses "DirectoryCols" data as
 * 16-bit words into a widths vector the caller has already filled.
 */
#include "shellctl/ShellColumnWidths.h"

#include "shellctl/IdListBytes.h"

std::vector<uint8_t> WriteColumnWidths(const std::vector<int>& widths) {
    std::vector<uint8_t> out(4 + widths.size() * 4);
    WriteDWordLE(out.data(), uint32_t(widths.size()));
    for (size_t i = 0; i < widths.size(); ++i)
        WriteDWordLE(out.data() + 4 + i * 4, uint32_t(widths[i]));
    return out;
}

std::vector<int> ReadColumnWidths(const std::vector<uint8_t>& stream, int columns) {
    std::vector<int> widths;
    if (stream.size() < 4 || columns <= 0) return widths;
    // The stored count is trusted only as far as the stream goes. For example, a 12-byte stream
    // with count 5 and columns 3 gives available 2, so 2 widths are read.
    uint64_t count = ReadDWordLE(stream.data());
    uint64_t available = (stream.size() - 4) / 4;
    uint64_t n = count < available ? count : available;
    if (n > uint64_t(columns)) n = uint64_t(columns);
    for (uint64_t i = 0; i < n; ++i)
        widths.push_back(int32_t(ReadDWordLE(stream.data() + 4 + i * 4)));
    return widths;
}

bool ReadDirectoryCols(const std::vector<uint8_t>& data, std::vector<int>& widths) {
    // An odd trailing byte is ignored, and only as many entries are overwritten as widths already
    // holds; the rest keep their values.
    if (data.size() > 22) return false;
    for (size_t i = 0; i + 1 < data.size() && i / 2 < widths.size(); i += 2)
        widths[i / 2] = int(ReadWordLE(&data[i]));
    return true;
}
