// Progress steps of the portable build: no message loop to serve.
#include "dav/DAV.h"

std::function<void()> DavProcessMessagesHook;
