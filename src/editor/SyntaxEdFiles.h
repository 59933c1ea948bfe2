// Saving the editor's text to a file without ever leaving a half-written file: the text
// goes into a new file beside the old one, which replaces it only when complete.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "rtl/Files.h"

// How the bytes reach the new file (FileWrite by default); tests put a failing one here.
using TFileWriter = std::function<int(THandle h, const void* buffer, int count)>;

// Writes data to fileName. On any failure the old file stays as it was, the new one is
// removed, and EFCreateError says why.
void SaveFileAtomically(const std::string& fileName, std::string_view data, const TFileWriter& writer = {});
