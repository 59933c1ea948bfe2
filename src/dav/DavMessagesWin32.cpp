// Progress steps on Windows keep the program's windows alive: loads, saves, packs and
// key listings let the application dispatch pending messages (on its main thread).
#include "dav/DAV.h"
#include "forms/Application.h"

std::function<void()> DavProcessMessagesHook = [] {
    if (Application && GetCurrentThreadId() == MainThreadID) Application->ProcessMessages();
};
