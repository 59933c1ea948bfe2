// The shell lists' column memory, shared by all lists of the process: a stream
// of a 32-bit count followed by one 32-bit width per column (little-endian),
// and the "DirectoryCols" registry data the widths were saved with.
#pragma once
#include <cstdint>
#include <vector>

std::vector<uint8_t> WriteColumnWidths(const std::vector<int>& widths);
// The saved widths for a list of `columns` columns: at most the stored count,
// never more than the columns, and never past the end of the stream.
std::vector<int> ReadColumnWidths(const std::vector<uint8_t>& stream, int columns);
// "DirectoryCols" data as widths: little-endian 16-bit words, at most 22 bytes
// (more is refused: the defaults stay).
bool ReadDirectoryCols(const std::vector<uint8_t>& data, std::vector<int>& widths);
