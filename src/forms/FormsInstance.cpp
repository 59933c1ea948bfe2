/*
 * Registers a window class under the framework's module only when GetClassInfoA finds none there,
 * so repeated calls reuse the first registration and report success.
 */
#include "forms/FormsInstance.h"

bool RegisterFormsClass(const char* name, WNDPROC proc, UINT style, HBRUSH background, HICON icon) {
    WNDCLASSA wc{};
    if (GetClassInfoA(FormsInstance(), name, &wc)) return true;
    wc = WNDCLASSA{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = FormsInstance();
    wc.hIcon = icon;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    return RegisterClassA(&wc) != 0;
}
