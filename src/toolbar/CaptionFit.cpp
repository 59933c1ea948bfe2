/*
 * Returns the text unchanged if it fits; otherwise "Toolbar" tries "Toolbar...", "Toolba...", down
 * to "T...".
 */
#include "toolbar/CaptionFit.h"

std::string FitCaptionText(std::string text, int width, const std::function<int(const std::string&)>& measure) {
    if (measure(text) <= width) return text;
    text += "...";
    while (text.size() > 4 && measure(text) > width)
        text.erase(text.size() - 4, 1);
    return text;
}
