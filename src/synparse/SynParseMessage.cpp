// The parser's messages in the portable build: nobody to show them to.
#include "synparse/SynParse.h"

std::function<void(const std::string& text)> DOruvizOzevIzavov::MessageHook;
