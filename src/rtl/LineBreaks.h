// Line-break normalisation of 8-bit text.
#pragma once
#include <string>
#include <string_view>

// Every line break (CR LF, LF CR, a lone CR or a lone LF) becomes CR LF.
std::string AdjustLineBreaks(std::string_view s);
