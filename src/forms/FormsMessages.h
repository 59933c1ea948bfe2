// Message numbers the framework uses internally. They sit in a private band
// high in the WM_APP range so they never meet a component's WM_USER+n message.
#pragma once
#include "forms/Win32.h"

constexpr UINT QM_BASE = WM_APP + 0x3F00;
// Application window: WParam carries a heap std::exception_ptr from another thread.
constexpr UINT QM_HANDLEEXCEPTION = QM_BASE + 0;
// Application window: WParam carries a heap std::function<void()> to run (TThread::Synchronize).
constexpr UINT QM_SYNCHRONIZE = QM_BASE + 1;
// Form window: free the form object (TForm::Release).
constexpr UINT QM_RELEASE = QM_BASE + 2;
// Child control: WM_COMMAND / WM_NOTIFY / WM_CTLCOLOR* reflected from its parent.
constexpr UINT QM_COMMAND = QM_BASE + 3;
constexpr UINT QM_NOTIFY = QM_BASE + 4;
constexpr UINT QM_CTLCOLOR = QM_BASE + 5;
