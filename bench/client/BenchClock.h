// The client benchmarks' clock: seconds from the performance counter.
#pragma once
#include <windows.h>

inline double Seconds() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}
