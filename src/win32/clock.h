#pragma once

// Milliseconds, with their fraction, from a steady counter
// (QueryPerformanceCounter): the clock of the stand-in's log, and of the tests
// and the bench that read it.
double SteadyMs();
