// A floating bar's caption text shortened to its caption area: "..." appended
// and the character before it removed until the text fits or is 4 characters
// or shorter.
#pragma once
#include <functional>
#include <string>

std::string FitCaptionText(std::string text, int width, const std::function<int(const std::string&)>& measure);
