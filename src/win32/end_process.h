// Ending this process at once, as Kestrin does after a writing route and when
// the About window unloads. ExitProcess runs no exit handlers, so a build for
// scripts/coverage writes its counters first; every other build calls
// ExitProcess alone.
#pragma once

#include <windows.h>

#ifdef KESTRIN_COVERAGE
extern "C" void __gcov_dump();
#endif

[[noreturn]] inline void EndProcess(UINT exitCode) {
#ifdef KESTRIN_COVERAGE
  __gcov_dump();
#endif
  ExitProcess(exitCode);
}
