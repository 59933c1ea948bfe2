// <windows.h> for the framework and everything built on it. windows.h maps
// GetObject to GetObjectA/W, which would rename TStrings::GetObject wherever
// both are seen; GDI code calls GetObjectA by its own name instead.
#pragma once
#include <windows.h>
#undef GetObject
