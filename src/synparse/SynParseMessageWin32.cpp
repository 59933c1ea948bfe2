// The parser's messages on Windows: an information box with an OK button, through
// the application (so that a program's or a test's answer hook sees it).
#include "forms/Application.h"
#include "synparse/SynParse.h"

std::function<void(const std::string& text)> DOruvizOzevIzavov::MessageHook = [](const std::string& text) {
    if (Application) Application->MessageBox(text, Application->Title, MB_OK | MB_ICONINFORMATION);
};
